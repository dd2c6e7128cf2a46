#pragma once
// The target-information record grouped by topic: the probe and whether it
// senses target power, the device's own id, each core, the debug components
// and whether the loaded firmware was built for this core.
#include "core/target/target_info.h"
#include "ui/dialogs/common/report_window.h"

namespace kelvara::ui {

class TargetInfoDialog : public ReportWindow {
    Q_OBJECT
public:
    // Below this the probe's sensed voltage is flagged.
    static constexpr double LOW_VOLTAGE = 1.6;

    // `elf_cpu`: the core the loaded ELF was compiled for (empty: none loaded).
    TargetInfoDialog(target::TargetInfo info, QString elf_cpu = {}, QWidget* parent = nullptr);

    QString report_text() const override;

protected:
    QString copied_log_line() const override;

private:
    void build_probe();
    void build_device();
    void build_cores();
    void build_firmware();

    target::TargetInfo info_;
    QString elf_cpu_;
};

}  // namespace kelvara::ui
