#pragma once
// The session's target services over the debug-probe layer: probe discovery,
// a reset through an idle probe, the target's identification, programming and
// the comparison of its flash with an image. Every operation but discovery takes a
// source id "swd:" followed by a probe's unique id ("swd:" alone: any probe),
// refuses any other source id ("<id> is not a debug probe") and opens the
// probe only for its own duration.
#include "acquisition/drivers/probe_target_ops.h"
#include "acquisition/probe/openocd_backend.h"
#include "services/session.h"
#include "services/target_flash.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::services {

struct ProbeTargetServiceOptions {
    acquisition::drivers::BackendPtr backend;  // null: the default probe backend
    std::optional<std::string> target_override;  // for read_target_info
    // The part numbers of installed device packs (none by default).
    TargetLister pack_devices;
};

TargetServices make_probe_target_services(ProbeTargetServiceOptions options = {});

// The flash algorithm of an installed pack's device, for a device target
// OpenOCD has no configuration for: taken from the device packs of the
// adapter the session is opened on when they describe the device, else from
// the pack cache (its index read, the algorithm taken out of the pack);
// absent (with a log line) when none can be had.
acquisition::probe::OpenOcdBackend::AlgorithmSource pack_algorithm_source();

}  // namespace kelvara::services
