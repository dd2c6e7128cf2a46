#pragma once
// The window's session interface over the back end's session, which the
// adapter owns: probe lists and paths become the window's types, a Start's
// choices become the session's start options, and the target operations get
// their progress and stop callbacks packed into the session's opaque options.
#include "core/session.h"
#include "ui/main_window/session_port.h"

#include <memory>
#include <string>

namespace kelvara::ui {

// Progress of a target operation as the back end reports it: a fraction from
// 0 to 1 and a stage name, on the calling (worker) thread.
using FractionProgress = std::function<void(double fraction, const std::string& stage)>;

// What the adapter hands the session's flash_target as its options: the
// window's own flash choices (opaque here) and the progress callback.
struct FlashCall {
    std::any choices;
    FractionProgress progress;
};

// What the adapter hands the session's compare_target as its options.
struct CompareCall {
    FractionProgress progress;
    std::function<bool()> should_stop;
};

// Converts a probe scan result; empty unless it holds the driver's probe list.
std::vector<ProbeInfo> probe_infos_from(const std::any& scan);
// The session's start options for a Start with `start`.
core::StartOptions start_options_from(const AcquisitionStart& start);

class SessionAdapter final : public SessionPort {
public:
    // Builds the session (which starts its back-end threads) on `options.bus`,
    // or on the process-wide bus when none is given.
    SessionAdapter(AppConfig config, std::shared_ptr<logging_setup::RotatingFileSink> file_handler,
                   core::SessionOptions options = {});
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
    processing::EventBus& bus() override { return *bus_; }
    std::optional<QString> last_capture_path() const override;
    void shutdown() override;

    core::Session& session() { return *session_; }

private:
    processing::EventBus* bus_;
    std::unique_ptr<core::Session> session_;
};

}  // namespace kelvara::ui
