/*
 * Checks the settings that decide how a plot looks: legend names and modes, the colour theme, and
 * the store that keeps presets and a default theme in QSettings. A theme travels through to_dict
 * and compact_json into stored text, and back through parse_json and from_dict, so each step is
 * tested alone and then through the store. The store tests run on isolated settings and plant raw
 * text under the store's keys to see what damaged data gives.
 */
#include "shared/json/json_convert.h"
#include "shared/program/config.h"
#include "shared/records/plot_style.h"
#include "support/comma_locale.h"
#include "support/isolated_settings.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace kelvara {
namespace {

using testing::IsolatedSettings;
using testing::LogCapture;

// The result is what follows the last dot. Brackets do not separate, so "p.q[2]" gives "q[2]", and
// a name ending in a dot stays whole rather than becoming empty.
TEST(ShortenName, CutsAtTheLastDotOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"p.q.r", "r"}, {"buf[2].len", "len"}, {"m.", "m."}, {"x", "x"}, {"p.q[2]", "q[2]"}, {"", ""},
        {"mpu_data.accel_x", "accel_x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(shorten_name(in), out) << in;
}

// Each name starts as its last element, and names that collide take on elements from the right
// until they differ. For "a.b.y", "c.b.y" and "d.x", the first two go from "y" to "b.y" to the
// full label, while "x" is unique at once. A run of indexes is one element, so the result is
// "[0][0].y" and not "[0].y".
TEST(LegendSettings, NamesReadingTheSameGrowUntilTheyTellTheirLabelsApart) {
    using Names = std::vector<std::string>;
    struct Case {
        Names labels, short_names, full_names;
    };
    const Case cases[] = {
        {{"g_vectors[0][0].y", "g_vectors[1][1].y"}, {"[0][0].y", "[1][1].y"}, {"g_vectors[0][0].y", "g_vectors[1][1].y"}},
        {{"a.b.y", "c.b.y", "d.x"}, {"a.b.y", "c.b.y", "x"}, {"a.b.y", "c.b.y", "d.x"}},
        {{"imu.accel_x", "speed"}, {"accel_x", "speed"}, {"imu.accel_x", "speed"}},
        // A label that is all path shows whole against a longer one.
        {{"y", "s.y"}, {"y", "s.y"}, {"y", "s.y"}},
        {{"s[0].y", "s[1].y", "t.q"}, {"[0].y", "[1].y", "q"}, {"s[0].y", "s[1].y", "t.q"}},
        // Only the names that collide grow, each by whole elements.
        {{"m.p[2].v", "m.q[2].v", "n.w"}, {"p[2].v", "q[2].v", "w"}, {"m.p[2].v", "m.q[2].v", "n.w"}},
        {{"arr[1]", "arr[2]"}, {"arr[1]", "arr[2]"}, {"arr[1]", "arr[2]"}},
        // Equal labels cannot be told apart and stay as they are.
        {{"x.v", "x.v", "y.v"}, {"x.v", "x.v", "y.v"}, {"x.v", "x.v", "y.v"}},
        {{"v", "v"}, {"v", "v"}, {"v", "v"}},
        {{"m.", "n.", ""}, {"m.", "n.", ""}, {"m.", "n.", ""}},
        {{}, {}, {}},
    };
    const LegendSettings d;
    for (const auto& c : cases) {
        // The leading :: is needed, because inside kelvara plain "testing" finds kelvara::testing
        // instead of GoogleTest.
        const std::string shown = ::testing::PrintToString(c.labels);
        EXPECT_EQ(d.legend_names(c.labels), c.short_names) << shown;
        // with() gives a changed copy, so d still has its default modes for the next case.
        EXPECT_EQ(d.with(LegendNameMode::FULL).legend_names(c.labels), c.full_names) << shown;
    }
}

TEST(LegendSettings, TolerantParseReadsEachFieldOnItsOwn) {
    struct Case {
        const char* json;
        LegendSettings expected;
    };
    const LegendSettings d = DEFAULT_LEGEND_SETTINGS;
    // Values match by exact lower-case text, so "FULL" falls back to the default. A field of the
    // wrong type costs only itself: "cursor": 5 is dropped while "names": "full" beside it is
    // kept. Anything that is not an object gives the defaults.
    const Case cases[] = {
        {R"({"names": "FULL"})", d},
        {R"({"names": "full", "cursor": 5})", d.with(LegendNameMode::FULL)},
        {R"([1, 2])", d},
        {R"(null)", d},
        {R"({})", d},
        {R"("full")", d},
        {R"({"curves": "all", "cursor": "time", "extra": 1})",
         d.with(LegendCurveMode::ALL).with(LegendCursorMode::TIME)},
        {R"({"names": true, "curves": ["all"], "cursor": "time_values"})", d},
    };
    for (const auto& c : cases) EXPECT_EQ(LegendSettings::from_dict(parse_json(c.json)), c.expected) << c.json;
}

TEST(LegendSettings, DictRoundTripsAndReplaceIgnoresUnknownFields) {
    const LegendSettings s{LegendNameMode::FULL, LegendCurveMode::ALL, LegendCursorMode::TIME};
    EXPECT_EQ(compact_json(JsonValue(s.to_dict())), R"({"names": "full", "curves": "all", "cursor": "time"})");
    EXPECT_EQ(LegendSettings::from_dict(JsonValue(s.to_dict())), s);

    EXPECT_EQ(s.replace({{"colour", "red"}}), s);
    EXPECT_EQ(s.replace({{"names", "short"}}).names(), LegendNameMode::SHORT);
    // An unknown value keeps the current one: names stays FULL here instead of returning to the
    // default SHORT.
    EXPECT_EQ(s.replace({{"names", "bogus"}}), s);
}

TEST(LegendSettings, Queries) {
    const LegendSettings d;
    // With a single label there is nothing to collide with, so short mode gives just the last
    // element.
    EXPECT_EQ(d.legend_name("a.b.c"), "c");
    EXPECT_EQ(d.with(LegendNameMode::FULL).legend_name("a.b.c"), "a.b.c");
    EXPECT_FALSE(d.includes_hidden());
    EXPECT_TRUE(d.with(LegendCurveMode::ALL).includes_hidden());
    EXPECT_TRUE(d.shows_values());
    EXPECT_FALSE(d.with(LegendCursorMode::TIME).shows_values());
    EXPECT_TRUE(d.with(LegendCursorMode::TIME).shows_time());
}

TEST(PlotTheme, DictKeepsFieldOrderAndLoadsTolerantly) {
    // Compared as one text, so the order of the fields matters as well as their default values.
    // The adjacent literals join into a single string.
    EXPECT_EQ(compact_json(JsonValue(PlotTheme{}.to_dict())),
              R"({"background": "#1e1e1e", "axis_color": "#c8c8c8", "grid_visible": true, "grid_color": "#c8c8c8", )"
              R"("grid_opacity": 30, "legend_bg": "#1e1e1e", "legend_text": "#e0e0e0", "legend_opacity": 92, )"
              R"("time_format": "seconds", "y_scale": "linear"})");

    const PlotTheme light = light_plot_theme();
    EXPECT_EQ(PlotTheme::from_dict(JsonValue(light.to_dict())), light);

    // Fields missing from the text, such as y_scale, take their defaults, and the unknown key is
    // ignored.
    const PlotTheme t = PlotTheme::from_dict(parse_json(R"({"background": "#010203", "bogus": 1, "grid_opacity": 250})"));
    EXPECT_EQ(t.background, "#010203");
    EXPECT_EQ(t.y_scale, "linear");
    EXPECT_EQ(t.grid_opacity, 250);  // held as given; consumers clamp
    EXPECT_EQ(PlotTheme::from_dict(JsonValue()), PlotTheme{});
    EXPECT_EQ(PlotTheme::from_dict(parse_json("[1]")), PlotTheme{});
}

TEST(CompactJson, EscapesBeyondAscii) {
    JsonValue::Object o;
    o.insert_or_assign("Gr\u00fcn \"x\"", JsonValue(std::string("\xF0\x9F\x98\x80")));
    EXPECT_EQ(compact_json(JsonValue(o)), R"({"Gr\u00fcn \"x\"": "\ud83d\ude00"})");
}

// Settings written under a decimal-comma desktop must read back as numbers.
TEST(CompactJson, NumbersAreTheSameUnderADecimalCommaLocale) {
    kelvara::testing::CommaLocale comma;
    ASSERT_TRUE(comma.active()) << comma.problem();
    JsonValue::Array numbers{JsonValue(0.5), JsonValue(0.1), JsonValue(-1e-300), JsonValue(std::int64_t{3})};
    const std::string text = compact_json(JsonValue(numbers));
    // 0.1 is written with 17 significant digits, enough to read back the identical double, while
    // the integer 3 gets no decimal point.
    EXPECT_EQ(text, "[0.5, 0.10000000000000001, -1e-300, 3]");
    EXPECT_EQ(parse_json(text).as_array()[0].as_double(), 0.5);
}

class PlotThemeStoreTest : public ::testing::Test {
protected:
    // Writes the text under the key as it stands, going around the store. The size is passed along
    // because a string_view need not end in a null character.
    void set_raw(std::string_view key, const QString& text) {
        settings()->setValue(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())), text);
    }
    QString raw(std::string_view key) {
        return settings()->value(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))).toString();
    }
    // Declared before store_ so that the isolated settings are in place when the store is
    // constructed and outlast it.
    IsolatedSettings isolated_;
    PlotThemeStore store_;
};

TEST_F(PlotThemeStoreTest, PresetsRoundTripInStoredOrder) {
    EXPECT_TRUE(store_.user_presets().empty());
    PlotTheme red;
    red.background = "#ff0000";
    PlotTheme blue;
    blue.background = "#0000ff";
    store_.save_preset("Red", red);
    store_.save_preset("Blue", blue);
    red.grid_visible = false;
    store_.save_preset("Red", red);  // an existing name keeps its place

    // A new store object has to find the presets in the settings, so this shows they were really
    // written and not just remembered by store_.
    const auto presets = PlotThemeStore().user_presets();
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets.begin()->first, "Red");
    EXPECT_EQ(presets.begin()->second, red);
    EXPECT_EQ((presets.begin() + 1)->second, blue);
    EXPECT_TRUE(raw(KEY_PLOT_USER_PRESETS).startsWith(R"({"Red": {"background": "#ff0000", )"));
}

TEST_F(PlotThemeStoreTest, UserPresetUnderABuiltInNameKeepsTheBuiltInPlace) {
    PlotTheme mine;
    mine.background = "#123456";
    store_.save_preset("Mine", mine);
    store_.save_preset("Light", mine);
    const auto all = store_.all_presets();
    std::vector<std::string> names;
    for (const auto& [n, t] : all) names.push_back(n);
    // The built-ins come first in their own order, so "Mine" is last although it was saved first.
    // The user's "Light" takes over the theme but not the position.
    EXPECT_EQ(names, (std::vector<std::string>{"Dark (default)", "Light", "Mine"}));
    EXPECT_EQ(all.find("Light")->background, "#123456");
    EXPECT_EQ(*all.find("Dark (default)"), PlotTheme{});
}

TEST_F(PlotThemeStoreTest, EmptyEntriesGiveDefaultsAndBadTextWarnsOnce) {
    // null, {} and 0 all count as empty entries and give the default theme, unlike the 5 and
    // "text" further down, which are errors.
    set_raw(KEY_PLOT_USER_PRESETS, R"({"a": null, "b": {}, "c": 0, "d": {"axis_color": "#111111"}})");
    const auto presets = store_.user_presets();
    ASSERT_EQ(presets.size(), 4u);
    EXPECT_EQ(*presets.find("a"), PlotTheme{});
    EXPECT_EQ(presets.find("d")->axis_color, "#111111");

    // One bad entry makes the whole text unreadable: no user presets, one warning, and only the
    // two built-ins left in all_presets.
    for (const char* bad : {"{not json", "[1, 2]", R"({"a": 5})", R"({"a": "text"})"}) {
        LogCapture capture;
        set_raw(KEY_PLOT_USER_PRESETS, QString::fromUtf8(bad));
        EXPECT_TRUE(store_.user_presets().empty()) << bad;
        // Taken before all_presets is called below, so a warning from that second read is not
        // counted.
        const auto warnings = capture.messages("ui.plot_theme", log::Level::Warning);
        ASSERT_EQ(warnings.size(), 1u) << bad;
        // rfind from position 0 tests for a prefix; the reason after it is left open.
        EXPECT_EQ(warnings[0].rfind("Could not read plot-style presets: ", 0), 0u) << warnings[0];
        EXPECT_EQ(store_.all_presets().size(), 2u);
    }
    // the next save writes a fresh object with only the new preset
    store_.save_preset("New", PlotTheme{});
    EXPECT_EQ(store_.user_presets().size(), 1u);
}

TEST_F(PlotThemeStoreTest, DefaultThemeRoundTripsAndBadTextGivesDefaultsSilently) {
    // With nothing stored yet the store gives the default theme.
    EXPECT_EQ(store_.default_theme(), PlotTheme{});
    const PlotTheme light = light_plot_theme();
    store_.set_default_theme(light);
    EXPECT_EQ(store_.default_theme(), light);
    // Both broken JSON and valid JSON that is not an object give the default theme. Unlike the
    // presets, this must log nothing at any level.
    for (const char* bad : {"[1]", "{oops", "\"text\""}) {
        LogCapture capture;
        set_raw(KEY_PLOT_DEFAULT_THEME, QString::fromUtf8(bad));
        EXPECT_EQ(store_.default_theme(), PlotTheme{}) << bad;
        EXPECT_TRUE(capture.records_of("ui.plot_theme").empty());
    }
}

}  // namespace
}  // namespace kelvara
