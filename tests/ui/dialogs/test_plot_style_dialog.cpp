#include "support/isolated_settings.h"
#include "ui/dialogs/plot_style.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace kelvara::ui {
namespace {

QStringList entries(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

struct PlotStyleDialogTest : ::testing::Test {
    testing::IsolatedSettings isolated;
    PlotThemeStore store;
};

TEST_F(PlotStyleDialogTest, ListsPresetsAndPreselectsTheMatchingOne) {
    PlotTheme mine;
    mine.background = "#101010";
    store.save_preset("Mine", mine);
    struct Case {
        PlotTheme theme;
        std::optional<PlotTheme> scheme;
        bool follows;
        QStringList list;
        QString selected;
    };
    PlotTheme odd;
    odd.grid_opacity = 7;
    const QStringList named{"Dark (default)", "Light", "Mine"};
    const Case cases[] = {
        {light_plot_theme(), std::nullopt, false, QStringList{PRESET_CUSTOM_LABEL} + named, "Light"},
        {mine, std::nullopt, false, QStringList{PRESET_CUSTOM_LABEL} + named, "Mine"},
        {odd, std::nullopt, false, QStringList{PRESET_CUSTOM_LABEL} + named, PRESET_CUSTOM_LABEL},
        {odd, PlotTheme{}, true, QStringList{PRESET_SCHEME_LABEL, PRESET_CUSTOM_LABEL} + named, PRESET_SCHEME_LABEL},
        {PlotTheme{}, PlotTheme{}, false, QStringList{PRESET_SCHEME_LABEL, PRESET_CUSTOM_LABEL} + named,
         "Dark (default)"},
    };
    for (const auto& c : cases) {
        PlotStyleDialog d(c.theme, store, nullptr, QStringLiteral("Plot Style"), false, false, c.scheme, c.follows);
        EXPECT_EQ(entries(d.preset_combo()), c.list);
        EXPECT_EQ(d.preset_combo()->currentText(), c.selected);
        EXPECT_EQ(d.theme(), c.theme);
        EXPECT_EQ(d.follows_scheme(), c.follows);
    }
}

TEST_F(PlotStyleDialogTest, ChoosingAPresetLoadsItAndEditingTurnsCustom) {
    PlotTheme scheme;
    scheme.background = "#222222";
    PlotTheme start;
    start.time_format = "hms";
    PlotStyleDialog d(start, store, nullptr, QStringLiteral("Plot Style"), true, false, scheme, false);
    EXPECT_TRUE(d.apply_to_all());
    EXPECT_FALSE(d.set_as_default());
    const int light = d.preset_combo()->findText("Light");
    d.preset_combo()->setCurrentIndex(light);
    emit d.preset_combo()->activated(light);
    EXPECT_EQ(d.theme(), light_plot_theme());

    d.preset_combo()->setCurrentIndex(0);
    emit d.preset_combo()->activated(0);
    EXPECT_TRUE(d.follows_scheme());
    EXPECT_EQ(d.theme().background, "#222222");

    d.color_field(0)->setText("#abcdef");
    emit d.color_field(0)->textEdited("#abcdef");
    EXPECT_FALSE(d.follows_scheme());
    EXPECT_EQ(d.preset_combo()->currentText(), PRESET_CUSTOM_LABEL);
    EXPECT_EQ(d.theme().background, "#abcdef");
}

TEST_F(PlotStyleDialogTest, SaveAsPresetTrimsTheNameAndIgnoresAnEmptyOne) {
    PlotTheme t;
    t.legend_opacity = 50;
    PlotStyleDialog d(t, store);
    for (const std::optional<QString>& answer : {std::optional<QString>(), std::optional<QString>("   ")}) {
        d.set_name_prompt([answer](QWidget*) { return answer; });
        d.save_as_preset();
        EXPECT_TRUE(store.user_presets().empty());
    }
    d.set_name_prompt([](QWidget*) { return std::optional<QString>("  Half  "); });
    d.save_as_preset();
    ASSERT_EQ(store.user_presets().size(), 1u);
    EXPECT_EQ(*store.user_presets().find("Half"), t);
    EXPECT_EQ(d.preset_combo()->currentText(), "Half");
}

}  // namespace
}  // namespace kelvara::ui
