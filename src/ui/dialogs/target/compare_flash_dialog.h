#pragma once
// The result of comparing the target's flash with the loaded ELF: a coloured
// verdict that never scrolls away, the image compared and how much of it was
// read back, and one row per region with what was found there.
#include "core/flash/flash_compare.h"
#include "ui/dialogs/common/report_window.h"

namespace kelvara::ui {

class CompareFlashDialog : public ReportWindow {
    Q_OBJECT
public:
    static constexpr int MAX_REGION_ROWS = 24;

    explicit CompareFlashDialog(flash::FlashComparison comparison, QWidget* parent = nullptr);

    QString report_text() const override;
    QLabel* verdict_label() const { return verdict_; }

protected:
    QString copied_log_line() const override;

private:
    void build_image_section();
    void build_regions();

    flash::FlashComparison comparison_;
    QLabel* verdict_ = nullptr;
};

}  // namespace kelvara::ui
