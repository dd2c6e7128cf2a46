#pragma once
// ui/dialogs/target holds the windows about the target and its firmware:
// flashing, comparing the flash with the ELF, target information and the
// ELF's own facts.
//
// The confirmation before the target's flash is programmed from the loaded
// ELF: the image, the ranges to be written, the device whose flash algorithm
// is used, the steps afterwards and the chip-erase choice. Nothing follows
// it, so it shows everything that decides the run; it runs nothing itself.
#include "core/flash/flash_plan.h"

#include <QDialog>
#include <QString>

#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace kelvara::ui {

class FlashTargetDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int MAX_REGION_LINES = 6;
    static constexpr int MIN_WIDTH = 520;
    static inline const QString AUTO_DETECT = QStringLiteral("Auto-detect from the device id");

    struct Options {
        bool verify = true;
        bool reset_after = true;
        std::string chip_erase;  // "chip", or empty to erase only the sectors written

        bool operator==(const Options&) const = default;
    };

    FlashTargetDialog(flash::FlashPlan plan, const std::vector<std::string>& targets, const QString& target_type = {},
                      bool verify = true, bool reset_after = true, bool chip_erase = false,
                      QWidget* parent = nullptr);

    // The chosen device: lower case, empty for auto-detect. Read from the
    // box's text, since what the user typed counts.
    QString target_type() const;
    std::pair<QString, Options> result_choices() const;

    QComboBox* device_box() const { return device_; }
    QCheckBox* chip_erase_box() const { return chip_erase_; }
    QCheckBox* verify_box() const { return verify_; }
    QCheckBox* reset_box() const { return reset_; }
    QPushButton* flash_button() const { return flash_; }
    QPushButton* cancel_button() const { return cancel_; }
    QLabel* firmware_label() const { return firmware_; }
    // The texts of the region lines, in order.
    QStringList region_lines() const;

private:
    flash::FlashPlan plan_;
    QLabel* firmware_ = nullptr;
    std::vector<QLabel*> regions_;
    QComboBox* device_ = nullptr;
    QCheckBox* chip_erase_ = nullptr;
    QCheckBox* verify_ = nullptr;
    QCheckBox* reset_ = nullptr;
    QPushButton* flash_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// A dimmed, word-wrapped note in the scheme's secondary text colour.
QLabel* dimmed_note(const QString& text);

}  // namespace kelvara::ui
