// The one-tab bar of a lone dock: its minimise button, its gestures, and
// which title-bar widget a dock gets (also in a window not shown yet).
#include "dock_test_support.h"
#include "ui/dashboard/dock_tabs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace kelvara::ui {
namespace {

using namespace test_support;

// The window is the dock's parent and so owns it; callers keep the plain pointer only while the
// window lives.
QDockWidget* plain_dock(QMainWindow& window, const QString& title, Qt::DockWidgetArea where = Qt::LeftDockWidgetArea) {
    auto* dock = new QDockWidget(title, &window);
    dock->setObjectName(title);
    dock->setWidget(new QLabel(title));
    window.addDockWidget(where, dock);
    return dock;
}

// A double-click as the window system delivers it to the bar.
void double_click(QWidget* bar, QPoint at) {
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(at), QPointF(bar->mapToGlobal(at)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so the float or dock change can be checked as soon as this
    // returns.
    QCoreApplication::sendEvent(bar, &e);
}

TEST(DockTabBar, MinimiseButtonSitsAtTheRightEnd) {
    DockTabBar bar("Log");
    bar.enable_minimize();
    QToolButton* button = bar.minimize_button();
    ASSERT_NE(button, nullptr);
    // Enabling twice must keep the first button, or pointers and connections made to it would go
    // stale.
    bar.enable_minimize();
    EXPECT_EQ(bar.minimize_button(), button);
    EXPECT_EQ(button->text(), QString(QChar(0x2014)));
    EXPECT_EQ(button->toolTip(), "Minimize to the window edge");
    EXPECT_TRUE(button->autoRaise());
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    // The rectangles fit a square of height - 4, but at least 16, kept 2 px from the right edge
    // and centred vertically. Height 24 gives side 20 at x = 200 - 22 and y = 2; height 10 gives
    // side 16 and y = (10 - 16) / 2 = -3.
    struct Case {
        int height;
        QRect expected;
    } cases[] = {{24, {200 - 22, 2, 20, 20}}, {18, {200 - 18, 1, 16, 16}}, {10, {200 - 18, -3, 16, 16}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        bar.setFixedSize(200, c.height);
        // The bar is never shown, and Qt holds back resize events for hidden widgets, so the event
        // is sent by hand to trigger the layout.
        QResizeEvent resize(bar.size(), {});
        QCoreApplication::sendEvent(&bar, &resize);
        EXPECT_EQ(button->geometry(), c.expected);
    }
    QSignalSpy minimize(&bar, &DockTabBar::minimize_requested);
    button->click();
    EXPECT_EQ(minimize.count(), 1);
}

TEST(DockTabBar, DoubleClickFloatsOnlyAFloatableDock) {
    QMainWindow window;
    QDockWidget* floatable = plain_dock(window, "Plot 1");
    QDockWidget* fixed = plain_dock(window, "Variables", Qt::RightDockWidgetArea);
    // Leaving out DockWidgetFloatable is what makes this dock refuse the double-click below.
    fixed->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    auto* a = new TabTitleController(floatable);
    auto* b = new TabTitleController(fixed);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    a->sync();
    b->sync();
    ASSERT_TRUE(a->bar_installed());
    // Taken in the bar's own coordinates while docked, and reused for the later events on the same
    // tab.
    const QPoint tab = a->tab_bar()->tabRect(0).center();
    double_click(a->tab_bar(), tab);
    EXPECT_TRUE(floatable->isFloating());
    // A floating dock's press is left to the dock (it moves the window).
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(tab), QPointF(a->tab_bar()->mapToGlobal(tab)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QSignalSpy out(a->tab_bar(), &DockTabBar::drag_out);
    QCoreApplication::sendEvent(a->tab_bar(), &press);
    // 200 px is far beyond a normal drag threshold, so on a docked tab this move would count as a
    // drag.
    QMouseEvent far(QEvent::MouseMove, QPointF(tab + QPoint(0, 200)), QPointF(), Qt::NoButton, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(a->tab_bar(), &far);
    EXPECT_TRUE(out.isEmpty()) << "a floating dock's tab never starts a relocation";
    // Ends the press before the next double-click, so that no half-finished gesture is left over.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(tab), QPointF(a->tab_bar()->mapToGlobal(tab)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(a->tab_bar(), &release);
    // The same gesture works both ways: on a floating dock it docks it again.
    double_click(a->tab_bar(), tab);
    EXPECT_FALSE(floatable->isFloating());

    double_click(b->tab_bar(), b->tab_bar()->tabRect(0).center());
    EXPECT_FALSE(fixed->isFloating());
    // The tab's close button hides the dock.
    emit b->tab_bar()->close_requested();
    EXPECT_TRUE(fixed->isHidden());
}

TEST(TabTitleController, TabbedDocksOfAWindowNotShownYetGetNoBar) {
    QMainWindow window;
    QDockWidget* a = plain_dock(window, "A");
    QDockWidget* b = plain_dock(window, "B");
    window.tabifyDockWidget(a, b);
    auto* ta = new TabTitleController(a);
    auto* tb = new TabTitleController(b);
    ta->sync();
    // Neither dock is visible yet, so the tabbing has to be recognised without relying on what is
    // on screen.
    tb->sync();
    EXPECT_FALSE(ta->bar_installed());
    EXPECT_FALSE(tb->bar_installed());
    EXPECT_EQ(a->titleBarWidget(), ta->null_bar());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Closing one of the two gives the other its one-tab bar back.
    b->close();
    ta->sync();
    EXPECT_TRUE(ta->bar_installed());
    EXPECT_EQ(a->titleBarWidget(), ta->tab_bar());
    EXPECT_TRUE(ta->tab_bar()->isVisible());
    // Showing b puts it back into the tab group, so a must give up its own bar again.
    b->show();
    ta->sync();
    EXPECT_FALSE(ta->bar_installed());
    EXPECT_FALSE(ta->tab_bar()->isVisible());
}

}  // namespace
}  // namespace kelvara::ui
