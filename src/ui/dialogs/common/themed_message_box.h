#pragma once
// ui/dialogs/common holds what every dialog builds on: the themed message
// box, question, progress dialog and file choosers, the report windows'
// frame, the editors' note lines and the colour buttons.
//
// The application's message box and text prompt: the toolkit's own boxes
// (their icon, texts, details, buttons and answers unchanged) wearing the
// application's frame, so their title bars follow the colour scheme like
// every other dialog instead of the window manager's.
#include <QInputDialog>
#include <QMessageBox>

class QDialog;

namespace kelvara::ui {

// Gives a dialog that lays itself out (a message box, an input dialog) the
// application's frame around its own layout: frameless, a title bar above
// its content, the scheme's background and a 1 px border. Call it before the
// dialog is shown.
void wear_dialog_chrome(QDialog* dialog);

class ThemedMessageBox : public QMessageBox {
public:
    explicit ThemedMessageBox(QWidget* parent = nullptr);
    ThemedMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons = NoButton,
                     QWidget* parent = nullptr);
};

class ThemedInputDialog : public QInputDialog {
public:
    explicit ThemedInputDialog(QWidget* parent = nullptr);
};

}  // namespace kelvara::ui
