/*
 * Turns a start time into a file that already exists under a name nobody else holds. The time
 * gives a base name, a counter extends it into candidate paths, and an exclusive create settles
 * which candidate is free. reserve_capture_path does not create dir, so a folder that may be
 * absent has to go through make_capture_folder first.
 */
#include "core/storage/capture_naming.h"

#include "core/storage/hdf5_util.h"
#include "shared/program/resources.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace kelvara::storage {
namespace {

// Same-second captures beyond this many in one folder are refused.
constexpr int MAX_SUFFIX = 1000;

}  // namespace

std::string capture_base_name(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "capture_%Y%m%d_%H%M%S", &local);
    return text;
}

void make_capture_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw CaptureError(fmt::format("cannot create capture folder {}: {}", dir.string(), ec.message()));
    // This overload reports a failed lookup as false instead of throwing its own exception, so
    // that case ends in a CaptureError too.
    if (!std::filesystem::is_directory(dir, ec))
        throw CaptureError(fmt::format("cannot create capture folder {}: not a folder", dir.string()));
}

std::filesystem::path reserve_capture_path(const std::filesystem::path& dir, std::time_t when) {
    const std::string base = capture_base_name(when);
    for (int n = 1; n <= MAX_SUFFIX; ++n) {
        std::string name = n == 1 ? base + CAPTURE_SUFFIX : fmt::format("{}_{}{}", base, n, CAPTURE_SUFFIX);
        std::filesystem::path path = dir / name;
        // O_EXCL makes the test for an existing file and its creation one step; a separate
        // existence check would let two processes pick the same name.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            throw CaptureError(fmt::format("cannot create capture {}: {}", path.string(), std::strerror(errno)));
    }
    throw CaptureError(fmt::format("cannot create capture {}{} in {}: too many captures in one second", base,
                                   CAPTURE_SUFFIX, dir.string()));
}

std::filesystem::path default_captures_dir() { return data_path({"captures"}); }

}  // namespace kelvara::storage
