/*
 * Edits a constant's name and value as text, checking both on every keystroke. validate() writes
 * the first failure to the error line and enables OK only when there is none. result() parses the
 * text again instead of keeping a number, so the value field stays the single source.
 */
#include "ui/dialogs/variables/constant_variable.h"

#include "core/variables/channel_registry.h"
#include "core/variables/literal_parse.h"
#include "shared/text/number_format.h"
#include "ui/chrome/window_chrome.h"
#include "ui/dialogs/common/editor_lines.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvara::ui {

ConstantVariableDialog::ConstantVariableDialog(const ChannelRegistry* registry, QWidget* parent,
                                               std::shared_ptr<const Channel> channel)
    : QDialog(parent), registry_(registry), channel_(std::move(channel)) {
    setObjectName(QStringLiteral("constant_variable_dialog"));
    setWindowTitle(channel_ ? QStringLiteral("Edit Constant") : QStringLiteral("New Constant"));
    setModal(true);
    setMinimumWidth(MIN_WIDTH);
    QWidget* body = install_dialog_chrome(this, windowTitle(), false);
    auto* column = new QVBoxLayout(body);
    column->setSpacing(8);
    auto* form = new QFormLayout;
    form->setVerticalSpacing(8);
    column->addLayout(form);

    name_ = new QLineEdit(channel_ ? QString::fromStdString(channel_->display_name()) : QString());
    name_->setPlaceholderText(QStringLiteral("Constant name"));
    form->addRow(QStringLiteral("Name:"), name_);
    value_ = new QLineEdit(channel_ ? QString::fromStdString(format_number(channel_->constant_value)) : QString());
    value_->setPlaceholderText(QStringLiteral("Value, e.g. 3.3, -1e-6 or 0x2000"));
    form->addRow(QStringLiteral("Value:"), value_);

    column->addWidget(make_hint_line(
        QStringLiteral("A constant is available everywhere a variable is: drop it on an instrument to draw it as a "
                       "line, or reference it by name in a calculated variable. It is never acquired from the "
                       "target."),
        body));
    error_ = make_error_line(body);
    column->addWidget(error_);

    ok_ = add_ok_cancel(this, column);

    connect(name_, &QLineEdit::textChanged, this, &ConstantVariableDialog::validate);
    connect(value_, &QLineEdit::textChanged, this, &ConstantVariableDialog::validate);
    // The fields were filled before the signals were connected, so the first check is made by
    // hand. A new constant therefore opens with OK disabled and the request for a name.
    validate();
}

// The name is judged before the value and only one message is shown: an empty name with "abc" as
// value reports just the name.
void ConstantVariableDialog::validate() {
    const std::string name = name_->text().trimmed().toStdString();
    QString message;
    if (name.empty()) {
        message = QStringLiteral("Enter a name for the constant.");
    } else if (registry_) {
        for (const ChannelPtr& other : registry_->channels()) {
            // The edited constant is recognised by id, so keeping its name is no clash. Names are
            // compared exactly after trimming the typed one: "Vref" and "vref" may coexist.
            if ((!channel_ || other->id != channel_->id) && other->display_name() == name) {
                message = QStringLiteral("Another variable is already called '%1'.").arg(QString::fromStdString(name));
                break;
            }
        }
    }
    if (message.isEmpty() && !parse_constant(value_->text().toStdString())) {
        message = QStringLiteral("Enter a number, e.g. 3.3, -1e-6 or 0x2000.");
    }
    error_->setText(message);
    ok_->setEnabled(message.isEmpty());
}

// Text that does not parse yields 0.0, which looks like a typed zero, so read this only after
// acceptance.
std::pair<QString, double> ConstantVariableDialog::result() const {
    const auto value = parse_constant(value_->text().toStdString());
    return {name_->text().trimmed(), value.value.value_or(0.0)};
}

}  // namespace kelvara::ui
