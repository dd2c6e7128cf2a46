#pragma once
// Answers every modal window a window test opens and records what it showed:
// a message box gets the button named for its title pressed (any other is
// dismissed), the Flash Target window gets the test's choices and "Flash"
// when its title is to be pressed, a report window has Copy to Clipboard
// pressed. Any other dialog goes to `other` when the test set it.
#include "ui/common/modal_seams.h"
#include "ui/dialogs/common/report_window.h"
#include "ui/dialogs/target/flash_target_dialog.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <vector>

namespace kelvara::testing {


// A message box or window as it was shown. For a report window `text` is
// what its Copy to Clipboard placed; for the Flash Target window, its device
// box's text.
struct Box {
    QString title;
    QString text;
    QString informative;
    int icon = 0;
    QStringList buttons;
    QString kind;  // the window's class
    QString details;  // a message box's detailed text
};

class ModalBoxRecorder {
public:
    ModalBoxRecorder() : hooks_(ui::ModalHooks{[this](QDialog& dialog) { return answer(dialog); }, {}, {}, {}, {}}) {}

    QStringList titles() const {
        QStringList out;
        for (const Box& b : boxes) out << b.title;
        return out;
    }

    std::vector<Box> boxes;
    // The button each message box title gets pressed (by its text); others are dismissed.
    QHash<QString, QString> press;
    // Buttons pressed (by their text) in any message box that shows one.
    QStringList press_any;
    // Flash Target is answered with "Flash" when its title is in `press`,
    // after `flash_choices` had its say.
    std::function<void(ui::FlashTargetDialog&)> flash_choices;
    // Any other dialog, when set (it returns the dialog's result).
    std::function<int(QDialog&)> other;

private:
    int answer(QDialog& dialog) {
        Box box{dialog.windowTitle(), {}, {}, 0, {}, {}, {}};
        box.kind = QString::fromLatin1(dialog.metaObject()->className());
        const QString wanted = press.value(box.title);
        if (auto* message = qobject_cast<QMessageBox*>(&dialog)) {
            box.text = message->text();
            box.informative = message->informativeText();
            box.icon = message->icon();
            box.details = message->detailedText();
            QAbstractButton* pressed = nullptr;
            for (QAbstractButton* b : message->buttons()) {
                box.buttons << b->text();
                if ((!wanted.isEmpty() && b->text() == wanted) || press_any.contains(b->text())) pressed = b;
            }
            if (pressed) pressed->click();
        } else if (auto* flash = qobject_cast<ui::FlashTargetDialog*>(&dialog)) {
            box.text = flash->device_box()->currentText();
            if (flash_choices) flash_choices(*flash);
            if (wanted == flash->flash_button()->text()) {
                flash->flash_button()->click();
            } else {
                flash->cancel_button()->click();
            }
        } else if (auto* report = qobject_cast<ui::ReportWindow*>(&dialog)) {
            report->copy_button()->click();
            box.text = QGuiApplication::clipboard()->text();
            box.informative = report->report_text();
        } else if (other) {
            boxes.push_back(box);
            return other(dialog);
        }
        boxes.push_back(box);
        return dialog.result();
    }

    ui::ScopedModalHooks hooks_;
};

}  // namespace kelvara::testing
