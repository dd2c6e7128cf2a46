// Keeps a helper, a macro and a namespace of its own; in a batch all three
// reach the source after it.
#include <string>

#define SCALE 2

namespace tools {
inline int twice(int v) { return v * SCALE; }
}  // namespace tools

using namespace tools;

namespace {
std::string label(int value) { return std::to_string(value); }
using Count = int;
}  // namespace
