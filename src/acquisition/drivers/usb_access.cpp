/*
 * Scans the USB entries in sysfs, matches their vendor and product ids against a table, and
 * derives the device node from the bus and device numbers. A node that exists but fails the access
 * predicate adds the probe's name to a list, which is then turned into one sentence for the user.
 * Both folders and the predicate are parameters, so the scan can run on a made-up tree.
 */
#include "acquisition/drivers/usb_access.h"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

namespace kelvara::acquisition::drivers {

// Ids are compared as exact strings with lower-cased attributes, so an entry with upper-case
// digits would never match.
const std::vector<KnownProbe> KNOWN_PROBES{
    {"0483", "3744", "ST-LINK/V1"},   {"0483", "3748", "ST-LINK/V2"}, {"0483", "374b", "ST-LINK/V2-1"},
    {"0483", "3752", "ST-LINK/V2-1"}, {"0483", "374d", "ST-LINK/V3"}, {"0483", "374e", "ST-LINK/V3"},
    {"0483", "374f", "ST-LINK/V3"},   {"0483", "3753", "ST-LINK/V3"}, {"0483", "3754", "ST-LINK/V3"},
    {"0483", "3755", "ST-LINK/V3"},   {"0483", "3757", "ST-LINK/V3"}, {"0d28", "0204", "DAPLink"},
};

const std::string_view ACCESS_HINT =
    "A debug probe ({names}) is plugged in, but this account is not allowed to open it. Install the USB access "
    "rules (the .deb does this by itself; from the tarball run `sudo udev/install-udev-rules.sh`), then unplug and "
    "replug the probe.";

namespace {

// A small sysfs attribute, trimmed and lower-cased; empty when unreadable.
std::string read_attribute(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return {};
    std::string text(64, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short read sets the stream's fail state but still counts its bytes; the resize drops the
    // unused zeros.
    text.resize(static_cast<std::size_t>(in.gcount()));
    const auto not_space = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), not_space));
    // base() of the reverse iterator points just past the last non-space character, so only the
    // trailing part goes.
    text.erase(std::find_if(text.rbegin(), text.rend(), not_space).base(), text.end());
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<int> decimal(const std::string& text) {
    // Six digits at most keep the value within int, so the sum below cannot overflow.
    if (text.empty() || text.size() > 6) return std::nullopt;
    int v = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

// A missing node also gives false here, which is why blocked_probes checks for existence first.
bool may_read_and_write(const std::filesystem::path& node) { return ::access(node.c_str(), R_OK | W_OK) == 0; }

std::vector<std::string> blocked_probes(const std::filesystem::path& sysfs, const std::filesystem::path& dev,
                                        const AccessPredicate& accessible) {
#ifndef __linux__
    return {};
#else
    std::vector<std::string> names;
    try {
        std::vector<std::filesystem::path> entries;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(sysfs, ec), end; !ec && it != end; it.increment(ec)) {
            entries.push_back(it->path());
        }
        // Directory order is unspecified; sorting makes the result repeatable.
        std::sort(entries.begin(), entries.end());
        for (const auto& entry : entries) {
            const auto vendor = read_attribute(entry / "idVendor");
            const auto product = read_attribute(entry / "idProduct");
            const auto known = std::find_if(KNOWN_PROBES.begin(), KNOWN_PROBES.end(),
                                            [&](const KnownProbe& k) { return k.vendor == vendor && k.product == product; });
            // An entry without id attributes reads as empty strings and drops out here.
            if (known == KNOWN_PROBES.end()) continue;
            const auto bus = decimal(read_attribute(entry / "busnum"));
            const auto device = decimal(read_attribute(entry / "devnum"));
            if (!bus || !device) continue;
            // Nodes use three-digit names: bus 1, device 7 gives 001/007 below dev.
            const auto node = dev / fmt::format("{:03d}", *bus) / fmt::format("{:03d}", *device);
            if (std::filesystem::exists(node, ec) && !accessible(node)) names.emplace_back(known->name);
        }
    } catch (const std::exception&) {
        // Never raises: what was found so far stands.
    }
    return names;
#endif
}

std::optional<std::string> access_hint(const std::filesystem::path& sysfs, const std::filesystem::path& dev,
                                       const AccessPredicate& accessible) {
    const auto blocked = blocked_probes(sysfs, dev, accessible);
    if (blocked.empty()) return std::nullopt;
    // Two blocked probes of the same model are named once, in sorted order.
    const std::set<std::string> distinct(blocked.begin(), blocked.end());
    std::string names;
    for (const auto& n : distinct) names += (names.empty() ? "" : ", ") + n;
    std::string hint(ACCESS_HINT);
    // 7 is the length of "{names}"; without that placeholder in ACCESS_HINT, replace would throw.
    hint.replace(hint.find("{names}"), 7, names);
    return hint;
}

}  // namespace kelvara::acquisition::drivers
