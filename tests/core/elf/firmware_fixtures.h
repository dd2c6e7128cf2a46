#pragma once
// Paths of the firmware the test build compiles with the ARM cross compiler.
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelvara::testing {

inline std::string firmware_path(const std::string& name) {
    return (kelvara::testing::binary_dir() / "fixtures/firmware/").string() + name;
}

}  // namespace kelvara::testing

// Skips the test when the cross compiler was missing at build time.
#define KELVARA_REQUIRE_FIRMWARE(path)                                                  \
    do {                                                                                \
        if (!std::filesystem::exists(path)) {                                           \
            GTEST_SKIP() << "fixture firmware not built (no arm-none-eabi-gcc): " << path; \
        }                                                                               \
    } while (0)
