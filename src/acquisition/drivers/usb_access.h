#pragma once
// Why no probe was found, on Linux: tells a known probe that is plugged in
// but whose USB device node this account may not open from an absent one.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::acquisition::drivers {

inline constexpr std::string_view SYSFS_USB = "/sys/bus/usb/devices";
inline constexpr std::string_view DEV_USB = "/dev/bus/usb";

struct KnownProbe {
    std::string_view vendor;   // lower-case hexadecimal
    std::string_view product;  // lower-case hexadecimal
    std::string_view name;
};

extern const std::vector<KnownProbe> KNOWN_PROBES;

extern const std::string_view ACCESS_HINT;  // with "{names}" in place of the probe names

// Whether this account may read and write a device node (a seam: the tests
// run as root, for whom everything is accessible).
using AccessPredicate = std::function<bool(const std::filesystem::path&)>;
bool may_read_and_write(const std::filesystem::path& node);

// Names of known probes whose device node exists but cannot be opened for
// reading and writing. Never throws.
std::vector<std::string> blocked_probes(const std::filesystem::path& sysfs = SYSFS_USB,
                                        const std::filesystem::path& dev = DEV_USB,
                                        const AccessPredicate& accessible = may_read_and_write);

// The sentence to show when a scan found no probe, or absent when access is
// not the reason.
std::optional<std::string> access_hint(const std::filesystem::path& sysfs = SYSFS_USB,
                                       const std::filesystem::path& dev = DEV_USB,
                                       const AccessPredicate& accessible = may_read_and_write);

}  // namespace kelvara::acquisition::drivers
