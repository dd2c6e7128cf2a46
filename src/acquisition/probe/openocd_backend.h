#pragma once
// Probes driven through OpenOCD: one OpenOCD child process per session, its
// TCL RPC port on a free loopback port. USB probes (CMSIS-DAP, ST-LINK,
// J-Link) are found with libusb and configured by kind and serial number;
// user-defined debug adapters bring their own OpenOCD configuration files,
// and a probe can also be registered with a configuration of its own.

#include "acquisition/probe/openocd_args.h"
#include "acquisition/probe/probe_backend.h"
#include "shared/target/debug_adapter.h"
#include "shared/target/flash_algorithm.h"
#include "shared/threading/synchronized.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::acquisition::probe {

// The configuration steps that set up a session.
struct OpenOcdConfig {
    std::vector<OpenOcdStep> adapter;         // adapter driver, serial, transport
    std::vector<OpenOcdStep> generic_target;  // the generic Cortex-M tap, DAP and target
};

class OpenOcdBackend : public ProbeBackend {
public:
    explicit OpenOcdBackend(std::filesystem::path executable = "openocd",
                            std::filesystem::path scripts_dir = "/usr/share/openocd/scripts");

    // Registers a probe that OpenOCD reaches through config instead of USB.
    void add_configured_probe(ProbeDescriptor descriptor, OpenOcdConfig config);
    // Replaces the user-defined debug adapters; they are listed first, in
    // this order, each as a probe whose unique id is the adapter's id.
    void set_debug_adapters(std::vector<DebugAdapter> adapters) override;
    std::optional<DebugAdapter> debug_adapter(const std::string& unique_id) override;
    // Whether USB probes are listed too (on by default).
    void set_scan_usb(bool scan) { scan_usb_ = scan; }
    // What lists the USB probes (scan_usb_probes unless replaced; tests).
    using UsbLister = std::function<std::vector<ProbeDescriptor>()>;
    void set_usb_lister(UsbLister lister);
    // The flash algorithm of a device target OpenOCD has no configuration
    // for (an installed pack's device), or absent. Such a target opens as the
    // generic core and programs by running its algorithm. It is also given
    // the device packs folder of the debug adapter the session is opened on
    // (empty for any other probe, or when the adapter names none).
    using AlgorithmSource =
        std::function<std::optional<FlashAlgorithm>(const std::string& target_type, const std::string& device_packs)>;
    void set_algorithm_source(AlgorithmSource source);
    // How long OpenOCD may take to come up.
    void set_start_timeout_ms(int ms) { start_timeout_ms_ = ms; }

    std::vector<ProbeDescriptor> list_probes() override;
    std::unique_ptr<ProbeLink> link_for(const ProbeDescriptor& probe) override;
    std::unique_ptr<ProbeSession> open_session(const SessionRequest& request) override;
    // The names of OpenOCD's target configurations (target/<name>.cfg).
    std::vector<std::string> device_targets() override;
    // A configuration is a Cortex-M part when the targets it creates (itself
    // or through the target configurations it sources) include a Cortex-M
    // core and no core of another kind (memory access ports aside).
    bool is_cortex_m_target(const std::string& name) override;

    // The configuration for a USB probe by its kind and serial number.
    static OpenOcdConfig usb_probe_config(const ProbeDescriptor& probe);
    // The configuration of a user-defined adapter: its interface file or
    // lines, then the transport and speed when set (values from a fixed
    // alphabet, checked first), then its target file or lines, or the
    // generic Cortex-M target when it has none. Throws ValueError for an
    // adapter that does not validate.
    static OpenOcdConfig debug_adapter_config(const DebugAdapter& adapter);
    // The probe a user-defined adapter is listed as.
    static ProbeDescriptor debug_adapter_probe(const DebugAdapter& adapter);
    // The commands that load a device target, or UnknownTarget when OpenOCD
    // ships no configuration of that name.
    std::vector<OpenOcdStep> device_target_config(const std::string& target_type) const;

private:
    struct Configured {
        ProbeDescriptor descriptor;
        OpenOcdConfig config;
    };

    // What callers on any thread register.
    struct Registered {
        std::vector<Configured> configured;
        std::vector<DebugAdapter> adapters;
        UsbLister usb_lister;
        AlgorithmSource algorithm_source;
    };

    std::filesystem::path executable_;
    std::filesystem::path scripts_dir_;
    Synchronized<Registered> registered_;
    bool scan_usb_ = true;
    int start_timeout_ms_ = 10000;
};

}  // namespace kelvara::acquisition::probe
