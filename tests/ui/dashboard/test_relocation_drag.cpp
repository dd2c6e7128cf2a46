// The relocation drag of an instrument: what it carries, drops that only
// record their target while the drag runs, the move one turn after it ends,
// and the float of an instrument released outside the window.
#include "dock_test_support.h"
#include "support/log_capture.h"
#include "ui/common/dnd.h"
#include "ui/dashboard/dock_tabs.h"
#include "ui/dashboard/view_area.h"

#include <gtest/gtest.h>

#include <QDrag>
#include <QLabel>
#include <QRubberBand>
#include <QSignalSpy>
#include <QTest>

namespace kelvara::ui {
namespace {

using namespace test_support;

// Fixes the pointer position seen by the drag code for the life of the object. The destructor
// installs an empty probe, so overrides do not nest: the end of an inner one would clear the outer
// one too.
class PointerOverride {
public:
    explicit PointerOverride(QPoint at) { set_pointer_probe([at] { return at; }); }
    ~PointerOverride() { set_pointer_probe({}); }
};

// Sets up a panel and two dashboards side by side, A with instrument i1 and B with j1, and runs
// drags of i1 through a scripted runner. What the runner sees of the QDrag is copied into members,
// because the tests look at it after the drag has returned.
class Relocation : public ::testing::Test {
protected:
    void SetUp() override {
        view = new ViewArea;
        window.setCentralWidget(view);
        window.resize(1000, 700);
        panel = new QDockWidget("ELF Symbols", view);
        panel->setObjectName("elf_symbols_dock");
        panel->setWidget(new QLabel("symbols"));
        view->addDockWidget(Qt::LeftDockWidgetArea, panel);
        view->add_dashboard("A", "Dashboard 1");
        DashboardDock* b = view->add_dashboard("B", "Dashboard 2", false);
        // Taking B out and splitting A's dock puts both dashboards next to each other, so both can
        // be drop targets. removeDockWidget hides the dock, hence the show() that follows.
        view->removeDockWidget(b);
        view->splitDockWidget(view->dashboard_dock("A"), b, Qt::Horizontal);
        b->show();
        i1 = view->dashboard_area("A")->add_instrument("i1", "Plot i1", "plot", new QLabel("i1"));
        j1 = view->dashboard_area("B")->add_instrument("j1", "Plot j1", "plot", new QLabel("j1"));
        window.show();
        // The tests aim drops by widget geometry such as j1's, which is usable only once the
        // window is exposed and the layout has settled.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle(6);
    }

    // Runs the drag of i1, delivering the drag to `target` at `pos` (its
    // coordinates) when given; dropped unless `drop` is false.
    Qt::DropAction run(QWidget* target, QPoint pos, bool drop = true) {
        Qt::DropAction result = Qt::IgnoreAction;
        // Replaces the drag only within this call, and its return value is the outcome the drag
        // code gets to see.
        const ScopedDragRunner runner([&](QDrag& drag) {
            carried = decode_instrument(drag.mimeData());
            parent = drag.parent();
            ghost = drag.pixmap();
            hotspot = drag.hotSpot();
            // Without a target no event is sent, as if the drag ended over nothing that would take
            // it.
            if (!target) return Qt::IgnoreAction;
            send_drag(target, QEvent::DragEnter, pos, drag.mimeData());
            send_drag(target, QEvent::DragMove, pos, drag.mimeData());
            // Sampled after the move event and before any drop, while the drag is still running.
            still_home = view->dashboard_area("A")->dock("i1") != nullptr;
            if (!drop) {
                send_drag(target, QEvent::DragLeave, {}, drag.mimeData());
                return Qt::IgnoreAction;
            }
            QDropEvent e(QPointF(pos), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &e);
            // The event's accepted flag is the target's answer; a refused drop ends the drag as
            // ignored.
            result = e.isAccepted() ? Qt::MoveAction : Qt::IgnoreAction;
            return result;
        });
        // Returns as soon as the runner has, with any move still pending, so callers need settle()
        // before they look for its effect.
        start_instrument_drag(i1->tab_title()->tab_bar(), view, "i1", "Plot i1", "plot", i1);
        return result;
    }

    testing::LogCapture logs;
    // Owns view and, through it, the docks, so the plain pointers below are not deleted here.
    QMainWindow window;
    ViewArea* view = nullptr;
    QDockWidget* panel = nullptr;
    InstrumentDock* i1 = nullptr;
    InstrumentDock* j1 = nullptr;
    InstrumentPayload carried;
    QObject* parent = nullptr;
    QPixmap ghost;
    QPoint hotspot;
    bool still_home = false;
};

TEST_F(Relocation, ADropIsRecordedAndMovedOnTheNextTurn) {
    QSignalSpy requested(view, &ViewArea::instrument_move_requested);
    DashboardArea* b = view->dashboard_area("B");
    const QRect j = j1->geometry();
    // Five pixels inside j1's right edge at mid height asks for the place to its right, which
    // gives the request "i1", "B", "right", "j1" below.
    run(b, QPoint(j.right() - 5, j.center().y()));
    EXPECT_EQ(carried.id, "i1");
    EXPECT_EQ(carried.title, "Plot i1");
    EXPECT_EQ(carried.kind, "plot");
    EXPECT_EQ(parent, view) << "the drag belongs to the view area, not to the tab";
    EXPECT_FALSE(ghost.isNull());
    EXPECT_EQ(hotspot, ghost_hotspot(ghost));
    EXPECT_TRUE(still_home) << "nothing moves while the drag runs";
    EXPECT_TRUE(requested.isEmpty());
    EXPECT_FALSE(b->drop_preview() && b->drop_preview()->isVisible()) << "feedback hidden when the drag returns";
    settle();
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested[0], (QVariantList{"i1", "B", "right", "j1"}));
    EXPECT_FALSE(view->has_pending_relocation());
    EXPECT_TRUE(logs.contains("ui.dashboard.dock_tabs", log::Level::Debug,
                              "instrument drag started: id=i1 kind=plot title='Plot i1'"));
}

// The toolkit reorders a group's tabs while a pressed tab slides along the
// row; the drag that starts when the pointer leaves the row carries the
// instrument whose tab was pressed, wherever its tab now stands.
TEST_F(Relocation, ATabSlidAlongItsRowAndPulledOffDragsTheInstrumentPressed) {
    DashboardArea* a = view->dashboard_area("A");
    a->add_instrument("f1", "FFT 1", "fft", new QLabel("f1"));
    a->add_instrument("c1", "Plot i1 (copy)", "plot", new QLabel("c1"));
    settle(6);
    QTabBar* bar = nullptr;
    // Other tab bars may exist in the dashboard; the visible one with three tabs is the group
    // formed by i1, f1 and c1.
    for (QTabBar* b : a->findChildren<QTabBar*>()) {
        if (b->isVisible() && b->count() == 3) bar = b;
    }
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(tab_texts(bar), (QStringList{"Plot i1", "FFT 1", "Plot i1 (copy)"}));

    QStringList dragged;
    const ScopedDragRunner runner([&](QDrag& drag) {
        dragged << decode_instrument(drag.mimeData()).id;
        return Qt::IgnoreAction;
    });
    // Sends real mouse events, since the reordering happens in the bar's own mouse handling.
    const auto send = [bar](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(bar->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
    };
    QPoint at = bar->tabRect(2).center();
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    // Read before the slide begins, because tabRect changes once tabs are reordered.
    const int left = bar->tabRect(0).center().x();
    while (at.x() > left) {
        // Small steps slide the pressed tab past its neighbours. c1 is pressed at index 2 and
        // leaves the row near index 0, so a lookup by either position could name another
        // instrument.
        at.rx() -= 4;
        send(QEvent::MouseMove, at, Qt::LeftButton);
    }
    at.setY(-3 * bar->height());  // up off the row
    send(QEvent::MouseMove, at, Qt::LeftButton);
    settle();
    EXPECT_EQ(dragged, QStringList{"c1"});
}

TEST_F(Relocation, ALoneInstrumentsTabTakesAnotherInstrumentButNotItself) {
    // Keeps the pointer inside the window, so that neither drag can end in a float.
    const PointerOverride pointer(window.mapToGlobal(window.rect().center()));
    QSignalSpy requested(view, &ViewArea::instrument_move_requested);
    DockTabBar* own = i1->tab_title()->tab_bar();
    ASSERT_TRUE(own->isVisible());
    run(own, own->rect().center());
    settle();
    // The bar refuses it; the area behind takes it as a drop with no anchor.
    for (const auto& call : requested) EXPECT_TRUE(call.at(3).toString().isEmpty());
    // The first drag may have left a request without an anchor, so the spy is emptied before the
    // exact count below.
    requested.clear();
    DockTabBar* other = j1->tab_title()->tab_bar();
    run(other, other->rect().center());
    settle();
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested[0], (QVariantList{"i1", "B", "tab", "j1"}));
}

TEST_F(Relocation, ReleasedOutsideTheWindowTheInstrumentFloatsThere) {
    // The window in global coordinates, the same system the pointer positions use.
    const QRect frame(window.mapToGlobal(QPoint(0, 0)), window.size());
    // The pointer position decides, not the way the drag ended: floats is true exactly where the
    // pointer lies beyond the frame's corner, by 40 and 30 px, whether dropped or cancelled.
    struct Case {
        const char* name;
        QWidget* target;
        QPoint pointer;
        bool drop;
        bool floats;
    } cases[] = {
        {"released over a panel that refuses it", panel, frame.center(), true, false},
        {"cancelled inside the window", nullptr, frame.center(), false, false},
        {"released outside", nullptr, frame.bottomRight() + QPoint(40, 30), true, true},
        {"cancelled outside", panel, frame.bottomRight() + QPoint(40, 30), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts docked; a float left over from the case before would otherwise pass for
        // this one's.
        if (i1->isFloating()) {
            i1->setFloating(false);
            settle();
        }
        const PointerOverride pointer(c.pointer);
        QSignalSpy requested(view, &ViewArea::instrument_move_requested);
        run(c.target, c.target ? c.target->rect().center() : QPoint(), c.drop);
        EXPECT_FALSE(i1->isFloating()) << "never inside the drag's own turn";
        settle();
        EXPECT_TRUE(requested.isEmpty());
        EXPECT_EQ(i1->isFloating(), c.floats);
        if (c.floats) {
            // The dock's top left corner goes to the point of release.
            EXPECT_EQ(i1->pos(), c.pointer);
        }
    }
    EXPECT_TRUE(logs.contains("ui.dashboard.dock_tabs", log::Level::Debug, "instrument floated by drag-out: id=i1"));

    i1->setFloating(false);
    // Leaves out DockWidgetFloatable. The release below is the one that floated the dock above, so
    // the missing feature alone keeps it docked.
    i1->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    settle();
    const PointerOverride pointer(frame.bottomRight() + QPoint(40, 30));
    run(nullptr, {}, false);
    settle();
    EXPECT_FALSE(i1->isFloating()) << "a dock that cannot float stays docked";
}

}  // namespace
}  // namespace kelvara::ui
