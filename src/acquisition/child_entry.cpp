#include "acquisition/child_entry.h"

#include <cstdio>

namespace kelvara::acquisition {

bool is_child_invocation(int argc, char** argv) {
    return argc > 1 && argv[1] != nullptr && std::string_view(argv[1]) == CHILD_ARGUMENT;
}

int child_main(int /*argc*/, char** /*argv*/) {
    // The acquisition process proper is not part of this build yet: a child
    // started without it has nothing to do and ends at once.
    std::fprintf(stderr, "kelvara: the acquisition process is not available in this build\n");
    return 0;
}

}  // namespace kelvara::acquisition
