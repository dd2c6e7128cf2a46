// A time plot's look and statistics overlays saved with the workspace: what
// the user changes on the plot is in the file and on the plot opened from
// it, a plot that follows the colour scheme takes the scheme in force at
// opening while keeping its own time format and value scale, and the plot's
// own menus mark the workspace modified.
#include "ui/main_window/main_window.h"

#include "core/workspace/workspace.h"
#include "processing/analysis/statistics/overlays.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_manager.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <functional>

#include <gtest/gtest.h>

#include "one_plot_fixture.h"
#include "workspace_files_fixture.h"

namespace kelvara::ui {
namespace {

using analysis::OverlayKind;
using window_fixture::MEMBER;
using window_fixture::PLOT_ID;

// One variable on one time plot that follows the colour scheme.
Workspace one_plot() { return window_fixture::one_plot_workspace(PLOT_ID, MEMBER); }

// Puts the named colour scheme in force for the life of the scope.
class SchemeScope {
public:
    // The initializer reads the name before the body sets the new scheme; the other way round the
    // destructor would restore the scheme this scope had set.
    explicit SchemeScope(const QString& name) : before_(theme_manager().current_name()) {
        theme_manager().set_theme(name);
    }
    // An empty recorded name cannot be restored, so Light stands in for it.
    ~SchemeScope() { theme_manager().set_theme(before_.isEmpty() ? QStringLiteral("Light") : before_); }
    // Not copyable, so one scope restores exactly once; a copy would put the old scheme back as
    // soon as it died.
    SchemeScope(const SchemeScope&) = delete;
    SchemeScope& operator=(const SchemeScope&) = delete;

private:
    QString before_;
};

class PlotLook : public workspace_files::WindowTest {
protected:
    // Looks the widget up afresh on each call, because a reopened window has a plot of its own and
    // a reference kept from before would dangle. A missing plot throws, since ASSERT macros cannot
    // be used in a function that returns a value; gtest reports the exception as a failure.
    AnalogPlotWidget& plot() {
        const View* view = w().instruments().find(PLOT_ID);
        auto* widget = view ? dynamic_cast<AnalogPlotWidget*>(view->widget.data()) : nullptr;
        if (!widget) throw std::runtime_error("the plot is missing");
        return *widget;
    }
};

TEST_F(PlotLook, WhatTheUserChangesOnAPlotIsThereAfterReopening) {
    struct Case {
        const char* name;
        std::function<void(AnalogPlotWidget&)> edit;
        std::function<void(const AnalogPlotWidget&)> check;
    };
    // Both functions take the plot as an argument, because the one edited and the one checked are
    // different objects with the same id.
    const Case cases[] = {
        {"time format", [](AnalogPlotWidget& p) { p.set_time_format("hms"); },
         [](const AnalogPlotWidget& p) {
             EXPECT_EQ(p.theme().time_format, "hms");
             EXPECT_TRUE(p.follows_app_theme());
         }},
        {"log scale", [](AnalogPlotWidget& p) { p.log_button()->click(); },
         [](const AnalogPlotWidget& p) {
             EXPECT_EQ(p.theme().y_scale, "log");
             EXPECT_TRUE(p.log_y());
             EXPECT_TRUE(p.log_button()->isChecked());
         }},
        {"pinned colours",
         [](AnalogPlotWidget& p) {
             PlotTheme pinned = p.theme();
             pinned.background = "#123456";
             pinned.grid_visible = false;
             pinned.legend_opacity = 40;
             // Following is switched off before the theme is applied, so the pinned colours go to
             // a plot that is already independent of the scheme.
             p.set_follows_app_theme(false);
             p.apply_theme(pinned);
         },
         [](const AnalogPlotWidget& p) {
             EXPECT_FALSE(p.follows_app_theme());
             EXPECT_EQ(p.theme().background, "#123456");
             EXPECT_FALSE(p.theme().grid_visible);
             EXPECT_EQ(p.theme().legend_opacity, 40);
         }},
        {"overlay",
         [](AnalogPlotWidget& p) {
             p.overlay_config().set_visible(MEMBER, OverlayKind::MEAN, true);
             p.overlay_config().set_visible(MEMBER, OverlayKind::STDDEV_BAND, true);
             // Visible in the configuration and drawn on the plot are separate states. The band
             // ends visible but not drawn, the mean is both, and RMS is never touched, so the
             // check can tell whether the file keeps the two apart.
             p.set_overlay_drawn(MEMBER, OverlayKind::STDDEV_BAND, false);
         },
         [](const AnalogPlotWidget& p) {
             EXPECT_TRUE(p.is_overlay_drawn(MEMBER, OverlayKind::MEAN));
             EXPECT_TRUE(p.overlay_config().is_visible(MEMBER, OverlayKind::STDDEV_BAND));
             EXPECT_FALSE(p.is_overlay_drawn(MEMBER, OverlayKind::STDDEV_BAND));
             EXPECT_FALSE(p.overlay_config().is_visible(MEMBER, OverlayKind::RMS));
         }},
        {"legend", [](AnalogPlotWidget& p) { p.set_legend_settings(p.legend_settings().with(LegendNameMode::FULL)); },
         [](const AnalogPlotWidget& p) { EXPECT_EQ(p.legend_settings().names(), LegendNameMode::FULL); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh workspace, so edits of the case before cannot satisfy its
        // check.
        w().apply_workspace(one_plot());
        c.edit(plot());
        // Held by value, since the widget it comes from does not outlive the reopening.
        const PlotTheme edited = plot().theme();
        save_close_reopen(std::string(c.name) + ".kvws");
        c.check(plot());
        // Comparing the whole theme also catches fields that the case's own check leaves out.
        EXPECT_EQ(plot().theme(), edited);
        // Opening a file must not itself count as an edit.
        EXPECT_FALSE(w().isWindowModified());
    }
}

TEST_F(PlotLook, FollowingPlotTakesTheOtherSchemeAndKeepsItsFormatAndScale) {
    PlotTheme light_plot;
    {
        // This scope ends with the block, before the Dark one begins, so the file is written under
        // Light and opened under Dark.
        const SchemeScope light(QStringLiteral("Light"));
        light_plot = current_theme().plot_theme();
        w().apply_workspace(one_plot());
        plot().set_time_format("absolute");
        plot().set_y_scale("log");
        // The path has to be in place before the save-as asks for it; the same file is opened
        // below.
        chosen_ = {path("schemes.kvws")};
        ASSERT_TRUE(w().document().on_save_workspace_as());
    }
    const SchemeScope dark(QStringLiteral("Dark"));
    // Everything comes from Dark except the two fields the plot set for itself.
    PlotTheme expected = current_theme().plot_theme();
    // If both schemes had the same background, a plot stuck on the saved colours could go
    // unnoticed.
    ASSERT_NE(expected.background, light_plot.background);
    expected.time_format = "absolute";
    expected.y_scale = "log";
    // The old window goes first, as the new one uses the same session and settings. The new window
    // is created with Dark already in force, so its plot sees no scheme change after opening and
    // must take the colours while opening.
    window_.reset();
    window_ = std::make_unique<MainWindow>(session_, &config_, seams());
    ASSERT_TRUE(w().open_workspace_path(path("schemes.kvws")));
    EXPECT_TRUE(plot().follows_app_theme());
    EXPECT_EQ(plot().theme(), expected);
    EXPECT_TRUE(plot().log_y());
}

TEST_F(PlotLook, PlotMenusMarkTheWorkspaceModified) {
    w().apply_workspace(one_plot());
    ASSERT_FALSE(w().isWindowModified());
    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    const auto legend_choice = [this](const QString& text) {
        for (QAction* action : plot().legend_menu()->actions()) {
            // A text that matches no action triggers nothing, and the case then fails on the flag.
            if (action->text() == text) action->trigger();
        }
    };
    const Case cases[] = {
        {"legend menu", [&] { legend_choice(QStringLiteral("All Curves")); }},
        {"log switch", [&] { plot().log_button()->click(); }},
        {"overlay toggle", [&] { plot().overlay_config().set_visible(MEMBER, OverlayKind::RMS, true); }},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that every edit has to raise the flag by itself.
        w().set_modified(false);
        c.edit();
        EXPECT_TRUE(w().isWindowModified()) << c.name;
    }
}

}  // namespace
}  // namespace kelvara::ui
