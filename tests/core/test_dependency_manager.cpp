// What the arrangement of dashboards, instruments and calculated variables
// requires under each acquisition scope, why, and what is wrong with it.
#include "core/variables/channel_registry.h"
#include "core/variables/dependency_manager.h"
#include "registry_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kelvara {
namespace {

using testing::add_calc;
using testing::restore_channel;
using ::testing::ElementsAre;
using Ids = std::set<std::string>;

constexpr auto WIDGETS = AcquisitionScope::WIDGETS;
constexpr auto ALL = AcquisitionScope::ALL;

// The name is derived from the id, so "d" gives "Dash d", which is the text the expected sources
// and messages below are written with.
Dashboard dashboard(const std::string& id, bool active = true) {
    Dashboard d;
    d.id = id;
    d.name = "Dash " + id;
    d.active = active;
    return d;
}

// The dashboard id is stored as given and nothing checks that such a dashboard exists, which is
// how the orphan test gets its instrument. Members are keyed by variable id with a default style,
// so a repeated id would leave one entry. The title is derived too: "i" gives "Plot i".
Instrument instrument(const std::string& id, const std::string& dash, std::vector<std::string> members,
                      bool active = true) {
    Instrument i;
    i.id = id;
    i.title = "Plot " + id;
    i.dashboard_id = dash;
    i.active = active;
    for (const std::string& m : members) i.members.insert_or_assign(m, ViewStyle{});
    return i;
}

// Goes through the registry's own edit call with just the active flag set, so the variable stays
// registered and can still be a member or an input.
void switch_off(ChannelRegistry& reg, const std::string& id) {
    ChannelEdit e;
    e.active = false;
    reg.edit_channel(id, e);
}

// Keeps the order of the report, so comparing the result with ElementsAre checks the order of the
// warnings as well as their kinds.
std::vector<std::string> kinds(const DependencyReport& r) {
    std::vector<std::string> out;
    for (const auto& w : r.warnings) out.push_back(w.kind);
    return out;
}

// A null registry is accepted input: no member can be looked up, so each is reported missing, and
// none counts as referenced or required.
TEST(DependencyManager, WithoutARegistryEveryMemberIsMissing) {
    const auto r = DependencyManager().compute({dashboard("d")}, {instrument("i", "d", {"a", "b"})}, nullptr);
    EXPECT_EQ(r.problems, (Ids{"a", "b"}));
    EXPECT_TRUE(r.required.empty());
    EXPECT_TRUE(r.referenced.empty());
    ASSERT_EQ(r.warnings.size(), 2u);
    // The fields are kind, message, dashboard id, instrument id and variable id. The message names
    // the instrument by its title, while the id fields carry the raw ids.
    EXPECT_EQ(r.warnings[0], (DependencyWarning{"missing_variable", "Missing variable reference: a (on instrument Plot i)",
                                                "d", "i", "a"}));
    // Reasons are looked up by variable id. "i" is an instrument id, so it has no reason and the
    // answer is an empty string.
    EXPECT_EQ(r.problem_reason("b"), "Missing variable reference: b (on instrument Plot i)");
    EXPECT_EQ(r.problem_reason("i"), "");
}

// "x" is registered and draws no missing-variable warning, whereas "ghost" is reported although
// its instrument is an orphan. The orphan warning precedes both missing-variable warnings, and the
// same three come out under either scope.
TEST(DependencyManager, AnOrphanedInstrumentNeverContributesButItsMissingMembersAreReported) {
    ChannelRegistry reg(0);
    restore_channel(reg, "x", "x", 0x0);
    const std::vector<Instrument> insts = {instrument("lost", "nowhere", {"x", "ghost"}),
                                           instrument("ok", "d", {"ghost2"})};
    for (AcquisitionScope scope : {WIDGETS, ALL}) {
        SCOPED_TRACE(acquisition_scope_value(scope));
        const auto r = DependencyManager().compute({dashboard("d")}, insts, &reg, scope);
        EXPECT_FALSE(r.referenced.contains("x"));
        EXPECT_THAT(kinds(r), ElementsAre("orphaned_instrument", "missing_variable", "missing_variable"));
        EXPECT_EQ(r.warnings[0].message, "Orphaned instrument: Plot lost (references unknown dashboard)");
        // The unknown dashboard id is passed on as the instrument had it, so the report shows what
        // the broken reference was.
        EXPECT_EQ(r.warnings[0].dashboard_id, "nowhere");
        EXPECT_EQ(r.warnings[0].instrument_id, "lost");
        EXPECT_EQ(r.warnings[0].channel_id, "");
        EXPECT_EQ(r.problems, (Ids{"ghost", "ghost2"}));
    }
    // Under ALL the orphan's member is still required, by its own flag only.
    const auto all = DependencyManager().compute({dashboard("d")}, insts, &reg, ALL);
    // The assertion ends the test when there is no entry, which keeps the next line from
    // dereferencing a null result.
    ASSERT_TRUE(all.sources.find("x"));
    EXPECT_EQ(all.sources.find("x")->at(0).reason, "All-variables acquisition scope");
}

// "i1" is switched off and sits on a dashboard that is switched off, so under WIDGETS it brings in
// nothing. Under ALL neither flag matters and its member "x" is both referenced and required.
TEST(DependencyManager, ScopesDecideWhichInstrumentsContribute) {
    ChannelRegistry reg(0);
    restore_channel(reg, "x", "x", 0x0);
    const std::vector<Dashboard> dashes = {dashboard("off", false), dashboard("on")};
    const std::vector<Instrument> insts = {instrument("i1", "off", {"x"}, false), instrument("i2", "on", {}, false)};

    const auto widgets = DependencyManager().compute(dashes, insts, &reg, WIDGETS);
    EXPECT_TRUE(widgets.required.empty());
    EXPECT_TRUE(widgets.referenced.empty());

    const auto all = DependencyManager().compute(dashes, insts, &reg, ALL);
    EXPECT_EQ(all.required, Ids{"x"});
    EXPECT_EQ(all.referenced, Ids{"x"});
    // There is exactly one source although the flag of "x" is on as well: the all-variables reason
    // is not added to a variable that an instrument already accounts for.
    EXPECT_EQ(*all.sources.find("x"),
              (std::vector<DependencySource>{{"off", "Dash off", "i1", "Plot i1", true,
                                              "On an instrument (all-variables acquisition scope)"}}));
    EXPECT_EQ(all.scope, ALL);
    // The counts follow the flags and not the scope: "on" is the one active dashboard, and both
    // instruments are off even though "i1" contributed.
    EXPECT_EQ(all.active_dashboard_count, 1);
    EXPECT_EQ(all.active_instrument_count, 0);
}

// Following stops at a variable that is switched off. "calc" is shown but off, so under WIDGETS
// its inputs "a" and "b" are not reached at all.
TEST(DependencyManager, SwitchedOffVariablesAreReferencedButNotRequiredNorFollowed) {
    ChannelRegistry reg(0);
    restore_channel(reg, "a", "a", 0x0);
    restore_channel(reg, "b", "b", 0x4);
    restore_channel(reg, "off", "off", 0x8);
    add_calc(reg, "calc", {"a", "b"});
    switch_off(reg, "off");
    switch_off(reg, "calc");
    const std::vector<Instrument> insts = {instrument("i", "d", {"off", "calc"})};

    const auto widgets = DependencyManager().compute({dashboard("d")}, insts, &reg, WIDGETS);
    EXPECT_EQ(widgets.referenced, (Ids{"off", "calc"}));
    EXPECT_TRUE(widgets.required.empty());

    const auto all = DependencyManager().compute({dashboard("d")}, insts, &reg, ALL);
    EXPECT_EQ(all.required, (Ids{"a", "b"}));
    for (const char* id : {"a", "b"}) {
        // A source with no dashboard or instrument means the variable's own flag brought it in.
        // Had "calc" been followed, there would be an entry here calling "a" and "b" its inputs.
        EXPECT_EQ(*all.sources.find(id),
                  (std::vector<DependencySource>{{"", "", "", "", true, "All-variables acquisition scope"}}));
    }
}

// "a" is reached three ways: as a member of "i1", as an input of "calc" on "i1", and as a member
// of "i2". Each way leaves its own source, in the order the walk meets it.
TEST(DependencyManager, SourcesRecordEveryWayAVariableIsReached) {
    ChannelRegistry reg(0);
    restore_channel(reg, "a", "fw/a", 0x0);
    restore_channel(reg, "b", "b", 0x4);
    add_calc(reg, "calc", {"a", "b"}, "Power");
    const std::vector<Dashboard> dashes = {dashboard("d"), dashboard("e")};
    const std::vector<Instrument> insts = {instrument("i1", "d", {"a", "calc"}), instrument("i2", "e", {"a"})};

    const auto r = DependencyManager().compute(dashes, insts, &reg);
    EXPECT_EQ(r.required, (Ids{"a", "b", "calc"}));
    // Keys stand in the order of first arrival, not sorted: "i1" gives "a" and then "calc", and
    // following "calc" adds "b".
    EXPECT_EQ(r.sources.keys(), (std::vector<std::string>{"a", "calc", "b"}));
    const std::string via = "Input to calculated variable 'Power'";
    EXPECT_EQ(*r.sources.find("a"),
              (std::vector<DependencySource>{{"d", "Dash d", "i1", "Plot i1", true, "Active dashboard + active instrument"},
                                             {"d", "Dash d", "i1", "Plot i1", false, via},
                                             {"e", "Dash e", "i2", "Plot i2", true, "Active dashboard + active instrument"}}));
    // An input inherits the dashboard and instrument of the calculated variable that led to it.
    // The false marks it as reached indirectly, and the reason uses the alias "Power" rather than
    // the id.
    EXPECT_EQ(*r.sources.find("b"), (std::vector<DependencySource>{{"d", "Dash d", "i1", "Plot i1", false, via}}));
    EXPECT_EQ(r.required_count(), 3u);
}

// No dashboards or instruments are needed under ALL. A constant and a calculated variable are
// required just as an acquired one would be, and the flag alone keeps "off" out.
TEST(DependencyManager, UnderAllEveryVariableWithItsFlagOnIsRequired) {
    ChannelRegistry reg(0);
    reg.add_constant_channel("k", 1.0, std::string("k"));
    add_calc(reg, "calc", {"k"});
    restore_channel(reg, "off", "off", 0x0);
    switch_off(reg, "off");
    const auto r = DependencyManager().compute({}, {}, &reg, ALL);
    EXPECT_EQ(r.required, (Ids{"k", "calc"}));
    EXPECT_EQ(r.dashboard_count, 0);
}

TEST(DependencyManager, BrokenVariablesComeLastInRegistryOrder) {
    // The map holds shared pointers to const channels, so each channel must be complete before it
    // is wrapped.
    auto make = [](Channel ch) { return std::make_shared<const Channel>(std::move(ch)); };
    ChannelMap map;
    Channel lost;
    lost.id = "lost";
    lost.qualified_name = "fw/sensor";
    map.insert_or_assign("lost", make(lost));  // acquired without a source
    Channel k;
    k.id = "k";
    k.kind = std::string(KIND_CONSTANT);
    map.insert_or_assign("k", make(k));
    Channel calc;
    calc.id = "calc";
    calc.alias = "Ratio";
    calc.kind = std::string(KIND_CALCULATED);
    calc.calc_inputs = {"lost", "k"};
    map.insert_or_assign("calc", make(calc));

    // The static entry point takes the map and the calculation statuses directly, so the test can
    // supply channels it built by hand without a registry.
    const auto r = DependencyManager::compute_over({dashboard("d")}, {instrument("i", "d", {"calc", "ghost"})}, &map,
                                                   calc_graph::calc_statuses(map), WIDGETS);
    EXPECT_THAT(kinds(r), ElementsAre("missing_variable", "broken_variable", "broken_variable"));
    // The message shortens "fw/sensor" to its last part, while the warning's id field keeps
    // "lost". The calculated variable is named by its alias instead.
    EXPECT_EQ(r.warnings[1].message, "Unresolved variable: sensor (no symbol / stale address)");
    EXPECT_EQ(r.warnings[1].channel_id, "lost");
    EXPECT_EQ(r.warnings[2].message, "Broken calculated variable: Ratio — Input 'sensor' is unavailable");
    EXPECT_EQ(r.problems, (Ids{"ghost", "lost", "calc"}));
    // Required and a problem at once: the problem wins whatever is acquired.
    EXPECT_TRUE(r.required.contains("calc"));
    EXPECT_EQ(r.variable_icon_state("calc", true), RuntimeState::Problem);
    // "k" has no problem, so here the flag passed in decides between Active and Inactive.
    EXPECT_EQ(r.variable_icon_state("k", true), RuntimeState::Active);
    EXPECT_EQ(r.variable_icon_state("k", false), RuntimeState::Inactive);
    EXPECT_EQ(r.problem_reason("calc"), "Broken calculated variable: Ratio — Input 'sensor' is unavailable");
}

TEST(DependencyManager, SharedCalculatedInputsAreFollowedOncePerShownVariable) {
    // Forty levels of diamonds, each input listed twice: following every path
    // would take 4^40 steps.
    ChannelRegistry reg(0);
    restore_channel(reg, "base", "base", 0x0);
    std::string below = "base";
    for (int level = 0; level < 40; ++level) {
        const std::string l = "l" + std::to_string(level), r = "r" + std::to_string(level);
        const std::string top = "t" + std::to_string(level);
        // Listing the same input twice is deliberate: it makes two edges from one variable, which
        // the source count for "base" below depends on.
        add_calc(reg, l, {below, below});
        add_calc(reg, r, {below});
        add_calc(reg, top, {l, r});
        below = top;
    }
    const auto rep = DependencyManager().compute({dashboard("d")}, {instrument("i", "d", {below})}, &reg);
    // The base and three variables on each of 40 levels: 1 + 3 * 40 = 121.
    EXPECT_EQ(rep.required.size(), 121u);
    // One source per edge that reaches it: twice from l0, once from r0.
    EXPECT_EQ(rep.sources.find("base")->size(), 3u);
    // After the loop this is "t39", which is no other variable's input, so the instrument is its
    // one source.
    EXPECT_EQ(rep.sources.find(below)->size(), 1u);
}

// Three dashboards go in but two ids, so the count is 2. "e" is the one left active, because the
// last "d" is off. Instrument "i" still counts as active, as its count looks at its own flag and
// not at its dashboard.
TEST(DependencyManager, DashboardsAreCountedByDistinctId) {
    Dashboard again = dashboard("d", false);
    const auto r = DependencyManager().compute({dashboard("d"), dashboard("e"), again},
                                               {instrument("i", "d", {}), instrument("j", "d", {}, false)}, nullptr);
    EXPECT_EQ(r.dashboard_count, 2);
    EXPECT_EQ(r.active_dashboard_count, 1);  // the later "d" replaced the earlier one
    EXPECT_EQ(r.instrument_count, 2);
    EXPECT_EQ(r.active_instrument_count, 1);
}

// The match is case-sensitive, and "ALL" shows that an unrecognised value falls back to WIDGETS
// instead of failing.
TEST(DependencyManager, ScopeValues) {
    EXPECT_EQ(acquisition_scope_from_value("all"), ALL);
    EXPECT_EQ(acquisition_scope_from_value("widgets"), WIDGETS);
    EXPECT_EQ(acquisition_scope_from_value("ALL"), WIDGETS);
    EXPECT_EQ(runtime_state_value(RuntimeState::Problem), "problem");
}

}  // namespace
}  // namespace kelvara
