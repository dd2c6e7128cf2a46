#pragma once
// Checking an untrusted capture in a child process before it is opened.
//
// The HDF5 library trusts the metadata it parses: a capture whose metadata
// is damaged (not merely truncated) can make it fail with memory errors
// instead of an error code. A file picked by the user is therefore first
// opened in a child process - this same executable started again with
// CAPTURE_CHECK_ARGUMENT - which walks all the metadata the readers
// use. Only when that child ends cleanly is the file opened here; a child
// that fails, crashes or hangs gives a CaptureError saying the file is
// damaged.
//
// The check runs only in executables whose main() dispatches the argument
// and says so with enable_capture_check(); elsewhere files open directly.
#include <chrono>
#include <filesystem>
#include <string_view>

namespace kelvara::storage {

inline constexpr std::string_view CAPTURE_CHECK_ARGUMENT = "--kelvara-check-capture";

// Time a check may take before the file is judged damaged.
inline constexpr std::chrono::seconds CAPTURE_CHECK_TIMEOUT{60};

// True when argv asks for a capture check (argv[1] is the argument).
bool is_capture_check_invocation(int argc, char** argv);
// Checks the capture named by argv[2]: exit status 0 when it reads cleanly,
// 2 with the reason on standard output when it gives a clear error.
int capture_check_main(int argc, char** argv);

// Declares that this executable dispatches CAPTURE_CHECK_ARGUMENT.
void enable_capture_check();
bool capture_check_enabled();

// Runs the check in a child process when enabled (does nothing otherwise).
// Throws CaptureError when the file is damaged.
void check_capture_in_child(const std::filesystem::path& path);

// What the child does: opens the capture and reads every channel's shape,
// chunk index and end samples. Throws CaptureError.
void check_capture(const std::filesystem::path& path);

}  // namespace kelvara::storage
