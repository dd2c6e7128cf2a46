/*
 * Checks how a colour scheme is held, read and turned into a Qt palette. A scheme stores its
 * colours as text, one per role, plus a list of curve colours; color() and to_qpalette() turn that
 * text into QColor values on request. from_dict() starts from the Dark scheme and replaces only
 * what the JSON supplies in usable form, so a partial or damaged entry still gives a complete
 * scheme. to_dict() writes the same fields back in a fixed order. Only the palette test touches
 * application-wide state, and it restores that before checking anything.
 */
#include "ui/theme/theme.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <rapidjson/document.h>

namespace kelvara::ui {
namespace {

// A parse error is reported but does not stop the test, since ASSERT cannot be used in a function
// that returns a value. The values belong to the returned document, so callers keep it alive while
// they read them.
rapidjson::Document parse(const char* json) {
    rapidjson::Document doc;
    doc.Parse(json);
    EXPECT_FALSE(doc.HasParseError()) << json;
    return doc;
}

// The instrument and plot roles are fields of their own that must repeat the role they come from.
// Changing a built-in's surface, for example, also means changing its instrument_background and
// plot_background.
TEST(Theme, BuiltInsKeepDerivedRolesLinkedToTheirSources) {
    for (const Theme& t : THEMES) {
        EXPECT_EQ(t.instrument_header, t.background) << t.name.toStdString();
        EXPECT_EQ(t.instrument_background, t.surface) << t.name.toStdString();
        EXPECT_EQ(t.instrument_border, t.border) << t.name.toStdString();
        EXPECT_EQ(t.instrument_header_text, t.text_primary) << t.name.toStdString();
        EXPECT_EQ(t.plot_background, t.surface) << t.name.toStdString();
        EXPECT_EQ(t.curve_palette.size(), 8) << t.name.toStdString();
    }
    // ASSERT guards the indexing below. The order counts too: Dark is first and Light second,
    // although Light is the default.
    ASSERT_EQ(THEMES.size(), 2u);
    EXPECT_EQ(THEMES[0].name, "Dark");
    EXPECT_EQ(THEMES[1].name, "Light");
    EXPECT_EQ(DEFAULT_THEME_NAME, "Light");
    // The lookup returns the built-in object itself, not a copy, and is case-sensitive: "light"
    // finds nothing.
    EXPECT_EQ(builtin_theme("Light"), &THEMES[1]);
    EXPECT_EQ(builtin_theme("light"), nullptr);
}

TEST(Theme, DictFormListsFieldsInOrderAndRoundTrips) {
    rapidjson::Document doc;
    // The values are allocated from the document, so it has to outlive the dictionary.
    const rapidjson::Value dict = LIGHT_THEME.to_dict(doc.GetAllocator());
    std::vector<std::string> keys;
    for (const auto& m : dict.GetObject()) keys.emplace_back(m.name.GetString());
    std::vector<std::string> expected{"name"};
    // The expected keys come from theme_roles(), so a role that is written out but not listed
    // there, or the reverse, fails here.
    for (QStringView role : theme_roles()) expected.push_back(role.toString().toStdString());
    expected.emplace_back("curve_palette");
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(std::string(dict["accent"].GetString()), "#8ff0a4");
    EXPECT_EQ(std::string(dict["curve_palette"][7].GetString()), "#c02f8f");
    // Gaps are filled from Dark, so a Light colour lost on the way would come back as Dark's and
    // break the comparison.
    EXPECT_EQ(Theme::from_dict(&dict), LIGHT_THEME);
}

TEST(Theme, FromDictFillsGapsFromDark) {
    struct Case {
        const char* what;
        const char* json;
        Theme expected;
    };
    Theme partial = DARK_THEME;
    partial.name = "Mine";
    partial.accent = "#123456";
    Theme custom_palette = DARK_THEME;
    custom_palette.curve_palette = {"#010203"};
    // Unknown keys are ignored and values of the wrong type count as missing. In the palette only
    // the bad entries go, so "#010203", 7 and null leave one colour; an empty list is replaced by
    // Dark's. A value that is not an object gives Dark whole, its name included.
    const Case cases[] = {
        {"missing roles and unknown keys", R"({"name":"Mine","accent":"#123456","sparkle":"#ffffff"})", partial},
        {"empty curve palette", R"({"curve_palette":[]})", DARK_THEME},
        {"palette entries that are not text", R"({"curve_palette":["#010203", 7, null]})", custom_palette},
        {"roles that are not text", R"({"instrument_border": 5, "surface": null})", DARK_THEME},
        {"not an object", R"([1,2])", DARK_THEME},
    };
    for (const auto& c : cases) {
        const auto doc = parse(c.json);
        EXPECT_EQ(Theme::from_dict(&doc), c.expected) << c.what;
    }
    EXPECT_EQ(Theme::from_dict(nullptr), DARK_THEME);

    const auto without_border = parse(R"({"name":"Old","background":"#000000"})");
    // A missing role takes Dark's own value. It is not worked out from the colours that were
    // given, so the black background has no effect on the border.
    EXPECT_EQ(Theme::from_dict(&without_border).instrument_border, "#343940");
}

TEST(Theme, ColorOfUnknownRoleIsMagentaWithWarning) {
    kelvara::testing::LogCapture capture;
    EXPECT_EQ(LIGHT_THEME.color(u"accent"), QColor(0x8f, 0xf0, 0xa4));
    // "name" and "curve_palette" are keys of the dictionary form but not single colours, so asking
    // for them as roles counts as unknown. The lookup still returns a colour, one that stands out
    // on screen.
    EXPECT_EQ(DARK_THEME.color(u"name"), QColor(255, 0, 255));
    EXPECT_EQ(DARK_THEME.color(u"curve_palette"), QColor(255, 0, 255));
    // The list is compared as a whole, so the valid "accent" lookup must have logged nothing.
    EXPECT_EQ(capture.messages("ui.theme", log::Level::Warning),
              (std::vector<std::string>{"Unknown theme role: 'name'", "Unknown theme role: 'curve_palette'"}));
    Theme upper = DARK_THEME;
    upper.accent = "#ABCDEF";
    EXPECT_EQ(upper.color(u"accent"), QColor(0xab, 0xcd, 0xef));
}

TEST(Theme, PaletteLinksAndHighlightedText) {
    struct Case {
        const Theme* theme;
        QColor link, visited, highlighted_text;
    };
    // Dark uses its accent for links as it is. Light's accent, #8ff0a4, is (143, 240, 164), and
    // its link colour (72, 120, 82) is about half of that in each channel, which makes it darker
    // on a light ground.
    const Case cases[] = {
        {&DARK_THEME, QColor("#32dff0"), QColor("#32dff0"), Qt::black},
        {&LIGHT_THEME, QColor(72, 120, 82), QColor(31, 125, 73), Qt::black},
    };
    for (const auto& c : cases) {
        const QPalette p = c.theme->to_qpalette();
        const auto name = c.theme->name.toStdString();
        EXPECT_EQ(p.color(QPalette::Active, QPalette::Link), c.link) << name;
        EXPECT_EQ(p.color(QPalette::Active, QPalette::LinkVisited), c.visited) << name;
        EXPECT_EQ(p.color(QPalette::Active, QPalette::HighlightedText), QColor(c.highlighted_text)) << name;
        EXPECT_EQ(c.theme->on_accent(), QColor(c.highlighted_text)) << name;
    }
}

TEST(Theme, PaletteRolesPerGroupIgnoreTheApplicationPalette) {
    const QPalette saved = QApplication::palette();
    // Red and green are set as the application palette first, so a role that to_qpalette() left
    // unset would show one of them or a shade of it. The saved palette returns before the checks,
    // so a failure cannot leak these colours into other tests.
    QApplication::setPalette(QPalette(QColor(255, 0, 0), QColor(0, 255, 0)));
    const QPalette p = DARK_THEME.to_qpalette();
    QApplication::setPalette(saved);

    const QColor panel("#2f333a");
    struct Case {
        QPalette::ColorRole role;
        QColor normal;    // active and inactive groups
        QColor disabled;
    };
    // Disabled text turns grey, except in tooltips and placeholders, which keep their colour. A
    // disabled selection uses the panel colour instead of the accent, and its text turns grey to
    // match.
    const Case cases[] = {
        {QPalette::Window, QColor("#363b42"), QColor("#363b42")},
        {QPalette::WindowText, QColor("#e8e8e8"), QColor("#767a80")},
        {QPalette::Base, QColor("#2b2e33"), QColor("#2b2e33")},
        {QPalette::AlternateBase, panel, panel},
        {QPalette::Text, QColor("#e8e8e8"), QColor("#767a80")},
        {QPalette::Button, panel, panel},
        {QPalette::ButtonText, QColor("#e8e8e8"), QColor("#767a80")},
        {QPalette::ToolTipBase, panel, panel},
        {QPalette::ToolTipText, QColor("#e8e8e8"), QColor("#e8e8e8")},
        {QPalette::PlaceholderText, QColor("#adadad"), QColor("#adadad")},
        {QPalette::BrightText, QColor("#c01c28"), QColor("#c01c28")},
        {QPalette::Mid, QColor("#343940"), QColor("#343940")},
        {QPalette::Light, panel.lighter(120), panel.lighter(120)},
        {QPalette::Midlight, panel.lighter(110), panel.lighter(110)},
        {QPalette::Dark, QColor("#363b42").darker(140), QColor("#363b42").darker(140)},
        {QPalette::Shadow, Qt::black, Qt::black},
        {QPalette::Highlight, QColor("#32dff0"), panel},
        {QPalette::HighlightedText, Qt::black, QColor("#767a80")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p.color(QPalette::Active, c.role), c.normal) << "role " << c.role;
        // Active and inactive must agree, so a window does not change colour when it loses the
        // focus.
        EXPECT_EQ(p.color(QPalette::Inactive, c.role), c.normal) << "role " << c.role;
        EXPECT_EQ(p.color(QPalette::Disabled, c.role), c.disabled) << "role " << c.role;
    }
}

}  // namespace
}  // namespace kelvara::ui
