// The time plot's appearance: theme application and the colour-scheme
// switch, the time format and value scale with their axis menus and the
// "log" button, the row notes of a logarithmic axis and of unavailable
// members, and the legend's own menu.
#include "plot_test_data.h"
#include "ui/dashboard/widgets/common/axis_menu.h"
#include "ui/dashboard/widgets/common/plot_axes.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/plot/legend_item.h"
#include "ui/plot/line_items.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"
#include "ui/theme/indicators.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_manager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

#include <cmath>
#include <vector>

namespace kelvara::ui {
namespace {

using plot_test_data::arr;
using plot_test_data::colored;

// Answers the axis menu with the entry of that text, and the range dialog
// with the given bounds.
struct MenuAnswer {
    QString pick;
    // Bounds for an entry that opens the range dialog. Left empty, the dialog is rejected and the
    // axis keeps its range.
    std::optional<std::pair<double, double>> range;
    // Both lambdas capture this, so a MenuAnswer has to stay where it was built; a copy or move
    // would leave the hooks pointing at the old object. The member comes last so that pick and
    // range exist before the hooks do and outlive them, and so that tests can brace-initialise
    // just the first two.
    ScopedAxisMenuHooks hooks{{[this](QMenu& menu, const QPoint&) -> QAction* {
                                   for (QAction* a : menu.actions()) {
                                       if (a->text() == pick) return a;
                                   }
                                   // No match gives null, as a dismissed QMenu would. A misspelt
                                   // pick is therefore not reported here; it can show only in the
                                   // expectations of the test that used it.
                                   return nullptr;
                               },
                               [this](QDialog& d) {
                                   // The cast is unchecked: the hook receives a plain QDialog&,
                                   // and the field accessors below hold only if it really is the
                                   // range dialog.
                                   auto& dialog = static_cast<AxisRangeDialog&>(d);
                                   if (!range) return static_cast<int>(QDialog::Rejected);
                                   dialog.min_field()->setValue(range->first);
                                   dialog.max_field()->setValue(range->second);
                                   // The dialog is never executed here. accept() stores the result
                                   // code and result() reads it back, so the caller gets the
                                   // dialog's own verdict rather than a constant.
                                   dialog.accept();
                                   return dialog.result();
                               }}};
};

// A shown plot with one live channel "a" that has no samples yet. Tests that need a curve call
// feed() first; the theme, menu and button tests work on the empty plot.
class AppearanceTest : public ::testing::Test {
protected:
    AppearanceTest() {
        w.resize(640, 400);
        w.show();
        w.add_channel("a", "alpha", colored("#ff0000"));
    }
    // Delivers one batch and then runs the refresh by hand, so that the expectations after it need
    // not wait for a timer. The vectors are taken by value and moved on, which leaves a caller's
    // own vectors usable.
    void feed(std::vector<double> t, std::vector<double> v, const char* id = "a") {
        w.on_samples(id, arr(std::move(t)), arr(std::move(v)));
        w.refresh();
    }
    // Row 0 is the time row, so members start at 1 in the order they were added: "a" is row 1, and
    // a later "b" is row 2.
    const plot::LegendLabel& row_of(int member_row) const { return w.legend()->row(member_row).label; }
    AnalogPlotWidget w;
};

TEST(PlotThemeOfScheme, TakesTheSchemeColoursAndLeavesPerPlotChoicesAtDefaults) {
    for (const Theme& scheme : THEMES) {
        SCOPED_TRACE(scheme.name.toStdString());
        const PlotTheme t = scheme.plot_theme();
        EXPECT_EQ(t.background, scheme.plot_background.toStdString());
        EXPECT_EQ(t.axis_color, scheme.text_primary.toStdString());
        EXPECT_EQ(t.legend_text, scheme.text_primary.toStdString());
        EXPECT_EQ(t.grid_color, scheme.grid.toStdString());
        EXPECT_EQ(t.legend_bg, scheme.surface.toStdString());
        EXPECT_TRUE(t.grid_visible);
        EXPECT_EQ(t.grid_opacity, 30);
        // Compared with a default-constructed PlotTheme instead of a number, so that a changed
        // default does not break the test; what counts is that the scheme leaves the value alone.
        EXPECT_EQ(t.legend_opacity, PlotTheme{}.legend_opacity);
        EXPECT_EQ(t.time_format, "seconds");
        EXPECT_EQ(t.y_scale, "linear");
    }
}

// One plot is taken through both cases. Each pass sets the follow flag and applies the full
// starting theme again, so nothing is carried over from the pass before.
TEST_F(AppearanceTest, SchemeSwitchReThemesOnlyFollowingPlotsAndKeepsTheirAxes) {
    struct Case {
        bool follows;
        const char* expected_background;
    };
    const PlotTheme dark = DARK_THEME.plot_theme();
    const PlotTheme light = LIGHT_THEME.plot_theme();
    PlotTheme pinned = dark;
    // A background unlike the light scheme's, so that "kept" and "replaced" cannot be confused.
    pinned.background = "#102030";
    // The first entry borrows the character buffer of light.background, so light has to stay alive
    // and unmodified while the cases are in use.
    const Case cases[] = {{true, light.background.c_str()}, {false, "#102030"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.follows);
        w.set_follows_app_theme(c.follows);
        PlotTheme start = pinned;
        // Both values differ from what a scheme's plot theme brings along ("seconds" and
        // "linear"). Had the switch copied the new theme wholesale, these two would be lost and
        // the checks at the end of the loop would fail.
        start.time_format = "absolute";
        start.y_scale = "log";
        w.apply_theme(start);
        w.apply_app_theme(light);
        EXPECT_EQ(w.theme().background, c.expected_background);
        // The stored theme and the painted view are checked separately, since the theme could be
        // updated without the view box being recoloured.
        EXPECT_EQ(w.view_box()->background(), QColor(QString::fromLatin1(c.expected_background)));
        // A scheme change never changes the time format nor straightens the axis.
        EXPECT_EQ(w.theme().time_format, "absolute");
        EXPECT_EQ(w.theme().y_scale, "log");
        EXPECT_TRUE(w.log_y());
        // The button has to agree with the kept scale, or the next click would switch the wrong
        // way.
        EXPECT_TRUE(w.log_button()->isChecked());
    }
}

TEST_F(AppearanceTest, ApplyThemeRecoloursLegendHoverAndBoundaries) {
    w.set_capture_boundaries({1.0});
    PlotTheme t = LIGHT_THEME.plot_theme();
    t.axis_color = "#112233";
    t.legend_bg = "#ffffff";
    t.legend_opacity = 50;
    w.apply_theme(t);
    // The hover line takes its pen from the axis colour, which is why the test sets that one to a
    // value of its own. The dash style must survive the recolouring.
    EXPECT_EQ(w.hover().line()->pen().color(), QColor("#112233"));
    EXPECT_EQ(w.hover().line()->pen().style(), Qt::DashLine);
    // The time row and the member row are both checked: the legend text colour has to reach rows
    // of either kind.
    EXPECT_EQ(row_of(0).color, QColor(QString::fromStdString(t.legend_text)));
    EXPECT_EQ(row_of(1).color, QColor(QString::fromStdString(t.legend_text)));
    // Whole-theme equality also covers the fields without an effect checked above, such as the
    // legend opacity of 50.
    EXPECT_EQ(w.theme(), t);
}

TEST_F(AppearanceTest, UnknownKeysFallBackAndEqualValuesDoNothing) {
    // Starts from a valid key other than the default. From "seconds" the fallback could not be
    // told from a call that was ignored.
    w.set_time_format("hms");
    EXPECT_EQ(w.theme().time_format, "hms");
    w.set_time_format("fortnights");
    EXPECT_EQ(w.theme().time_format, "seconds");
    w.set_y_scale("log");
    EXPECT_TRUE(w.log_y());
    // An unknown scale must straighten the axis as well as reset the stored key, hence the check
    // of log_y() beside the one of the theme.
    w.set_y_scale("cubic");
    EXPECT_EQ(w.theme().y_scale, "linear");
    EXPECT_FALSE(w.log_y());
}

// The value axis of a logarithmic plot works in exponents, so its old linear range means nothing
// after a switch and has to be fitted anew. The time window means the same on both scales and has
// to stay.
TEST_F(AppearanceTest, LogSwitchKeepsTheTimeWindowAndFitsTheValueAxisOnce) {
    std::vector<double> t, v;
    for (int i = 0; i <= 100; ++i) {
        t.push_back(i * 0.1);
        // The value is 1 + 10·t: at t = 2.0 (i = 20) it is 21 and at t = 5.0 (i = 50) it is 51,
        // the limits of the window chosen below.
        v.push_back(1.0 + i);  // 1 .. 101
    }
    feed(t, v);
    {
        // A window of its own (values 21 .. 51); the value fit stops.
        MenuAnswer answer{QStringLiteral("Set X Range\u2026"), std::pair(2.0, 5.0)};
        w.show_time_axis_menu(QPoint());
    }
    // The precondition of the test: the typed time range must have switched the running value fit
    // off, or the fit after the scale change would prove nothing.
    ASSERT_FALSE(w.auto_fit_y());
    const auto x_before = w.x_range();
    w.set_y_scale("log");
    EXPECT_EQ(w.x_range(), x_before);
    // The range is in log10 units here. The visible values 21 .. 51 are about 1.32 .. 1.71, which
    // the fit must cover.
    const auto y = w.view_box()->y_range();
    EXPECT_LE(y.min, std::log10(21.0));
    EXPECT_GE(y.max, std::log10(51.0));
    // The outer limits are about 0.70 and 2.30. A fit over the whole series would have to reach
    // down to log10(1) = 0 and would fail here, so this is what shows that the visible window
    // alone was fitted.
    EXPECT_GT(y.min, std::log10(5.0));
    EXPECT_LT(y.max, std::log10(200.0));
    // The fit made for the switch must not turn the running fit back on.
    EXPECT_FALSE(w.auto_fit_y());
    // The next tick does not fit again: the fit was a one-off.
    w.view_box()->set_y_range(0.0, 3.0);
    w.refresh();
    EXPECT_EQ(w.view_box()->y_range().min, 0.0);
    w.set_y_scale("linear");
    EXPECT_EQ(w.x_range(), x_before);
    // The way back is fitted too: a range left at 0 .. 3 would not reach the value 51.
    EXPECT_GE(w.view_box()->y_range().max, 51.0);
}

// An off-scale member has no positive value to draw on a logarithmic axis. The legend says so in
// its row, while a member that does have such values goes without a note.
TEST_F(AppearanceTest, RowNotesForOffScaleAndUnavailableMembers) {
    w.add_channel("b", "beta", colored("#00ff00"));
    // Zero is included on purpose: it has no logarithm either, so it must count as off scale along
    // with the negative values.
    feed({0, 1, 2}, {-1.0, 0.0, -3.0}, "a");
    feed({0, 1, 2}, {1.0, 2.0, 3.0}, "b");
    w.set_x_range(0, 2);
    w.set_y_scale("log");
    EXPECT_TRUE(w.legend_rows().is_offscale("a"));
    EXPECT_FALSE(w.legend_rows().is_offscale("b"));
    const QString warning_row = row_of(1).text;
    EXPECT_EQ(warning_row, QStringLiteral("alpha = no values > 0"));
    EXPECT_TRUE(row_of(1).italic);
    // A note is a pair of text and colour, empty for a member without one; the row has to be
    // painted in the note's colour.
    EXPECT_EQ(row_of(1).color, w.legend_rows().note("a")->second);
    EXPECT_FALSE(w.legend_rows().note("b"));
    // Unavailable wins over off scale, in the faded colour.
    w.set_channels_unavailable({"a"});
    EXPECT_EQ(row_of(1).text, QStringLiteral("alpha = not displayed"));
    // The expected colour is computed from the plot's present legend colours, so the check holds
    // whichever theme the plot started with.
    const QString faded = faded_color(QString::fromStdString(w.theme().legend_text),
                                      QString::fromStdString(w.theme().legend_bg));
    EXPECT_EQ(row_of(1).color, QColor(faded));
    // Both causes are taken away, the unavailability first. The off-scale note belongs to the
    // logarithmic axis and has to go with it.
    w.set_channels_unavailable({});
    w.set_y_scale("linear");
    EXPECT_FALSE(w.legend_rows().is_offscale("a"));
    // Just the name is compared, because the test does not settle what may follow it in the row.
    EXPECT_EQ(row_of(1).text.left(5), QStringLiteral("alpha"));
    EXPECT_FALSE(row_of(1).text.contains(QStringLiteral("no values")));
}

// The warning colour is changed only when it and the plate are both light or both dark, where the
// text would be hard to read. When they already contrast it is used as it is.
TEST_F(AppearanceTest, WarningColourIsAdjustedToTheLegendPlate) {
    struct Case {
        const char* plate;
        const char* warning;
        QColor expected;
    };
    // The factors are percentages of brightness: darker(220) divides the HSV value by 2.2, and
    // lighter(180) multiplies it by 1.8.
    const Case cases[] = {
        {"#ffffff", "#fbfe19", QColor("#fbfe19").darker(220)},  // light plate, light warning
        {"#ffffff", "#202000", QColor("#202000")},              // light plate, dark warning
        {"#1e1e1e", "#202000", QColor("#202000").lighter(180)},  // dark plate, dark warning
        {"#1e1e1e", "#fbfe19", QColor("#fbfe19")},              // dark plate, light warning
    };
    // Negative samples on a logarithmic axis give "a" the off-scale note whose colour is read in
    // the loop; without the note there would be nothing to dereference.
    feed({0, 1}, {-1.0, -2.0});
    w.set_x_range(0, 1);
    w.set_y_scale("log");
    // The theme manager is shared beyond this plot, so the scheme is saved here and put back after
    // the loop. The checks in between are EXPECTs, which do not leave the test early and skip the
    // restore.
    const Theme saved = theme_manager().current_theme();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.plate) + " " + c.warning);
        Theme scheme = saved;
        scheme.warning = QString::fromLatin1(c.warning);
        // The warning comes from the application scheme and the plate from the plot's own theme.
        // Both are set before the note is read, so that its colour answers to the pair under test.
        theme_manager().apply_working(scheme);
        PlotTheme t = w.theme();
        t.legend_bg = c.plate;
        w.apply_theme(t);
        EXPECT_EQ(w.legend_rows().note("a")->second, c.expected);
    }
    theme_manager().apply_working(saved);
}

TEST_F(AppearanceTest, LogButtonSwitchesTheScaleAndReportsIt) {
    QSignalSpy scale(&w, &AnalogPlotWidget::y_scale_changed);
    EXPECT_FALSE(w.log_button()->isChecked());
    // click() acts like a user's press, so the switch is reported: one signal on the way to
    // logarithmic, a second on the way back.
    w.log_button()->click();
    EXPECT_TRUE(w.log_y());
    EXPECT_EQ(w.theme().y_scale, "log");
    EXPECT_EQ(scale.count(), 1);
    w.log_button()->click();
    EXPECT_FALSE(w.log_y());
    EXPECT_EQ(scale.count(), 2);
    // Switched from elsewhere, the button follows without a report.
    w.set_y_scale("log");
    EXPECT_TRUE(w.log_button()->isChecked());
    EXPECT_EQ(scale.count(), 2);
}

// The cases run in order on one plot and build on each other: "hms" from the third row is still
// expected in the two value-axis rows after it. Reordering them means rewriting the expected
// columns.
TEST_F(AppearanceTest, AxisMenusSwitchFormatAndScaleAndReportOnlyChanges) {
    struct Case {
        char axis;
        const char* pick;
        int time_reports;
        int scale_reports;
        const char* format;
        const char* scale;
    };
    const Case cases[] = {
        {'x', "Seconds", 0, 0, "seconds", "linear"},  // the ticked one: nothing
        {'x', "Wall-clock time", 1, 0, "absolute", "linear"},
        {'x', "Elapsed (h:mm:ss)", 1, 0, "hms", "linear"},
        {'y', "Linear", 0, 0, "hms", "linear"},
        {'y', "Logarithmic", 0, 1, "hms", "log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pick);
        // New spies in each pass start at zero, so the expected counts are per pick, not running
        // totals.
        QSignalSpy time(&w, &AnalogPlotWidget::time_format_changed);
        QSignalSpy scale(&w, &AnalogPlotWidget::y_scale_changed);
        // These entries switch a mode directly, so no range is given for the dialog.
        MenuAnswer answer{QString::fromUtf8(c.pick), std::nullopt};
        if (c.axis == 'x') w.show_time_axis_menu(QPoint());
        else w.show_value_axis_menu(QPoint());
        EXPECT_EQ(time.count(), c.time_reports);
        EXPECT_EQ(scale.count(), c.scale_reports);
        EXPECT_EQ(w.theme().time_format, c.format);
        EXPECT_EQ(w.theme().y_scale, c.scale);
    }
}

TEST_F(AppearanceTest, TypedRangesFrameTheAxesExactly) {
    feed({0, 1, 2, 3}, {1, 2, 3, 4});
    {
        MenuAnswer answer{QStringLiteral("Set X Range\u2026"), std::pair(0.5, 1.5)};
        w.show_time_axis_menu(QPoint());
    }
    // Compared exactly: typed bounds get no padding.
    EXPECT_EQ(w.x_range(), std::pair(0.5, 1.5));
    // A typed time range ends both following and the running value fit; the refresh below would
    // otherwise be free to move the view again.
    EXPECT_FALSE(w.following());
    EXPECT_FALSE(w.auto_fit_y());
    w.refresh();
    EXPECT_EQ(w.x_range(), std::pair(0.5, 1.5));
    w.set_y_scale("log");
    {
        // The bounds are typed as values, not exponents. On the logarithmic axis 0.1 .. 100 must
        // become log10(0.1) = -1 and log10(100) = 2.
        MenuAnswer answer{QStringLiteral("Set Y Range\u2026"), std::pair(0.1, 100.0)};
        w.show_value_axis_menu(QPoint());
    }
    EXPECT_NEAR(w.view_box()->y_range().min, -1.0, 1e-9);
    EXPECT_NEAR(w.view_box()->y_range().max, 2.0, 1e-9);
}

TEST_F(AppearanceTest, AxesOpenTheirMenusOnARightClick) {
    // The handlers are checked with ASSERT because one of them is called directly below, and
    // calling an unset one would end in an error rather than a readable failure.
    ASSERT_TRUE(static_cast<ValueAxis*>(w.plot()->axis(plot::Edge::Left))->on_context_menu);
    ASSERT_TRUE(static_cast<InlineLabelAxis*>(w.plot()->axis(plot::Edge::Bottom))->on_context_menu);
    MenuAnswer answer{QStringLiteral("Logarithmic"), std::nullopt};
    static_cast<ValueAxis*>(w.plot()->axis(plot::Edge::Left))->on_context_menu(QPoint());
    EXPECT_TRUE(w.log_y());
}

TEST_F(AppearanceTest, LegendMenuTicksTheCurrentModesAndAppliesAChoice) {
    QMenu* menu = w.legend_menu();
    ASSERT_NE(menu, nullptr);
    QStringList sections;
    QMap<QString, QAction*> actions;
    for (QAction* a : menu->actions()) {
        // QMenu keeps section headings as separators that carry text, so the separators give the
        // headings and the rest are the choices.
        if (a->isSeparator()) sections << a->text();
        else actions.insert(a->text(), a);
    }
    EXPECT_EQ(sections, (QStringList{"Names", "Curves", "Cursor"}));
    // The map is keyed by text, so two entries with the same label would collapse into one and
    // lower this count.
    EXPECT_EQ(actions.size(), 6);
    // The menu is never popped up here, so the signal is sent by hand; the ticks are expected to
    // be right once it has been handled.
    emit menu->aboutToShow();
    EXPECT_TRUE(actions["Shortened"]->isChecked());
    EXPECT_TRUE(actions["Visible Curves Only"]->isChecked());
    EXPECT_TRUE(actions["Time + Values"]->isChecked());
    EXPECT_FALSE(actions["Full"]->toolTip().isEmpty());

    QSignalSpy changed(&w, &AnalogPlotWidget::legend_changed);
    // Choosing the mode already in force must not report a change.
    actions["Shortened"]->trigger();  // already ticked
    EXPECT_EQ(changed.count(), 0);
    actions["All Curves"]->trigger();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(w.legend_settings().includes_hidden());
    emit menu->aboutToShow();
    EXPECT_TRUE(actions["All Curves"]->isChecked());
}

TEST_F(AppearanceTest, TimeOnlyClearsTheRecordedValuesButKeepsNotes) {
    w.add_channel("b", "beta", colored("#00ff00"));
    feed({0, 1, 2}, {1, 2, 3}, "a");
    feed({0, 1, 2}, {1, 2, 3}, "b");
    w.set_x_range(0, 2);
    // "b" gets a note while "a" keeps a plain value row, so the two kinds can be compared after
    // the mode change.
    w.set_channels_unavailable({"b"});
    w.show_hover_at(1.0);
    ASSERT_TRUE(w.hover().value("a"));
    // with() gives the present settings with one mode replaced; the names and curves modes stay as
    // they were.
    w.set_legend_settings(w.legend_settings().with(LegendCursorMode::TIME));
    // The recorded value itself has to go, not just its text. The note in row 2 stays, because it
    // tells of the member and not of the cursor.
    EXPECT_FALSE(w.hover().value("a"));
    EXPECT_EQ(row_of(1).text, QStringLiteral("alpha"));
    EXPECT_EQ(row_of(2).text, QStringLiteral("beta = not displayed"));
}

}  // namespace
}  // namespace kelvara::ui
