#pragma once
// Device packs: the vendor packs that carry a part's flash algorithm. This
// build has no pack manager, so nothing can be installed: `available` is
// false and the installation fails with a PackError that says so.
#include "core/flash_error.h"

#include <functional>
#include <string>
#include <vector>

namespace kelvara {

// One vendor pack and the matched devices it provides.
struct PackRef {
    std::string vendor;
    std::string pack;
    std::string version;
    std::vector<std::string> devices;
    bool installed = false;

    // "{vendor}.{pack} {version}"
    std::string label() const { return vendor + "." + pack + " " + version; }

    friend bool operator==(const PackRef&, const PackRef&) = default;
};

using PackStageCallback = std::function<void(const std::string& stage)>;

// Whether the pack manager can be used on this machine.
bool packs_available();

// Installs the best missing pack for the part-number patterns, reporting stage
// names; returns the packs newly installed. Blocks on the network; throws
// PackError.
std::vector<PackRef> install_for_patterns(const std::vector<std::string>& patterns,
                                          const PackStageCallback& progress, bool refresh);

}  // namespace kelvara
