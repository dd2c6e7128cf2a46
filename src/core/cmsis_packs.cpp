/*
 * Both functions answer at once without network access: the stage callback is never called, and
 * only the first wanted pattern makes it into the error detail.
 */
#include "core/cmsis_packs.h"

namespace kelvara {

bool packs_available() { return false; }

std::vector<PackRef> install_for_patterns(const std::vector<std::string>& patterns, const PackStageCallback&, bool) {
    std::string detail = "No device-pack manager is available in this build";
    if (!patterns.empty()) detail += " (wanted: " + patterns.front() + ")";
    throw PackError("The device pack could not be installed", detail + ".",
                    "Install the device's CMSIS pack with the debug-probe library's own tools.");
}

}  // namespace kelvara
