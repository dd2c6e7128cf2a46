/*
 * Picks the driver class from the source id, then configures it before handing it over. An id that
 * matches no emulator and is not a probe source throws before anything is built.
 */
#include "acquisition/drivers/factory.h"

#include "acquisition/drivers/emulator.h"
#include "acquisition/drivers/swd_probe.h"

#include <fmt/format.h>

namespace kelvara::acquisition::drivers {

std::unique_ptr<HwDriver> build_driver_and_parser(std::string_view source_id, const ipc::CmdConfigure& config) {
    std::unique_ptr<HwDriver> driver;
    if (source_id == "emulator:sine") {
        driver = std::make_unique<SineEmulatorDriver>(config.sample_rate);
    } else if (source_id == "emulator:swd") {
        driver = std::make_unique<SWDEmulatorDriver>(config.sample_rate);
    } else if (source_id == "emulator:stress") {
        driver = std::make_unique<StressEmulatorDriver>();
    } else if (is_probe_source(source_id)) {
        SWDProbeDriver::Options options;
        options.unique_id = probe_unique_id(source_id);
        driver = std::make_unique<SWDProbeDriver>(std::move(options));
    } else {
        throw ValueError(fmt::format("Unknown source_id: {}", source_id));
    }
    // Replaces the constructor's settings, so even the stress emulator, built at 50,000 Hz without
    // throttling, takes its rate and throttling from config.
    driver->configure(config);
    return driver;
}

}  // namespace kelvara::acquisition::drivers
