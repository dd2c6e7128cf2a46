/*
 * Checks how the plot style dialog turns presets, the colour scheme and single edits into one
 * resulting theme, and when that theme still follows the scheme. The fixture supplies isolated
 * settings and a preset store, and each dialog is built from a starting theme, that store and
 * optionally a scheme look. Most cases are rows of a table: a fresh dialog, one action, then a
 * look at theme(), follows_scheme() and the entry shown in the preset combo. Pickers and prompts
 * are answered by hooks, which have to be installed before the action that opens them.
 */
#include "shared/program/config.h"
#include "support/isolated_settings.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/configure/plot_style.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QSettings>
#include <QSpinBox>

#include <functional>

namespace kelvara::ui {
namespace {

// Returns the entry texts in display order, so a test can compare the whole list at once.
QStringList entries(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// Chooses a preset combo entry as the user does.
void choose(PlotStyleDialog& d, const QString& text) {
    const int i = d.preset_combo()->findText(text);
    // A failed ASSERT leaves this helper only. The calling test goes on with the combo unchanged
    // and reports its own failures after this one.
    ASSERT_GE(i, 0) << text.toStdString();
    d.preset_combo()->setCurrentIndex(i);
    // setCurrentIndex() does not emit activated(), which Qt keeps for choices made by the user. It
    // is emitted by hand so that handlers connected to it run.
    emit d.preset_combo()->activated(i);
}

// A look with its own background, axis colour and legend opacity, so that tests can recognise it.
// Time format and value scale stay at their defaults here.
PlotTheme scheme_look() {
    PlotTheme t;
    t.background = "#222222";
    t.axis_color = "#dddddd";
    t.legend_opacity = 70;
    return t;
}

// A dialog over a plot that follows the colour scheme.
struct Following {
    // The scheme's look with two axis settings changed. The dialog is still told to follow the
    // scheme, which shows that axis choices are separate from the scheme's colours.
    PlotTheme start = [] {
        PlotTheme t = scheme_look();
        t.time_format = "hms";
        t.y_scale = "log";
        return t;
    }();
};

struct PlotStyleDialogTest : ::testing::Test {
    // Declared before the store, so the settings are already isolated when the store is
    // constructed and remain so until it is destroyed.
    testing::IsolatedSettings isolated;
    PlotThemeStore store;
};

TEST_F(PlotStyleDialogTest, ListsPresetsAndShowsTheStartingEntry) {
    PlotTheme mine;
    mine.background = "#101010";
    store.save_preset("Mine", mine);
    // Differs from Light in the value scale alone. That is enough for the combo to show the custom
    // entry, because a preset has to match as a whole.
    PlotTheme light_log = light_plot_theme();
    light_log.y_scale = "log";
    PlotTheme odd;
    odd.grid_opacity = 7;
    struct Case {
        // The scheme is optional and separate from the wish to follow it, so the table can also
        // ask to follow a scheme that was not offered.
        const char* name;
        PlotTheme theme;
        std::optional<PlotTheme> scheme;
        bool follows;
        QString shown;
    };
    // The named presets in combo order: the two built-in ones, then the user's. The fixed entries
    // come before them.
    const QStringList named{"Dark (default)", "Light", "Mine"};
    const Case cases[] = {
        {"equals Light", light_plot_theme(), std::nullopt, false, "Light"},
        {"equals a user preset", mine, std::nullopt, false, "Mine"},
        {"Light colours on a log axis", light_log, std::nullopt, false, PRESET_CUSTOM_LABEL},
        {"matches nothing", odd, std::nullopt, false, PRESET_CUSTOM_LABEL},
        {"follows the scheme, odd colours", odd, PlotTheme{}, true, PRESET_SCHEME_LABEL},
        {"follows the scheme, Light colours", light_plot_theme(), PlotTheme{}, true, PRESET_SCHEME_LABEL},
        {"scheme offered, not followed", PlotTheme{}, PlotTheme{}, false, "Dark (default)"},
        {"asks to follow without a scheme", light_plot_theme(), std::nullopt, true, "Light"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlotStyleDialog d(c.theme, store, nullptr, QStringLiteral("Plot Style"), false, false, c.scheme, c.follows);
        // The scheme entry is listed only when a scheme was passed in, and it then stands first.
        const QStringList fixed =
            c.scheme ? QStringList{PRESET_SCHEME_LABEL, PRESET_CUSTOM_LABEL} : QStringList{PRESET_CUSTOM_LABEL};
        EXPECT_EQ(entries(d.preset_combo()), fixed + named);
        EXPECT_EQ(d.preset_combo()->currentText(), c.shown);
        // Opening must not alter the theme, whichever entry is shown for it.
        EXPECT_EQ(d.theme(), c.theme);
        // Following needs both the wish and a scheme. The last case asks without one, so the
        // dialog falls back to the matching preset, Light.
        EXPECT_EQ(d.follows_scheme(), c.follows && c.scheme.has_value());
    }
}

TEST_F(PlotStyleDialogTest, UnknownAxisValuesShowTheFirstChoices) {
    PlotTheme t;
    t.time_format = "fortnights";
    t.y_scale = "cubic";
    PlotStyleDialog d(t, store);
    // theme() gives back what the boxes show. An unknown value such as "fortnights" selects the
    // first choice and so comes out as "seconds".
    EXPECT_EQ(d.theme().time_format, "seconds");
    EXPECT_EQ(d.theme().y_scale, "linear");
    EXPECT_EQ(d.time_format_box()->currentText(), "Seconds since acquisition start");
}

TEST_F(PlotStyleDialogTest, ChoosingEntries) {
    // The first function brings the dialog into a state, the entry is then chosen, and the second
    // function builds the theme that must result.
    struct Case {
        const char* name;
        std::function<void(PlotStyleDialog&)> before;
        QString entry;
        std::function<PlotTheme()> expected;
        bool follows;
    };
    const Case cases[] = {
        {"Light resets the time axis it does not hold",
         [](PlotStyleDialog& d) { d.time_format_box()->setCurrentIndex(1); }, "Light", light_plot_theme, false},
        {"the scheme keeps the chosen axes",
         [](PlotStyleDialog& d) {
             // Starts from Light so that the colours have to change back. Time index 2 is
             // "absolute" and scale index 1 is "log"; both must survive the return to the scheme.
             choose(d, "Light");
             d.time_format_box()->setCurrentIndex(2);
             d.y_scale_box()->setCurrentIndex(1);
         },
         PRESET_SCHEME_LABEL,
         [] {
             PlotTheme t = scheme_look();
             t.time_format = "absolute";
             t.y_scale = "log";
             return t;
         },
         true},
        {"custom keeps what is shown and ends following", [](PlotStyleDialog&) {}, PRESET_CUSTOM_LABEL,
         [] { return Following{}.start; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins on the scheme entry with "hms" and "log" set, so a preset that resets
        // the axes can be told from one that keeps them.
        PlotStyleDialog d(Following{}.start, store, nullptr, QStringLiteral("Plot Style"), false, false, scheme_look(),
                          true);
        c.before(d);
        choose(d, c.entry);
        EXPECT_EQ(d.theme(), c.expected());
        EXPECT_EQ(d.follows_scheme(), c.follows);
        EXPECT_EQ(d.preset_combo()->currentText(), c.entry);
    }
}

TEST_F(PlotStyleDialogTest, APresetGoneFromTheStoreLoadsNothing) {
    PlotTheme mine;
    mine.background = "#101010";
    store.save_preset("Mine", mine);
    PlotTheme start;
    start.grid_opacity = 11;
    PlotStyleDialog d(start, store);
    // The dialog filled its combo when it was built, so the entry is still there to choose
    // although its preset is gone. The theme must then stay as it was.
    settings()->remove(
        QString::fromLatin1(KEY_PLOT_USER_PRESETS.data(), static_cast<qsizetype>(KEY_PLOT_USER_PRESETS.size())));
    choose(d, "Mine");
    EXPECT_EQ(d.theme(), start);
}

TEST_F(PlotStyleDialogTest, EveryEditMarksTheResultCustomAndEndsFollowing) {
    QColor picked;  // what the picker answers; invalid: cancelled
    std::vector<std::pair<QColor, QString>> picker_calls;
    ScopedModalHooks hooks{ModalHooks{{},
                                      [&](const QColor& initial, QWidget*, const QString& title) {
                                          picker_calls.emplace_back(initial, title);
                                          return picked;
                                      },
                                      {},
                                      {},
                                      {}}};
    // The edit is done through the widget as a user would do it, and the check looks at the single
    // field it should change.
    struct Case {
        const char* name;
        QColor answer;
        std::function<void(PlotStyleDialog&)> edit;
        std::function<void(const PlotTheme&)> check;
    };
    const Case cases[] = {
        {"swatch, picker cancelled", QColor(), [](PlotStyleDialog& d) { d.color_button(0)->click(); },
         [](const PlotTheme& t) { EXPECT_EQ(t.background, scheme_look().background); }},
        {"swatch, colour picked", QColor(0xAB, 0xCD, 0xEF), [](PlotStyleDialog& d) { d.color_button(4)->click(); },
         [](const PlotTheme& t) { EXPECT_EQ(t.legend_text, "#abcdef"); }},
        {"show grid", QColor(), [](PlotStyleDialog& d) { d.grid_box()->click(); },
         [](const PlotTheme& t) { EXPECT_FALSE(t.grid_visible); }},
        {"grid opacity", QColor(), [](PlotStyleDialog& d) { d.grid_opacity_box()->setValue(55); },
         [](const PlotTheme& t) { EXPECT_EQ(t.grid_opacity, 55); }},
        {"legend opacity", QColor(), [](PlotStyleDialog& d) { d.legend_opacity_box()->setValue(12); },
         [](const PlotTheme& t) { EXPECT_EQ(t.legend_opacity, 12); }},
        {"time axis only", QColor(), [](PlotStyleDialog& d) { d.time_format_box()->setCurrentIndex(0); },
         [](const PlotTheme& t) { EXPECT_EQ(t.time_format, "seconds"); }},
        {"value axis", QColor(), [](PlotStyleDialog& d) { d.y_scale_box()->setCurrentIndex(0); },
         [](const PlotTheme& t) { EXPECT_EQ(t.y_scale, "linear"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be set before the edit, because the click asks the hook at once.
        picked = c.answer;
        PlotStyleDialog d(Following{}.start, store, nullptr, QStringLiteral("Plot Style"), false, false, scheme_look(),
                          true);
        // Makes sure the case really starts on the scheme entry; otherwise the checks after the
        // edit would prove nothing.
        ASSERT_EQ(d.preset_combo()->currentText(), PRESET_SCHEME_LABEL);
        c.edit(d);
        // Holds for the cancelled picker too: the colour stays the same, but following ends and
        // the entry becomes custom.
        EXPECT_FALSE(d.follows_scheme());
        EXPECT_EQ(d.preset_combo()->currentText(), PRESET_CUSTOM_LABEL);
        c.check(d.theme());
    }
    // The picker opens on the swatch's colour, under its own title.
    ASSERT_EQ(picker_calls.size(), 2u);
    EXPECT_EQ(picker_calls[0].first, QColor("#222222"));
    EXPECT_EQ(picker_calls[1].second, QStringLiteral("Pick colour"));
}

TEST_F(PlotStyleDialogTest, SwatchShowsItsColourTextReadably) {
    using Swatch = PlotStyleDialog::ColorButton;
    // The expected ink is black on light swatches and white on dark ones, searched for as a piece
    // of the style sheet.
    struct Case {
        QString given;
        QString text;
        const char* ink;  // the text colour in the style sheet
    };
    // The two greys sit on either side of the switch: 0x80 is 128 of 255, just over half, and
    // takes black; 0x7f is 127, just under half, and takes white.
    const Case cases[] = {
        {"#ffffff", "#ffffff", "; color: #000000"}, {"#1e1e1e", "#1e1e1e", "; color: #ffffff"},
        {"#808080", "#808080", "; color: #000000"},  // lightness just above half
        {"#7f7f7f", "#7f7f7f", "; color: #ffffff"},  // just below
        {"#FFEE00", "#FFEE00", "; color: #000000"},  // the text stays as given
        {"", "#000000", "; color: #ffffff"},         // an empty colour starts black
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        Swatch swatch(c.given);
        EXPECT_EQ(swatch.width(), PLOT_STYLE_SWATCH_WIDTH);
        EXPECT_EQ(swatch.color(), c.text);
        EXPECT_EQ(swatch.text(), c.text);
        EXPECT_TRUE(swatch.styleSheet().contains(QString::fromLatin1(c.ink))) << swatch.styleSheet().toStdString();
    }
    Swatch swatch("#123456");
    // Unlike the constructor, which turns an empty colour into #000000, set_color() keeps it
    // empty.
    swatch.set_color(QString());
    EXPECT_EQ(swatch.color(), QString());
}

TEST_F(PlotStyleDialogTest, SaveAsPreset) {
    PlotTheme old_mine;
    old_mine.background = "#010101";
    store.save_preset("Mine", old_mine);
    PlotTheme t = Following{}.start;
    PlotStyleDialog d(t, store, nullptr, QStringLiteral("Plot Style"), false, false, scheme_look(), true);
    // No answer stands for a cancelled prompt, and three spaces count as no name. In both cases
    // the stored preset must stay untouched.
    for (const std::optional<QString>& answer : {std::optional<QString>(), std::optional<QString>("   ")}) {
        d.set_name_prompt([answer](QWidget*) { return answer; });
        d.save_as_preset();
        ASSERT_EQ(store.user_presets().size(), 1u);
        EXPECT_EQ(*store.user_presets().find("Mine"), old_mine);
    }
    // The same name replaces the user's preset without a question.
    d.set_name_prompt([](QWidget*) { return std::optional<QString>("  Mine  "); });
    d.save_as_preset();
    ASSERT_EQ(store.user_presets().size(), 1u);
    EXPECT_EQ(*store.user_presets().find("Mine"), t);
    EXPECT_EQ(d.preset_combo()->currentText(), "Mine");
    EXPECT_EQ(entries(d.preset_combo()).count("Mine"), 1);
    // The combo now names the saved preset while following continues, so the shown entry alone
    // does not tell whether the scheme is followed.
    EXPECT_TRUE(d.follows_scheme()) << "saving leaves following alone";
}

TEST_F(PlotStyleDialogTest, TheNamePromptAsksThroughTheModalSeam) {
    QString title;
    QString label;
    ScopedModalHooks hooks{ModalHooks{[&](QDialog& dialog) {
                                          // Casting to a reference throws if the dialog is of
                                          // another type, which fails the test instead of going on
                                          // with a wrong object.
                                          auto& input = dynamic_cast<QInputDialog&>(dialog);
                                          title = input.windowTitle();
                                          label = input.labelText();
                                          // Fills in the text and returns Accepted, as if the user
                                          // had typed the name and pressed OK.
                                          input.setTextValue(QStringLiteral("Night"));
                                          return static_cast<int>(QDialog::Accepted);
                                      },
                                      {},
                                      {},
                                      {},
                                      {}}};
    PlotStyleDialog d(PlotTheme{}, store);
    d.save_button()->click();
    EXPECT_EQ(title, "Save preset");
    EXPECT_EQ(label, "Preset name:");
    EXPECT_NE(store.user_presets().find("Night"), nullptr);
}

}  // namespace
}  // namespace kelvara::ui
