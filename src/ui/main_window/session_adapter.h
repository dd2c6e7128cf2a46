#pragma once
// The window's session interface over the back end's session, which the
// adapter owns: probe lists and paths become the window's types, a Start's
// choices become the session's start options, and flashing gets the window's
// progress callback packed into the probe layer's flash options.
#include "services/session.h"
#include "services/target_services.h"
#include "ui/main_window/session_port.h"

#include <memory>
#include <string>

namespace kelvara::ui {

// Converts a probe scan result; empty unless it holds the driver's probe list.
std::vector<ProbeInfo> probe_infos_from(const std::any& scan);
// The probe layer's flash options for the window's choices (absent, or the
// probe layer's own options) with the window's progress in percent.
services::ProbeFlashOptions flash_options_from(const std::any& choices, const TargetProgress& progress);
// The session's start options for a Start with `start`.
services::StartOptions start_options_from(const AcquisitionStart& start);

class SessionAdapter final : public SessionPort {
public:
    // Builds the session (which starts its back-end threads) on `options.bus`,
    // or on the process-wide bus when none is given.
    SessionAdapter(AppConfig config, std::shared_ptr<logging_setup::RotatingFileSink> file_handler,
                   services::SessionOptions options = {});
    ~SessionAdapter() override;

    std::vector<ProbeInfo> list_probes() override;
    int start_acquisition(const QString& source_id, int sample_rate, const AcquisitionStart& start) override;
    void stop_acquisition(int probe_id) override;
    void reset_unattached_target(const QString& source_id) override;
    std::any read_target_info(const QString& source_id) override;
    std::any flash_target(const QString& source_id, const QString& elf_path, const std::any& options,
                          const TargetProgress& progress) override;
    std::any compare_target(const QString& source_id, const QString& elf_path, const TargetProgress& progress,
                            const StopTest& stop_requested) override;
    std::shared_ptr<ChannelRegistry> ensure_registry(int core_id = 0) override;
    EventBus& bus() override { return *bus_; }
    std::optional<QString> last_capture_path() const override;
    void shutdown() override;

    services::Session& session() { return *session_; }

private:
    EventBus* bus_;
    std::unique_ptr<services::Session> session_;
};

}  // namespace kelvara::ui
