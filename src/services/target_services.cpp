#include "services/target_services.h"

#include "acquisition/drivers/source_id.h"

#include <memory>

namespace kelvara::services {

namespace drivers = acquisition::drivers;

TargetServices make_probe_target_services(ProbeTargetServiceOptions options) {
    const auto shared = std::make_shared<const ProbeTargetServiceOptions>(std::move(options));
    TargetServices services;
    services.discover_probes = [shared] { return drivers::discover_probes(shared->backend); };
    services.reset_probe_target = [shared](const std::optional<std::string>& unique_id) {
        drivers::reset_probe_target(unique_id, std::nullopt, shared->backend);
    };
    services.read_target_info = [shared](const std::string& source_id) {
        return drivers::read_probe_target_facts(drivers::probe_unique_id(source_id), shared->target_override,
                                                shared->device_table, shared->idcode_addresses, shared->backend);
    };
    services.flash_target = [shared](const std::string& source_id, const std::string& elf_path,
                                     const ProbeFlashOptions& o) {
        return drivers::program_probe_target(drivers::probe_unique_id(source_id), o.target_override, elf_path,
                                             o.erase_mode, o.reset_after, o.progress, o.verify, shared->backend);
    };
    services.compare_target = [shared](const std::string& source_id, const std::string&,
                                       const ProbeCompareOptions& o) {
        return drivers::inspect_probe_target(drivers::probe_unique_id(source_id), o.target_override, o.inspect,
                                             shared->backend);
    };
    return services;
}

}  // namespace kelvara::services
