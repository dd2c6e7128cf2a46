#include "services/target_services.h"

#include "shared/errors.h"

#include <memory>

namespace kelvara::services {

namespace {

// The options a caller handed over: none gives the defaults, a value of
// another type is refused rather than silently ignored.
template <typename Options>
Options options_from(const std::any& options, const char* operation) {
    if (!options.has_value()) return Options{};
    if (const auto* o = std::any_cast<Options>(&options)) return *o;
    throw ValueError(std::string(operation) + ": options of an unexpected type");
}

}  // namespace

std::optional<std::string> probe_unique_id(const std::string& source_id) {
    if (!source_id.starts_with("swd:"))
        throw ValueError((source_id.empty() ? std::string("no source") : source_id) + " is not a debug probe");
    std::string unique = source_id.substr(4);
    if (unique.empty()) return std::nullopt;
    return unique;
}

services::TargetServices make_probe_target_services(ProbeTargetServiceOptions options) {
    const auto shared = std::make_shared<const ProbeTargetServiceOptions>(std::move(options));
    services::TargetServices services;
    services.discover_probes = [shared]() -> std::any { return drivers::discover_probes(shared->backend); };
    services.reset_probe_target = [shared](const std::optional<std::string>& unique_id) {
        drivers::reset_probe_target(unique_id, std::nullopt, shared->backend);
    };
    services.read_target_info = [shared](const std::string& source_id) -> std::any {
        return drivers::read_probe_target_facts(probe_unique_id(source_id), shared->target_override, shared->device_table,
                                       shared->idcode_addresses, shared->backend);
    };
    services.flash_target = [shared](const std::string& source_id, const std::string& elf_path,
                                     const std::any& any_options) -> std::any {
        const auto unique_id = probe_unique_id(source_id);
        const auto o = options_from<ProbeFlashOptions>(any_options, "flash_target");
        return drivers::program_probe_target(unique_id, o.target_override, elf_path, o.erase_mode, o.reset_after, o.progress,
                                    o.verify, shared->backend);
    };
    services.compare_target = [shared](const std::string& source_id, const std::string&,
                                       const std::any& any_options) -> std::any {
        const auto unique_id = probe_unique_id(source_id);
        const auto o = options_from<ProbeCompareOptions>(any_options, "compare_target");
        return drivers::inspect_probe_target(unique_id, o.target_override, o.inspect, shared->backend);
    };
    return services;
}

}  // namespace kelvara::services
