/*
 * Each prompt fills a themed input dialog, runs it through the modal hooks and hands back its
 * text, or nothing unless it was accepted.
 */
#include "ui/main_window/instruments/input_prompts.h"

#include "ui/common/modal_seams.h"

#include "ui/dialogs/common/themed_message_box.h"

namespace kelvara::ui {

std::optional<QString> prompt_text(QWidget* parent, const QString& title, const QString& label,
                                   const QString& current) {
    ThemedInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(current);
    // An accepted empty text is returned as an empty string, so callers can tell it from a cancel.
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

std::optional<QString> prompt_choice(QWidget* parent, const QString& title, const QString& label,
                                     const QStringList& items) {
    // Checked before the dialog is built, since items.first() needs a non-empty list.
    if (items.isEmpty()) return std::nullopt;
    ThemedInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    dialog.setTextValue(items.first());
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

}  // namespace kelvara::ui
