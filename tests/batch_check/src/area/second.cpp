// Its own helper of the same name takes another argument: in one batch the
// two would silently become one overload set.
#include <string>

namespace {
std::string label(double value) { return std::to_string(value); }
using Count = int;
static int calls = 0;
}  // namespace

int use() { return static_cast<int>(label(1.5).size()) + calls; }
