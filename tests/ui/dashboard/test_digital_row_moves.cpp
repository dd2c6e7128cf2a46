// Where a Digital Plot's rows go when they move: a plain row passes a whole
// bus, a bus member stays among its bus's members, in either direction and
// by a drag.
#include <gtest/gtest.h>

#include "ui/dashboard/widgets/digital_plot/digital_plot_row_moves.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_row_setup.h"

namespace kelvara::ui {
namespace {

using Order = std::vector<std::string>;

// Members a..e with b and c in bus "s" (unfolded) and a stale id in the bus.
struct Rows {
    Order order{"a", "b", "c", "d", "e"};
    DigitalRowSetup setup;

    Rows() {
        setup.set_buses({DigitalBusGroup{"s", "s", "struct", {"b", "gone", "c"}, std::nullopt}});
        setup.toggle_fold("s");
    }
    DigitalRowMoves moves() const { return DigitalRowMoves(order, setup); }
};

std::string text_of(const std::optional<Order>& order) {
    if (!order) return "nothing";
    std::string out;
    for (const std::string& id : *order) out += id;
    return out;
}

TEST(DigitalRowMoves, SelectedRowsStepPastUnselectedOnes) {
    struct Case {
        std::set<std::string> selected;
        int delta;
        const char* order;
    };
    const Case cases[] = {
        {{"d"}, -1, "adbce"},                                 // a plain row passes the whole bus going up
        {{"a"}, 1, "bcade"},                                  // and going down
        {{"c"}, -1, "acbde"},                                 // a bus member moves inside its bus
        {{"b"}, 1, "acbde"},         {{"b"}, -1, "nothing"},  // and never leaves it
        {{"c"}, 1, "nothing"},       {{"e"}, 1, "nothing"},   // the last row stays
        {{"a", "d"}, 1, "bcaed"},                             // each selected row moves one place
        {{"b", "c"}, -1, "nothing"},                          // a bus never moves as a whole
    };
    const Rows rows;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.delta << " " << *c.selected.begin());
        EXPECT_EQ(text_of(rows.moves().step(c.selected, c.delta)), c.order);
    }
}

TEST(DigitalRowMoves, DraggedRowsLandWhereTheyMayGo) {
    // Rows: a 0, bus:s 24, b 48, c 72, d 96, e 120 (24 pixels each).
    struct Case {
        const char* dragged;
        double y;
        std::optional<std::pair<std::string, bool>> target;
        const char* order;
    };
    const Case cases[] = {
        {"e", -5, std::pair{"a", false}, "eabcd"},      // above the rows: before the first
        {"a", 500, std::pair{"e", true}, "bcdea"},      // below them: after the last
        {"e", 55, std::pair{"bus:s", false}, "aebcd"},  // onto a bus member: beside the whole bus
        {"a", 90, std::pair{"bus:s", true}, "bcade"},
        {"a", 110, std::pair{"d", true}, "bcdae"},
        {"c", 30, std::pair{"b", false}, "acbde"},  // a member onto its header: first in the bus
        {"b", 80, std::pair{"c", false}, "abcde"},
        {"b", 30, std::nullopt, ""},   // already first in its bus
        {"b", 100, std::nullopt, ""},  // out of its bus
        {"a", 10, std::nullopt, ""},   // onto itself
    };
    const Rows rows;
    const std::vector<RowPlacement> placed = rows.setup.row_plan(rows.order);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dragged << " at " << c.y);
        const auto target = rows.moves().drop_target(placed, c.dragged, c.y);
        EXPECT_EQ(target, c.target);
        if (!target) continue;
        EXPECT_EQ(text_of(rows.moves().drop(c.dragged, target->first, target->second)), c.order);
    }
    EXPECT_FALSE(rows.moves().drop("gone", "a", false)) << "an id that is no member goes nowhere";
    EXPECT_FALSE(rows.moves().drop("b", "e", false)) << "a bus member cannot be dropped outside its bus";
}

}  // namespace
}  // namespace kelvara::ui
