#pragma once
// Where captures go and what they are called: "capture_YYYYMMDD_HHMMSS.hdf5"
// by the local time of the start, in a folder created on demand. A name is
// reserved by creating its file exclusively, so a second capture in the same
// second gets a suffix ("_2", "_3", ...) and an existing file is never reused.
#include <ctime>
#include <filesystem>
#include <string>

namespace kelvara::storage {

inline constexpr const char* CAPTURE_SUFFIX = ".hdf5";

// The folder captures go to when no other is given: "captures" under the
// writable data folder.
std::filesystem::path default_captures_dir();

// "capture_" plus the local date and time of when, formatted %Y%m%d_%H%M%S.
std::string capture_base_name(std::time_t when);

// Creates the folder and its missing parents. Throws CaptureError.
void make_capture_folder(const std::filesystem::path& dir);

// Reserves a fresh capture path in dir for a capture started at when: creates
// an empty file there exclusively and returns its path. Throws CaptureError
// when no name can be reserved.
std::filesystem::path reserve_capture_path(const std::filesystem::path& dir, std::time_t when);

}  // namespace kelvara::storage
