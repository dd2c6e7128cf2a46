#pragma once
// Programming and inspection through a probe nothing acquires from: each
// operation opens its own non-blocking session, acts, and releases the probe
// whatever happened. Inspection reads without halting and records every read
// that failed as a note instead of failing.

#include "acquisition/drivers/swd_probe.h"
#include "shared/target/target_facts.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::acquisition::drivers {

// The raw facts records are shared with the side that decodes them.
using kelvara::CoreFacts;
using kelvara::DeviceAddresses;
using kelvara::DeviceFacts;
using kelvara::DeviceTable;
using kelvara::ProbeFacts;
using kelvara::TargetFacts;

struct ProgramFacts {
    std::string target_type;
    std::vector<probe::FlashRange> flash_ranges;
    double program_s = 0.0;
    std::optional<std::size_t> verified_bytes;
    std::optional<double> verify_s;
    bool reset = false;
};

using MemoryReader = std::function<std::vector<std::uint8_t>(std::uint32_t address, std::uint32_t size)>;
using VerifyCallback = std::function<std::size_t(const MemoryReader&, const std::vector<probe::FlashRange>&)>;
using ProgressCallback = std::function<void(double)>;

// Raw identification of probe, cores, debug components and device.
TargetFacts describe_target(SWDProbeDriver& driver, const DeviceTable& table,
                            const std::vector<std::uint32_t>& candidate_addresses);

// Reset and halt, then write the image into flash; TargetFlashError on any failure.
void program_file(SWDProbeDriver& driver, const std::string& path, const std::optional<std::string>& erase_mode,
                  const ProgressCallback& progress);

TargetFacts read_probe_target_facts(const std::optional<std::string>& unique_id,
                                    const std::optional<std::string>& target_override, const DeviceTable& table,
                                    const std::vector<std::uint32_t>& candidate_addresses,
                                    const BackendPtr& backend = nullptr);

struct InspectFacts {
    std::string target_type;
    std::vector<probe::FlashRange> flash_ranges;
    // Core 0 was halted when the session opened (it is left so).
    bool core_halted = false;
};
using InspectCallback = std::function<void(const MemoryReader&, const std::vector<probe::FlashRange>&)>;

// Reads target type and flash ranges and hands the callback a byte reader
// while the firmware keeps running. (Its result stays with the caller.)
InspectFacts inspect_probe_target(const std::optional<std::string>& unique_id,
                                  const std::optional<std::string>& target_override, const InspectCallback& inspect,
                                  const BackendPtr& backend = nullptr);

ProgramFacts program_probe_target(const std::optional<std::string>& unique_id,
                                  const std::optional<std::string>& target_override, const std::string& elf_path,
                                  const std::optional<std::string>& erase_mode, bool reset_after,
                                  const ProgressCallback& progress, const VerifyCallback& verify,
                                  const BackendPtr& backend = nullptr);

}  // namespace kelvara::acquisition::drivers
