// The application's message box and text prompt: the toolkit's boxes with
// their texts, buttons and answers, inside the application's frame (no
// window manager's frame, which stays light in a dark scheme), showing their
// whole title, with the content below the title bar.
#include "ui/dialogs/themed_message_box.h"

#include "ui/modal_seams.h"
#include "ui/window_chrome.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace kelvara::ui {
namespace {

// What a shown box looks like: its frame, its title as shown, and whether
// every child of its own sits below the title bar.
struct Look {
    bool frameless = false;
    bool chrome = false;
    QString shown_title;
    bool title_whole = false;
    bool content_below_title = true;
};

Look look_of(QDialog& dialog) {
    Look look;
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    look.frameless = dialog.windowFlags().testFlag(Qt::FramelessWindowHint);
    DialogChrome* chrome = dialog_chrome(&dialog);
    look.chrome = chrome != nullptr;
    if (!chrome) return look;
    QLabel* title = chrome->title_bar()->title_label();
    look.shown_title = title->text();
    look.title_whole = title->width() >= title->sizeHint().width();
    for (QWidget* child : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child == chrome || !child->isVisible()) continue;
        if (child->geometry().top() < DIALOG_FRAME_HEIGHT - 1) look.content_below_title = false;
    }
    dialog.hide();
    return look;
}

TEST(ThemedMessageBox, WearsTheApplicationsFrameAndKeepsItsAnswers) {
    ThemedMessageBox box(QMessageBox::Question, QStringLiteral("Reset target"),
                         QStringLiteral("Reset the target now?"), QMessageBox::NoButton);
    QPushButton* reset = box.addButton(QStringLiteral("Reset"), QMessageBox::AcceptRole);
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    const Look look = look_of(box);
    EXPECT_TRUE(look.frameless);
    EXPECT_TRUE(look.chrome);
    EXPECT_EQ(look.shown_title, QStringLiteral("Reset target"));
    EXPECT_TRUE(look.title_whole);
    EXPECT_TRUE(look.content_below_title);

    int seen = -1;
    ScopedModalHooks hooks(ModalHooks{[&](QDialog& dialog) {
                                          auto& asked = static_cast<QMessageBox&>(dialog);
                                          seen = asked.text() == QStringLiteral("Reset the target now?");
                                          reset->click();
                                          return 0;
                                      },
                                      {}, {}, {}, {}});
    modal_hooks().run_dialog(box);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(box.clickedButton(), reset);
}

// The dashboard's Rename box showed "Renam...board" in a frame sized for its
// short prompt: the title is shown whole.
TEST(ThemedInputDialog, ShowsItsWholeTitleInTheApplicationsFrame) {
    for (const QString& title : {QStringLiteral("Rename Dashboard"), QStringLiteral("Rename Instrument"),
                                QStringLiteral("A much longer title than the prompt beneath it needs")}) {
        SCOPED_TRACE(title.toStdString());
        ThemedInputDialog prompt;
        prompt.setWindowTitle(title);
        prompt.setLabelText(QStringLiteral("Name:"));
        prompt.setTextValue(QStringLiteral("Dashboard 1"));
        const Look look = look_of(prompt);
        EXPECT_TRUE(look.frameless);
        EXPECT_TRUE(look.chrome);
        EXPECT_EQ(look.shown_title, title);
        EXPECT_TRUE(look.title_whole);
        EXPECT_TRUE(look.content_below_title);
    }
}

}  // namespace
}  // namespace kelvara::ui
