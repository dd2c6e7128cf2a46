#pragma once
// Programming, comparison, identification and target information over the
// probe layer: each opens the probe for its own duration (programming with an
// unknown device opens it twice: once to identify the part), turns every
// failure into a FlashError with a problem, a hint and the evidence, and
// hands back the decoded record.
#include "acquisition/drivers/probe_target_ops.h"
#include "core/flash/flash_compare.h"
#include "core/flash/flash_plan.h"
#include "core/target/target_info.h"
#include "services/target_options.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::services {

// Device targets beyond the probe layer's own (the part numbers of
// installed device packs); may throw.
using TargetLister = std::function<std::vector<std::string>()>;

// De-duplicated, lower-case names of every device target the probe layer can
// build here, plus the pack devices; a failing source is skipped. The
// Cortex-M parts (every pack device among them) come first, then the rest,
// each group sorted.
std::vector<std::string> available_targets(const acquisition::drivers::BackendPtr& backend,
                                           const TargetLister& pack_devices = {});

// Reads and decodes the target information; fails only when no debug
// session can be had ("<id> is not a debug probe", a missing probe, ...).
target::TargetInfo read_target_info(const std::string& source_id, const std::optional<std::string>& target_override,
                                    const acquisition::drivers::BackendPtr& backend);

// The device target that programs the connected part, and its description:
// matched against the devices of the packs the probe's debug adapter names
// first, then against every device target here. Throws FlashError.
std::pair<std::string, std::string> detect_target_type(const std::string& source_id,
                                                       const acquisition::drivers::BackendPtr& backend,
                                                       const TargetLister& pack_devices = {});

// Programs, verifies and resets; throws FlashError and nothing else.
flash::FlashResult flash_target(const std::string& source_id, const std::string& elf_path, const FlashRequest& request,
                                const acquisition::drivers::BackendPtr& backend,
                                const TargetLister& pack_devices = {});

// Reads the plan's regions back from the running target and compares; throws
// FlashError only when nothing can be read at all.
flash::FlashComparison compare_target(const std::string& source_id, const std::string& elf_path,
                                      const std::string& target_type, const flash::StageProgress& progress,
                                      const flash::StopQuery& stop, const acquisition::drivers::BackendPtr& backend);

}  // namespace kelvara::services
