// The plots' look through a real window: the Style command on the selected
// plot (one plot or all, following the colour scheme or not, the default
// for new plots), the default-style dialog, the presets of View ▸ Plot
// Style, a colour-scheme switch afterwards, and the notices of Zoom to Fit
// and Export Image for instruments that cannot do them. What Style sets is
// in the workspace file.
#include "ui/main_window/instruments/plot_looks.h"
#include "ui/main_window/main_window.h"

#include "support/log_capture.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/table/numeric_table.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dialogs/configure/plot_style.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_manager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QSpinBox>

#include <functional>

#include <gtest/gtest.h>

#include "instrument_fixture.h"
#include "workspace_files_fixture.h"

namespace kelvara::ui {
namespace {

using instrument_fixture::RecordingInstrument;

// Puts the other built-in colour scheme in force for the life of the scope.
class OtherScheme {
public:
    // The name in force is stored by the initialiser before the body replaces it. Any name but
    // Dark, an empty one included, switches to Dark.
    OtherScheme() : before_(theme_manager().current_name()) {
        theme_manager().set_theme(before_ == QStringLiteral("Dark") ? QStringLiteral("Light") : QStringLiteral("Dark"));
    }
    // An empty stored name is restored as Light, so the scope can end in a named scheme where it
    // began without one.
    ~OtherScheme() { theme_manager().set_theme(before_.isEmpty() ? QStringLiteral("Light") : before_); }
    // A copy would restore the scheme a second time, when it is itself destroyed.
    OtherScheme(const OtherScheme&) = delete;
    OtherScheme& operator=(const OtherScheme&) = delete;

private:
    QString before_;
};

// Answers the Plot Style dialog (and records every dialog's title); other
// dialogs are closed.
struct StyleAnswer {
    // Runs in place of the user and returns the dialog's result code. The default 0 is
    // QDialog::Rejected, so a test that sets no answer cancels.
    std::function<int(PlotStyleDialog&)> answer = [](PlotStyleDialog&) { return 0; };
    std::vector<QString> titles;
    // Declared last, so it is destroyed before the members its lambda uses. The lambda reads
    // answer at the time of each call, so a test can assign a new one between two dialogs.
    ScopedModalHooks hooks{ModalHooks{[this](QDialog& dialog) {
                                          titles.push_back(dialog.windowTitle());
                                          auto* style = dynamic_cast<PlotStyleDialog*>(&dialog);
                                          return style ? answer(*style) : 0;
                                      },
                                      {},
                                      {},
                                      {},
                                      {}}};
};

// Picks an entry as a user would. setCurrentIndex alone does not emit activated, which Qt keeps
// for user choices, so the signal is emitted by hand. A missing entry fails the test but returns
// only from this helper, and the caller's lambda carries on.
void choose(PlotStyleDialog& d, const QString& text) {
    const int i = d.preset_combo()->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    d.preset_combo()->setCurrentIndex(i);
    emit d.preset_combo()->activated(i);
}

constexpr int ACCEPT = QDialog::Accepted;

// Holds a window with two plots and a table on one dashboard, Plot 1 selected and the workspace
// unmodified. The tests trigger menu actions, answer the dialogs through StyleAnswer, and then
// read the plots, the default in PlotThemeStore and the modified flag.
class PlotStyleWindow : public workspace_files::WindowTest {
protected:
    void SetUp() override {
        window_ = std::make_unique<MainWindow>(session_, &config_, style_seams());
        dashboard_ = *w().active_dashboard_id();
        // The window comes up with an instrument of its own, which serves as Plot 1. It is read
        // before the others are added, so the front key cannot be one of them.
        p1_ = w().instruments().keys().front();
        p2_ = w().new_instrument("plot", "Plot 2", dashboard_).record.id;
        table_ = w().new_instrument("table", "Table 1", dashboard_).record.id;
        // Selected after both additions, so that Plot 1 is the target of the Style command
        // whatever adding an instrument does to the selection. Clearing the flag comes last, as
        // the additions are edits too.
        select(p1_);
        w().set_modified(false);
    }

    MainWindowSeams style_seams() {
        MainWindowSeams s = seams();
        // Reads the member on each call, so a test moves the pointer just by assigning pointer_.
        s.pointer_pos = [this] { return pointer_; };
        s.review.instrument_widget = [](const QString& kind) -> QWidget* {
            return kind == QStringLiteral("digital") ? new RecordingInstrument() : nullptr;
        };
        return s;
    }

    // Looks the widget up by id each time, because reopening a workspace replaces the widgets. An
    // unknown id or an instrument that is no analog plot throws, so the reference is never to a
    // null widget.
    AnalogPlotWidget& plot(const std::string& id) {
        const View* view = w().instruments().find(id);
        auto* widget = view ? dynamic_cast<AnalogPlotWidget*>(view->widget.data()) : nullptr;
        if (!widget) throw std::runtime_error("no plot " + id);
        return *widget;
    }
    void select(const std::string& id) { w().instrument_commands().focus_new_instrument(id); }
    // Both plots back in the colour scheme's look, following it.
    void reset_plots() {
        for (const std::string& id : {p1_, p2_}) {
            plot(id).set_follows_app_theme(true);
            plot(id).apply_theme(current_theme().plot_theme());
        }
        w().set_modified(false);
    }
    // The menu is never shown on screen, so aboutToShow is emitted by hand to let whatever fills
    // it on opening run before entries are looked up.
    QMenu* plot_style_menu() {
        QMenu* menu = instrument_fixture::submenu(instrument_fixture::top_menu(w(), QStringLiteral("&View")),
                                                  QStringLiteral("Plot Style"));
        if (!menu) throw std::runtime_error("no Plot Style menu");
        emit menu->aboutToShow();
        return menu;
    }
    // Matches the whole text, ellipsis included, and returns null when no entry has it.
    QAction* entry(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }
    // Hides the base class's function of the same name to pass this fixture's seams along for the
    // reopened window.
    void save_close_reopen(const std::string& name) { WindowTest::save_close_reopen(name, style_seams()); }

    // Far off any screen, so by default no instrument is under the pointer.
    QPoint pointer_{-10000, -10000};
    std::string dashboard_;
    std::string p1_;
    std::string p2_;
    std::string table_;
};

TEST_F(PlotStyleWindow, StyleAppliesToTheSelectedPlotOrToEveryPlot) {
    // Builds the expected look from the scheme in force, with only the time format changed.
    const auto scheme_with = [](const char* format) {
        PlotTheme t = current_theme().plot_theme();
        t.time_format = format;
        return t;
    };
    struct Case {
        const char* name;
        bool all;
        QString entry;
        bool pinned_before;  // both plots start with Light, not following
        PlotTheme p1;
        bool p1_follows;
        PlotTheme p2;
        bool p2_follows;
    };
    const Case cases[] = {
        {"this plot, Light", false, "Light", false, light_plot_theme(), false, scheme_with("seconds"), true},
        {"every plot, Light", true, "Light", false, light_plot_theme(), false, light_plot_theme(), false},
        {"every plot, the scheme", true, PRESET_SCHEME_LABEL, true, scheme_with("hms"), true, scheme_with("hms"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_plots();
        if (c.pinned_before) {
            // Applying a preset leaves the follow flags as they are, so they are cleared
            // separately to pin both plots.
            w().plot_looks().on_apply_plot_preset("Light");
            for (const std::string& id : {p1_, p2_}) plot(id).set_follows_app_theme(false);
        }
        // Set on Plot 1 alone, so the results show whose format is carried. In the first case Plot
        // 2 keeps "seconds"; in the third, going back to the scheme for every plot gives both of
        // them "hms", the format of the plot the dialog was opened for.
        plot(p1_).set_time_format("hms");
        // Cleared again after the preparation, so that the flag checked at the end can only come
        // from the Style command.
        w().set_modified(false);
        StyleAnswer dialogs;
        dialogs.answer = [&](PlotStyleDialog& d) {
            EXPECT_EQ(d.follows_scheme(), !c.pinned_before);
            EXPECT_FALSE(d.apply_to_all());
            EXPECT_FALSE(d.set_as_default());
            choose(d, c.entry);
            d.apply_all_box()->setChecked(c.all);
            return ACCEPT;
        };
        ASSERT_TRUE(w().actions().action("view.style")->isEnabled());
        w().actions().action("view.style")->trigger();
        ASSERT_EQ(dialogs.titles.size(), 1u);
        EXPECT_EQ(dialogs.titles[0], QStringLiteral("Plot Style \u2014 Plot 1"));
        EXPECT_EQ(plot(p1_).theme(), c.p1);
        EXPECT_EQ(plot(p1_).follows_app_theme(), c.p1_follows);
        EXPECT_EQ(plot(p2_).theme(), c.p2);
        EXPECT_EQ(plot(p2_).follows_app_theme(), c.p2_follows);
        EXPECT_TRUE(w().isWindowModified());
        EXPECT_EQ(PlotThemeStore().default_theme(), PlotTheme{}) << "not asked to become the default";
    }
}

TEST_F(PlotStyleWindow, StyleCanSetTheDefaultAndCancelKeepsOnlyASavedPreset) {
    StyleAnswer dialogs;
    const PlotTheme before = plot(p1_).theme();
    dialogs.answer = [](PlotStyleDialog& d) {
        // Supplies the preset's name directly, so that saving opens no second dialog.
        d.set_name_prompt([](QWidget*) { return std::optional<QString>("Kept"); });
        d.color_button(0)->set_color("#302010");
        // Saving takes effect at once, which is why "Kept" is in the store although the dialog is
        // then cancelled. Light and the ticked default box, chosen after it, give the cancel
        // something to discard.
        d.save_as_preset();
        choose(d, "Light");
        d.set_default_box()->setChecked(true);
        return static_cast<int>(QDialog::Rejected);
    };
    w().actions().action("view.style")->trigger();
    EXPECT_EQ(plot(p1_).theme(), before);
    EXPECT_TRUE(plot(p1_).follows_app_theme());
    EXPECT_FALSE(w().isWindowModified());
    ASSERT_NE(PlotThemeStore().user_presets().find("Kept"), nullptr);
    EXPECT_EQ(PlotThemeStore().user_presets().find("Kept")->background, "#302010");
    EXPECT_EQ(PlotThemeStore().default_theme(), PlotTheme{});

    // The same hooks stay installed and only the answer changes. This time the dialog is accepted,
    // so the default must become Light.
    dialogs.answer = [](PlotStyleDialog& d) {
        choose(d, "Light");
        d.set_default_box()->setChecked(true);
        return ACCEPT;
    };
    w().actions().action("view.style")->trigger();
    EXPECT_EQ(PlotThemeStore().default_theme(), light_plot_theme());
    EXPECT_EQ(plot(p2_).theme(), current_theme().plot_theme()) << "only the selected plot";
}

TEST_F(PlotStyleWindow, StyleIsOffForATableAndOnForAPlot) {
    select(table_);
    EXPECT_FALSE(w().actions().action("view.style")->isEnabled());
    EXPECT_FALSE(w().actions().action("view.zoom_fit")->isEnabled());
    select(p2_);
    EXPECT_TRUE(w().actions().action("view.style")->isEnabled());
}

TEST_F(PlotStyleWindow, DefaultStyleDialogStartsTickedWithoutTheSchemeEntry) {
    // Differs from the presets in its background, so the dialog has to show it as the custom
    // entry.
    PlotTheme stored;
    stored.background = "#0a0b0c";
    PlotThemeStore().set_default_theme(stored);
    struct Case {
        const char* name;
        bool all;
        bool as_default;
    };
    for (const Case c : {Case{"both", true, true}, Case{"default only", false, true}, Case{"all only", true, false}}) {
        SCOPED_TRACE(c.name);
        reset_plots();
        // One plot follows the scheme and the other does not, so the checks below can tell whether
        // applying a style touches either flag.
        plot(p2_).set_follows_app_theme(false);
        // Repeated for every case because the one before may have replaced it: "both" stores an
        // opacity of 64, and "default only" has to start from the stored look again.
        PlotThemeStore().set_default_theme(stored);
        const PlotTheme p1_before = plot(p1_).theme();
        PlotTheme chosen = stored;
        chosen.grid_opacity = 64;
        StyleAnswer dialogs;
        dialogs.answer = [&](PlotStyleDialog& d) {
            EXPECT_EQ(d.preset_combo()->findText(PRESET_SCHEME_LABEL), -1);
            EXPECT_EQ(d.preset_combo()->currentText(), PRESET_CUSTOM_LABEL);
            EXPECT_EQ(d.theme(), stored);
            EXPECT_TRUE(d.apply_to_all());
            EXPECT_TRUE(d.set_as_default());
            d.grid_opacity_box()->setValue(64);
            d.apply_all_box()->setChecked(c.all);
            d.set_default_box()->setChecked(c.as_default);
            return ACCEPT;
        };
        QAction* configure = entry(plot_style_menu(), QStringLiteral("Configure Default\u2026"));
        ASSERT_NE(configure, nullptr);
        configure->trigger();
        ASSERT_EQ(dialogs.titles, std::vector<QString>{QStringLiteral("Default Plot Style")});
        EXPECT_EQ(PlotThemeStore().default_theme(), c.as_default ? chosen : stored);
        EXPECT_EQ(plot(p1_).theme(), c.all ? chosen : p1_before);
        // In "default only" no plot is touched, so Plot 2 still has the 30 that reset_plots gave
        // it through the scheme.
        EXPECT_EQ(plot(p2_).theme().grid_opacity, c.all ? 64 : 30);
        EXPECT_TRUE(plot(p1_).follows_app_theme()) << "follow flags stay";
        EXPECT_FALSE(plot(p2_).follows_app_theme());
        // Changing just the default is no edit of the workspace; changing its plots is.
        EXPECT_EQ(w().isWindowModified(), c.all);
    }
}

TEST_F(PlotStyleWindow, PresetsApplyToEveryPlotAndASchemeSwitchRethemesOnlyFollowers) {
    PlotTheme mine;
    mine.background = "#445566";
    PlotThemeStore().save_preset("Mine", mine);
    plot(p2_).set_follows_app_theme(false);
    // Opened after the preset is saved, so that "Mine" can be among its rows.
    QMenu* menu = plot_style_menu();
    QStringList rows;
    for (QAction* action : menu->actions()) rows << action->text();
    EXPECT_EQ(rows.mid(2), QStringList({"Apply preset to all plots:", "Dark (default)", "Light", "Mine"}));
    ASSERT_TRUE(entry(menu, "Mine")->isEnabled());
    entry(menu, "Mine")->trigger();
    EXPECT_EQ(plot(p1_).theme(), mine);
    EXPECT_EQ(plot(p2_).theme(), mine);
    EXPECT_TRUE(plot(p1_).follows_app_theme());
    EXPECT_FALSE(plot(p2_).follows_app_theme());
    EXPECT_TRUE(w().isWindowModified());

    // A name the store no longer holds does nothing.
    w().set_modified(false);
    w().plot_looks().on_apply_plot_preset("Gone");
    EXPECT_FALSE(w().isWindowModified());

    plot(p1_).set_time_format("hms");
    plot(p1_).set_y_scale("log");
    w().set_modified(false);
    // A named object, since a temporary would put the old scheme back at the end of the statement.
    // The expected look is built after it and so starts from the new scheme, keeping only Plot 1's
    // own time format and axis scale.
    const OtherScheme other;
    PlotTheme expected = current_theme().plot_theme();
    expected.time_format = "hms";
    expected.y_scale = "log";
    EXPECT_EQ(plot(p1_).theme(), expected);
    EXPECT_TRUE(plot(p1_).log_y());
    EXPECT_EQ(plot(p2_).theme(), mine);
    // Following a scheme switch does not count as an edit, although Plot 1's look has changed.
    EXPECT_FALSE(w().isWindowModified());
}

TEST_F(PlotStyleWindow, ZoomToFitOnATableLogsThatItHasNothingToFit) {
    testing::LogCapture logs;
    select(table_);
    // Called directly because the menu action is disabled for a table, and triggering a disabled
    // action does nothing.
    w().plot_looks().on_zoom_fit_instrument();
    EXPECT_TRUE(logs.contains("ui.main_window", log::Level::Info, "Instrument 'Table 1' has nothing to fit"));
    logs.clear();
    select(p1_);
    w().actions().action("view.zoom_fit")->trigger();
    EXPECT_TRUE(logs.messages("ui.main_window", log::Level::Info).empty());
}

TEST_F(PlotStyleWindow, ExportImageWithoutAnImageExportOnlyLogs) {
    // The window has to be shown, because the test needs a visible widget with a real screen
    // position to put the pointer on.
    w().resize(1200, 800);
    w().show();
    const std::string digital = w().new_instrument("digital", "Bits", dashboard_).record.id;
    std::vector<QString> asked;
    // Records that an export got as far as asking for a file. The empty name is what a cancelled
    // file dialog returns.
    plot(p1_).set_file_chooser([&asked](QWidget*, const QString& title, const QString&, const QString&) {
        asked.push_back(title);
        return QString();
    });
    testing::LogCapture logs;
    const std::string info = "Instrument 'Bits' has no image export";

    // Under the pointer (the pointer-first order itself is the export test's).
    DashboardArea* area = w().view_area()->dashboard_area(QString::fromStdString(dashboard_));
    ASSERT_NE(area, nullptr);
    // Docks can share a tab group, so this one is brought to the front. The events are processed
    // before the visibility check so that the change has taken effect.
    area->dock(QString::fromStdString(digital))->raise();
    QApplication::processEvents();
    QWidget* bits = w().instruments().find(digital)->widget.data();
    ASSERT_TRUE(bits->isVisible());
    pointer_ = bits->mapToGlobal(bits->rect().center());
    w().actions().action("view.export_png")->trigger();
    EXPECT_EQ(logs.count("ui.main_window", log::Level::Info, info), 1u);
    EXPECT_TRUE(asked.empty());

    // Selected, with the pointer nowhere.
    pointer_ = QPoint(-10000, -10000);
    select(digital);
    w().actions().action("view.export_png")->trigger();
    // The capture is not cleared in between, so the count includes the message from the pointer
    // step.
    EXPECT_EQ(logs.count("ui.main_window", log::Level::Info, info), 2u);
    select(p1_);
    w().actions().action("view.export_png")->trigger();
    // With the pointer nowhere the selection decides, so a plot that can export reaches the file
    // chooser, for the first time in this test.
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(PlotStyleWindow, WhatStyleSetsIsThereAfterReopening) {
    struct Case {
        const char* name;
        QString entry;
        bool log;
        bool follows;
    };
    const Case cases[] = {
        {"pinned Light", "Light", false, false},
        {"following on a log axis", PRESET_SCHEME_LABEL, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window was reopened at the end of the previous round, so the selection is made anew
        // before the Style command needs it.
        select(p1_);
        reset_plots();
        // Starts from a plot that does not follow, so the second case passes only if choosing the
        // scheme entry turns following on.
        plot(p1_).set_follows_app_theme(false);
        StyleAnswer dialogs;
        dialogs.answer = [&](PlotStyleDialog& d) {
            choose(d, c.entry);
            // Index 1 is the logarithmic scale, as the log_y check after reopening confirms.
            if (c.log) d.y_scale_box()->setCurrentIndex(1);
            if (c.log) choose(d, c.entry);  // the scheme again after the axis edit
            return ACCEPT;
        };
        w().actions().action("view.style")->trigger();
        // Taken before the window is closed, since the widget it comes from does not outlive the
        // reopening.
        const PlotTheme styled = plot(p1_).theme();
        ASSERT_EQ(plot(p1_).follows_app_theme(), c.follows);
        ASSERT_TRUE(w().isWindowModified());
        save_close_reopen(std::string(c.name) + ".kvws");
        EXPECT_EQ(plot(p1_).theme(), styled);
        EXPECT_EQ(plot(p1_).follows_app_theme(), c.follows);
        EXPECT_EQ(plot(p1_).log_y(), c.log);
        EXPECT_FALSE(w().isWindowModified());
        // Read again from the reopened window, because reset_plots in the next round looks both
        // ids up and throws on one that is not there. Index 1 is the second instrument in key
        // order.
        p2_ = w().instruments().keys()[1];
    }
}

}  // namespace
}  // namespace kelvara::ui
