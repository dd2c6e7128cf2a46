#pragma once
// Creates or edits one constant: a name and a value typed as text (so that
// 2.5e-7, 1e9 and 0x2000 all survive). Edits a copy; the caller reads
// result() after acceptance and changes the registry itself.
#include "shared/records/channel.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvara {
class ChannelRegistry;
}

namespace kelvara::ui {

class ConstantVariableDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int MIN_WIDTH = 360;

    // `channel` is the constant being edited, or null for a new one.
    ConstantVariableDialog(const ChannelRegistry* registry, QWidget* parent,
                           std::shared_ptr<const Channel> channel = nullptr);

    // (trimmed name, value); meaningful after acceptance.
    std::pair<QString, double> result() const;

    // ---- for the tests
    QLineEdit* name_edit() const { return name_; }
    QLineEdit* value_edit() const { return value_; }
    QLabel* error_line() const { return error_; }
    QPushButton* ok_button() const { return ok_; }

private:
    void validate();

    const ChannelRegistry* registry_;
    std::shared_ptr<const Channel> channel_;
    QLineEdit* name_ = nullptr;
    QLineEdit* value_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace kelvara::ui
