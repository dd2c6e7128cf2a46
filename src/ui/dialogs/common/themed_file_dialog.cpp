#include "ui/dialogs/common/themed_file_dialog.h"

#include "ui/chrome/edge_resizer.h"
#include "ui/dialogs/common/themed_message_box.h"
#include "ui/dialogs/common/themed_question.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>

namespace kelvara::ui {
namespace {

// Gives a chooser built as the toolkit's static shortcuts build theirs (a
// plain QFileDialog, so the platform's native one is still used where there
// is one) the application's frame.
void wear_file_dialog_chrome(QFileDialog& dialog) {
    wear_dialog_chrome(&dialog);
    // The window manager's frame resized it; the application's frame does.
    new EdgeResizer(&dialog);
}

// Runs a chooser and returns what was chosen, or nothing when cancelled. It
// runs itself, as the toolkit's shortcuts do: the callers' own seams stand in
// for the whole chooser, and the modal hooks answer questions and boxes.
QStringList run_themed_file_dialog(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

QStringList run_new_themed_file_dialog(QFileDialog& dialog) {
    wear_file_dialog_chrome(dialog);
    return run_themed_file_dialog(dialog);
}

}  // namespace

QString themed_open_file_name(QWidget* parent, const QString& title, const QString& start, const QString& filter) {
    QFileDialog dialog(parent, title, start, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return run_new_themed_file_dialog(dialog).value(0);
}

QStringList themed_open_file_names(QWidget* parent, const QString& title, const QString& start, const QString& filter) {
    QFileDialog dialog(parent, title, start, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    return run_new_themed_file_dialog(dialog);
}

QString themed_save_file_name(QWidget* parent, const QString& title, const QString& start, const QString& filter) {
    QFileDialog dialog(parent, title, start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The widget chooser (the only one with a button box of its own) asks
    // about replacing a file in a stock box wearing the window manager's
    // frame: this asks instead, and No goes back to the chooser as there.
    const bool widget_chooser = dialog.findChild<QDialogButtonBox*>() != nullptr;
    if (widget_chooser) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    wear_file_dialog_chrome(dialog);
    for (;;) {
        const QString chosen = run_themed_file_dialog(dialog).value(0);
        if (chosen.isEmpty() || !widget_chooser || !QFileInfo::exists(chosen)) return chosen;
        const QString question =
            QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(chosen).fileName());
        if (ask(parent, dialog.windowTitle(), question, QDialogButtonBox::Yes | QDialogButtonBox::No,
                QDialogButtonBox::No) == QDialogButtonBox::Yes)
            return chosen;
    }
}

QString themed_existing_directory(QWidget* parent, const QString& title, const QString& start) {
    QFileDialog dialog(parent, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    return run_new_themed_file_dialog(dialog).value(0);
}

}  // namespace kelvara::ui
