#pragma once
// Describes variables by address for memory the debug information does not
// cover: a name, an address and one of three forms (a single value, an array
// that becomes one variable per element, a bit field of the word at the
// address). Edits a copy; result() gives one channel description per variable and
// the caller creates or changes the registry's variables from them.
#include "shared/records/channel.h"

#include <QDialog>

#include <memory>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kelvara {
class ChannelRegistry;
struct MemoryChannelSpec;
struct MemoryDescription;
}  // namespace kelvara

namespace kelvara::ui {

class MemoryVariableDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int MIN_WIDTH = 400;

    // `channel` is the user-defined variable being edited, or null.
    MemoryVariableDialog(const ChannelRegistry& registry, QWidget* parent, std::shared_ptr<const Channel> channel = nullptr);

    // The described variables as the form stands (one per element of an array).
    std::vector<MemoryChannelSpec> result() const;

    // ---- for the tests
    QLineEdit* name_edit() const { return name_; }
    QLineEdit* address_edit() const { return address_; }
    QComboBox* form_box() const { return form_; }
    QComboBox* type_box() const { return type_; }
    QSpinBox* count_box() const { return count_; }
    QSpinBox* offset_box() const { return offset_; }
    QSpinBox* width_box() const { return width_; }
    QLabel* preview_line() const { return preview_; }
    QLabel* error_line() const { return error_; }
    QPushButton* ok_button() const { return ok_; }
    bool row_visible(QWidget* field) const;

private:
    MemoryDescription description() const;
    void seed_from(const Channel& channel);
    void sync_form();
    void validate();

    std::shared_ptr<const Channel> channel_;
    std::set<std::string> taken_;
    QFormLayout* form_layout_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* address_ = nullptr;
    QComboBox* form_ = nullptr;
    QComboBox* type_ = nullptr;
    QSpinBox* count_ = nullptr;
    QWidget* bits_ = nullptr;
    QSpinBox* offset_ = nullptr;
    QSpinBox* width_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace kelvara::ui
