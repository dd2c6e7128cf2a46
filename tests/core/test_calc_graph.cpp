// Calculated variables against the channels: cycles, status, users and the
// channels nothing shown depends on.
#include "core/variables/calc_graph.h"
#include "core/variables/channel_registry.h"
#include "registry_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unordered_set>

namespace kelvara {
namespace {

using testing::add_calc;
using testing::ids_of;
using testing::restore_channel;
using ::testing::ElementsAre;

// Channels built by hand, including kinds no registry operation makes
// directly (an acquired channel that lost its source, a stored cycle).
struct Graph {
    ChannelMap map;

    Graph& acquired(const std::string& id, bool with_source = true) {
        Channel ch;
        ch.id = id;
        ch.qualified_name = "fw/" + id;
        if (with_source) {
            ElfSymbol sym;
            sym.qualified_name = ch.qualified_name;
            ch.source = ChannelSource(sym);
        }
        return put(std::move(ch));
    }
    Graph& constant(const std::string& id) {
        Channel ch;
        ch.id = id;
        ch.kind = std::string(KIND_CONSTANT);
        return put(std::move(ch));
    }
    Graph& calc(const std::string& id, std::vector<std::string> inputs) {
        Channel ch;
        ch.id = id;
        ch.alias = "Calc " + id;
        ch.kind = std::string(KIND_CALCULATED);
        ch.calc_inputs = std::move(inputs);
        return put(std::move(ch));
    }
    Graph& put(Channel ch) {
        const std::string id = ch.id;
        map.insert_or_assign(id, std::make_shared<const Channel>(std::move(ch)));
        return *this;
    }
};

TEST(CalcGraph, CyclesAreFoundWhateverTheRestoreOrder) {
    ChannelRegistry reg(0);
    // A workspace restore may add a calculated variable before its inputs.
    add_calc(reg, "a", {"b", "x"});
    EXPECT_EQ(reg.calc_inputs_error("b", {"a"}), std::string(CALC_CYCLE_TEXT));  // b not created yet
    EXPECT_EQ(reg.calc_inputs_error("b", {"x"}), std::nullopt);
    add_calc(reg, "b", {"x"});
    EXPECT_EQ(reg.calc_inputs_error("c", {"a", "b"}), std::nullopt);
    EXPECT_EQ(reg.calc_inputs_error("b", {"b"}), std::string(CALC_CYCLE_TEXT));
    // An acquired channel replaced by a calculated one under the same id must
    // not close a loop through the variables that already use that id.
    restore_channel(reg, "x", "sym", 0x0);
    EXPECT_EQ(reg.calc_inputs_error("x", {"a"}), std::string(CALC_CYCLE_TEXT));
    EXPECT_THROW(add_calc(reg, "x", {"a"}), CalcDependencyError);
    EXPECT_FALSE(reg.channel("x")->is_calculated());
}

TEST(CalcGraph, StatusNamesTheFirstProblem) {
    Graph g;
    g.acquired("ok_in").acquired("lost", false).constant("k");
    g.calc("fine", {"ok_in", "k"});
    g.calc("on_const", {"k"});
    g.calc("dangling", {"ok_in", "deleted"});
    g.calc("unavailable", {"k", "lost", "deleted"});
    g.calc("broken_user", {"ok_in", "unavailable"});
    g.calc("deep", {"fine", "broken_user"});
    g.calc("empty", {});

    const std::pair<const char*, CalcDiagnosis> cases[] = {
        {"fine", CalcDiagnosis::good()},
        {"on_const", CalcDiagnosis::good()},
        {"empty", CalcDiagnosis::good()},
        {"ok_in", CalcDiagnosis::good()},  // not calculated
        {"nothing", CalcDiagnosis::error("Variable not found")},
        {"dangling", CalcDiagnosis::error("Missing input variable")},
        {"unavailable", CalcDiagnosis::error("Input 'lost' is unavailable")},
        {"broken_user", CalcDiagnosis::error("Input 'Calc unavailable' has an error")},
        {"deep", CalcDiagnosis::error("Input 'Calc broken_user' has an error")},
    };
    const auto all = calc_graph::calc_statuses(g.map);
    for (const auto& [id, expected] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(calc_graph::calc_status(g.map, id), expected);
        if (const CalcDiagnosis* s = all.find(id)) {
            EXPECT_EQ(*s, expected);
        }
    }
    EXPECT_EQ(all.keys(), (std::vector<std::string>{"fine", "on_const", "dangling", "unavailable", "broken_user",
                                                    "deep", "empty"}));
}

TEST(CalcGraph, AStoredCycleIsReportedNotFollowedForever) {
    Graph g;
    g.acquired("in");
    g.calc("a", {"b"}).calc("b", {"a"}).calc("c", {"in"}).calc("d", {"c"});
    EXPECT_TRUE(calc_graph::has_cycle(g.map));
    EXPECT_EQ(calc_graph::calc_status(g.map, "a"), CalcDiagnosis::error("Input 'Calc b' has an error"));
    EXPECT_EQ(calc_graph::calc_status(g.map, "b"), CalcDiagnosis::error("Input 'Calc a' has an error"));
    // Any loop in the graph makes every calculated variable's check fail.
    EXPECT_EQ(calc_graph::calc_status(g.map, "c"), CalcDiagnosis::error("Circular reference"));
    EXPECT_EQ(calc_graph::calc_status(g.map, "d"), CalcDiagnosis::error("Input 'Calc c' has an error"));
}

TEST(CalcGraph, SharedInputsAreExaminedOncePerWalk) {
    // Forty levels of diamonds: every path from the top is 2^40 long in a
    // walk that re-examines shared inputs.
    Graph g;
    g.acquired("base");
    std::string below = "base";
    for (int level = 0; level < 40; ++level) {
        const std::string l = "l" + std::to_string(level), r = "r" + std::to_string(level);
        const std::string top = "t" + std::to_string(level);
        g.calc(l, {below}).calc(r, {below, below}).calc(top, {l, r});
        below = top;
    }
    EXPECT_EQ(calc_graph::calc_status(g.map, below), CalcDiagnosis::good());
    EXPECT_EQ(calc_graph::calc_statuses(g.map).size(), 120u);
    EXPECT_FALSE(calc_graph::has_cycle(g.map));
    EXPECT_EQ(calc_graph::calc_users(g.map, "base", true).size(), 120u);
    EXPECT_TRUE(calc_graph::unused_channel_ids(g.map, {below}).empty());
}

TEST(CalcGraph, UsersDirectAndTransitive) {
    Graph g;
    g.acquired("x").acquired("y");
    g.calc("u1", {"x", "x"}).calc("u2", {"u1"}).calc("u3", {"x", "u2"}).calc("u4", {"y"});
    EXPECT_THAT(ids_of(calc_graph::calc_users(g.map, "x", false)), ElementsAre("u1", "u3"));
    // Work list taken from its end: u3 first, then u1 and its user u2.
    EXPECT_THAT(ids_of(calc_graph::calc_users(g.map, "x", true)), ElementsAre("u3", "u1", "u2"));
    EXPECT_TRUE(calc_graph::calc_users(g.map, "u3", true).empty());
}

TEST(CalcGraph, UnusedChannelsAreThoseNothingShownReads) {
    Graph g;
    g.acquired("x").acquired("y").acquired("z").constant("k");
    g.calc("inner", {"y", "k"}).calc("c", {"x", "inner"}).calc("spare", {"z"});
    using Ids = std::vector<std::string>;
    EXPECT_EQ(calc_graph::unused_channel_ids(g.map, {"c"}), (Ids{"z", "spare"}));
    EXPECT_EQ(calc_graph::unused_channel_ids(g.map, {"x"}), (Ids{"y", "z", "k", "inner", "c", "spare"}));
    EXPECT_EQ(calc_graph::unused_channel_ids(g.map, {"spare", "c"}), Ids{});
    EXPECT_EQ(calc_graph::unused_channel_ids(g.map, {"not-a-channel"}).size(), g.map.size());
}

}  // namespace
}  // namespace kelvara
