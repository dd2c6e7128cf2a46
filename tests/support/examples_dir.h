#pragma once
// Where the build puts the example firmware, captures and workspaces.
#include "support/test_paths.h"

#include <filesystem>

namespace kelvara::testing {

inline const std::filesystem::path& examples_dir() {
    static const std::filesystem::path dir = binary_dir() / "examples";
    return dir;
}

}  // namespace kelvara::testing
