// Where the keyboard focus is after New Workspace and Open Recent were asked
// about unsaved changes: the question takes the activation from the window,
// the rebuild deletes the widget that held its focus, and when the window is
// active again the focus goes where it goes at start, never to the first
// control of the tab chain (the rate box, where the arrow keys would change
// the sample rate and mark the workspace modified).
#include "support/event_pump.h"
#include "ui/main_window/workspace/workspace_document.h"

#include <QApplication>
#include <QMenu>
#include <QSpinBox>
#include <QTest>

#include <functional>

#include "workspace_files_fixture.h"

namespace kelvara::ui {
namespace {

using namespace std::chrono_literals;

class FocusAfterQuestion : public workspace_files::WindowTest {
protected:
    void SetUp() override {
        MainWindowSeams s = seams();
        // The question is another window that is active while it is open:
        // the answer comes back with the main window still inactive, as
        // under a window manager, which hands the activation back later.
        s.ask_save = [this](QWidget*, const QString&, const QString&) {
            question_ = std::make_unique<QWidget>();
            question_->resize(300, 120);
            question_->show();
            question_->activateWindow();
            EXPECT_TRUE(kelvara::testing::pump_until([&] { return question_->isActiveWindow(); }, 3s));
            return answer_;
        };
        window_ = std::make_unique<MainWindow>(session_, &config_, std::move(s));
        w().resize(1280, 800);
        w().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w()));
        w().activateWindow();
        ASSERT_TRUE(kelvara::testing::pump_until([&] { return w().isActiveWindow(); }, 3s));
    }

    // The user's focus in the selected instrument, which a rebuild replaces.
    void focus_the_plot() {
        QWidget* plot = w().instruments().begin()->second.widget.data();
        ASSERT_NE(plot, nullptr);
        plot->setFocusPolicy(Qt::StrongFocus);
        plot->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(kelvara::testing::pump_until([&] { return QApplication::focusWidget() == plot; }, 3s));
    }

    // The question closes and the window manager activates the window again.
    void answer_closes() {
        question_.reset();
        w().activateWindow();
        ASSERT_TRUE(kelvara::testing::pump_until([&] { return w().isActiveWindow(); }, 3s));
    }

    QDialogButtonBox::StandardButton answer_ = QDialogButtonBox::Discard;
    std::unique_ptr<QWidget> question_;
};

TEST_F(FocusAfterQuestion, NewAndOpenRecentLeaveTheRateBoxAlone) {
    chosen_ = {path("kept.kvws")};
    ASSERT_TRUE(w().document().on_save_workspace_as());
    struct Case {
        const char* name;
        QDialogButtonBox::StandardButton answer;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"New Workspace, answered Save", QDialogButtonBox::Save, [&] { w().document().on_new_workspace(); }},
        {"Open Recent, answered Discard", QDialogButtonBox::Discard,
         [&] {
             auto* recent = w().findChild<QMenu*>(QStringLiteral("recent_workspaces_menu"));
             ASSERT_NE(recent, nullptr);
             emit recent->aboutToShow();
             ASSERT_FALSE(recent->actions().isEmpty());
             recent->actions().front()->trigger();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focus_the_plot();
        w().set_modified(true);
        answer_ = c.answer;
        c.run();
        // The recent menu opens its entry on the next turn of the loop.
        ASSERT_TRUE(kelvara::testing::pump_until([&] { return question_ != nullptr; }, 3s))
            << "the question was not asked";
        ASSERT_TRUE(kelvara::testing::pump_until([&] { return !w().isWindowModified(); }, 3s))
            << "the workspace was not replaced";
        answer_closes();
        ASSERT_TRUE(kelvara::testing::pump_until([&] { return QApplication::focusWidget() != nullptr; }, 3s));
        QWidget* focused = QApplication::focusWidget();
        EXPECT_NE(focused, w().rate_box()) << "focus went to the rate box";
        EXPECT_FALSE(w().rate_box()->isAncestorOf(focused));
        const int rate = w().rate_box()->value();
        QTest::keyClick(focused, Qt::Key_Up);
        EXPECT_EQ(w().rate_box()->value(), rate);
        EXPECT_FALSE(w().isWindowModified());
    }
}

}  // namespace
}  // namespace kelvara::ui
