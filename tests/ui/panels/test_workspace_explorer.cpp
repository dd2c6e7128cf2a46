// The Workspace Explorer panel on its own: rows and buttons of a snapshot,
// in-place updates against rebuilds, focus, folds, the deferred toggles,
// inline rename, drops and the context menus.
#include "support/isolated_settings.h"
#include "ui/common/dnd.h"
#include "ui/panels/explorer/explorer_buttons.h"
#include "ui/panels/explorer/explorer_tree.h"
#include "ui/panels/explorer/workspace_explorer.h"
#include "ui/theme/theme_manager.h"

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvara::ui {
namespace {

// Drives one panel through its public calls and synthetic Qt events, then reads back rows, cell
// buttons, menus and signal counts. All tests but one start from a fixture that shows the panel
// and loads a two-dashboard snapshot; a test that needs a change edits a copy and passes it to
// set_model again. Rows are found by type and id, because a rebuild may replace the row objects.
// Dot, link, drop and drag-finished signals arrive through the event loop, so those tests call
// processEvents before they count.
const QString DASH = QStringLiteral("dashboard");
const QString INST = QStringLiteral("instrument");

// An instrument's last two values are its active flag and its X-axis link. p1 leaves both at their
// defaults, which read back as active and unlinked, while g1 is linked and x1 is inactive inside
// the inactive d2. Many expectations below depend on these exact states and on the row order.
std::vector<DashboardNode> workspace() {
    return {
        {"d1", "Motors", true, {{"p1", "Speed", "plot"}, {"t1", "Values", "table"}, {"g1", "Bits", "digital", true, true}}},
        {"d2", "Power", false, {{"x1", "Phase", "xy", false}}},
    };
}

// Separators become "-", so comparing the whole list pins the grouping and order of the entries as
// well as their wording.
QStringList texts(const QMenu& menu) {
    QStringList out;
    for (const QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Matches the exact text among the menu's direct actions only. An entry of a submenu has to be
// reached through its parent action's menu().
QAction* entry(const QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions()) {
        if (a->text() == text) return a;
    }
    return nullptr;
}

// Delivers the event straight to the widget and returns after it was handled, so anything seen
// right afterwards happened inside the handler. A release carries no held buttons, since Qt
// reports the button state as it is after the event.
void send_mouse(QWidget* widget, QEvent::Type type) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

class Explorer : public ::testing::Test {
protected:
    // The Light theme gives the scheme test a known start. Size and show give the rows a real
    // layout, which the clicks, drops and menus at row positions depend on. The snapshot names no
    // focus, so no row starts as the focused one.
    void SetUp() override {
        theme_manager().set_theme(QStringLiteral("Light"));
        panel.resize(320, 480);
        panel.show();
        panel.set_model(workspace(), std::nullopt, std::nullopt);
    }
    QTreeWidgetItem* row(const QString& type, const QString& id) { return panel.find_item(type, id); }
    // The point is in viewport coordinates, so mouse and drop events that use it must go to
    // tree().viewport(). A row under a folded parent has no visible rectangle and can't be
    // targeted this way.
    QPoint centre(QTreeWidgetItem* item) { return tree().visualItemRect(item).center(); }
    ExplorerTree& tree() { return *panel.tree(); }

    // Declared before the panel so that it is built first and destroyed last: the panel's
    // constructor and destructor both run while the isolated settings are in place.
    testing::IsolatedSettings settings;
    WorkspaceExplorerPanel panel;
};

TEST_F(Explorer, SnapshotBuildsRootDashboardAndInstrumentRowsWithTheirCells) {
    QTreeWidgetItem* root = panel.root_item();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(panel.objectName(), QStringLiteral("workspace_explorer_dock"));
    EXPECT_EQ(root->text(ExplorerTree::NAME), QStringLiteral("Workspace"));
    EXPECT_TRUE(root->font(ExplorerTree::NAME).bold());
    EXPECT_FALSE(root->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(root->flags() & Qt::ItemIsDragEnabled);
    EXPECT_EQ(panel.state_button(root), nullptr);
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->text(ExplorerTree::NAME), QStringLiteral("Motors"));
    EXPECT_EQ(root->child(0)->childCount(), 3);

    struct Case {
        QString id, text, tooltip, state_tip;
        bool has_link;
    };
    // One row per kind. p1 and g1 expect a link button and t1 and x1 expect none, so the column
    // stays empty for tables and XY plots instead of holding a disabled button.
    for (const Case& c : {Case{"p1", QStringLiteral("\U0001F4C8  Speed"), "Plot", "Active", true},
                          Case{"t1", QStringLiteral("\u25A6  Values"), "Table", "Active", false},
                          Case{"g1", QStringLiteral("\u25A6  Bits"), "Digital Plot", "Active", true},
                          Case{"x1", QStringLiteral("\u2058  Phase"), "XY Plot", "Inactive", false}}) {
        QTreeWidgetItem* item = row(INST, c.id);
        ASSERT_NE(item, nullptr) << c.id.toStdString();
        EXPECT_EQ(item->text(ExplorerTree::NAME), c.text);
        // The visible text is an icon, two spaces and the title, and the role holds the title
        // alone. For Values the icon is one UTF-16 unit, so the gap is at 1 and the title starts
        // at 3; the Speed icon is a surrogate pair, so there the title starts at 4.
        EXPECT_EQ(item->data(ExplorerTree::NAME, ExplorerTree::TITLE_ROLE).toString(), c.text.mid(c.text.indexOf("  ") + 2));
        EXPECT_EQ(item->toolTip(ExplorerTree::NAME), c.tooltip);
        EXPECT_EQ(item->toolTip(ExplorerTree::STATE), c.state_tip);
        ASSERT_NE(panel.state_button(item), nullptr);
        EXPECT_EQ(panel.state_button(item)->toolTip(), c.state_tip);
        EXPECT_EQ(panel.link_button(item) != nullptr, c.has_link) << c.id.toStdString();
    }
    EXPECT_EQ(panel.link_button(row(INST, "g1"))->toolTip(), QStringLiteral("X-axis synchronized \u2014 click to unlink"));
    EXPECT_EQ(panel.link_button(row(INST, "p1"))->toolTip(), QStringLiteral("Link X-axis to other linked plots"));
    EXPECT_EQ(panel.link_button(row(DASH, "d1")), nullptr);
    // A kind without a label of its own comes back unchanged.
    EXPECT_EQ(explorer_kind_label("scope"), QStringLiteral("scope"));
    EXPECT_EQ(tree().columnWidth(ExplorerTree::LINK), 24);
    EXPECT_EQ(tree().columnWidth(ExplorerTree::STATE), 30);
}

// Titles, names, flags and focus may change without a rebuild as long as the ids and their order
// stay the same. Comparing pointers proves that the rows and buttons were reused, not recreated
// with equal content.
TEST_F(Explorer, SameStructureUpdatesInPlaceKeepingRowsButtonsAndSelection) {
    QTreeWidgetItem* speed = row(INST, "p1");
    ExplorerButton* dot = panel.state_button(speed);
    ExplorerButton* link = panel.link_button(speed);
    tree().setCurrentItem(row(INST, "t1"));
    row(DASH, "d2")->setSelected(true);
    // Created after the selection above, so it counts only what set_model itself might emit.
    QSignalSpy selected(&panel, &WorkspaceExplorerPanel::focus_instrument_selected);

    auto next = workspace();
    next[0].instruments[0].title = "Speed [rpm]";
    next[0].instruments[0].active = false;
    next[0].instruments[0].time_sync = true;
    next[1].name = "Supply";
    // Moves the focus to p1 while the cursor is on t1. The bold mark has to follow the focus, and
    // the cursor and the selected d2 have to stay where they are.
    panel.set_model(next, std::nullopt, QStringLiteral("p1"));

    EXPECT_EQ(row(INST, "p1"), speed) << "the same row object";
    EXPECT_EQ(panel.state_button(speed), dot);
    EXPECT_EQ(panel.link_button(speed), link);
    EXPECT_EQ(speed->text(ExplorerTree::NAME), QStringLiteral("\U0001F4C8  Speed [rpm]"));
    EXPECT_EQ(speed->data(ExplorerTree::NAME, ExplorerTree::TITLE_ROLE).toString(), QStringLiteral("Speed [rpm]"));
    EXPECT_FALSE(dot->shown_state());
    EXPECT_EQ(speed->toolTip(ExplorerTree::STATE), QStringLiteral("Inactive"));
    EXPECT_TRUE(link->shown_state());
    EXPECT_TRUE(speed->font(ExplorerTree::NAME).bold());
    EXPECT_EQ(row(DASH, "d2")->text(ExplorerTree::NAME), QStringLiteral("Supply"));
    EXPECT_EQ(tree().currentItem(), row(INST, "t1"));
    EXPECT_TRUE(row(DASH, "d2")->isSelected());
    EXPECT_EQ(selected.count(), 0);
}

// Adding or removing an instrument changes the structure, so row pointers taken earlier must not
// be used afterwards. The cursor is therefore compared by id.
TEST_F(Explorer, RebuildKeepsTheCurrentRowByIdAndDropsItWhenItsItemIsGone) {
    tree().setCurrentItem(row(INST, "t1"));
    auto next = workspace();
    next[1].instruments.push_back({"f1", "Spectrum", "fft"});
    panel.set_model(next, std::nullopt, std::nullopt);
    ASSERT_NE(tree().currentItem(), nullptr);
    EXPECT_EQ(ExplorerTree::id_of(tree().currentItem()), QStringLiteral("t1"));

    // Index 1 in Motors is t1, the current row. Once it is gone the tree has no current row at
    // all; the cursor doesn't slide to a neighbour.
    next[0].instruments.erase(next[0].instruments.begin() + 1);
    panel.set_model(next, std::nullopt, std::nullopt);
    EXPECT_EQ(tree().currentItem(), nullptr);
}

// Builds its own panels because the fixture has already loaded a snapshot, and here the first one
// matters. Making the focused row current must stay silent, or loading a workspace would send a
// focus request back to whoever supplied it.
TEST(ExplorerFirstSnapshot, FocusedInstrumentBecomesCurrentWithoutAFocusIntent) {
    testing::IsolatedSettings settings;
    WorkspaceExplorerPanel panel;
    QSignalSpy selected(&panel, &WorkspaceExplorerPanel::focus_instrument_selected);
    panel.set_model(workspace(), std::nullopt, QStringLiteral("g1"));
    ASSERT_NE(panel.tree()->currentItem(), nullptr);
    EXPECT_EQ(ExplorerTree::id_of(panel.tree()->currentItem()), QStringLiteral("g1"));
    EXPECT_TRUE(panel.tree()->currentItem()->font(ExplorerTree::NAME).bold());
    EXPECT_EQ(selected.count(), 0);
    // A focused dashboard alone makes its row current on a fresh tree.
    WorkspaceExplorerPanel other;
    other.set_model(workspace(), QStringLiteral("d2"), std::nullopt);
    EXPECT_EQ(ExplorerTree::id_of(other.tree()->currentItem()), QStringLiteral("d2"));
}

TEST_F(Explorer, FocusOnlyMovesTheBoldMarkNeverTheSelection) {
    tree().setCurrentItem(row(INST, "t1"));
    panel.set_focus(QStringLiteral("d2"), std::nullopt);
    EXPECT_TRUE(row(DASH, "d2")->font(ExplorerTree::NAME).bold());
    EXPECT_FALSE(row(INST, "t1")->font(ExplorerTree::NAME).bold());
    // Each call replaces the whole focus: passing no dashboard here is what takes the bold mark
    // off d2.
    panel.set_focus(std::nullopt, QStringLiteral("x1"));
    EXPECT_FALSE(row(DASH, "d2")->font(ExplorerTree::NAME).bold());
    EXPECT_TRUE(row(INST, "x1")->font(ExplorerTree::NAME).bold());
    EXPECT_EQ(tree().currentItem(), row(INST, "t1"));
}

// The first row is reached by a click and the others by setCurrentItem, so the signal follows the
// change of the current row and not just the mouse. The click must count once, although it both
// changes the row and is a click. The root has no item to focus and emits nothing.
TEST_F(Explorer, MakingARowCurrentFocusesItsItem) {
    QSignalSpy dashboards(&panel, &WorkspaceExplorerPanel::focus_dashboard_selected);
    QSignalSpy instruments(&panel, &WorkspaceExplorerPanel::focus_instrument_selected);
    QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, centre(row(INST, "t1")));
    tree().setCurrentItem(row(DASH, "d2"));
    tree().setCurrentItem(panel.root_item());
    ASSERT_EQ(instruments.count(), 1);
    EXPECT_EQ(instruments[0][0].toString(), QStringLiteral("t1"));
    ASSERT_EQ(dashboards.count(), 1);
    EXPECT_EQ(dashboards[0][0].toString(), QStringLiteral("d2"));
}

// The focus can move away from the cursor row (a raised tab): a click on
// that row selects its item again, while a click on the row that already
// has the focus selects nothing anew.
TEST_F(Explorer, AClickOnTheCursorRowRefocusesItOnceTheFocusMovedAway) {
    QSignalSpy instruments(&panel, &WorkspaceExplorerPanel::focus_instrument_selected);
    QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, centre(row(INST, "t1")));
    ASSERT_EQ(instruments.count(), 1);
    // Plays the part of the application, which reports the new focus back. The panel compares
    // later clicks with this reported focus.
    panel.set_focus(std::nullopt, QStringLiteral("t1"));
    QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, centre(row(INST, "t1")));
    EXPECT_EQ(instruments.count(), 1) << "already the focus";

    panel.set_focus(QStringLiteral("d2"), std::nullopt);
    ASSERT_EQ(tree().currentItem(), row(INST, "t1"));
    // The current row doesn't change here, so no current-row signal can fire; the second request
    // has to come from the click itself.
    QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, centre(row(INST, "t1")));
    ASSERT_EQ(instruments.count(), 2);
    EXPECT_EQ(instruments[1][0].toString(), QStringLiteral("t1"));
}

// Folds are kept by dashboard and outlive the row objects. A dashboard with no remembered fold
// opens expanded, even right after Collapse All.
TEST_F(Explorer, UserFoldsSurviveRebuildsAndNewDashboardsShowExpanded) {
    row(DASH, "d1")->setExpanded(false);  // as the user's click on the arrow does
    auto next = workspace();
    next.push_back({"d3", "New", true, {}});
    // Together with the added d3 this changes the structure and forces a rebuild, so the fold of
    // d1 has to be restored onto a new row.
    next[0].instruments.pop_back();
    panel.set_model(next, std::nullopt, std::nullopt);
    EXPECT_FALSE(row(DASH, "d1")->isExpanded());
    EXPECT_TRUE(row(DASH, "d2")->isExpanded());
    EXPECT_TRUE(row(DASH, "d3")->isExpanded());

    panel.expand_all();
    panel.collapse_all();
    // Collapse All folds the dashboards but leaves the root open, otherwise the tree would shrink
    // to a single line.
    EXPECT_TRUE(panel.root_item()->isExpanded());
    next.push_back({"d4", "Fourth", true, {}});
    panel.set_model(next, std::nullopt, std::nullopt);
    EXPECT_FALSE(row(DASH, "d2")->isExpanded()) << "Collapse All is remembered";
    EXPECT_TRUE(row(DASH, "d4")->isExpanded());
}

TEST_F(Explorer, StateDotTogglesOnTheNextTurnWithoutSelectingAndADoubleClickTogglesOnce) {
    struct Case {
        QString type, id;
        bool expected;
    };
    // x1 is an instrument of the inactive dashboard d2: the request still goes out.
    for (const Case& c : {Case{INST, "p1", false}, Case{DASH, "d2", true}, Case{INST, "x1", true}}) {
        // Both signals are watched in each round, and the sum checked below shows that the other
        // one stayed silent. The snapshot is never updated between rounds, but each round uses a
        // different row, so each dot still shows its original state.
        QSignalSpy dashboards(&panel, &WorkspaceExplorerPanel::set_dashboard_active_requested);
        QSignalSpy instruments(&panel, &WorkspaceExplorerPanel::set_instrument_active_requested);
        QSignalSpy& spy = c.type == DASH ? dashboards : instruments;
        ExplorerButton* dot = panel.state_button(row(c.type, c.id));
        // Press, release, double-click, release is the sequence Qt delivers for a double click.
        // Only one request may come out of it, or the second would undo the first.
        send_mouse(dot, QEvent::MouseButtonPress);
        send_mouse(dot, QEvent::MouseButtonRelease);
        send_mouse(dot, QEvent::MouseButtonDblClick);
        send_mouse(dot, QEvent::MouseButtonRelease);
        // With the request deferred, a receiver that rebuilds the tree doesn't delete the button
        // in the middle of its own mouse event.
        EXPECT_EQ(spy.count(), 0) << "deferred to the next turn";
        QCoreApplication::processEvents();
        ASSERT_EQ(spy.count(), 1) << c.id.toStdString();
        EXPECT_EQ(spy[0][0].toString(), c.id);
        // The request is the opposite of the shown state: p1 is active, so it asks for false; d2
        // and x1 are inactive, so they ask for true.
        EXPECT_EQ(spy[0][1].toBool(), c.expected);
        EXPECT_EQ(dashboards.count() + instruments.count(), 1);
        EXPECT_TRUE(tree().selectedItems().isEmpty());
        EXPECT_NE(tree().currentItem(), row(c.type, c.id));
    }
}

// A press alone is enough, no release is sent. p1 is unlinked and asks for true, g1 is linked and
// asks for false.
TEST_F(Explorer, LinkButtonRequestsTheOppositeOfItsShownLink) {
    QSignalSpy spy(&panel, &WorkspaceExplorerPanel::set_instrument_time_sync_requested);
    send_mouse(panel.link_button(row(INST, "p1")), QEvent::MouseButtonPress);
    send_mouse(panel.link_button(row(INST, "g1")), QEvent::MouseButtonPress);
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0], (QList<QVariant>{"p1", true}));
    EXPECT_EQ(spy[1], (QList<QVariant>{"g1", false}));
}

// The buttons must survive a theme change and only swap their pictures, keeping the state they
// show. No events are processed in between, so the repaint has to happen within set_theme.
TEST_F(Explorer, SchemeChangeRepaintsDotsAndLinksInPlace) {
    ExplorerButton* dot = panel.state_button(row(INST, "p1"));
    ExplorerButton* link = panel.link_button(row(INST, "g1"));
    const QImage dot_before = dot->pixmap().toImage();
    const QImage link_before = link->pixmap().toImage();
    theme_manager().set_theme(QStringLiteral("Dark"));
    EXPECT_EQ(panel.state_button(row(INST, "p1")), dot);
    EXPECT_EQ(panel.link_button(row(INST, "g1")), link);
    EXPECT_NE(dot->pixmap().toImage(), dot_before);
    EXPECT_NE(link->pixmap().toImage(), link_before);
    EXPECT_TRUE(dot->shown_state());
    EXPECT_TRUE(link->shown_state());
}

// The name cell's delegate as the tree's editor uses it (opening and
// committing an editor needs a focused window, which offscreen tests lack).
TEST_F(Explorer, InlineRenameSeedsThePlainTitleAndEmitsTheStrippedText) {
    QSignalSpy instruments(&panel, &WorkspaceExplorerPanel::rename_instrument_committed);
    QSignalSpy dashboards(&panel, &WorkspaceExplorerPanel::rename_dashboard_committed);
    // Builds a model index for a row. It collects row numbers from the item up to the root, then
    // walks them in reverse from the top: t1 gives 1, 0, 0 and is reached as 0, 0, 1. Children
    // hang under column 0, so the walk stays there and moves to the name column only at the end.
    const auto name_index = [this](QTreeWidgetItem* item) {
        std::vector<int> rows;
        for (QTreeWidgetItem* i = item; i; i = i->parent()) {
            rows.push_back(i->parent() ? i->parent()->indexOfChild(i) : tree().indexOfTopLevelItem(i));
        }
        QModelIndex index;
        for (auto r = rows.rbegin(); r != rows.rend(); ++r) index = tree().model()->index(*r, 0, index);
        return index.siblingAtColumn(ExplorerTree::NAME);
    };
    QAbstractItemDelegate* delegate = tree().itemDelegateForColumn(ExplorerTree::NAME);
    struct Case {
        QString type, id, typed;
    };
    // "  Speed 2 " is emitted as "Speed 2", the blank text emits nothing, and the unchanged
    // "Motors" is emitted all the same. That leaves one signal for instruments and one for
    // dashboards.
    for (const Case& c : {Case{INST, "p1", "  Speed 2 "}, Case{INST, "p1", "   "}, Case{DASH, "d1", "Motors"}}) {
        QTreeWidgetItem* item = row(c.type, c.id);
        const QString shown = item->text(ExplorerTree::NAME);
        const QModelIndex index = name_index(item);
        // The test owns the editor, since no view has opened it and none will delete it.
        std::unique_ptr<QWidget> widget(delegate->createEditor(tree().viewport(), {}, index));
        auto* editor = qobject_cast<QLineEdit*>(widget.get());
        ASSERT_NE(editor, nullptr);
        delegate->setEditorData(editor, index);
        // The editor starts from the plain title. Seeding it with the cell text would carry the
        // icon into the new name.
        EXPECT_EQ(editor->text(), item->data(ExplorerTree::NAME, ExplorerTree::TITLE_ROLE).toString());
        editor->setText(c.typed);
        delegate->setModelData(editor, tree().model(), index);
        // A commit only sends a request; the row keeps its text until a later snapshot brings the
        // new name.
        EXPECT_EQ(item->text(ExplorerTree::NAME), shown) << "the editor never writes into the row";
    }
    ASSERT_EQ(instruments.count(), 1);
    EXPECT_EQ(instruments[0], (QList<QVariant>{"p1", "Speed 2"}));
    ASSERT_EQ(dashboards.count(), 1) << "an unchanged name is still emitted";
    EXPECT_EQ(dashboards[0], (QList<QVariant>{"d1", "Motors"}));
    EXPECT_EQ(row(INST, "p1")->data(ExplorerTree::NAME, ExplorerTree::TITLE_ROLE).toString(), QStringLiteral("Speed"));
    EXPECT_EQ(tree().editTriggers(), QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

// A target is a dashboard id and the id of the instrument to insert before, where an empty second
// id means the end. Dropping on an instrument counts as after it, so on p1 gives t1, the same way
// below t1 gives g1. Below g1 nothing follows, so the id is empty. A dashboard row appends even
// when the indicator is above it.
TEST_F(Explorer, DropTargetsFollowTheRowAndTheIndicator) {
    using P = DropPlace;
    struct Case {
        const char* what;
        QTreeWidgetItem* item;
        P position;
        std::optional<ExplorerDropTarget> target;
    };
    const Case cases[] = {
        {"nothing", nullptr, P::On, std::nullopt},
        {"root", panel.root_item(), P::On, std::nullopt},
        {"dashboard", row(DASH, "d2"), P::Above, ExplorerDropTarget{"d2", ""}},
        {"above an instrument", row(INST, "t1"), P::Above, ExplorerDropTarget{"d1", "t1"}},
        {"on an instrument", row(INST, "p1"), P::On, ExplorerDropTarget{"d1", "t1"}},
        {"below an instrument", row(INST, "t1"), P::Below, ExplorerDropTarget{"d1", "g1"}},
        {"below the last", row(INST, "g1"), P::Below, ExplorerDropTarget{"d1", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(ExplorerTree::drop_target(c.item, c.position), c.target) << c.what;
}

TEST_F(Explorer, DropOfAnInstrumentPayloadEmitsOnTheNextTurnAndOthersAreRefused) {
    QSignalSpy spy(&panel, &WorkspaceExplorerPanel::instrument_dropped);
    // Sends enter, move and drop in the order Qt uses and returns whether the move was accepted.
    // The drop is sent even after a refusal, so the signal count also proves that the drop handler
    // refuses by itself. The events only borrow the data; the caller keeps ownership.
    const auto drop = [&](QMimeData* data, const QPoint& at) {
        QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree().viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree().viewport(), &move);
        const bool accepted = move.isAccepted();
        QDropEvent dropped(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree().viewport(), &dropped);
        QCoreApplication::processEvents();
        return accepted;
    };
    std::unique_ptr<QMimeData> instrument(encode_instrument("x1", "Phase", "xy"));
    EXPECT_TRUE(drop(instrument.get(), centre(row(DASH, "d1"))));
    ASSERT_EQ(spy.count(), 1);
    // Dropped on the dashboard row itself, x1 goes to the end of d1, hence the empty last id.
    EXPECT_EQ(spy[0], (QList<QVariant>{"x1", "d1", ""}));

    EXPECT_FALSE(drop(instrument.get(), centre(panel.root_item())));
    EXPECT_FALSE(drop(instrument.get(), QPoint(10, tree().viewport()->height() - 3))) << "empty space";
    // Valid drag data of another type over a row that would accept an instrument, so only the
    // payload can be the reason for the refusal.
    std::unique_ptr<QMimeData> channels(encode_channel_ids({"c1"}));
    EXPECT_FALSE(drop(channels.get(), centre(row(DASH, "d1"))));
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(Explorer, DragCarriesTheCurrentInstrumentOnlyWithTheMoveAction) {
    QStringList carried;
    // The runner receives the prepared QDrag, so its payload, picture and hot spot can be read
    // without a real pointer drag.
    ScopedDragRunner runner([&carried](QDrag& drag) {
        carried << QString::fromUtf8(drag.mimeData()->data(INSTRUMENT_MIME));
        EXPECT_FALSE(drag.pixmap().isNull());
        EXPECT_EQ(drag.hotSpot(), ghost_hotspot(drag.pixmap()));
    });
    QSignalSpy finished(&panel, &WorkspaceExplorerPanel::instrument_drag_finished);
    tree().setCurrentItem(row(DASH, "d1"));
    // With a dashboard as the current row no drag starts, which is why the list below holds a
    // single payload.
    tree().start_instrument_drag();
    tree().setCurrentItem(row(INST, "x1"));
    // p1 is selected as well, but the drag carries only the current row x1, as id, title and kind
    // separated by line breaks.
    row(INST, "p1")->setSelected(true);
    tree().start_instrument_drag();
    EXPECT_EQ(carried, QStringList{"x1\nPhase\nxy"});
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(Explorer, MenusByWhatIsUnderThePointer) {
    // Three pixels above the bottom edge, below the last row. The assertion guards this: with more
    // rows or a smaller panel the point could land on an item, and the empty-space case would test
    // something else.
    const QPoint empty(10, tree().viewport()->height() - 3);
    ASSERT_EQ(tree().itemAt(empty), nullptr);
    EXPECT_EQ(texts(*panel.build_context_menu(empty)), QStringList{"New Dashboard"});
    EXPECT_EQ(texts(*panel.build_context_menu(centre(panel.root_item()))),
              (QStringList{"New Dashboard", "-", "Expand All", "Collapse All"}));

    // Show and Hide appear only once these queries are set. Both answer true here, so the menus
    // offer Hide.
    panel.set_visibility_queries([](const QString&) { return true; }, [](const QString&) { return true; });
    auto dashboard = panel.build_context_menu(centre(row(DASH, "d1")));
    EXPECT_EQ(texts(*dashboard), (QStringList{"Go to", "-", "Rename\u2026", "Duplicate", "Delete", "-",
                                              "New Instrument", "-", "Hide", "-", "Deactivate",
                                              "Activate All Instruments", "-", "Properties\u2026", "-", "Expand All",
                                              "Collapse All"}));
    EXPECT_EQ(texts(*entry(*dashboard, "New Instrument")->menu()),
              (QStringList{"Plot Instrument", "XY Plot Instrument", "FFT Instrument", "Spectrogram Instrument",
                           "Histogram Instrument", "Table Instrument", "Digital Plot Instrument"}));
    QSignalSpy created(&panel, &WorkspaceExplorerPanel::new_instrument_requested);
    // The entry has to carry the dashboard under the pointer and the kind id "spectrogram", not
    // its visible label.
    entry(*entry(*dashboard, "New Instrument")->menu(), "Spectrogram Instrument")->trigger();
    EXPECT_EQ(created[0], (QList<QVariant>{"d1", "spectrogram"}));

    EXPECT_EQ(texts(*panel.build_context_menu(centre(row(INST, "t1")))),
              (QStringList{"Go to", "-", "Rename\u2026", "Move to Dashboard\u2026", "Duplicate", "Delete", "-", "Hide",
                           "-", "Deactivate", "-", "Properties\u2026"}));
}

TEST_F(Explorer, InstrumentMenuExplainsWhatItsDashboardBlocks) {
    // No queries: no Show or Hide at all.
    auto plain = panel.build_context_menu(centre(row(INST, "x1")));
    EXPECT_EQ(entry(*plain, "Show"), nullptr);
    EXPECT_EQ(entry(*plain, "Hide"), nullptr);
    QAction* activate = entry(*plain, "Activate");
    ASSERT_NE(activate, nullptr) << "x1 reads inactive";
    // x1 can't be activated from the menu while d2 is inactive, whereas its state dot still sends
    // the request. The tooltip gives the reason.
    EXPECT_FALSE(activate->isEnabled());
    EXPECT_EQ(activate->toolTip(), QStringLiteral("The dashboard is inactive \u2014 activate it first."));

    QSignalSpy visible(&panel, &WorkspaceExplorerPanel::set_instrument_visible_requested);
    // The first query answers for dashboards and the second for instruments, so d2 and t1 are
    // hidden and d1 and x1 are not.
    panel.set_visibility_queries([](const QString& id) { return id != "d2"; },
                                 [](const QString& id) { return id != "t1"; });
    auto hidden_parent = panel.build_context_menu(centre(row(INST, "x1")));
    // x1 itself counts as visible, so its entry reads Hide, but the hidden d2 disables it. t1
    // below is the reverse: hidden inside a visible dashboard, so Show is enabled.
    QAction* hide = entry(*hidden_parent, "Hide");
    ASSERT_NE(hide, nullptr);
    EXPECT_FALSE(hide->isEnabled());
    EXPECT_EQ(hide->toolTip(), QStringLiteral("The dashboard is hidden \u2014 show it first."));
    auto shown_parent = panel.build_context_menu(centre(row(INST, "t1")));
    QAction* show = entry(*shown_parent, "Show");
    ASSERT_NE(show, nullptr);
    EXPECT_TRUE(show->isEnabled());
    EXPECT_EQ(show->toolTip(), QStringLiteral("Bring this window back on screen"));
    show->trigger();
    EXPECT_EQ(visible[0], (QList<QVariant>{"t1", true}));
    EXPECT_TRUE(entry(*shown_parent, "Deactivate")->isEnabled());
}

TEST_F(Explorer, BatchMenuNamesTheSelectionAndCarriesItsIds) {
    row(DASH, "d2")->setSelected(true);
    row(INST, "p1")->setSelected(true);
    row(INST, "t1")->setSelected(true);
    // The root is selected too, yet it is neither counted nor sent: four selected rows give one
    // dashboard and two instruments.
    panel.root_item()->setSelected(true);
    auto menu = panel.build_context_menu(centre(row(INST, "t1")));
    EXPECT_EQ(texts(*menu), (QStringList{"Duplicate (1 dashboard(s) + 2 instrument(s))",
                                         "Disable (1 dashboard(s) + 2 instrument(s))", "-",
                                         "Delete (1 dashboard(s) + 2 instrument(s))"}));
    QSignalSpy disable(&panel, &WorkspaceExplorerPanel::set_items_active_requested);
    QSignalSpy remove(&panel, &WorkspaceExplorerPanel::delete_items_requested);
    // Indexes count separators as well: 0 is Duplicate, 1 Disable, 2 the separator and 3 Delete.
    menu->actions()[1]->trigger();
    menu->actions()[3]->trigger();
    // Dashboards and instruments travel in separate id lists, and the final false asks for
    // deactivation.
    EXPECT_EQ(disable[0], (QList<QVariant>{QStringList{"d2"}, QStringList{"p1", "t1"}, false}));
    EXPECT_EQ(remove[0], (QList<QVariant>{QStringList{"d2"}, QStringList{"p1", "t1"}}));
    // A side with a count of zero is left out of the text together with its plus sign.
    EXPECT_EQ(batch_summary(0, 3), QStringLiteral("3 instrument(s)"));
    EXPECT_EQ(batch_summary(2, 0), QStringLiteral("2 dashboard(s)"));

    // Right-clicking a row outside the selection gives that row's own menu.
    auto own = panel.build_context_menu(centre(row(INST, "g1")));
    EXPECT_EQ(texts(*own).front(), QStringLiteral("Go to"));
}

TEST_F(Explorer, SummaryShowsTheCounts) {
    // Zeros show although a workspace is already loaded: the counts come only from set_summary and
    // are not derived from the snapshot.
    EXPECT_TRUE(panel.summary_label()->text().contains(QStringLiteral("<b>0</b>&nbsp;(<b>0</b> active)")));
    // In order: 3 dashboards, 2 of them active, 7 instruments, 5 of them active, and 4 required
    // variables. All five differ, so a swapped pair would show up in the text.
    panel.set_summary({3, 2, 7, 5, 4});
    const QString html = panel.summary_label()->text();
    EXPECT_TRUE(html.contains(QStringLiteral("Dashboards:&nbsp;</td><td><b>3</b>&nbsp;(<b>2</b> active)")));
    EXPECT_TRUE(html.contains(QStringLiteral("Instruments:&nbsp;</td><td><b>7</b>&nbsp;(<b>5</b> active)")));
    EXPECT_TRUE(html.contains(QStringLiteral("Required&nbsp;variables:&nbsp;</td><td><b>4</b>")));
    EXPECT_EQ(panel.summary_label()->toolTip(), WorkspaceExplorerPanel::SUMMARY_TOOLTIP);
}

}  // namespace
}  // namespace kelvara::ui
