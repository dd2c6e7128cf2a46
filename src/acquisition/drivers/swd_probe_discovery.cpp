/*
 * Lists probes, frees a probe's link and resets a target, each through the backend passed in or
 * the default one when that is null. Discovery and link repair work on the raw link alone: opening
 * and closing it shows whether it can be claimed. The target reset instead runs a short-lived
 * SWDProbeDriver session. Failures to list probes or open a link become log lines and a plain
 * result, while a failed target reset reaches the caller as an exception.
 */
#include "acquisition/drivers/swd_probe.h"

#include "acquisition/probe/default_backend.h"
#include "shared/program/error_chain.h"
#include "shared/program/log.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

namespace kelvara::acquisition::drivers {
namespace {

const log::Logger& swd_probe_discovery_logger() {
    static const auto log = log::get_logger("acquisition.drivers.swd_probe");
    return log;
}

BackendPtr or_default(const BackendPtr& backend) { return backend ? backend : probe::default_probe_backend(); }

constexpr int LINK_RESET_ATTEMPTS = 5;
constexpr double LINK_RESET_WAIT_S = 0.1;

// Opens and closes the probe's raw link: true when it could be claimed.
bool link_is_free(probe::ProbeBackend& backend, const probe::ProbeDescriptor& descriptor) {
    auto link = backend.link_for(descriptor);
    // A probe without a raw link has nothing to claim, so it counts as free.
    if (!link) return true;
    try {
        link->open();
    } catch (const std::exception& e) {
        swd_probe_discovery_logger().warning("Probe {} present but not accessible (busy?): {}", descriptor.unique_id,
                                             describe_error_chain(e));
        return false;
    }
    // The claim has already succeeded by now, so a failing close is only logged and does not mark
    // the probe busy.
    try {
        link->close();
    } catch (const std::exception& e) {
        swd_probe_discovery_logger().debug("Closing the link of probe {} failed: {}", descriptor.unique_id,
                                           describe_error_chain(e));
    }
    return true;
}

}  // namespace

std::string ProbeInfo::label() const {
    // An adapter's name stands alone: neither the id nor the busy mark is added, even when
    // accessible is false.
    if (adapter) return description;
    std::string name = !description.empty() ? description : !product_name.empty() ? product_name : "SWD probe";
    std::string text = fmt::format("{} ({})", name, unique_id);
    if (!accessible) text += " \u2014 busy";
    return text;
}

std::vector<ProbeInfo> discover_probes(const BackendPtr& backend_in) {
    std::vector<ProbeInfo> found;
    try {
        const auto backend = or_default(backend_in);
        const auto probes = backend->list_probes();
        for (const auto& p : probes) {
            // The inner try limits a failure to one probe, which is left out of the list while the
            // rest are still examined. The outer one covers the backend and the enumeration, where
            // nothing useful can be returned.
            try {
                found.push_back(ProbeInfo{p.unique_id, p.description, p.vendor_name, p.product_name,
                                          link_is_free(*backend, p), p.kind == probe::ProbeKind::Adapter});
            } catch (const std::exception& e) {
                swd_probe_discovery_logger().warning("Skipping a probe during discovery: {}", describe_error_chain(e));
            }
        }
    } catch (const std::exception& e) {
        swd_probe_discovery_logger().warning("Probe discovery failed: {}", describe_error_chain(e));
        return {};
    }
    std::size_t busy = 0;
    for (const auto& p : found) busy += p.accessible ? 0 : 1;
    if (busy > 0) {
        swd_probe_discovery_logger().info("Discovered {} SWD probe(s) ({} busy)", found.size(), busy);
    } else {
        swd_probe_discovery_logger().info("Discovered {} SWD probe(s)", found.size());
    }
    return found;
}

bool reset_probe_link(const std::optional<std::string>& unique_id, const BackendPtr& backend_in,
                      const std::function<void(double)>& sleep) {
    const auto backend = or_default(backend_in);
    std::vector<probe::ProbeDescriptor> probes;
    try {
        probes = backend->list_probes();
    } catch (const std::exception& e) {
        swd_probe_discovery_logger().warning("Probe reset: discovery failed: {}", describe_error_chain(e));
        return false;
    }
    const auto chosen = probe::select_probe(probes, unique_id);
    if (!chosen) return true;
    auto link = backend->link_for(*chosen);
    if (!link) return true;
    // Ends by success or on the fifth failure, which returns without waiting again. A link that
    // stays taken therefore costs four waits of 0.1 s, about 0.4 s, plus the time of the five
    // opens.
    for (int attempt = 1;; ++attempt) {
        try {
            link->open();
            break;
        } catch (const std::exception& e) {
            if (attempt == LINK_RESET_ATTEMPTS) {
                swd_probe_discovery_logger().warning("Probe {} could not be reset: {}", chosen->unique_id,
                                                     describe_error_chain(e));
                return false;
            }
            if (sleep) {
                sleep(LINK_RESET_WAIT_S);
            } else {
                std::this_thread::sleep_for(std::chrono::duration<double>(LINK_RESET_WAIT_S));
            }
        }
    }
    try {
        link->close();
    } catch (const std::exception& e) {
        swd_probe_discovery_logger().debug("Closing the link of probe {} failed: {}", chosen->unique_id,
                                           describe_error_chain(e));
    }
    swd_probe_discovery_logger().info("Probe {} link reset", chosen->unique_id);
    return true;
}

void reset_probe_target(const std::optional<std::string>& unique_id, const std::optional<std::string>& target_override,
                        const BackendPtr& backend) {
    SWDProbeDriver::Options options;
    options.unique_id = unique_id;
    options.target_override = target_override;
    // With blocking off, an absent probe makes open() throw ProbeNotFoundError instead of waiting
    // for one to appear.
    options.blocking = false;
    options.backend = backend;
    SWDProbeDriver driver(std::move(options));
    driver.open();
    // The session is closed on both paths. close() logs a failing release rather than throwing it,
    // so the error from the reset is the one the caller sees.
    try {
        driver.reset_target(0);
    } catch (...) {
        driver.close();
        throw;
    }
    driver.close();
}

}  // namespace kelvara::acquisition::drivers
