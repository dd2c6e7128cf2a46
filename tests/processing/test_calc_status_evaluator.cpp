/*
 * Checks how the status and reason text of a calculated variable follow from its inputs, its
 * stages and a status per source id. Most tests fill an EngineRegistry, give its registry and a
 * provider function to a CalcStatusEvaluator, and look up "X" in what evaluate_all() returns.
 * Without a provider the evaluator takes source statuses from the registry itself. It also
 * remembers statuses between calls, so the logging test depends on the exact sequence of
 * evaluate_all() calls, edits and removals.
 */
#include "core/registry_fixtures.h"
#include "core/variables/channel_registry.h"
#include "processing/calc_status_evaluator.h"
#include "processing/pipeline/engine_fixtures.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <map>

using namespace kelvara;
using namespace kelvara::testing;

namespace {

const char* const LOGGER = "core.calc_status";

// A provider answering from a table (ACTIVE for ids it does not list).
SourceStatusProvider table(std::map<std::string, SourceStatus> statuses) {
    // The map is captured by copy because the returned function outlives the parameter.
    return [statuses](const std::string& id) {
        auto it = statuses.find(id);
        return it == statuses.end() ? SourceStatus::Active : it->second;
    };
}

}  // namespace

// Rows with two troubled inputs show which one wins. With a Disabled and b in Error the result is
// Error and names b, although a comes first; with two waiting inputs the first in input order
// gives the reason.
TEST(CalcStatusEvaluator, ReasonsInPriorityOrder) {
    struct Case {
        const char* label;
        std::vector<std::string> inputs;
        // An empty list is valid and leaves X able to be Ready, unlike a stage with an empty
        // expression, which is an error.
        std::vector<ProcessorConfig> stages;
        // Rows that read Y set only the status of a, so the status of Y has to come from
        // evaluating Y itself.
        std::map<std::string, SourceStatus> sources;
        CalcStatusResult expected;
    };
    // Acquired a and b (display names "a", "b"), constant k, calculated Y reading a.
    const Case cases[] = {
        {"constant and active input", {"k", "a"}, {}, {}, {CalcStatus::Ready, "All dependencies available"}},
        {"error wins over an earlier waiting input",
         {"a", "b"}, {}, {{"a", SourceStatus::Disabled}, {"b", SourceStatus::Error}},
         {CalcStatus::Error, "Dependency 'b' is in error"}},
        {"first waiting reason is kept",
         {"a", "b"}, {}, {{"a", SourceStatus::Disabled}, {"b", SourceStatus::NotUpdated}},
         {CalcStatus::Waiting, "Dependency 'a' is deactivated"}},
        {"not being acquired", {"b"}, {}, {{"b", SourceStatus::NotUpdated}},
         {CalcStatus::Waiting, "Dependency 'b' is not being acquired"}},
        {"provider says missing", {"a"}, {}, {{"a", SourceStatus::Missing}},
         {CalcStatus::Error, "Missing dependency reference"}},
        {"deleted input, before the definition is built", {"a", "gone"}, {expr_stage("")}, {},
         {CalcStatus::Error, "Missing dependency reference"}},
        {"empty expression", {"a"}, {expr_stage("")}, {}, {CalcStatus::Error, "Invalid calculation expression"}},
        {"unknown stage", {"a"}, {plain_stage("median")}, {},
         {CalcStatus::Error, "Invalid calculation definition: Unknown pipeline stage type: 'median'"}},
        {"waiting calculated input", {"Y"}, {}, {{"a", SourceStatus::Disabled}},
         {CalcStatus::Waiting, "Dependency 'Y' is waiting"}},
        {"calculated input in error", {"Y", "b"}, {}, {{"a", SourceStatus::Error}},
         {CalcStatus::Error, "Dependency 'Y' has an error"}},
    };
    for (const auto& c : cases) {
        // A fresh registry and evaluator per row keep remembered statuses from leaking into the
        // next row.
        EngineRegistry r;
        r.acquired("a");
        r.acquired("b");
        r.constant("k", 1.0);
        r.calc("Y", {"a"}, {});
        // The id "gone" is never registered, which is how its row gets a dangling input.
        r.calc("X", c.inputs, c.stages);
        CalcStatusEvaluator evaluator(&r.reg, table(c.sources));
        const auto all = evaluator.evaluate_all();
        // ASSERT ends the test if X has no entry, because the next line dereferences the result of
        // find().
        ASSERT_TRUE(all.contains("X")) << c.label;
        EXPECT_EQ(*all.find("X"), c.expected) << c.label << ": " << all.find("X")->reason;
    }
}

TEST(CalcStatusEvaluator, DefaultProviderReadsTheRegistry) {
    EngineRegistry r;
    r.acquired("a");
    r.constant("k", 1.0);
    r.calc("X", {"a", "k"}, {});
    CalcStatusEvaluator evaluator(&r.reg);
    EXPECT_EQ(evaluator.evaluate_all().find("X")->status, CalcStatus::Ready);

    ChannelEdit off;
    off.active = false;
    r.reg.edit_channel("a", off);
    // The same evaluator is asked again after the edit, so a source status kept from the first
    // call would fail here.
    EXPECT_EQ(*evaluator.evaluate_all().find("X"), (CalcStatusResult{CalcStatus::Waiting, "Dependency 'a' is deactivated"}));

    MemoryChannelSpec spec;
    spec.name = "m";
    spec.channel_id = "m";
    r.reg.add_memory_channel(spec);
    // A memory channel and a constant count as Active once they exist; only the unknown id is
    // Missing.
    EXPECT_EQ(registry_source_status(r.reg, "m"), SourceStatus::Active);
    EXPECT_EQ(registry_source_status(r.reg, "nothing"), SourceStatus::Missing);
    EXPECT_EQ(registry_source_status(r.reg, "k"), SourceStatus::Active);
    EXPECT_TRUE(CalcStatusEvaluator(nullptr).evaluate_all().empty());
}

TEST(CalcStatusEvaluator, LogsEachChangeOnce) {
    LogCapture logs;
    EngineRegistry r;
    r.acquired("a");
    r.calc("X", {"a"}, {});
    std::map<std::string, SourceStatus> sources;
    // Captures sources by reference, unlike table(), so the edits below reach the evaluator
    // without building a new one.
    CalcStatusEvaluator evaluator(&r.reg, [&](const std::string& id) {
        auto it = sources.find(id);
        return it == sources.end() ? SourceStatus::Active : it->second;
    });

    evaluator.evaluate_all();
    // Nothing changed since the first call, so this one must add no message.
    evaluator.evaluate_all();
    sources["a"] = SourceStatus::Disabled;
    evaluator.evaluate_all();
    sources["a"] = SourceStatus::NotUpdated;  // same status, other reason: not logged
    evaluator.evaluate_all();
    r.reg.remove_channel("X");
    // This call runs while X is absent and lets the evaluator forget it. The X created next is
    // then logged as a first sighting, "status:", not as a "status change:".
    evaluator.evaluate_all();
    r.calc("X", {"a"}, {});
    evaluator.evaluate_all();

    EXPECT_EQ(logs.messages(LOGGER, log::Level::Info),
              (std::vector<std::string>{
                  "Calculated variable 'X' status: READY | Reason: All dependencies available",
                  "Calculated variable 'X' status change: READY -> WAITING | Reason: Dependency 'a' is deactivated",
                  "Calculated variable 'X' status: WAITING | Reason: Dependency 'a' is not being acquired",
              }));
}

TEST(CalcStatusEvaluator, SharedInputsDoNotMultiplyTheWork) {
    // Each variable reads the one before it twice: walked path by path this
    // would take 2^200 steps.
    EngineRegistry r;
    r.acquired("a");
    std::string prev = "a";
    for (int i = 0; i < 200; ++i) {
        const std::string id = "v" + std::to_string(i);
        // Naming prev twice doubles the paths at each of the 200 levels, hence 2^200; each
        // variable has to be evaluated once and its result reused.
        r.calc(id, {prev, prev}, {});
        prev = id;
    }
    CalcStatusEvaluator evaluator(&r.reg, table({{"a", SourceStatus::Disabled}}));
    const auto all = evaluator.evaluate_all();
    // The reason names the direct input v198, not the disabled source a at the far end of the
    // chain.
    EXPECT_EQ(*all.find("v199"), (CalcStatusResult{CalcStatus::Waiting, "Dependency 'v198' is waiting"}));

    pipeline::CalcEngine engine(&r.reg);
    // The engine has to answer for the same chain without walking every path; no variable in it
    // has a stage, so the answer is false.
    EXPECT_FALSE(engine.is_stateful("v199"));
}
