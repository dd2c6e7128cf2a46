// The plan one run reads: required variables narrowed to those read from the
// target, in registry order, and their word addresses, each once.
#include "core/variables/acquisition_planner.h"
#include "core/variables/channel_registry.h"
#include "registry_fixtures.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kelvara {
namespace {

using testing::add_calc;
using testing::restore_channel;
using ::testing::ElementsAre;

// Must equal the name the planner logs under, or the exact message comparisons find nothing.
const std::string kLogger = "core.acquisition_planner";

// Shares the id "d" with the instruments from showing(), which is what ties them to this
// dashboard.
Dashboard dash() {
    Dashboard d;
    d.id = "d";
    return d;
}

Instrument showing(std::vector<std::string> members) {
    Instrument i;
    i.dashboard_id = "d";
    for (const std::string& m : members) i.members.insert_or_assign(m, ViewStyle{});
    return i;
}

// Keeps plan order, so the tests can check the order as well as the content.
std::vector<std::string> planned_ids(const AcquisitionPlan& plan) {
    std::vector<std::string> ids;
    for (const auto& v : plan.variables) ids.push_back(v.channel_id);
    return ids;
}

TEST(AcquisitionPlanner, ACalculatedVariablePlansItsAcquiredInputsInRegistryOrder) {
    ChannelRegistry reg(0);
    restore_channel(reg, "a", "fw/a", 0x20000000);
    restore_channel(reg, "unused", "u", 0x20000010);
    restore_channel(reg, "b", "b", 0x20000004, 2, SymbolType::INT16);
    reg.add_constant_channel("k", 3.0, std::string("k"));
    add_calc(reg, "calc", {"b", "k", "a"});
    testing::LogCapture logs;

    // The inputs are listed as b, k, a, but the plan follows the registry: a, then b. The constant
    // k has no address to read, and "unused" is read by nothing shown.
    const AcquisitionPlan plan = AcquisitionPlanner().plan({dash()}, {showing({"calc"})}, &reg);
    EXPECT_THAT(planned_ids(plan), ElementsAre("a", "b"));
    // The name "fw/a" is kept in full and also shortened to "a"; the last field is the read size
    // in bytes.
    EXPECT_EQ(plan.variables[0], (PlannedVariable{"a", "fw/a", "a", 0x20000000, 4}));
    EXPECT_EQ(plan.variables[1].read_size, 2);
    EXPECT_EQ(plan.channel_ids(), (std::set<std::string>{"a", "b"}));
    ASSERT_TRUE(plan.report);
    // The report lists the calculated variable itself as required, although the plan holds only
    // its inputs.
    EXPECT_TRUE(plan.report->required.contains("calc"));
    EXPECT_EQ(logs.messages(kLogger, log::Level::Info),
              std::vector<std::string>{"Acquisition plan created:\n2 source variable(s) required:\n"
                                       "- a (0x20000000)\n- b (0x20000004)"});
}

TEST(AcquisitionPlanner, OnlyVisibleHealthyAcquiredVariablesArePlanned) {
    ChannelRegistry reg(0);
    restore_channel(reg, "here", "sym", 0x20000000);
    restore_channel(reg, "moved", "sym", 0x20000040);  // ADDRESS_CHANGED against the table
    restore_channel(reg, "hidden", "h", 0x20000080);
    ChannelEdit off;
    off.visible = false;
    reg.edit_channel("hidden", off);
    reg.add_constant_channel("k", 1.0, std::string("k"));

    // With this scope, channels are required without any dashboard or instrument showing them.
    const AcquisitionPlan plan = AcquisitionPlanner().plan({}, {}, &reg, AcquisitionScope::ALL);
    EXPECT_TRUE(plan.report->required.contains("k"));
    // Being required is not enough: "moved" stays in the report but is left out of the plan, since
    // its address disagrees with the symbol table.
    EXPECT_TRUE(plan.report->required.contains("moved"));
    EXPECT_THAT(planned_ids(plan), ElementsAre("here"));
    EXPECT_FALSE(plan.channel_ids().contains("moved"));
    // Resolving the finished report again must give the same variables, so the narrowing depends
    // only on the report and the registry.
    EXPECT_EQ(AcquisitionPlanner::resolve(*plan.report, &reg), plan.variables);
}

TEST(AcquisitionPlanner, WordAddressesAreDeduplicatedInPlanOrder) {
    struct Case {
        const char* what;
        std::vector<PlannedVariable> vars;
        std::vector<std::uint64_t> words;
    };
    const std::uint64_t A = 0x20000008;
    const Case cases[] = {
        {"same address twice", {{"x", "x", "x", A, 4}, {"y", "y", "y", A, 1}}, {A}},
        {"64-bit then its upper word", {{"x", "x", "x", A, 8}, {"y", "y", "y", A + 4, 4}}, {A, A + 4}},
        {"12 bytes are capped at two words", {{"x", "x", "x", A, 12}}, {A, A + 4}},
        {"no size gives one word", {{"x", "x", "x", A, 0}}, {A}},
        {"unaligned addresses stay as they are", {{"x", "x", "x", A + 2, 4}, {"y", "y", "y", A, 4}}, {A + 2, A}},
        {"nothing planned", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AcquisitionPlan plan;
        plan.variables = c.vars;
        // For the second case, 8 bytes at A give A and A + 4; the 4 bytes at A + 4 then add
        // nothing new. Order is that of first appearance, not sorted, as the unaligned case shows
        // with A + 2 ahead of A.
        EXPECT_EQ(plan.addresses(), c.words);
        // The count is of variables, not words: two variables on one address still count as two.
        EXPECT_EQ(plan.count(), c.vars.size());
    }
}

TEST(AcquisitionPlanner, WithoutARegistryThePlanIsEmpty) {
    testing::LogCapture logs;
    const AcquisitionPlan plan = AcquisitionPlanner().plan({dash()}, {showing({"x"})}, nullptr);
    EXPECT_TRUE(plan.is_empty());
    EXPECT_TRUE(plan.addresses().empty());
    EXPECT_EQ(logs.messages(kLogger, log::Level::Info),
              std::vector<std::string>{"Acquisition plan created: no source variables required"});
    // A report exists even without a registry, so it can be dereferenced here, and resolving it
    // against null gives an empty list instead of failing.
    EXPECT_TRUE(AcquisitionPlanner::resolve(*plan.report, nullptr).empty());
}

}  // namespace
}  // namespace kelvara
