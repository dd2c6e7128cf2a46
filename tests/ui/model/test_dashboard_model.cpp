/*
 * Checks how DashboardModel keeps instruments, their active flags, the selection and the member
 * lists consistent, and how often it signals a change. Tests start from a Fixture with two
 * dashboards whose instruments are inserted interleaved, so the order of the whole map differs
 * from the order within one dashboard. Mutators answer with a bool or a Toggle whether something
 * changed, and the signal spies confirm that refused or repeated requests are not announced.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>

#include "ui/model/dashboard_model.h"

namespace kelvara::ui {
namespace {

// The id doubles as the title, so a rename test can tell a changed title from the untouched one.
View view_of(const std::string& id, const std::string& dashboard_id, bool active = true) {
    View view;
    view.record.id = id;
    view.record.dashboard_id = dashboard_id;
    view.record.title = id;
    view.record.active = active;
    return view;
}

std::vector<std::string> ids_of(const OrderedMap<std::string, View>& instruments) { return instruments.keys(); }

// Flags come back in the order of ids. Each id has to name an existing instrument, because the
// lookup result is dereferenced directly.
std::vector<bool> flags(const DashboardModel& model, const std::vector<std::string>& ids) {
    std::vector<bool> out;
    for (const std::string& id : ids) out.push_back(model.instrument(id)->record.active);
    return out;
}

// Two dashboards: "a" with a1 (on), a2 (off), a3 (on); "b" with b1 (on).
struct Fixture {
    DashboardModel model;
    // The map order is a1, b1, a2, a3, which the reorder test starts from; filtered by dashboard
    // "a" it reads a1, a2, a3.
    Fixture() {
        model.add_dashboard("A", "a");
        model.add_dashboard("B", "b");
        model.add_instrument(view_of("a1", "a"));
        model.add_instrument(view_of("b1", "b"));
        model.add_instrument(view_of("a2", "a", false));
        model.add_instrument(view_of("a3", "a"));
    }
};

TEST(DashboardModel, DeactivateRemembersAndReactivateRestoresExactlyThose) {
    Fixture f;
    QSignalSpy activity(&f.model, &DashboardModel::activity_changed);
    ASSERT_TRUE(f.model.set_dashboard_active("a", false));
    // a2 was already off, so it is not remembered. That is what keeps it off when the dashboard is
    // switched on again.
    EXPECT_EQ(f.model.dashboard("a")->suspended_instruments, (std::vector<std::string>{"a1", "a3"}));
    EXPECT_EQ(flags(f.model, {"a1", "a2", "a3", "b1"}), (std::vector<bool>{false, false, false, true}));
    EXPECT_FALSE(f.model.set_dashboard_active("a", false)) << "already inactive";

    // Alone, an instrument of the inactive dashboard stays as it is.
    EXPECT_EQ(f.model.set_instrument_active("a2", true), DashboardModel::Toggle::DashboardInactive);
    EXPECT_FALSE(f.model.instrument("a2")->record.active);

    ASSERT_TRUE(f.model.set_dashboard_active("a", true));
    EXPECT_EQ(flags(f.model, {"a1", "a2", "a3", "b1"}), (std::vector<bool>{true, false, true, true}));
    EXPECT_TRUE(f.model.dashboard("a")->suspended_instruments.empty());
    // One signal for switching off and one for switching on; the repeated deactivation and the
    // refused toggle of a2 add none.
    EXPECT_EQ(activity.count(), 2);

    EXPECT_EQ(f.model.set_instrument_active("a2", true), DashboardModel::Toggle::Changed);
    EXPECT_EQ(f.model.set_instrument_active("a2", true), DashboardModel::Toggle::Unchanged);
    // An unknown id is answered like a request that changes nothing, not with an outcome of its
    // own.
    EXPECT_EQ(f.model.set_instrument_active("nope", true), DashboardModel::Toggle::Unchanged);
}

TEST(DashboardModel, ActivateAllSwitchesEveryInstrumentOnAndForgetsTheSuspendedList) {
    Fixture f;
    // All three instruments are now off with a1 and a3 remembered, so restoring the remembered
    // ones would not be enough: activate_all has to reach a2 as well.
    f.model.set_dashboard_active("a", false);
    ASSERT_TRUE(f.model.activate_all("a"));
    EXPECT_TRUE(f.model.dashboard("a")->active);
    EXPECT_TRUE(f.model.dashboard("a")->suspended_instruments.empty());
    EXPECT_EQ(flags(f.model, {"a1", "a2", "a3"}), (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(f.model.activate_all("nope"));
}

TEST(DashboardModel, RemovalMovesTheSelectionToAKnownNextOrClearsIt) {
    struct Case {
        std::optional<std::string> next;
        std::optional<std::string> selected_after;
    };
    // The selected a3 is removed with three proposals for its successor: an id that exists, one
    // that does not, and none. Just the first leaves an instrument selected.
    for (const Case& c : {Case{"a1", "a1"}, Case{"gone", std::nullopt}, Case{std::nullopt, std::nullopt}}) {
        Fixture f;
        f.model.select("a", "a3");
        const QPointer<QWidget> widget = f.model.remove_instrument("a3", c.next);
        EXPECT_FALSE(f.model.has_instrument("a3"));
        EXPECT_EQ(f.model.active_instrument_id(), c.selected_after);
        EXPECT_EQ(f.model.dashboard_instruments("a"), (std::vector<std::string>{"a1", "a2"}));
    }
    Fixture f;
    f.model.select("b", "b1");
    f.model.remove_instrument("b1");
    f.model.remove_dashboard("b", std::string("a"));
    EXPECT_FALSE(f.model.has_dashboard("b"));
    EXPECT_EQ(f.model.active_dashboard_id(), std::optional<std::string>("a"));
    // "b" was removed a few steps earlier, so as a successor it no longer names a dashboard.
    f.model.remove_dashboard("a", std::string("b"));
    EXPECT_EQ(f.model.active_dashboard_id(), std::nullopt) << "a next that is gone leaves none";
}

TEST(DashboardModel, ReorderPlacesBeforeAKnownInstrumentElseLastAndKeepsTheMapReaders) {
    // order lists the ids of the whole map, across both dashboards, as expected after the move.
    struct Case {
        std::string moved, dashboard, before;
        std::vector<std::string> order;
    };
    // The start is a1, b1, a2, a3. In the first row a3 is taken out, leaving a1, b1, a2, and goes
    // in before a1. In the second it goes in before b1 and also changes to dashboard "b". In the
    // last three a1 is taken out and appended behind b1, a2, a3.
    const Case cases[] = {
        {"a3", "a", "a1", {"a3", "a1", "b1", "a2"}},
        {"a3", "b", "b1", {"a1", "a3", "b1", "a2"}},    // across dashboards
        {"a1", "a", "", {"b1", "a2", "a3", "a1"}},      // no anchor: last
        {"a1", "a", "a1", {"b1", "a2", "a3", "a1"}},    // itself: last
        {"a1", "a", "gone", {"b1", "a2", "a3", "a1"}},  // unknown: last
    };
    for (const Case& c : cases) {
        Fixture f;
        // The reference is taken before the move and read after it, so the model has to rearrange
        // the same map object; a caller that holds on to instruments() then sees the new order.
        const OrderedMap<std::string, View>& held = f.model.instruments();
        f.model.reorder_instrument(c.moved, c.dashboard, c.before);
        EXPECT_EQ(ids_of(held), c.order) << c.moved << " before " << c.before;
        EXPECT_EQ(f.model.instrument(c.moved)->record.dashboard_id, c.dashboard);
    }
}

TEST(DashboardModel, RenamesTrimAndRefuseBlankOrUnchangedNames) {
    Fixture f;
    QSignalSpy structure(&f.model, &DashboardModel::structure_changed);
    EXPECT_TRUE(f.model.rename_dashboard("a", "  Motor  "));
    EXPECT_EQ(f.model.dashboard("a")->name, "Motor");
    EXPECT_FALSE(f.model.rename_dashboard("a", "Motor"));
    EXPECT_FALSE(f.model.rename_dashboard("a", "   "));
    EXPECT_FALSE(f.model.rename_dashboard("nope", "X"));
    EXPECT_TRUE(f.model.rename_instrument("a1", " Speed\t"));
    EXPECT_EQ(f.model.instrument("a1")->record.title, "Speed");
    EXPECT_FALSE(f.model.rename_instrument("a1", ""));
    // The two accepted renames, one of a dashboard and one of an instrument, are counted; the four
    // refused ones emit nothing.
    EXPECT_EQ(structure.count(), 2);
}

TEST(DashboardModel, MembersReorderKeepsUnreportedMembersAtTheEnd) {
    Fixture f;
    QSignalSpy members(&f.model, &DashboardModel::members_changed);
    for (const char* id : {"x", "y", "z"}) f.model.set_member("a1", id, ViewStyle{});
    // From x, y, z the listed ids come first in the given order, z then x. "unknown" matches no
    // member and is skipped, and y, which the list leaves out, is appended instead of being lost.
    ASSERT_TRUE(f.model.reorder_members("a1", {"z", "unknown", "x"}));
    EXPECT_EQ(f.model.instrument("a1")->record.members.keys(), (std::vector<std::string>{"z", "x", "y"}));
    EXPECT_TRUE(f.model.remove_member("a1", "x"));
    EXPECT_FALSE(f.model.remove_member("a1", "x"));
    EXPECT_FALSE(f.model.set_member("nope", "x", ViewStyle{}));
    // Three additions, one reorder and one removal make five. The second removal of x and the
    // addition to an unknown instrument change nothing and stay silent.
    EXPECT_EQ(members.count(), 5);
    // The signal's first argument is the id of the instrument whose members changed.
    EXPECT_EQ(members.last().at(0).toString(), QStringLiteral("a1"));
}

TEST(DashboardModel, SelectionTakesOnlyIdsThatNameSomething) {
    Fixture f;
    QSignalSpy selection(&f.model, &DashboardModel::selection_changed);
    f.model.select("b", "b1");
    f.model.select("b", "b1");
    EXPECT_EQ(selection.count(), 1) << "an unchanged selection is not announced";
    // Unknown ids clear the selection; the earlier "b" and "b1" do not stay selected.
    f.model.select("gone", "gone");
    EXPECT_EQ(f.model.active_dashboard_id(), std::nullopt);
    EXPECT_EQ(f.model.active_instrument_id(), std::nullopt);
    f.model.clear();
    EXPECT_TRUE(f.model.dashboards().empty());
    EXPECT_TRUE(f.model.instruments().empty());
    // With no dashboards left the proposed number starts at 1.
    EXPECT_EQ(f.model.next_dashboard_name(), "Dashboard 1");
}

}  // namespace
}  // namespace kelvara::ui
