// Fit definitions, their stored form, the ordered list with its change
// notification, and the curves handed to the XY plot.
#include "processing/analysis/regression/regression_config.h"

#include "support/log_capture.h"
#include "support/json_object.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace kelvara::analysis {
namespace {

using kelvara::testing::json_object;
using kelvara::testing::LogCapture;

// Fields not passed in keep the defaults of RegressionFit, which the tests below rely on: enabled,
// visible, visible-range scope, width 2, and no color or line style.
RegressionFit fit_of(std::string id, std::string x, std::string y, FitType type = FitType::Linear) {
    RegressionFit f;
    f.fit_id = std::move(id);
    f.x_channel = std::move(x);
    f.y_channel = std::move(y);
    f.fit_type = type;
    return f;
}

// Minted ids are 12 lowercase hex digits. The short ids used in these tests, such as "b" or "f1",
// do not match, so a match shows that an id was minted.
bool is_fit_id(const std::string& id) {
    return id.size() == 12 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(RegressionFitDefinition, IdsAreMintedOnlyWhenMissing) {
    const RegressionFit blank;
    // with_id returns a completed copy and leaves blank untouched, which is why two calls give two
    // different ids. A definition that already has an id comes back equal.
    const auto a = blank.with_id();
    const auto b = blank.with_id();
    EXPECT_TRUE(is_fit_id(a.fit_id)) << a.fit_id;
    EXPECT_NE(a.fit_id, b.fit_id);
    EXPECT_EQ(a.with_id(), a);
    EXPECT_FALSE(blank.is_complete());
    EXPECT_TRUE(fit_of("f", "x", "y").is_complete());
    EXPECT_FALSE(fit_of("f", "x", "").is_complete());
}

TEST(RegressionFitDefinition, StoredFormRoundTrips) {
    // Each field is moved away from its default, so a key lost in writing or reading shows up as a
    // difference after the round trip.
    RegressionFit f = fit_of("abc123def456", "time", "gyro", FitType::Quadratic);
    f.enabled = false;
    f.scope = AnalysisRange::Cursor;
    f.visible = false;
    f.color = "#ff0000";
    f.width = 3;
    f.line_style = "dot";
    const JsonValue stored = f.to_dict();
    EXPECT_EQ(stored, json_object({{"fit_id", "abc123def456"}, {"enabled", false}, {"x_channel", "time"},
                                   {"y_channel", "gyro"}, {"fit_type", "quadratic"}, {"scope", "cursor"},
                                   {"visible", false}, {"color", "#ff0000"}, {"width", 3}, {"line_style", "dot"}}));
    EXPECT_EQ(RegressionFit::from_dict(stored), f);
}

TEST(RegressionFitDefinition, ReadingFallsBackFieldByField) {
    // An empty stored id is treated like a missing one and replaced by a minted id.
    const auto partial = RegressionFit::from_dict(json_object({{"fit_id", ""}, {"x_channel", "a"}}));
    ASSERT_TRUE(partial);
    EXPECT_TRUE(is_fit_id(partial->fit_id));
    EXPECT_FALSE(partial->is_complete());
    // The values are in member order and spell out the defaults. The id is copied from the result
    // because it differs on each run.
    EXPECT_EQ(*partial, (RegressionFit{partial->fit_id, true, "a", "", FitType::Linear, AnalysisRange::Visible, true,
                                       "", 2, ""}));

    // One bad field does not reject the record. 0 and empty text read as false, unknown names fall
    // back to Linear and Visible, unusable width text gives 2, null gives an empty color, and the
    // number 7 becomes the text "7".
    const auto odd = RegressionFit::from_dict(json_object({{"fit_id", "f1"}, {"enabled", 0}, {"fit_type", "cubic"},
                                                           {"scope", "everything"}, {"visible", ""}, {"width", "wide"},
                                                           {"color", nullptr}, {"y_channel", 7}}));
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->enabled);
    EXPECT_EQ(odd->fit_type, FitType::Linear);
    EXPECT_EQ(odd->scope, AnalysisRange::Visible);
    EXPECT_FALSE(odd->visible);
    EXPECT_EQ(odd->width, 2);
    EXPECT_EQ(odd->color, "");
    EXPECT_EQ(odd->y_channel, "7");

    EXPECT_EQ(RegressionFit::from_dict(json_object({{"width", 0}}))->width, 0);  // no clamping when read
    // A fractional width is cut, not rounded, so 2.9 gives 2.
    EXPECT_EQ(RegressionFit::from_dict(json_object({{"width", 2.9}}))->width, 2);
    EXPECT_EQ(RegressionFit::from_dict(json_object({{"enabled", "no"}}))->enabled, true);  // any non-empty text is true
    // Only a JSON object can be a fit; other values yield no definition instead of one made of
    // defaults.
    EXPECT_FALSE(RegressionFit::from_dict(JsonValue("fit")));
    EXPECT_FALSE(RegressionFit::from_dict(JsonValue::Array{}));
}

// The callback captures this, so an instance must stay where it was built: a copied or moved one
// would still count into the old object. count is declared first so that it is initialized before
// config can call back.
struct CountedRegressionConfig {
    int count = 0;
    RegressionConfig config{[this] { ++count; }};
};

TEST(RegressionConfigList, MutationsNotifyOnlyOnRealChange) {
    CountedRegressionConfig n;
    auto& config = n.config;
    // add returns the definition as stored, so the caller learns the id minted for an empty one.
    const auto a = config.add(fit_of("", "x", "y"));
    EXPECT_TRUE(is_fit_id(a.fit_id));
    EXPECT_EQ(n.count, 1);
    const auto b = config.add(fit_of("b", "x", "z", FitType::Quadratic));
    EXPECT_EQ(b.fit_id, "b");
    EXPECT_EQ(n.count, 2);
    EXPECT_EQ(config.get("b"), b);
    EXPECT_FALSE(config.get("missing"));

    struct Step {
        const char* what;
        std::function<bool()> act;
        bool changed;
    };
    // The steps run in order on one shared config. "update equal" must come before the step that
    // changes b, since the local b would then differ from the stored fit and count as a change.
    // That step sets two fields but notifies once.
    const std::vector<Step> steps = {
        {"update equal", [&] { return config.update(b); }, false},
        {"update unknown", [&] { return config.update(fit_of("zz", "x", "y")); }, false},
        {"set_field no change", [&] { return config.set_field("b", {.fit_type = FitType::Quadratic}); }, false},
        {"set_field unknown", [&] { return config.set_field("zz", {.visible = false}); }, false},
        {"set_field change", [&] { return config.set_field("b", {.visible = false, .width = 4}); }, true},
        {"remove unknown", [&] { return config.remove("zz"); }, false},
        {"forget unused channel", [&] { return config.forget_channel("nothing"); }, false},
    };
    for (const auto& step : steps) {
        const int before = n.count;
        EXPECT_EQ(step.act(), step.changed) << step.what;
        EXPECT_EQ(n.count, before + (step.changed ? 1 : 0)) << step.what;
    }
    EXPECT_FALSE(config.get("b")->visible);
    EXPECT_EQ(config.get("b")->width, 4);
    EXPECT_TRUE(config.remove("b"));
    EXPECT_EQ(config.fits().size(), 1u);
}

TEST(RegressionConfigList, ForgettingAChannelRemovesEveryFitOverIt) {
    CountedRegressionConfig n;
    n.config.add(fit_of("1", "speed", "temp"));
    n.config.add(fit_of("2", "time", "speed"));
    n.config.add(fit_of("3", "time", "temp"));
    // The three adds above have already notified, so the counter restarts to isolate
    // forget_channel.
    n.count = 0;
    // Fit 1 uses the channel as x and fit 2 as y. Both go in one call, with a single notification
    // after the removal.
    EXPECT_TRUE(n.config.forget_channel("speed"));
    EXPECT_EQ(n.count, 1);
    ASSERT_EQ(n.config.fits().size(), 1u);
    EXPECT_EQ(n.config.fits()[0].fit_id, "3");
}

TEST(RegressionConfigList, ComputableKeepsOrderAndSkipsDisabledOrIncomplete) {
    RegressionConfig config;
    // Fit 2 lacks a y channel and fit 3 is switched off, so only 1 and 4 remain, in the order they
    // were added.
    config.add(fit_of("1", "x", "y"));
    config.add(fit_of("2", "x", ""));
    auto off = fit_of("3", "x", "y");
    off.enabled = false;
    config.add(off);
    config.add(fit_of("4", "x", "w"));
    std::vector<std::string> ids;
    for (const auto& f : config.computable()) ids.push_back(f.fit_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "4"}));
}

TEST(RegressionConfigList, StoredFormAndRestoreWithoutNotification) {
    CountedRegressionConfig n;
    // An empty list is stored as an empty object, without a "fits" key, and loading that object
    // gives an empty list again.
    EXPECT_EQ(n.config.to_dict(), JsonValue(JsonValue::Object{}));
    n.config.add(fit_of("1", "x", "y"));
    const JsonValue stored = n.config.to_dict();
    ASSERT_TRUE(stored.is_object());
    ASSERT_EQ(stored.as_object().size(), 1u);
    const JsonValue& records = *stored.as_object().find("fits");
    ASSERT_EQ(records.as_array().size(), 1u);
    EXPECT_EQ(records.as_array()[0].as_object().size(), 10u);

    struct Case {
        const char* what;
        JsonValue data;
        std::vector<std::string> ids;
    };
    // Loading replaces the list even when the data is unusable: "old" is gone in each case. A bare
    // array is accepted as well as the object form, and an entry that is not an object is skipped
    // without losing its neighbours.
    const std::vector<Case> cases = {
        {"object form", stored, {"1"}},
        {"bare array, non-objects skipped",
         JsonValue::Array{json_object({{"fit_id", "a"}}), JsonValue(3), json_object({{"fit_id", "b"}})}, {"a", "b"}},
        {"text", JsonValue("fits"), {}},
        {"number", JsonValue(5), {}},
        {"object without fits", JsonValue::Object{}, {}},
        {"fits not a list", json_object({{"fits", "abc"}}), {}},
    };
    for (const auto& c : cases) {
        CountedRegressionConfig restored;
        restored.config.add(fit_of("old", "x", "y"));
        restored.count = 0;
        restored.config.load(c.data);
        std::vector<std::string> ids;
        for (const auto& f : restored.config.fits()) ids.push_back(f.fit_id);
        EXPECT_EQ(ids, c.ids) << c.what;
        // Restoring is silent, so listeners do not take loaded state for an edit.
        EXPECT_EQ(restored.count, 0) << c.what;
    }
}

TEST(RegressionConfigList, FailingListenerIsLoggedAndOthersStillRun) {
    LogCapture logs;
    int second = 0;
    // The throwing listener is registered first, so the second one runs only if the exception is
    // caught per listener. It must not escape from add either, or the test would end there.
    RegressionConfig config([] { throw std::runtime_error("listener broke"); });
    config.add_listener([&] { ++second; });
    config.add(fit_of("1", "x", "y"));
    EXPECT_EQ(second, 1);
    EXPECT_EQ(logs.count("processing.analysis.regression", log::Level::Debug, "regression config listener failed"), 1u);
}

TEST(RegressionCurves, OnlyFreshOkResultsAreDrawn) {
    const auto ok = compute_fit(std::vector{0.0, 1.0, 2.0, 3.0}, std::vector{1.0, 3.0, 5.0, 7.0});
    // Both samples sit at x = 3, so this result carries a reason instead of a fit and must not be
    // drawn.
    const auto flat = compute_fit(std::vector{3.0, 3.0}, std::vector{1.0, 2.0});

    auto disabled = fit_of("off", "x", "y");
    disabled.enabled = false;
    auto hidden = fit_of("hidden", "x", "y");
    hidden.visible = false;
    auto styled = fit_of("styled", "x", "z", FitType::Quadratic);
    styled.width = 0;
    styled.color = "#123456";
    styled.line_style = "dot";
    // Seven definitions give three curves. Dropped are the disabled one, the failed one, the one
    // without a result and the one without a y channel, although "off" and "incomplete" do have
    // good results. A hidden fit is kept with visible false.
    const std::vector<RegressionFit> fits = {
        disabled, fit_of("no-x-variation", "x", "y"), fit_of("no-result", "x", "y"), fit_of("incomplete", "x", ""),
        hidden, styled, fit_of("plain", "x", "y"),
    };
    const RegressionResults results = {{"off", ok}, {"no-x-variation", flat}, {"incomplete", ok},
                                       {"hidden", ok}, {"styled", ok}, {"plain", ok}};
    // Only channel y has a display name and color here; fits over z must fall back to the channel
    // id.
    const FitGeometries geometry = {{"y", {"Gyro X", "#00ff00"}}};

    const auto curves = resolve_regression_curves(fits, results, geometry, 5);
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[0].fit_id, "hidden");
    EXPECT_FALSE(curves[0].visible);
    EXPECT_EQ(curves[0].label, "Gyro X Linear Fit");
    // The definition has no color or line style of its own, so the color comes from the channel's
    // geometry and the style from the fit type.
    EXPECT_EQ(curves[0].color, "#00ff00");
    EXPECT_EQ(curves[0].line_style, "solid");
    EXPECT_EQ(curves[0].width, 2);
    EXPECT_EQ(curves[0].y_label, "Gyro X");
    EXPECT_EQ(curves[0].model, "Linear Fit");
    EXPECT_EQ(curves[0].xs.size(), 5u);

    EXPECT_EQ(curves[1].fit_id, "styled");
    // The result supplied for this fit is linear, so the word Quadratic shows that the label
    // follows the definition.
    EXPECT_EQ(curves[1].label, "z Quadratic Fit");  // no geometry: the channel id
    EXPECT_EQ(curves[1].y_label, "z");
    EXPECT_EQ(curves[1].color, "#123456");
    EXPECT_EQ(curves[1].line_style, "dot");
    // The stored width 0 passes through reading unchanged and is raised to 1 only here, when the
    // curve is built.
    EXPECT_EQ(curves[1].width, 1);
    EXPECT_EQ(curves[1].y_channel, "z");

    EXPECT_EQ(curves[2].fit_id, "plain");
    EXPECT_TRUE(curves[2].visible);
    // The curve covers the x extent held in the result, 0 to 3.
    EXPECT_EQ(curves[2].xs.front(), 0.0);
    EXPECT_EQ(curves[2].xs.back(), 3.0);
    EXPECT_NEAR(curves[2].ys.back(), 7.0, 1e-12);
}

}  // namespace
}  // namespace kelvara::analysis
