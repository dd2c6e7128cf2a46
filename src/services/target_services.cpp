/*
 * Binds the probe operations into a table of callables and supplies the lookup that finds a flash
 * algorithm in device packs. The callables share one immutable copy of the options and forward to
 * free functions that do the work, so errors raised there reach the caller untouched. The lookup
 * stands apart from that table: it tries the adapter's own packs first, then the installed index,
 * and answers with nothing when neither yields an algorithm.
 */
#include "services/target_services.h"

#include "acquisition/drivers/source_id.h"
#include "acquisition/probe/default_backend.h"
#include "core/packs/cmsis_packs.h"
#include "shared/program/log.h"

#include <memory>

namespace kelvara::services {

namespace drivers = acquisition::drivers;

TargetServices make_probe_target_services(ProbeTargetServiceOptions options) {
    // The lambdas below share ownership of this one const copy, so the options live as long as any
    // copy of the returned services does.
    const auto shared = std::make_shared<const ProbeTargetServiceOptions>(std::move(options));
    TargetServices services;
    services.discover_probes = [shared] { return drivers::discover_probes(shared->backend); };
    services.reset_probe_target = [shared](const std::optional<std::string>& unique_id) {
        drivers::reset_probe_target(unique_id, std::nullopt, shared->backend);
    };
    services.read_target_info = [shared](const std::string& source_id) {
        return read_target_info(source_id, shared->target_override, shared->backend);
    };
    services.flash_target = [shared](const std::string& source_id, const std::string& elf_path,
                                     const FlashRequest& request) {
        return flash_target(source_id, elf_path, request, shared->backend, shared->pack_devices);
    };
    services.compare_target = [shared](const std::string& source_id, const std::string& elf_path,
                                       const flash::StageProgress& progress, const flash::StopQuery& stop) {
        // The empty target type names no device to compare_target; the configured override goes to
        // read_target_info alone.
        return compare_target(source_id, elf_path, {}, progress, stop, shared->backend);
    };
    services.available_targets = [shared] { return available_targets(shared->backend, shared->pack_devices); };
    services.set_debug_adapters = [shared](std::vector<DebugAdapter> adapters) {
        // A null backend has to be replaced by the default here, because the next line calls a
        // member through the pointer instead of passing it on.
        const auto backend = shared->backend ? shared->backend : acquisition::probe::default_probe_backend();
        backend->set_debug_adapters(std::move(adapters));
    };
    return services;
}

acquisition::probe::OpenOcdBackend::AlgorithmSource pack_algorithm_source() {
    return [](const std::string& target_type, const std::string& device_packs) -> std::optional<FlashAlgorithm> {
        static const auto log = log::get_logger("services.target");
        // The adapter's own packs first: a device they describe is the part
        // behind that adapter, whatever else is installed.
        if (!device_packs.empty()) {
            const OpenedIndex own = open_pack_folder(device_packs);
            // Once the adapter's packs describe the device, they settle the answer: an absent
            // algorithm or a PackError ends the search with nothing, and the installed packs are
            // not consulted.
            if (pack_device(own.index, target_type)) {
                try {
                    auto algorithm = pack_flash_algorithm(own, target_type);
                    if (algorithm) {
                        log.info("Device {} programs with {} from the adapter's device packs in {}", target_type,
                                 algorithm->name, device_packs);
                    }
                    return algorithm;
                } catch (const PackError& e) {
                    log.warning("The adapter's device pack for {} cannot be used: {} ({})", target_type, e.problem,
                                e.detail);
                    return std::nullopt;
                }
            }
        }
        try {
            const OpenedIndex opened = open_index();
            auto algorithm = pack_flash_algorithm(opened, target_type);
            if (algorithm) log.info("Device {} programs with {} from its CMSIS pack", target_type, algorithm->name);
            return algorithm;
        } catch (const PackError& e) {
            log.info("No pack flash algorithm for {}: {} ({})", target_type, e.problem, e.detail);
            return std::nullopt;
        }
    };
}

}  // namespace kelvara::services
