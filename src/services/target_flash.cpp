/*
 * Identifies, programs and compares a target through the probe layer, and turns the facts the
 * drivers return into the application's result types. Programming reads the firmware image first,
 * settles the target type, either from the request or by reading the device id and matching its
 * name against known targets, and then programs and optionally verifies within one driver call.
 * Comparing reads the same kind of plan but leaves the target type to the driver when none is
 * given. Failures inside the probe layer during programming and comparing pass through one helper
 * that makes them FlashErrors. No results are kept between calls.
 */
#include "services/target_flash.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <tuple>

#include "acquisition/drivers/source_id.h"
#include "acquisition/probe/default_backend.h"
#include "core/elf/info.h"
#include "core/flash/target_match.h"
#include "core/packs/cmsis_packs.h"
#include "shared/program/error_chain.h"
#include "shared/program/log.h"

namespace kelvara::services {
namespace {

namespace drivers = acquisition::drivers;

const log::Logger& target_flash_logger() {
    // The variable can share its name with the log namespace, because a name in front of :: is
    // looked up among namespaces and types only.
    static const auto log = log::get_logger("core.flash");
    return log;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    // The steady clock keeps durations right when the system time is changed during a long
    // programming run.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string lower_case(std::string s) {
    // The character is taken as unsigned char because std::tolower is undefined for negative
    // values, which a plain char can hold for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The probe a "swd:" source names (absent: any probe), or the FlashError
// that the source is no probe.
std::optional<std::string> probe_of(const std::string& source_id, const std::string& problem) {
    // The detail text reads on from the problem, as in "needs a debug probe" followed by
    // "emulator:x is not one.", so a new caller's problem text should end in the same noun.
    if (!drivers::is_probe_source(source_id)) {
        throw FlashError(problem, (source_id.empty() ? std::string("No source") : source_id) + " is not one.",
                         "Connect a probe and click \u201cRefresh Probes\u201d.");
    }
    auto id = drivers::probe_unique_id(source_id);
    // A source with nothing after "swd:" can yield an empty id. It is turned into an absent one,
    // since the drivers would otherwise be asked for a probe whose id is empty.
    if (id && id->empty()) id.reset();
    return id;
}

std::vector<flash::AddressRange> ranges_of(const std::vector<acquisition::probe::FlashRange>& ranges) {
    std::vector<flash::AddressRange> out;
    out.reserve(ranges.size());
    // Start and end are copied unchanged between the two layers' types, so both must keep the same
    // meaning of end.
    for (const auto& r : ranges) out.push_back({r.start, r.end});
    return out;
}

flash::ByteReader reader_of(const drivers::MemoryReader& read) {
    // The returned reader refers to the given one and does not copy it. It may be used only while
    // that reader exists, which here means inside the driver's callback.
    return [&read](std::uint32_t address, std::uint32_t size) { return read(address, size); };
}

// The devices of the packs the probe's debug adapter names: the part behind
// that adapter, whatever else is installed. Empty for any other probe.
std::vector<std::string> adapter_pack_devices(const std::string& source_id, const drivers::BackendPtr& backend) {
    std::vector<std::string> out;
    // This list only improves the match, so a failure is logged at debug level and whatever was
    // gathered is returned. With an empty list, detect_target_type() goes on to the general list
    // of targets.
    try {
        const auto id = drivers::probe_unique_id(source_id);
        if (!id || id->empty()) return out;
        const auto b = backend ? backend : acquisition::probe::default_probe_backend();
        const auto adapter = b->debug_adapter(*id);
        if (!adapter || adapter->device_packs.empty()) return out;
        const OpenedIndex packs = open_pack_folder(adapter->device_packs);
        // Lower case, as in available_targets(), so that both lists offer names to the matcher in
        // the same form.
        for (const auto& [name, device] : packs.index.devices()) out.push_back(lower_case(name));
    } catch (const std::exception& e) {
        target_flash_logger().debug("The adapter's device packs could not be listed: {}", e.what());
    }
    return out;
}

// A probe-layer failure as the user's FlashError, logged once.
[[noreturn]] void rethrow_described(const std::string& target_type, const std::string& operation) {
    // Call this only from inside a catch block: the bare throw picks up the exception being
    // handled, and with none active the program would terminate. A FlashError passes through
    // unchanged and unlogged, other standard exceptions are logged and translated, and anything
    // else leaves as it came.
    try {
        throw;
    } catch (const FlashError&) {
        throw;
    } catch (const std::exception& e) {
        target_flash_logger().error("{} failed: {}", operation, describe_error_chain(e));
        throw describe_failure(e, target_type, operation);
    }
}

}  // namespace

std::vector<std::string> available_targets(const drivers::BackendPtr& backend, const TargetLister& pack_devices) {
    // The sets remove duplicates and sort the names. The result lists the Cortex-M targets first,
    // then the others, each part in alphabetical order.
    std::set<std::string> cortex_m;
    std::set<std::string> others;
    try {
        const auto b = backend ? backend : acquisition::probe::default_probe_backend();
        for (const auto& name : b->device_targets()) {
            const auto n = lower_case(name);
            // The backend is asked with its own spelling of the name, while the sets hold the
            // lower-case form.
            if (!n.empty()) (b->is_cortex_m_target(name) ? cortex_m : others).insert(n);
        }
    } catch (const std::exception& e) {
        target_flash_logger().debug("The probe layer's device targets could not be listed: {}", e.what());
    }
    if (pack_devices) {
        // Each source has its own try block, so a failure in one keeps the names already collected
        // from the other.
        try {
            for (const auto& name : pack_devices()) {
                // Names from packs count as Cortex-M without asking the backend.
                if (const auto n = lower_case(name); !n.empty()) cortex_m.insert(n);
            }
        } catch (const std::exception& e) {
            target_flash_logger().debug("The installed device packs could not be listed: {}", e.what());
        }
    }
    std::vector<std::string> out(cortex_m.begin(), cortex_m.end());
    for (const auto& n : others) {
        // A name can be in both sets, for example when a pack lists a device the backend does not
        // class as Cortex-M. It then appears once, in the first part.
        if (!cortex_m.contains(n)) out.push_back(n);
    }
    return out;
}

target::TargetInfo read_target_info(const std::string& source_id, const std::optional<std::string>& target_override,
                                    const drivers::BackendPtr& backend) {
    if (!drivers::is_probe_source(source_id)) {
        // A wrong source is a ValueError here, not the FlashError of probe_of(), because reading
        // information is also offered on its own, apart from programming.
        throw ValueError((source_id.empty() ? std::string("no source") : source_id) + " is not a debug probe");
    }
    auto id = drivers::probe_unique_id(source_id);
    if (id && id->empty()) id.reset();
    const auto start = std::chrono::steady_clock::now();
    // All probe access happens in this call. What follows works on the returned facts, and the
    // time logged below covers both.
    const auto facts = drivers::read_probe_target_facts(id, target_override, target::device_address_table(),
                                                        target::idcode_addresses(), backend);
    auto info = target::from_facts(facts, source_id);
    // The pointer refers into info and is null when no core was recognised, so it is used only
    // while info is in place.
    const auto* core = info.core();
    target_flash_logger().info("Target information from {} in {} ms: {}, {}", source_id,
                               static_cast<long long>(seconds_since(start) * 1000.0),
                               info.device.known() ? info.device.name : std::string("unrecognised device"),
                               core ? target::describe_core(*core) : std::string("no core"));
    return info;
}

std::pair<std::string, std::string> detect_target_type(const std::string& source_id, const drivers::BackendPtr& backend,
                                                       const TargetLister& pack_devices) {
    // No target override is passed, since the type is what this call has to find out.
    const auto info = read_target_info(source_id, std::nullopt, backend);
    const auto& device = info.device;
    // Two different failures are kept apart: no id register answered at all, or an id was read
    // that has no name in the table. The second error shows the id, so the user can look the part
    // up.
    if (!device.has_facts()) {
        throw FlashError("The target did not identify itself",
                         "No device id register answered, so the part \u2014 and with it the flash algorithm to use "
                         "\u2014 cannot be worked out.",
                         "Choose the device explicitly in the Flash Target window.");
    }
    if (!device.known()) {
        throw FlashError("This device id is not one Kelvara has a name for",
                         fmt::format("The target answers device id 0x{:03X}, which is not in the table this app "
                                     "matches parts with. Tracing does not need it; programming does, because the "
                                     "flash algorithm is per-device.",
                                     device.dev_id.value_or(0)),
                         "Choose the device explicitly in the Flash Target window.");
    }
    std::string description = device.name;
    // The size is added only when the target reported one: 512 turns the name X into "X, 512 kB
    // flash".
    if (device.flash_size_kb) description += fmt::format(", {} kB flash", *device.flash_size_kb);
    std::string chosen;
    // The packs named by the probe's own adapter are tried first, as they describe the part behind
    // it. Matching against every installed target at once could pick a similar name from another
    // pack.
    if (const auto own = adapter_pack_devices(source_id, backend); !own.empty()) {
        chosen = flash::match_target_type(device.name, device.flash_size_kb, own);
    }
    // Reached both when the adapter names no packs and when its packs hold no match.
    if (chosen.empty()) {
        chosen = flash::match_target_type(device.name, device.flash_size_kb, available_targets(backend, pack_devices));
    }
    if (chosen.empty()) {
        // Besides the text, this error carries the device name and the pack patterns, which the
        // two errors above leave out, so a caller can offer the matching pack for installation.
        throw FlashError("No flash algorithm is installed for " + device.name,
                         "The target identifies itself as " + description +
                             ", and no device target of OpenOCD matches it on this machine. Reading variables never "
                             "needed one \u2014 the acquisition path uses the generic Cortex-M target \u2014 but "
                             "programming does.",
                         "Kelvara can download and install the device's CMSIS pack for you \u2014 it is not bundled, "
                         "because there are thousands of them and they are the vendor's to publish.",
                         device.name, flash::pack_patterns(device.name));
    }
    target_flash_logger().info("Device 0x{:03X} ({}) programs as {}", device.dev_id.value_or(0), description, chosen);
    return {chosen, description};
}

flash::FlashResult flash_target(const std::string& source_id, const std::string& elf_path, const FlashRequest& request,
                                const drivers::BackendPtr& backend, const TargetLister& pack_devices) {
    // An empty progress function is allowed and makes this a no-op. Fractions are clamped, so a
    // stage that computes 1.02 reports 1.0.
    const auto report = [&request](double fraction, const std::string& stage) {
        if (request.progress) request.progress(std::clamp(fraction, 0.0, 1.0), stage);
    };
    // The source is checked and the image read before the probe is contacted, so a wrong source or
    // an unreadable ELF leaves the target untouched.
    const auto unique_id = probe_of(source_id, "Programming the target needs a debug probe");
    const auto start = std::chrono::steady_clock::now();
    report(0.0, "Reading the firmware image");
    const auto plan = flash::read_flash_plan(elf_path);
    target_flash_logger().info("Flash plan for {}: {} in {} region(s)", elf_path, elf::format_bytes(plan.total_bytes()),
                               plan.regions.size());
    std::string target_type = request.target_type;
    std::string detected;
    // A type given in the request is taken as it is and skips identification; detected then stays
    // empty in the result.
    if (target_type.empty()) {
        report(0.02, "Identifying the target");
        try {
            std::tie(target_type, detected) = detect_target_type(source_id, backend, pack_devices);
        } catch (...) {
            // No type is known yet at this point, so an empty one is passed for the description of
            // the failure.
            rethrow_described({}, "Programming the target");
        }
    }
    report(0.03, "Connecting to the probe");
    flash::SweepProgress sweep(report);
    drivers::VerifyCallback verify;
    // Left empty, the callback tells the driver not to verify. When set, it runs inside the driver
    // call, where the memory reader is valid, and it refers to plan and report on this stack
    // frame, so it must not be kept beyond that call.
    if (request.verify) {
        verify = [&](const drivers::MemoryReader& read, const std::vector<acquisition::probe::FlashRange>& ranges) {
            return flash::verify_plan(plan, reader_of(read), ranges_of(ranges), report);
        };
    }
    drivers::ProgramFacts facts;
    try {
        // An empty erase mode is passed as absent, which leaves the choice to the driver; the
        // result then shows it as "auto".
        facts = drivers::program_probe_target(
            unique_id, target_type, elf_path,
            request.erase_mode.empty() ? std::nullopt : std::optional<std::string>(request.erase_mode),
            request.reset_after, [&sweep](double f) { sweep(f); }, verify, backend);
    } catch (...) {
        rethrow_described(target_type, "Programming the target");
    }
    report(1.0, "Done");
    flash::FlashResult result;
    result.path = elf_path;
    // The driver's answer comes first, since it names the type actually used; the requested or
    // detected one fills in when the driver reports none.
    result.target_type = facts.target_type.empty() ? target_type : facts.target_type;
    result.detected = detected;
    result.programmed_bytes = plan.total_bytes();
    result.region_count = plan.regions.size();
    result.verified_bytes = facts.verified_bytes.value_or(0);
    result.verified = request.verify;
    result.chip_erase = request.erase_mode.empty() ? "auto" : request.erase_mode;
    result.reset = facts.reset;
    result.program_s = facts.program_s;
    result.verify_s = facts.verify_s.value_or(0.0);
    // Counted from before the image was read, so it includes identification and connecting and can
    // be larger than the programming and verifying times together.
    result.total_s = seconds_since(start);
    target_flash_logger().info(
        "Flashed {} on {} in {:.1f} s, {}", base_name(elf_path), result.target_type, result.total_s,
        request.verify ? fmt::format("{} byte(s) verified", result.verified_bytes) : std::string("(not verified)"));
    return result;
}

flash::FlashComparison compare_target(const std::string& source_id, const std::string& elf_path,
                                      const std::string& target_type, const flash::StageProgress& progress,
                                      const flash::StopQuery& stop, const drivers::BackendPtr& backend) {
    // The same clamped, optional reporting as in flash_target(), here around a callback that is
    // passed on its own.
    const auto report = [&progress](double fraction, const std::string& stage) {
        if (progress) progress(std::clamp(fraction, 0.0, 1.0), stage);
    };
    const auto unique_id = probe_of(source_id, "Comparing the target needs a debug probe");
    const auto start = std::chrono::steady_clock::now();
    report(0.0, "Reading the firmware image");
    const auto plan = flash::read_flash_plan(elf_path);
    target_flash_logger().info("Comparing {} against {}: {} in {} region(s)", elf_path, source_id,
                               elf::format_bytes(plan.total_bytes()), plan.regions.size());
    report(0.05, "Connecting to the probe");
    flash::CompareWalk walk;
    drivers::InspectFacts facts;
    try {
        // Unlike programming, this does not run detect_target_type(): reading needs no flash
        // algorithm, so an empty type is passed on as absent.
        facts = drivers::inspect_probe_target(
            unique_id, target_type.empty() ? std::nullopt : std::optional<std::string>(target_type),
            [&](const drivers::MemoryReader& read, const std::vector<acquisition::probe::FlashRange>& ranges) {
                // The result leaves the callback through walk, because the reader works only
                // during the driver call. The stop query goes along so that the user can end a
                // long walk between reads.
                walk = flash::compare_plan(plan, reader_of(read), ranges_of(ranges), stop, report);
            },
            backend);
    } catch (...) {
        rethrow_described(target_type, "Reading the target");
    }
    report(1.0, "Done");
    // A walk the user stopped still gives a comparison, with its stopped flag set and the regions
    // gathered so far, not an error. Only the regions are moved out of walk, so reading
    // walk.stopped afterwards is fine.
    flash::FlashComparison comparison{elf_path,
                                      facts.target_type.empty() ? target_type : facts.target_type,
                                      std::move(walk.regions),
                                      seconds_since(start),
                                      walk.stopped,
                                      facts.core_halted};
    target_flash_logger().info("Compared {}: {} ({} compared, {} differing)", base_name(elf_path), comparison.summary(),
                               comparison.compared_bytes(), comparison.differing_bytes());
    return comparison;
}

}  // namespace kelvara::services
