/*
 * Checks the operations on dashboards and their instruments: creating them, switching a dashboard
 * off and on, reordering members and applying a view style to values. An instrument belongs to a
 * dashboard by id, and the switching functions take a list of pointers, change the matching
 * instruments in place and keep what was active in the dashboard's own record. Deactivation must
 * therefore come before the reactivation that uses that record.
 */
#include "shared/records/dashboard_ops.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvara {
namespace {

ViewStyle style_with(double offset, double scale, int opacity = 100, const std::string& color = {}) {
    ViewStyle s;
    s.offset = offset;
    s.scale = scale;
    s.opacity = opacity;
    s.color = color;
    return s;
}

std::vector<std::string> member_ids(const Instrument& inst) {
    std::vector<std::string> ids;
    for (const auto& [id, style] : inst.members) ids.push_back(id);
    return ids;
}

TEST(DashboardRecords, FreshRecordsHaveDistinctIdsAndDefaults) {
    const Dashboard a, b;
    EXPECT_EQ(a.name, "Dashboard");
    EXPECT_TRUE(a.active);
    EXPECT_TRUE(a.description.empty());
    EXPECT_TRUE(a.suspended_instruments.empty());
    EXPECT_EQ(a.id.size(), 36u);
    EXPECT_NE(a.id, b.id);

    // An empty id asks for a new one, while a given id is kept, as when a saved instrument is
    // loaded.
    const Instrument fresh = make_instrument("table", "T", "");
    EXPECT_EQ(fresh.id.size(), 36u);
    EXPECT_EQ(fresh.kind, "table");
    EXPECT_FALSE(fresh.time_sync);
    EXPECT_EQ(make_instrument("plot", "P", "saved-id").id, "saved-id");
    EXPECT_NE(make_instrument().id, make_instrument().id);
}

TEST(DashboardRecords, DeactivationRemembersActiveInstrumentsAndReactivationRestoresThem) {
    Dashboard dash;
    Dashboard other;
    Instrument a = make_instrument("plot", "A", "a", dash.id);
    // Starts inactive, so it shows whether reactivation restores the earlier state or simply
    // switches everything on.
    Instrument b = make_instrument("plot", "B", "b", dash.id, "", false);
    Instrument c = make_instrument("plot", "C", "c", dash.id);
    Instrument elsewhere = make_instrument("plot", "E", "e", other.id);
    const std::vector<Instrument*> all{&a, &b, &c, &elsewhere};

    deactivate_dashboard(dash, all);
    EXPECT_FALSE(dash.active);
    EXPECT_EQ(dash.suspended_instruments, (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(a.active || b.active || c.active);
    EXPECT_TRUE(elsewhere.active) << "another dashboard's instrument is untouched";

    reactivate_dashboard(dash, all);
    EXPECT_TRUE(dash.active);
    EXPECT_TRUE(a.active);
    EXPECT_FALSE(b.active);
    EXPECT_TRUE(c.active);
    EXPECT_TRUE(dash.suspended_instruments.empty());

    deactivate_dashboard(dash, all);
    // Unlike reactivation this also wakes b, which was not in the remembered list, and it clears
    // that list so that no old state is left over.
    activate_all_instruments(dash, all);
    EXPECT_TRUE(dash.active && a.active && b.active && c.active);
    EXPECT_TRUE(dash.suspended_instruments.empty());
}

TEST(DashboardRecords, ReorderFollowsTheReportAndNeverLosesAMember) {
    struct Case {
        std::vector<std::string> order;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"c", "x", "a", "b"}, {"c", "a", "b"}},  // unknown id skipped
        {{"b", "b", "a", "c"}, {"b", "a", "c"}},  // a repeat counts once
        {{"c"}, {"c", "a", "b"}},                 // members left out stay, in their order
        {{}, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        Instrument inst;
        // The id doubles as the colour, so a style that ended up with another member would show.
        for (const char* id : {"a", "b", "c"}) inst.members.insert_or_assign(id, style_with(0.0, 1.0, 100, id));
        reorder_members(inst, c.order);
        EXPECT_EQ(member_ids(inst), c.expected);
        EXPECT_EQ(inst.members.find("a")->color, "a") << "styles travel with their member";
    }
}

TEST(DashboardRecords, DrawnValueAndOpacity) {
    const std::vector<double> raw{4.0, -2.0};
    bool passthrough = false;
    // The offset is added before scaling: (4 + 2) * 0.5 = 3 and (-2 + 2) * 0.5 = 0. Scaling first
    // would give 4 and 1.
    EXPECT_EQ(drawn_values(raw, style_with(2.0, 0.5), &passthrough),
              (std::vector<double>{3.0, 0.0}));
    EXPECT_FALSE(passthrough);
    // An empty result here does not mean no data; the flag tells the caller to draw the raw array
    // itself.
    EXPECT_TRUE(drawn_values(raw, ViewStyle{}, &passthrough).empty());
    EXPECT_TRUE(passthrough) << "identity offset and scale hand the raw array through";

    // The percentage is limited to 0 to 100 when it is used, and the stored number stays as it
    // was.
    const std::pair<int, double> opacities[] = {{150, 1.0}, {-5, 0.0}, {40, 0.4}};
    for (const auto& [stored, fraction] : opacities) {
        const ViewStyle style = style_with(0.0, 1.0, stored);
        EXPECT_DOUBLE_EQ(effective_opacity(style), fraction);
        EXPECT_EQ(style.opacity, stored);
    }
}

}  // namespace
}  // namespace kelvara
