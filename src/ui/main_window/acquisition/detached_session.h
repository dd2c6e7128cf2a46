#pragma once
// A session with no acquisition back end: no probes are found, nothing can
// be started and nothing is recorded, while registries and the bus work as
// usual. Test fakes derive from it and override what they record.
#include "ui/main_window/acquisition/session_port.h"

#include <map>

namespace kelvara::ui {

class DetachedSession : public SessionPort {
public:
    std::vector<ProbeInfo> list_probes() override { return {}; }
    int start_acquisition(const QString& source_id, int sample_rate, const AcquisitionStart& start) override;
    void stop_acquisition(int) override {}
    void reset_unattached_target(const QString& source_id) override;
    target::TargetInfo read_target_info(const QString& source_id) override;
    flash::FlashResult flash_target(const QString& source_id, const QString& elf_path,
                                    const services::FlashRequest& request, const TargetProgress& progress) override;
    flash::FlashComparison compare_target(const QString& source_id, const QString& elf_path,
                                          const TargetProgress& progress, const StopTest& stop_requested) override;
    std::shared_ptr<ChannelRegistry> ensure_registry(int core_id = 0) override;
    EventBus& bus() override;
    std::optional<QString> last_capture_path() const override { return std::nullopt; }
    void shutdown() override {}

private:
    std::map<int, std::shared_ptr<ChannelRegistry>> registries_;
};

}  // namespace kelvara::ui
