#include "ui/dialogs/common/themed_message_box.h"

#include "ui/chrome/window_chrome.h"

#include <QDialog>
#include <QEvent>
#include <QFontMetrics>

namespace kelvara::ui {
namespace {

// Keeps the frame, laid under the dialog's own widgets, as large as the
// dialog, and the dialog wide enough to show its whole title.
class FrameFitter : public QObject {
public:
    FrameFitter(QDialog* dialog, DialogChrome* chrome) : QObject(dialog), dialog_(dialog), chrome_(chrome) {
        dialog->installEventFilter(this);
        fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != dialog_) return false;
        switch (event->type()) {
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::WindowTitleChange:
                fit();
                break;
            default:
                break;
        }
        return false;
    }

private:
    void fit() {
        chrome_->setGeometry(dialog_->rect());
        chrome_->lower();
        // The title bar shows the title, then the close button: a box the
        // toolkit sizes for its text alone (a short prompt) would elide a
        // longer title. The toolkit may fix the box's size when it shows it,
        // so this runs again after every resize.
        const QFontMetrics metrics(chrome_->title_bar()->title_label()->font());
        const int needed = 2 + 12 + metrics.horizontalAdvance(dialog_->windowTitle()) + 8 + CaptionButton::WIDTH + 16;
        if (dialog_->maximumWidth() < needed) dialog_->setMaximumWidth(needed);
        if (dialog_->minimumWidth() < needed) dialog_->setMinimumWidth(needed);
    }

    QDialog* dialog_;
    DialogChrome* chrome_;
};

}  // namespace

void wear_dialog_chrome(QDialog* dialog) {
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto* chrome = new DialogChrome(dialog);
    // The dialog's own layout fills what the frame leaves: the title bar at
    // the top and the 1 px border on every side.
    dialog->setContentsMargins(1, 1 + DialogTitleBar::HEIGHT, 1, 1);
    new FrameFitter(dialog, chrome);
}

ThemedMessageBox::ThemedMessageBox(QWidget* parent) : QMessageBox(parent) {
    wear_dialog_chrome(this);
}

ThemedMessageBox::ThemedMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                                   QWidget* parent)
    : QMessageBox(icon, title, text, buttons, parent) {
    wear_dialog_chrome(this);
}

ThemedInputDialog::ThemedInputDialog(QWidget* parent) : QInputDialog(parent) {
    wear_dialog_chrome(this);
}

}  // namespace kelvara::ui
