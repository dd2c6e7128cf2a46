#pragma once
// Pieces of the lines a flash plan and a flash comparison report.
#include <fmt/format.h>

#include <filesystem>
#include <string>

namespace kelvara::flash {

// The file name of a path, without its folders.
inline std::string base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }
// A label padded to the column where the report's values start.
inline std::string padded(const std::string& label) { return fmt::format("{:<14}", label); }

}  // namespace kelvara::flash
