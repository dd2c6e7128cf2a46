/*
 * Shows a modal form with three fields filled from the caller's values. OK and Cancel only close
 * it; values() reads the fields whenever it is called, however the dialog was closed.
 */
#include "ui/dialogs/configure/properties_dialog.h"

#include "ui/chrome/window_chrome.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kelvara::ui {

PropertiesDialog::PropertiesDialog(const QString& kind, const QString& name, const QString& description,
                                   bool active, QWidget* parent, bool active_editable, const QString& locked_reason)
    : QDialog(parent) {
    setWindowTitle(kind + QStringLiteral(" Properties"));
    setObjectName(QStringLiteral("properties_dialog"));
    setModal(true);
    setMinimumWidth(MIN_WIDTH);
    // The title must be set by now, since windowTitle() passes it on to the chrome.
    QWidget* body = install_dialog_chrome(this, windowTitle(), false);
    auto* column = new QVBoxLayout(body);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addLayout(form);

    name_ = new QLineEdit(name);
    form->addRow(QStringLiteral("Name:"), name_);

    description_ = new QPlainTextEdit;
    description_->setPlainText(description);
    description_->setFixedHeight(DESCRIPTION_HEIGHT);
    description_->setPlaceholderText(QStringLiteral("Optional note (informational only)"));
    form->addRow(QStringLiteral("Description:"), description_);

    active_ = new QCheckBox(QStringLiteral("Active"));
    active_->setChecked(active);
    // A locked box keeps its tick, so values() still returns the state that was passed in.
    if (!active_editable) {
        active_->setEnabled(false);
        if (!locked_reason.isEmpty()) active_->setToolTip(locked_reason);
    }
    form->addRow(QStringLiteral("State:"), active_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

// Only the ends are trimmed: " Pump 1 " gives "Pump 1", while line breaks inside the description
// stay.
PropertiesValues PropertiesDialog::values() const {
    return {name_->text().trimmed(), description_->toPlainText().trimmed(), active_->isChecked()};
}

// Runs on each show, not just the first. The name is focused and selected, so typing replaces it
// at once.
void PropertiesDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    name_->setFocus(Qt::OtherFocusReason);
    name_->selectAll();
}

}  // namespace kelvara::ui
