// The rows of a Digital Plot: members in instrument order, bus members under
// their header where the first of them is reached.
#include "ui/dashboard/widgets/digital_plot/digital_plot_layout.h"

#include <gtest/gtest.h>

namespace kelvara::ui {
namespace {

struct Plan {
    std::vector<std::string> order;
    std::unordered_map<std::string, std::string> member_bus;
    std::unordered_map<std::string, DigitalBusGroup> buses;
    DigitalPresentationConfig config;

    void bus(const std::string& parent, std::vector<std::string> ids) {
        DigitalBusGroup g;
        g.parent_name = parent;
        g.member_ids = ids;
        for (const auto& id : ids) member_bus[id] = parent;
        buses[parent] = g;
    }
    std::vector<RowPlacement> rows() const { return digital_row_plan(order, member_bus, buses, config); }
};

TEST(DigitalRowPlan, PlainMembersTakeTheirOwnHeights) {
    Plan p;
    p.order = {"a", "b", "c"};
    p.config.set_config("b", {DigitalRepresentation::BOOLEAN, DigitalDisplayMode::NONE, 40});
    EXPECT_EQ(p.rows(), (std::vector<RowPlacement>{{"a", 0, 24}, {"b", 24, 40}, {"c", 64, 24}}));
}

TEST(DigitalRowPlan, BusesFoldAndUnfold) {
    struct Case {
        const char* what;
        bool unfolded;
        std::vector<RowPlacement> rows;
    };
    const Case cases[] = {
        {"folded: the header only, where the first member is reached", false,
         {{"x", 0, 24}, {"bus:st", 24, 24}, {"y", 48, 24}}},
        {"unfolded: members follow in the bus's order, with their heights", true,
         {{"x", 0, 24}, {"bus:st", 24, 24}, {"b2", 48, 24}, {"b1", 72, 30}, {"y", 102, 24}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plan p;
        p.order = {"x", "b1", "y", "b2"};
        p.bus("st", {"b2", "b1", "gone"});  // a stale id is skipped
        p.config.set_config("b1", {DigitalRepresentation::BOOLEAN, DigitalDisplayMode::NONE, 30});
        // A bus header keeps the default height whatever its members use.
        p.config.set_bus_folded("st", !c.unfolded);
        EXPECT_EQ(p.rows(), c.rows);
    }
}

TEST(DigitalRowPlan, NoMembersNoRows) {
    Plan p;
    p.bus("st", {"b1", "b2"});
    EXPECT_TRUE(p.rows().empty());
}

}  // namespace
}  // namespace kelvara::ui
