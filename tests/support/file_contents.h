#pragma once
// A whole file read into a string, byte for byte.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kelvara::testing {

// The bytes of a file; empty when it cannot be opened.
inline std::string file_contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kelvara::testing
