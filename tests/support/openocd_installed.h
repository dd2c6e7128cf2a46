#pragma once
// Whether the system's OpenOCD is there for the tests that start it.
#include <filesystem>

namespace kelvara::testing {

inline bool openocd_installed() { return std::filesystem::exists("/usr/bin/openocd"); }

}  // namespace kelvara::testing
