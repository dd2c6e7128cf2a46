// Shared dock pieces: painted borders, side-panel dressing, deferred deletion
// with retention, tab-text matching and the deferred tab-title pass.
#include "support/pixel_check.h"
#include "ui/dashboard/bordered_dock.h"
#include "ui/dashboard/dock_helpers.h"
#include "ui/dashboard/view_area.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

namespace kelvara::ui {
namespace {

using kelvara::testing::grab_image;
using kelvara::testing::pixel_near;

// Without a running event loop processEvents does not deliver deferred deletes, so they are sent
// explicitly first. Several turns are taken because a deletion can queue further work.
void run_pending_turns() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

TEST(TitleMatches, EqualAndElidedPrefixes) {
    const QString ell(QChar(0x2026));
    struct Case {
        QString full, tab;
        bool match;
    } cases[] = {
        {"Plot 1", "Plot 1", true},
        {"Temperature sensor", "Tempera" + ell, true},
        {"Temperature sensor", "Tempera...", true},
        {"Temperature sensor", "Tempera." + ell, true},
        {"Plot 12", "Plot 1", false},
        {"Plot 1", "Plot 12", false},
        {"Plot", ell, false},
        {"Plot", "...", false},
        {"Plot", "", false},
        {"Pressure", "Tempera" + ell, false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title_matches(c.full, c.tab), c.match) << c.full.toStdString() << " / " << c.tab.toStdString();
    }
}

TEST(DeferredDeletion, KeepsEntryUntilDestroyedAndRetainedGoesWithIt) {
    auto* dock = new QDockWidget("d");
    auto* content = new QLabel("content");
    auto* frame = new BorderFrame(content, dock);
    dock->setWidget(frame);
    auto* loose = new QObject;  // retained without a parent: must not leak
    QPointer<QDockWidget> dock_ptr(dock);
    QPointer<QLabel> content_ptr(content);
    QPointer<QObject> loose_ptr(loose);

    // The list is shared by the whole process, so sizes are compared with the count before, not
    // with zero.
    const std::size_t before = pending_deletions().size();
    delete_later(dock, {content, loose});
    ASSERT_EQ(pending_deletions().size(), before + 1);
    EXPECT_FALSE(dock_ptr.isNull());  // never at once
    EXPECT_FALSE(content_ptr.isNull());

    // Only deferred deletes are delivered here. The dock goes while its entry remains, which
    // separates the two steps that a full event turn would blur.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dock_ptr.isNull());
    EXPECT_TRUE(content_ptr.isNull());  // went with the dock
    EXPECT_EQ(pending_deletions().size(), before + 1);  // entry leaves one turn later
    QCoreApplication::processEvents();
    EXPECT_EQ(pending_deletions().size(), before);
    // The retained object without a parent may need further turns after the dock's entry has left.
    run_pending_turns();
    EXPECT_TRUE(loose_ptr.isNull());
}

TEST(SidePanelDressing, WrapsOnceFromOutsideIn) {
    QMainWindow window;
    auto* panel = new QLabel("panel");
    panel->setMinimumSize(500, 400);
    auto* dock = new QDockWidget("ELF Symbols", &window);
    dock->setWidget(panel);
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);
    int minimized = 0;
    // Everything is applied twice to show that a second dressing adds no further frame, scroll
    // area or title controller.
    for (int round = 0; round < 2; ++round) {
        apply_dock_border(dock);
        apply_dock_tab_title(dock, [&](QDockWidget*) { ++minimized; });
        make_shrinkable(dock);
    }
    // The border went on first, so the scroll area lies outermost: dock, scroll area, frame,
    // panel.
    auto* scroll = qobject_cast<QScrollArea*>(dock->widget());
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->objectName(), PANEL_SCROLL_NAME);
    auto* frame = qobject_cast<BorderFrame*>(scroll->widget());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->objectName(), BORDER_FRAME_NAME);
    EXPECT_EQ(frame->layout()->count(), 1);
    EXPECT_EQ(frame->layout()->itemAt(0)->widget(), panel);
    EXPECT_EQ(dock->findChildren<TabTitleController*>().size(), 1);
    EXPECT_EQ(scroll->minimumSize(), PANEL_FLOOR);
    EXPECT_EQ(dock->minimumSize(), QSize(0, 0));
    EXPECT_LT(dock->minimumSizeHint().width(), 200);  // no longer the panel's 500
    emit tab_title_of(dock)->tab_bar()->minimize_requested();
    // One request counts once, so the second round left no second handler connected.
    EXPECT_EQ(minimized, 1);
}

TEST(DockContent, FindsWidgetInsideFrame) {
    auto* inner = new QLabel("x");
    BorderedDock dock("t", inner, "obj");
    EXPECT_EQ(dock_content(&dock), inner);
    // With no widget, or with one that has no layout, there is no framed content to find, and the
    // result is null.
    QDockWidget bare;
    EXPECT_EQ(dock_content(&bare), nullptr);
    bare.setWidget(new QLabel("no layout"));
    EXPECT_EQ(dock_content(&bare), nullptr);
}

TEST(BorderFrame, PaintsTwoPixelBorderFromLivePalette) {
    auto* content = new QWidget;
    // The content fills its own background in a distinct colour, so a sampled pixel tells border
    // from content.
    content->setAutoFillBackground(true);
    QPalette content_palette;
    content_palette.setColor(QPalette::Window, QColor(10, 200, 10));
    content->setPalette(content_palette);
    BorderFrame frame(content);
    frame.resize(60, 40);
    QPalette p = frame.palette();
    // The colour is set after construction, so the border has to take it from the palette at paint
    // time.
    p.setColor(QPalette::Mid, QColor(200, 20, 20));
    frame.setPalette(p);
    frame.show();
    QImage image = grab_image(frame);
    EXPECT_TRUE(pixel_near(image, {0, 0}, QColor(200, 20, 20)));
    EXPECT_TRUE(pixel_near(image, {1, 20}, QColor(200, 20, 20)));
    // At 60 by 40 the border covers columns 0, 1, 58 and 59 and rows 0, 1, 38 and 39. The content
    // runs from (2, 2) to (57, 37), and both sides of that edge are sampled.
    EXPECT_TRUE(pixel_near(image, {58, 38}, QColor(200, 20, 20)));
    EXPECT_TRUE(pixel_near(image, {2, 2}, QColor(10, 200, 10)));
    EXPECT_TRUE(pixel_near(image, {57, 37}, QColor(10, 200, 10)));

    // An application palette change reaches a frame that follows the application palette.
    const QPalette saved = QApplication::palette();
    // This frame sets no palette of its own, otherwise its own colour would win over the
    // application's.
    BorderFrame follower(new QWidget);
    follower.resize(20, 20);
    follower.show();
    QPalette app = saved;
    app.setColor(QPalette::Mid, QColor(20, 20, 220));
    QApplication::setPalette(app);
    QCoreApplication::processEvents();
    // The image is taken before the saved palette returns, and the palette is restored before the
    // checks so that later tests don't inherit it.
    image = grab_image(follower);
    QApplication::setPalette(saved);
    EXPECT_TRUE(pixel_near(image, {0, 0}, QColor(20, 20, 220)));
    EXPECT_TRUE(pixel_near(grab_image(frame), {30, 20}, QColor(10, 200, 10)));
    EXPECT_TRUE(frame.styleSheet().isEmpty());
}

TEST(BorderedDock, SetTitleRenamesDockAndOneTabBar) {
    BorderedDock dock("Plot 1", new QLabel, "viewdock_x");
    dock.install_tab_title();
    dock.set_title("Pressure");
    EXPECT_EQ(dock.windowTitle(), "Pressure");
    EXPECT_EQ(dock.tab_title()->tab_bar()->tabText(0), "Pressure");
    // The object name must survive a rename, because QMainWindow finds docks by it when restoring
    // a saved layout.
    EXPECT_EQ(dock.objectName(), "viewdock_x");
    EXPECT_TRUE(dock.features().testFlag(QDockWidget::DockWidgetFloatable));
}

// Replaces the real mouse state with a settable one while it lives. The installed probe refers to
// this object, so the destructor has to take it out again.
class MouseProbe {
public:
    MouseProbe() {
        set_mouse_buttons_probe([this] { return buttons; });
    }
    ~MouseProbe() { set_mouse_buttons_probe({}); }
    Qt::MouseButtons buttons = Qt::NoButton;
};

TEST(TitlePassTimer, MergesRequestsAndWaitsForReleasedButtons) {
    MouseProbe mouse;
    QObject owner;
    int passes = 0;
    auto* timer = new TitlePassTimer([&] { ++passes; }, &owner);
    timer->schedule();
    timer->schedule();
    timer->schedule();
    QCoreApplication::processEvents();
    // Three requests before the event loop runs end in a single pass.
    EXPECT_EQ(passes, 1);

    mouse.buttons = Qt::LeftButton;
    timer->schedule();
    QTest::qWait(120);  // several 50 ms retries while held
    EXPECT_EQ(passes, 1);
    // A held button postpones the pass but does not drop it: the request stays pending.
    EXPECT_TRUE(timer->is_pending());
    mouse.buttons = Qt::NoButton;
    // No new request is made after the release; the next retry finds the buttons up and runs the
    // pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return passes == 2; }, 500));
    EXPECT_FALSE(timer->is_pending());
}

}  // namespace
}  // namespace kelvara::ui
