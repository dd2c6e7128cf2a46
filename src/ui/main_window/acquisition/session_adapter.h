#pragma once
// The window's session interface over the back end's session, which the
// adapter owns: probe lists and paths become the window's types, a Start's
// choices become the session's start options, and programming and comparison
// report their progress to the window in percent.
#include "services/session.h"
#include "ui/main_window/acquisition/session_port.h"

#include <memory>
#include <string>

namespace kelvara::ui {

// The window's records of a probe scan's result.
std::vector<ProbeInfo> probe_infos_from(const std::vector<acquisition::drivers::ProbeInfo>& scan);
// The window's flash choices with the window's progress (percent) in place
// of their own progress callback; choices unchanged without one.
services::FlashRequest flash_request_from(services::FlashRequest choices, const TargetProgress& progress);
// A stage progress (fraction) reported to the window in percent; empty without one.
flash::StageProgress stage_progress_from(const TargetProgress& progress);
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
    void set_debug_adapters(const std::vector<DebugAdapter>& adapters) override;
    int start_acquisition(const QString& source_id, int sample_rate, const AcquisitionStart& start) override;
    void stop_acquisition(int probe_id) override;
    void reset_unattached_target(const QString& source_id) override;
    void reset_target(int probe_id) override;
    target::TargetInfo read_target_info(const QString& source_id) override;
    flash::FlashResult flash_target(const QString& source_id, const QString& elf_path,
                                    const services::FlashRequest& request, const TargetProgress& progress) override;
    flash::FlashComparison compare_target(const QString& source_id, const QString& elf_path,
                                          const TargetProgress& progress, const StopTest& stop_requested) override;
    std::vector<std::string> available_targets() override;
    std::shared_ptr<ChannelRegistry> ensure_registry(int core_id = 0) override;
    void write_channel_value(int probe_id, const Channel& channel, const std::string& text, const std::string& base,
                             int core_id = 0) override;
    EventBus& bus() override { return *bus_; }
    std::optional<QString> last_capture_path() const override;
    void refresh_calc(int core_id) override;
    void shutdown() override;

    services::Session& session() { return *session_; }

private:
    EventBus* bus_;
    std::unique_ptr<services::Session> session_;
};

}  // namespace kelvara::ui
