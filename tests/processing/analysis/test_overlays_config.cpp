/*
 * Checks the overlay vocabulary, the default style of each kind, and the configuration that stores
 * styles per signal and kind. The configuration reports changes through a callback, and its stored
 * form holds only what differs from the defaults. Reading that form back is lenient: bad fields
 * are clamped or take their default while the rest is kept. The tests compare the stored form as
 * compact text and count callbacks to see when a change is reported.
 */
#include "processing/analysis/statistics/overlays.h"

#include <gtest/gtest.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

using namespace kelvara::analysis;

namespace {

// The writer adds no whitespace and keeps the member order, so comparing the text also checks the
// order of signals and fields.
std::string compact(const rapidjson::Value& v) {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    v.Accept(w);
    return buf.GetString();
}

rapidjson::Document parse(const char* text) {
    rapidjson::Document d;
    d.Parse(text);
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one. On bad text the test goes on with the failed document.
    EXPECT_FALSE(d.HasParseError()) << text;
    return d;
}

// The callback captures this, so the counter must stay in place and outlive the configuration. The
// tests declare it first, which means it is destroyed last.
struct OverlayChangeCounter {
    int count = 0;
    StatisticsVisualizationConfig::Callback callback() {
        return [this](StatisticsVisualizationConfig&) { ++count; };
    }
};

}  // namespace

TEST(OverlayKinds, VocabularyAndOrder) {
    struct Case {
        OverlayKind kind;
        const char* value;
        const char* label;
        const char* statistic;
        std::string_view geometry;
        const char* short_label;
    };
    // The rows stand in the order of ALL_OVERLAY_KINDS, and the loop walks both together, so
    // moving a kind breaks the test even if its texts stay the same.
    const Case cases[] = {
        {OverlayKind::MEAN, "mean", "Mean", "mean", GEOMETRY_LEVEL, "Mean"},
        {OverlayKind::MINIMUM, "minimum", "Min", "minimum", GEOMETRY_LEVEL, "Min"},
        {OverlayKind::MAXIMUM, "maximum", "Max", "maximum", GEOMETRY_LEVEL, "Max"},
        {OverlayKind::STDDEV_BAND, "stddev_band", "StdDev band", "stddev", GEOMETRY_BAND, "StdDev band"},
        {OverlayKind::SEM_BAND, "sem_band", "SEM band", "sem", GEOMETRY_BAND, "SEM band"},
        {OverlayKind::RMS, "rms", "RMS", "rms", GEOMETRY_LEVEL, "RMS"},
        {OverlayKind::INTEGRAL_CURVE, "integral_curve", "Integral curve", "integral", GEOMETRY_CURVE, "Integral"},
    };
    size_t i = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(ALL_OVERLAY_KINDS[i++], c.kind);
        EXPECT_EQ(kind_value(c.kind), c.value);
        EXPECT_EQ(kind_label(c.kind), c.label);
        EXPECT_EQ(kind_statistic(c.kind), c.statistic);
        EXPECT_EQ(kind_geometry(c.kind), c.geometry);
        EXPECT_EQ(kind_short_label(c.kind), c.short_label);
        EXPECT_EQ(kind_from_value(c.value), c.kind);
        EXPECT_FALSE(kind_tooltip(c.kind).empty());
    }
    // An unknown text gives no value instead of a default kind, so a reader can skip entries it
    // does not know.
    EXPECT_FALSE(kind_from_value("median").has_value());
    EXPECT_EQ(curve_title(OverlayKind::INTEGRAL_CURVE, "gyro_z"), "\u222b gyro_z");
    // Without a signal name only the sign remains, with no trailing space.
    EXPECT_EQ(curve_title(OverlayKind::INTEGRAL_CURVE, ""), "\u222b");
    EXPECT_EQ(curve_title(OverlayKind::MEAN, "AccX"), "Mean AccX");
}

TEST(OverlayStyle, DefaultsPerKindAreOffAndFollowTheCurveColour) {
    struct Case {
        OverlayKind kind;
        int opacity;
        const char* line;
        bool border;
    };
    const Case cases[] = {
        {OverlayKind::MEAN, 75, "dash", false},          {OverlayKind::MINIMUM, 55, "dot", false},
        {OverlayKind::MAXIMUM, 55, "dot", false},        {OverlayKind::STDDEV_BAND, 18, "solid", false},
        {OverlayKind::SEM_BAND, 32, "solid", true},      {OverlayKind::RMS, 40, "longdash", false},
        {OverlayKind::INTEGRAL_CURVE, 70, "solid", false},
    };
    for (const auto& c : cases) {
        const auto& s = default_style(c.kind);
        EXPECT_FALSE(s.visible);
        EXPECT_FALSE(s.hidden);
        EXPECT_EQ(s.opacity, c.opacity);
        EXPECT_EQ(s.line_style, c.line);
        EXPECT_EQ(s.width, 1);
        // An empty colour means that the style sets none of its own; the curve's colour then takes
        // its place when the overlay is resolved.
        EXPECT_EQ(s.color, "");
        EXPECT_EQ(s.fill_style, "solid");
        EXPECT_EQ(s.border_visible, c.border);
    }
}

TEST(StatisticsVisualizationConfig, SparseFormFollowsEveryChange) {
    OverlayChangeCounter n;
    StatisticsVisualizationConfig config(n.callback());
    EXPECT_EQ(compact(config.to_dict()), "{}");
    // Asking for a signal that was never configured gives an empty set of kinds, not an error.
    EXPECT_EQ(config.config_for("sig").visible_kinds().size(), 0u);

    EXPECT_TRUE(config.set_visible("sig", OverlayKind::MEAN, true));
    EXPECT_EQ(n.count, 1);
    EXPECT_EQ(compact(config.to_dict()), R"({"sig":{"mean":{"visible":true}}})");

    EXPECT_TRUE(config.set_visible("sig", OverlayKind::MEAN, false));
    EXPECT_EQ(n.count, 2);
    // Back at the default, the field disappears from the stored form, and the signal goes with it
    // once nothing else is left to write.
    EXPECT_EQ(compact(config.to_dict()), "{}");

    // A first write of the default counts as a change; an identical second one does not.
    EXPECT_TRUE(config.set_visible("other", OverlayKind::RMS, false));
    EXPECT_FALSE(config.set_visible("other", OverlayKind::RMS, false));
    EXPECT_EQ(n.count, 3);
    EXPECT_EQ(compact(config.to_dict()), "{}");
    // Both signals still count as configured, in the order of their first write, although neither
    // shows up in the stored form.
    EXPECT_EQ(config.configured_signals(), (std::vector<std::string>{"sig", "other"}));

    auto sem = default_style(OverlayKind::SEM_BAND);
    sem.visible = true;
    // The SEM band has its border on by default, so switching it off is a difference and must be
    // written as false.
    sem.border_visible = false;
    config.set_style("sig", OverlayKind::SEM_BAND, sem);
    EXPECT_EQ(compact(config.to_dict()), R"({"sig":{"sem_band":{"visible":true,"border_visible":false}}})");
}

TEST(StatisticsVisualizationConfig, ManySignalsNotifyOnceAndForgetDropsEverything) {
    OverlayChangeCounter n;
    StatisticsVisualizationConfig config(n.callback());
    config.set_visible("b", OverlayKind::MAXIMUM, true);
    // Clears the count from preparing "b", so that the checks below see only the calls under test.
    n.count = 0;
    // "b" is already visible, but "a" and "c" change, so the call reports a change, with one
    // callback for the whole group instead of one per signal.
    EXPECT_TRUE(config.set_visible_many({"a", "b", "c"}, OverlayKind::MAXIMUM, true));
    EXPECT_EQ(n.count, 1);
    EXPECT_FALSE(config.set_visible_many({"a", "b"}, OverlayKind::MAXIMUM, true));
    EXPECT_EQ(n.count, 1);

    EXPECT_TRUE(config.forget("b"));
    EXPECT_FALSE(config.forget("b"));
    // One callback from the group change and one from the first forget; the second forget found
    // nothing and stayed silent.
    EXPECT_EQ(n.count, 2);
    EXPECT_EQ(config.configured_signals(), (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(config.is_visible("b", OverlayKind::MAXIMUM));
}

TEST(StatisticsVisualizationConfig, ReadingIsLenientAndClamps) {
    // Each entry is off in its own way: numbers out of range, an unknown line style, an unknown
    // kind, a plain number where an object belongs, and numbers or flags given as text.
    auto data = parse(R"({
        "s1": {"mean": {"opacity": 250, "width": 0, "line_style": "wavy", "fill_style": "dense", "visible": 1},
               "median": {"visible": true},
               "rms": 7},
        "s2": 42,
        "s3": {"stddev_band": {"opacity": "x", "width": "3", "color": null, "hidden": "yes"}}
    })");
    OverlayChangeCounter n;
    auto config = StatisticsVisualizationConfig::from_dict(data, n.callback());
    EXPECT_EQ(n.count, 0);
    // "s2" holds no usable object, yet it remains configured and keeps its place between the other
    // two.
    EXPECT_EQ(config.configured_signals(), (std::vector<std::string>{"s1", "s2", "s3"}));

    const auto mean = config.style("s1", OverlayKind::MEAN);
    // 250 is clamped to 100 and the width of 0 is raised to 1. An unknown line style falls back to
    // the default of the kind, while the fill style is kept as given.
    EXPECT_EQ(mean.opacity, 100);
    EXPECT_EQ(mean.width, 1);
    EXPECT_EQ(mean.line_style, "dash");
    EXPECT_EQ(mean.fill_style, "dense");
    EXPECT_TRUE(mean.visible);
    EXPECT_EQ(config.style("s1", OverlayKind::RMS), default_style(OverlayKind::RMS));
    EXPECT_TRUE(config.visible_kinds("s2").empty());

    const auto band = config.style("s3", OverlayKind::STDDEV_BAND);
    // The text "x" is no number, so the band keeps its default opacity of 18, whereas the text "3"
    // is read as a width of 3.
    EXPECT_EQ(band.opacity, 18);
    EXPECT_EQ(band.width, 3);
    EXPECT_EQ(band.color, "");
    EXPECT_TRUE(band.hidden);

    rapidjson::Document not_object = parse("[1, 2]");
    auto empty = StatisticsVisualizationConfig::from_dict(not_object);
    EXPECT_TRUE(empty.configured_signals().empty());
}

TEST(StatisticsVisualizationConfig, LoadReplacesInPlaceNotifiesOnceAndKeepsOrder) {
    OverlayChangeCounter n;
    StatisticsVisualizationConfig config(n.callback());
    config.set_visible("old", OverlayKind::MEAN, true);
    n.count = 0;

    auto data = parse(R"({"zeta": {"rms": {"visible": true}}, "alpha": {"mean": {"visible": true}}})");
    config.load(data);
    EXPECT_EQ(n.count, 1);
    // Loading equal data again still notifies: a load always counts as one change and is not
    // compared with what was there before.
    config.load(data);
    EXPECT_EQ(n.count, 2);
    // The order is that of the document, not alphabetical, and "old" is gone because a load
    // replaces the content instead of merging.
    EXPECT_EQ(config.configured_signals(), (std::vector<std::string>{"zeta", "alpha"}));
    EXPECT_EQ(compact(config.to_dict()), R"({"zeta":{"rms":{"visible":true}},"alpha":{"mean":{"visible":true}}})");
}

TEST(StatisticsVisualizationConfig, ConfigForIsACopyAndCallbackErrorsReachTheCaller) {
    // The callback runs after the change is stored. A caller that catches its exception must
    // therefore not assume that the change was undone.
    StatisticsVisualizationConfig config([](StatisticsVisualizationConfig&) { throw std::runtime_error("cb"); });
    EXPECT_THROW(config.set_visible("s", OverlayKind::MEAN, true), std::runtime_error);
    EXPECT_TRUE(config.is_visible("s", OverlayKind::MEAN));  // the change was made

    auto copy = config.config_for("s");
    // Changing the copy neither reaches the configuration nor runs its callback, which would throw
    // here.
    copy.set_visible(OverlayKind::MEAN, false);
    EXPECT_TRUE(config.is_visible("s", OverlayKind::MEAN));
}
