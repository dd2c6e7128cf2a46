#include "ui/dialogs/themed_file_dialog.h"

#include "ui/dialogs/themed_message_box.h"
#include "ui/edge_resizer.h"
#include "ui/modal_seams.h"

#include <QFileDialog>

namespace kelvara::ui {
namespace {

// Runs a chooser built as the toolkit's static shortcuts build theirs (a
// plain QFileDialog, so the platform's native one is still used where there
// is one) and returns what was chosen, or nothing when cancelled.
QStringList run_themed_file_dialog(QFileDialog& dialog) {
    wear_dialog_chrome(&dialog);
    // The window manager's frame resized it; the application's frame does.
    new EdgeResizer(&dialog);
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

}  // namespace

QString themed_open_file_name(QWidget* parent, const QString& title, const QString& start, const QString& filter) {
    QFileDialog dialog(parent, title, start, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return run_themed_file_dialog(dialog).value(0);
}

QStringList themed_open_file_names(QWidget* parent, const QString& title, const QString& start, const QString& filter) {
    QFileDialog dialog(parent, title, start, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    return run_themed_file_dialog(dialog);
}

QString themed_save_file_name(QWidget* parent, const QString& title, const QString& start, const QString& filter) {
    QFileDialog dialog(parent, title, start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    return run_themed_file_dialog(dialog).value(0);
}

QString themed_existing_directory(QWidget* parent, const QString& title, const QString& start) {
    QFileDialog dialog(parent, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    return run_themed_file_dialog(dialog).value(0);
}

}  // namespace kelvara::ui
