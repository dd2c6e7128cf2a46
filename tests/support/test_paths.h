#pragma once
// Where the tests find the source tree, the build tree and the fixtures.
// Only tests/support/test_paths.cpp knows the absolute paths, so no other
// test source carries a path of its clone on its compile line and a compiler
// cache shared by several clones serves them all.
#include <filesystem>

namespace kelvara::testing {

const std::filesystem::path& source_dir();
const std::filesystem::path& binary_dir();
// tests/fixtures of the source tree
const std::filesystem::path& fixtures_dir();
// The simulated target's debug port program (kelvara_target_sim).
const std::filesystem::path& debug_port_simulator();

}  // namespace kelvara::testing
