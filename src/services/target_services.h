#pragma once
// The session's target services over the debug-probe layer: probe discovery,
// a reset through an idle probe, the target's identification, programming and
// a read-only inspection of the flash. Every operation but discovery takes a
// source id "swd:" followed by a probe's unique id ("swd:" alone: any probe),
// refuses any other source id ("<id> is not a debug probe") and opens the
// probe only for its own duration.
#include "acquisition/drivers/probe_target_ops.h"
#include "core/target_info.h"
#include "services/session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::services {

struct ProbeTargetServiceOptions {
    acquisition::drivers::BackendPtr backend;  // null: the default probe backend
    // Where the device's unique id and flash size live, by 12-bit device id,
    // and the addresses tried for the device id, in order.
    acquisition::drivers::DeviceTable device_table = target::device_address_table();
    std::vector<std::uint32_t> idcode_addresses = target::idcode_addresses();
    std::optional<std::string> target_override;  // for read_target_info
};

TargetServices make_probe_target_services(ProbeTargetServiceOptions options = {});

}  // namespace kelvara::services
