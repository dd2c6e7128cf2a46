/*
 * Asks one modal question and turns the way the dialog closes into a standard button. The answer
 * is preset before the dialog runs and only a button click replaces it, so closing any other way
 * returns the preset.
 */
#include "ui/dialogs/common/themed_question.h"

#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvara::ui {

QDialogButtonBox::StandardButton ask(QWidget* parent, const QString& title, const QString& text,
                                     QDialogButtonBox::StandardButtons buttons,
                                     QDialogButtonBox::StandardButton default_button) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("themed_question"));
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    QWidget* body = install_dialog_chrome(&dialog, title, false);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(14);
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* box = new QDialogButtonBox(buttons);
    layout->addWidget(box);

    // Yes | No | Cancel presets Cancel; Yes | No with default No presets No.
    auto answer = buttons.testFlag(QDialogButtonBox::Cancel) ? QDialogButtonBox::Cancel : default_button;
    // Every button ends with Accepted, because the result is read from `answer` and not from the
    // dialog's code.
    QObject::connect(box, &QDialogButtonBox::clicked, &dialog, [&](QAbstractButton* button) {
        answer = box->standardButton(button);
        dialog.done(QDialog::Accepted);
    });
    if (QPushButton* preferred = box->button(default_button)) {
        preferred->setDefault(true);
        preferred->setFocus();
    }
    fix_dialog_size(&dialog, QUESTION_WIDTH);
    modal_hooks().run_dialog(dialog);
    return answer;
}

}  // namespace kelvara::ui
