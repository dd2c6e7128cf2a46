#pragma once
// The session's target services over the debug-probe layer: probe discovery,
// a reset through an idle probe, the target's identification, programming and
// a read-only inspection of the flash. Every operation but discovery takes a
// source id "swd:" followed by a probe's unique id ("swd:" alone: any probe)
// and opens the probe only for its own duration.
//
// What the session's opaque values hold:
//   discover_probes  -> std::vector<ProbeInfo>
//   read_target_info -> TargetFacts
//   flash_target     -> ProgramFacts   (options: empty or ProbeFlashOptions)
//   compare_target   -> InspectFacts   (options: empty or ProbeCompareOptions)
#include "acquisition/drivers/probe_target_ops.h"
#include "acquisition/drivers/swd_probe.h"
#include "services/session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::services {

namespace drivers = acquisition::drivers;

// The options of a programming run.
struct ProbeFlashOptions {
    std::optional<std::string> target_override;  // absent: the probe's default target
    std::optional<std::string> erase_mode;       // absent: the programmer's choice
    bool reset_after = true;
    drivers::ProgressCallback progress;  // fraction 0 to 1; may be empty
    drivers::VerifyCallback verify;      // reads the image back; empty: no verification
};

// The options of a comparison: the callback is handed a byte reader over the
// running target and its flash ranges.
struct ProbeCompareOptions {
    std::optional<std::string> target_override;
    drivers::InspectCallback inspect;
};

struct ProbeTargetServiceOptions {
    drivers::BackendPtr backend;  // null: the default probe backend
    // Where the device's unique id and flash size live, by 12-bit device id,
    // and the addresses tried for the device id, in order.
    drivers::DeviceTable device_table;
    std::vector<std::uint32_t> idcode_addresses{0xE0042000, 0x40015800};
    std::optional<std::string> target_override;  // for read_target_info
};

// The unique id named by a source id: "swd:ID" gives ID, "swd:" gives absent
// (any probe). Any other source id is a ValueError "<id> is not a debug
// probe" ("no source" when empty).
std::optional<std::string> probe_unique_id(const std::string& source_id);

services::TargetServices make_probe_target_services(ProbeTargetServiceOptions options = {});

}  // namespace kelvara::services
