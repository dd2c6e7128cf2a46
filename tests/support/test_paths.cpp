/*
 * Turns path macros fixed at compile time into path objects, each built on the first call and
 * returned by reference from then on.
 */
#include "support/test_paths.h"

namespace kelvara::testing {

const std::filesystem::path& source_dir() {
    static const std::filesystem::path dir(KELVARA_SOURCE_DIR);
    return dir;
}

const std::filesystem::path& binary_dir() {
    static const std::filesystem::path dir(KELVARA_BINARY_DIR);
    return dir;
}

const std::filesystem::path& fixtures_dir() {
    // Built on source_dir(), so both name the same tree.
    static const std::filesystem::path dir = source_dir() / "tests" / "fixtures";
    return dir;
}

const std::filesystem::path& debug_port_simulator() {
    static const std::filesystem::path program(KELVARA_DEBUG_PORT_SIM);
    return program;
}

}  // namespace kelvara::testing
