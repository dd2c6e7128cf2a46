// The inner docking level: adding, removing and handing out instruments,
// activation by raise and by press, shared instrument tab bars and the
// one-tab chrome of lone instruments.
#include "dock_test_support.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/theme/control_style.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRubberBand>
#include <QSignalSpy>
#include <QTest>

namespace kelvara::ui {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// DropTarget and outside the unnamed one. A failed comparison then prints something like "tab/c"
// instead of raw bytes.
void PrintTo(const DropTarget& t, std::ostream* os) {
    *os << t.zone.toStdString() << "/" << t.anchor_id.toStdString();
}

namespace {

using namespace test_support;

// Collects one argument of each recorded emission in order, so a single list comparison checks the
// number of signals, their order and their ids.
QStringList spy_ids(const QSignalSpy& spy, int arg = 0) {
    QStringList out;
    for (const auto& call : spy) out << call.at(arg).toString();
    return out;
}

// Puts the area into a real, shown main window, because dock visibility, tab bars and geometry are
// settled only once the window is laid out. setCentralWidget() gives the host ownership, so area
// is a plain pointer that is not deleted here.
class DashboardAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        area = new DashboardArea;
        area->set_dashboard_id("d1");
        host.setCentralWidget(area);
        host.resize(900, 600);
        host.show();
        // A fatal failure in SetUp() keeps the test body from running against a window that never
        // appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    InstrumentDock* add(const QString& id, bool tabify = true, const QString& title = {}) {
        // The instrument's content is a plain QLabel, and an empty title becomes "Plot " plus the
        // id, which is the text the tab tests look for.
        auto* dock = area->add_instrument(id, title.isEmpty() ? "Plot " + id : title, "plot", new QLabel(id), tabify);
        // The area defers part of its work, such as swapping title bars, so the helper settles
        // before it hands the dock back.
        settle();
        return dock;
    }

    // Returns the tab bar only when exactly one is visible. With none, or with several groups, it
    // returns null, so callers assert on the result before using it.
    QTabBar* shared_bar() {
        auto bars = visible_tab_bars(*area);
        return bars.size() == 1 ? bars.front() : nullptr;
    }

    QMainWindow host;
    DashboardArea* area = nullptr;
};

TEST_F(DashboardAreaTest, FixedConfiguration) {
    // With the central widget hidden, the docks can take up the whole area.
    EXPECT_TRUE(area->centralWidget()->isHidden());
    EXPECT_TRUE(area->isDockNestingEnabled());
    EXPECT_EQ(area->dockOptions(),
              QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);
    EXPECT_EQ(area->tabPosition(Qt::LeftDockWidgetArea), QTabWidget::North);
    EXPECT_EQ(area->tabPosition(Qt::BottomDockWidgetArea), QTabWidget::North);
    EXPECT_TRUE(area->acceptDrops());
}

TEST_F(DashboardAreaTest, ThreeTabbedInstrumentsFormOneGroupWithTheThirdActive) {
    QSignalSpy activated(area, &DashboardArea::instrument_activated);
    add("a");
    add("b");
    InstrumentDock* c = add("c");
    EXPECT_EQ(area->active_instrument_id(), "c");
    // Only the last id is compared, as the earlier additions report activations too.
    EXPECT_EQ(spy_ids(activated).last(), "c");
    const auto siblings = area->tabifiedDockWidgets(area->dock("a"));
    // tabifiedDockWidgets() leaves out the dock it is asked about, so a group of three yields two.
    EXPECT_EQ(siblings.size(), 2);
    EXPECT_TRUE(is_dock_shown(c));
    // Docks behind another tab still exist and keep their id, but do not count as shown.
    EXPECT_FALSE(is_dock_shown(area->dock("a")));
    EXPECT_EQ(c->objectName(), "viewdock_c");
    QTabBar* bar = shared_bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(tab_texts(bar), QStringList({"Plot a", "Plot b", "Plot c"}));
    EXPECT_TRUE(bar->property(INSTRUMENT_TAB_BAR_PROPERTY).toBool());
    EXPECT_TRUE(bar->property(SLIM_TAB_PROPERTY).toBool());
    EXPECT_TRUE(bar->tabsClosable());
    EXPECT_TRUE(is_instrument_tab_bar(bar));
}

TEST_F(DashboardAreaTest, UntabbedInstrumentGoesToRightAreaOnItsOwn) {
    add("a");
    // With tabify false the new dock gets its own place, so both instruments are visible at once,
    // and the newcomer still becomes the active one.
    InstrumentDock* b = add("b", false);
    EXPECT_TRUE(area->tabifiedDockWidgets(b).isEmpty());
    EXPECT_EQ(area->dockWidgetArea(b), Qt::RightDockWidgetArea);
    EXPECT_TRUE(is_dock_shown(area->dock("a")));
    EXPECT_EQ(area->active_instrument_id(), "b");
}

TEST_F(DashboardAreaTest, RemovingTheActiveActivatesTheFirstRemaining) {
    add("a");
    add("b");
    add("c");
    // QPointer turns null when its object is destroyed, which lets the test tell removal from the
    // area apart from actual deletion.
    QPointer<InstrumentDock> c = area->dock("c");
    QPointer<QWidget> c_widget = c->content_widget();
    QSignalSpy activated(area, &DashboardArea::instrument_activated);
    area->remove_instrument("c");
    EXPECT_EQ(spy_ids(activated), QStringList({"a"}));
    EXPECT_EQ(area->active_instrument_id(), "a");
    // The id is gone at once although the dock object lives until the event loop runs, so code
    // must not expect to find a removed dock by id.
    EXPECT_EQ(area->dock("c"), nullptr);
    EXPECT_FALSE(c.isNull());  // deferred
    settle();
    EXPECT_TRUE(c.isNull());
    // The content widget dies with its dock here, unlike with take_instrument_widget().
    EXPECT_TRUE(c_widget.isNull());

    // The toolkit may since have reported the tab it now shows as raised.
    const QString active = area->active_instrument_id().value_or("");
    const QString other = active == "a" ? "b" : "a";
    // Drops the signals seen so far, so that the check below covers only the two removals that
    // must stay silent.
    activated.clear();
    area->remove_instrument(other);  // not active
    area->remove_instrument("zz");   // not held
    settle();
    EXPECT_EQ(area->active_instrument_id(), active);
    EXPECT_TRUE(activated.isEmpty());

    // This was the last instrument, so no successor exists and the active id becomes empty instead
    // of keeping a stale value.
    area->remove_instrument(active);
    EXPECT_FALSE(area->active_instrument_id().has_value());
}

TEST_F(DashboardAreaTest, TakeInstrumentWidgetHandsOutTheLiveWidget) {
    add("a");
    InstrumentDock* b = add("b");
    QPointer<InstrumentDock> dock_ptr(b);
    QWidget* widget = b->content_widget();
    // An unknown id gives null and changes nothing, so the checks further down still find b in
    // place.
    EXPECT_EQ(area->take_instrument_widget("nope"), nullptr);
    QSignalSpy pressed(area, &DashboardArea::instrument_pressed);
    QWidget* taken = area->take_instrument_widget("b");
    ASSERT_EQ(taken, widget);
    // Without a parent the widget belongs to the caller, which is why the test deletes it at the
    // end.
    EXPECT_EQ(taken->parent(), nullptr);
    EXPECT_EQ(area->dock("b"), nullptr);
    // Taking the active instrument out passes activation on, just as removing it does.
    EXPECT_EQ(area->active_instrument_id(), "a");
    settle();
    EXPECT_TRUE(dock_ptr.isNull());
    // The widget survives its dock and no longer reports presses to the area.
    taken->show();
    QTest::mouseClick(taken, Qt::LeftButton);
    EXPECT_TRUE(pressed.isEmpty());
    delete taken;
}

TEST_F(DashboardAreaTest, PressIsAlwaysHeardRaiseOnlyOnChange) {
    add("a", false);
    InstrumentDock* b = add("b", false);
    QSignalSpy pressed(area, &DashboardArea::instrument_pressed);
    QSignalSpy activated(area, &DashboardArea::instrument_activated);
    // b was added last and is already active. Two clicks therefore give two presses but no
    // activation.
    QTest::mouseClick(b->content_widget(), Qt::LeftButton);
    QTest::mouseClick(b->content_widget(), Qt::LeftButton);
    EXPECT_EQ(spy_ids(pressed), QStringList({"b", "b"}));
    EXPECT_TRUE(activated.isEmpty());

    // A child created after the dock is watched too.
    auto* button = new QPushButton("later", area->dock("a")->content_widget());
    button->show();
    // The right button counts as a press as well, and this one also moves activation from b to a.
    QTest::mouseClick(button, Qt::RightButton);
    EXPECT_EQ(spy_ids(pressed).last(), "a");
    EXPECT_EQ(area->active_instrument_id(), "a");

    // Raising the active instrument again reports nothing.
    activated.clear();
    // Both raise() and show() may make Qt report visibility again; the area must compare with the
    // active id before it signals.
    area->dock("a")->raise();
    area->dock("a")->show();
    settle();
    EXPECT_TRUE(activated.isEmpty());
}

TEST_F(DashboardAreaTest, RaisingAnotherTabActivatesIt) {
    add("a");
    add("b");
    QSignalSpy activated(area, &DashboardArea::instrument_activated);
    QTabBar* bar = shared_bar();
    ASSERT_NE(bar, nullptr);
    // Listens from here on, so the raises caused by adding a and b are not counted.
    QSignalSpy raised(area, &DashboardArea::tab_raised);
    bar->setCurrentIndex(0);
    settle();
    EXPECT_EQ(spy_ids(activated), QStringList({"a"}));
    // A change of tab must be reported once, not once for the dock going out of sight and again
    // for the one appearing.
    EXPECT_EQ(raised.size(), 1);
}

TEST_F(DashboardAreaTest, ClickOnTabIsAPressAndCloseHidesTheDock) {
    add("a");
    add("b");
    QTabBar* bar = shared_bar();
    ASSERT_NE(bar, nullptr);
    QSignalSpy pressed(area, &DashboardArea::instrument_pressed);
    // b is already the current tab, so the press has to be taken from the click itself and not
    // from a tab change.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(spy_ids(pressed), QStringList({"b"}));
    // Emits the signal a tab's close button sends. Closing hides the dock and leaves it
    // registered, so dock("a") still answers and its view action can bring it back.
    emit bar->tabCloseRequested(0);
    EXPECT_TRUE(area->dock("a")->isHidden());
    EXPECT_FALSE(area->dock("a")->toggleViewAction()->isChecked());
}

TEST_F(DashboardAreaTest, ChannelAndSymbolDropsOnATab) {
    add("a");
    add("b");
    add("c");
    QTabBar* bar = shared_bar();
    ASSERT_NE(bar, nullptr);
    QSignalSpy channels(area, &DashboardArea::tab_channels_dropped);
    QSignalSpy symbols(area, &DashboardArea::tab_symbols_dropped);
    // Dragging over b while c is current lets the test see the tab change on hover.
    const QPoint over_b = bar->tabRect(1).center();
    auto data = list_mime(CHANNEL_MIME, {"ch1", "ch2"});
    EXPECT_TRUE(send_drag(bar, QEvent::DragEnter, over_b, data.get()));
    EXPECT_TRUE(send_drag(bar, QEvent::DragMove, over_b, data.get()));
    EXPECT_EQ(bar->currentIndex(), 1);  // hovering raises the instrument about to receive the drop
    EXPECT_TRUE(send_drag(bar, QEvent::Drop, over_b, data.get()));
    ASSERT_EQ(channels.size(), 1);
    EXPECT_EQ(channels.at(0).at(0).toString(), "b");
    // The whole list arrives in one signal, in the order it was dragged.
    EXPECT_EQ(channels.at(0).at(1).toStringList(), QStringList({"ch1", "ch2"}));

    auto names = list_mime(SYMBOL_MIME, {"main.c::counter"});
    // Symbols are dropped on tab 0 while b is current, so the target must come from the pointer's
    // position and not from the active tab.
    EXPECT_TRUE(send_drag(bar, QEvent::Drop, bar->tabRect(0).center(), names.get()));
    ASSERT_EQ(symbols.size(), 1);
    EXPECT_EQ(symbols.at(0).at(0).toString(), "a");
}

TEST_F(DashboardAreaTest, InstrumentDropOnStripAnchorsOnLastOtherTab) {
    add("a");
    add("b");
    add("c");
    QTabBar* bar = shared_bar();
    ASSERT_NE(bar, nullptr);
    QSignalSpy dropped(area, &DashboardArea::instrument_move_dropped);
    // Two pixels from the right end of the bar, meant to lie beyond the last tab.
    const QPoint empty_part(bar->width() - 2, bar->height() / 2);
    struct Case {
        QString dragged;
        QPoint at;
        QString anchor;
    } cases[] = {{"d", bar->tabRect(0).center(), "c"}, {"c", empty_part, "b"}, {"a", bar->tabRect(2).center(), "c"}};
    for (const auto& c : cases) {
        auto data = instrument_mime(c.dragged);
        EXPECT_TRUE(send_drag(bar, QEvent::Drop, c.at, data.get()));
        ASSERT_FALSE(dropped.isEmpty());
        // takeLast() also removes the record, so the emptiness check in the next round cannot pass
        // on an old signal.
        const auto call = dropped.takeLast();
        EXPECT_EQ(call.at(0).toString(), c.dragged);
        EXPECT_EQ(call.at(1).toString(), "tab");
        EXPECT_EQ(call.at(2).toString(), c.anchor);
    }
}

TEST_F(DashboardAreaTest, SameTitleMapsTabToTheVisibleDock) {
    add("a", true, "Same");
    add("b", true, "Same");
    QTabBar* bar = shared_bar();
    ASSERT_NE(bar, nullptr);
    // The tab text fits both docks, so the lookup prefers the one that is shown.
    EXPECT_EQ(area->dock_for_tab(bar, 0)->instrument_id(), "b");  // b is the current tab
    EXPECT_EQ(area->dock_for_tab(bar, -1), nullptr);
    EXPECT_EQ(area->tab_index_of(bar, "b"), 0);
    // The hidden namesake gets -1 rather than an index that would lead to the wrong instrument.
    EXPECT_EQ(area->tab_index_of(bar, "a"), -1);
}

TEST_F(DashboardAreaTest, TabSlotWidthIsClamped) {
    add("a");
    add("b");
    QTabBar* bar = shared_bar();
    ASSERT_NE(bar, nullptr);
    const QFontMetrics fm(bar->font());
    const QString narrow = "i";
    const QString wide(60, QChar('W'));
    // These two checks make sure that the font in use really puts the texts outside the limits;
    // otherwise the clamp checks would prove nothing.
    ASSERT_LT(fm.horizontalAdvance(narrow) + TAB_SLOT_PADDING, TAB_SLOT_MIN_W);
    ASSERT_GT(fm.horizontalAdvance(wide) + TAB_SLOT_PADDING, TAB_SLOT_MAX_W);
    EXPECT_EQ(area->tab_slot_rect(bar, 0, narrow).width(), TAB_SLOT_MIN_W);
    EXPECT_EQ(area->tab_slot_rect(bar, 0, wide).width(), TAB_SLOT_MAX_W);
    const QRect slot = area->tab_slot_rect(bar, 0, "Plot");
    EXPECT_EQ(slot.width(), std::clamp(fm.horizontalAdvance("Plot") + TAB_SLOT_PADDING, 48, 220));
    // QRect's right edge is the last pixel inside the rectangle, so the slot begins one pixel
    // further on, directly after the tab.
    EXPECT_EQ(slot.left(), bar->mapTo(area, bar->tabRect(0).topRight()).x() + 1);
    EXPECT_EQ(area->tab_slot_rect(bar, -3, "Plot"), slot);  // a negative index uses tab 0
}

TEST_F(DashboardAreaTest, LoneInstrumentCarriesOneTabBarOnlyWhileAlone) {
    // Replaces the mouse button state that the area sees, so a held button can be simulated
    // without real input.
    MouseButtonsOverride mouse;
    InstrumentDock* a = add("a");
    EXPECT_EQ(a->titleBarWidget(), a->tab_title()->tab_bar());
    EXPECT_EQ(a->tab_title()->tab_bar()->tabText(0), "Plot a");

    mouse.buttons = Qt::LeftButton;  // a held button defers the swap
    // Bypasses add() and its settle(), because the test needs to look at the state while the swap
    // is still waiting.
    InstrumentDock* b = area->add_instrument("b", "Plot b", "plot", new QLabel("b"));
    QTest::qWait(80);
    // After 80 ms a still shows its own tab bar although b has joined it: the swap waits for the
    // button to be released.
    EXPECT_EQ(a->titleBarWidget(), a->tab_title()->tab_bar());
    EXPECT_TRUE(area->tab_title_sync_pending());
    mouse.buttons = Qt::NoButton;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !area->tab_title_sync_pending(); }, 500));
    // In a group the shared tab bar names the instruments, so each dock gets an empty title bar
    // and no title appears twice.
    EXPECT_EQ(a->titleBarWidget(), a->tab_title()->null_bar());
    EXPECT_EQ(b->titleBarWidget(), b->tab_title()->null_bar());

    b->close();  // the closed sibling does not count: a is alone again
    settle();
    EXPECT_EQ(a->titleBarWidget(), a->tab_title()->tab_bar());
}

TEST_F(DashboardAreaTest, LoneInstrumentsTabTakesOtherInstrumentsOnly) {
    InstrumentDock* a = add("a");
    DockTabBar* bar = a->tab_title()->tab_bar();
    // The bar is in use only while a is alone, so this is checked before drags are sent to it.
    ASSERT_EQ(a->titleBarWidget(), bar);
    QSignalSpy dropped(area, &DashboardArea::instrument_move_dropped);
    // Onto itself the bar refuses it; the drop falls through to the body,
    // where the instrument's own lone dock means no move at all.
    auto own = instrument_mime("a");
    send_drag(bar, QEvent::Drop, bar->rect().center(), own.get());
    // The loop accepts no signal at all or several, but any that comes must be a fill without an
    // anchor.
    for (const auto& call : dropped) EXPECT_EQ(call, QVariantList({"a", "fill", ""}));
    dropped.clear();
    auto channels = list_mime(CHANNEL_MIME, {"c1"});
    // Unlike tabs in a shared bar, the lone tab refuses channels.
    EXPECT_FALSE(send_drag(bar, QEvent::Drop, bar->rect().center(), channels.get()));
    EXPECT_TRUE(dropped.isEmpty());
    auto other = instrument_mime("x");
    EXPECT_TRUE(send_drag(bar, QEvent::Drop, bar->rect().center(), other.get()));
    ASSERT_EQ(dropped.size(), 1);
    // With a single tab, the dock that owns the bar is itself the anchor.
    EXPECT_EQ(dropped.at(0), QVariantList({"x", "tab", "a"}));
    // The strip is found first when resolving a point over it.
    const QPoint over_bar = bar->mapTo(area, bar->rect().center());
    EXPECT_EQ(area->resolve_drop(over_bar, "x"), (DropTarget{"tab", "a"}));
}

TEST(DashboardAreaZones, PreviewRectangleOfEachZone) {
    // The odd width shows the rounding: 301 / 2 = 150, so the right half starts at 301 - 150 = 151
    // and column 150 belongs to neither half. The height of 200 splits evenly at 100.
    const QRect r(0, 0, 301, 200);
    const QRect whole(0, 0, 900, 600);
    struct Case {
        const char* zone;
        QRect expected;
    } cases[] = {
        {"left", QRect(0, 0, 150, 200)},   {"right", QRect(151, 0, 150, 200)}, {"top", QRect(0, 0, 301, 100)},
        {"bottom", QRect(0, 100, 301, 100)}, {"tab", r},                      {"fill", whole},
    };
    for (const auto& c : cases) EXPECT_EQ(DashboardArea::zone_preview_rect(c.zone, r, whole), c.expected) << c.zone;
    // A target without width cannot be halved, so the preview falls back to the whole area.
    EXPECT_EQ(DashboardArea::zone_preview_rect("left", QRect(10, 10, 0, 50), whole), whole);
}

TEST_F(DashboardAreaTest, DraggedOverItsOwnLoneDockFillsTheWholeArea) {
    InstrumentDock* a = add("a");
    QSignalSpy dropped(area, &DashboardArea::instrument_move_dropped);
    auto own = instrument_mime("a");
    const QPoint centre = a->geometry().center();
    EXPECT_TRUE(send_drag(area, QEvent::DragEnter, centre, own.get()));
    ASSERT_NE(area->drop_preview(), nullptr);
    EXPECT_TRUE(area->drop_preview()->isVisible());
    // The preview covers the whole area and not just the dock, matching the "fill" that the drop
    // then reports.
    EXPECT_EQ(area->drop_preview()->geometry(), area->rect());
    EXPECT_TRUE(send_drag(area, QEvent::Drop, centre, own.get()));
    // Dropping must also put the preview away, or it would stay on top of the instruments.
    EXPECT_FALSE(area->drop_preview()->isVisible());
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped.at(0), QVariantList({"a", "fill", ""}));
}

TEST_F(DashboardAreaTest, ResolvesZoneAndAnchorOverDocks) {
    add("a");
    add("b");  // group [a, b], b current
    InstrumentDock* c = add("c", false);  // beside the group
    // Asks for a height of 300 for c, so that its edge bands and its centre are far enough apart
    // to be aimed at separately.
    area->resizeDocks({c}, {300}, Qt::Vertical);
    settle();
    // Dock geometry is given in the area's own coordinates, the same ones resolve_drop() expects,
    // so no mapping is needed.
    const QRect g = area->dock("b")->geometry();
    const QRect gc = c->geometry();
    ASSERT_TRUE(is_dock_shown(c));
    struct Case {
        const char* name;
        QString dragged;
        QPoint at;
        DropTarget expected;
    } cases[] = {
        // A tab dragged over its own group splits out beside it, anchored on its sibling.
        {"own group, right edge", "b", QPoint(g.right() - 3, g.center().y()), {"right", "a"}},
        {"other dock, left edge", "d", QPoint(gc.left() + 3, gc.center().y()), {"left", "c"}},
        {"other dock, centre", "d", gc.center(), {"tab", "c"}},
        {"other dock, bottom band", "d", QPoint(gc.center().x(), gc.bottom() - 20), {"bottom", "c"}},
        {"nothing under the pointer", "d", QPoint(-50, -50), {"fill", ""}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Actual sizes depend on style and platform, so a failure also prints the point and c's
        // rectangle.
        SCOPED_TRACE(QString("at %1,%2 in %3,%4 %5x%6").arg(k.at.x()).arg(k.at.y()).arg(gc.x()).arg(gc.y()).arg(gc.width()).arg(gc.height()).toStdString());
        EXPECT_EQ(area->resolve_drop(k.at, k.dragged), k.expected);
    }
}

// Counts the drag events that reach it.
class DropCounter : public QLabel {
public:
    // Qt delivers drag events only to widgets that accept drops.
    DropCounter() { setAcceptDrops(true); }
    int seen = 0;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override {
        ++seen;
        // Accepting is part of the test: an event that did reach the widget would count as handled
        // there.
        e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        ++seen;
        e->acceptProposedAction();
    }
};

TEST_F(DashboardAreaTest, InstrumentDragOverAWidgetIsTheAreasChannelDragIsTheWidgets) {
    auto* widget = new DropCounter;
    area->add_instrument("a", "Plot a", "plot", widget);
    settle();
    QSignalSpy dropped(area, &DashboardArea::instrument_move_dropped);
    auto instrument = instrument_mime("x");
    EXPECT_TRUE(send_drag(widget, QEvent::Drop, widget->rect().center(), instrument.get()));
    // The area must catch instrument drags before the widget sees them, even though this widget
    // would gladly accept them.
    EXPECT_EQ(widget->seen, 0);
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped.at(0).at(1).toString(), "tab");
    EXPECT_EQ(dropped.at(0).at(2).toString(), "a");

    auto channels = list_mime(CHANNEL_MIME, {"c1"});
    EXPECT_TRUE(send_drag(widget, QEvent::Drop, widget->rect().center(), channels.get()));
    // The enter and the drop handler each count once, so a complete channel drag comes to two.
    EXPECT_EQ(widget->seen, 2);
    // Still the one move from before: the channel drag did not also reach the area as a move.
    EXPECT_EQ(dropped.size(), 1);
}

}  // namespace
}  // namespace kelvara::ui
