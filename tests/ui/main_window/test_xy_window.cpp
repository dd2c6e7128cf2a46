// The XY plot in the running window: made from the dashboard menu, its first
// variable the X source, exported as "xy_plot.png", its record kept across a
// save and reopen and by Duplicate; and end to end over the emulator, a
// calculated variable 3*sine + 1 against the sine fitted by the Analysis
// panel's Regression module (slope 3, R² 1.000), looked at in both colour
// schemes.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>

#include "emulated_window.h"
#include "instrument_fixture.h"
#include "support/event_pump.h"
#include "support/test_paths.h"
#include "ui/chrome/action_registry.h"
#include "ui/dialogs/variables/calc_variable.h"
#include "ui/dialogs/variables/expression_edit.h"
#include "ui/dashboard/widgets/xy_plot/xy_plot.h"
#include "ui/main_window/instruments/analysis_link.h"
#include "ui/main_window/main_window.h"
#include "ui/common/modal_seams.h"
#include "ui/panels/analysis/analysis_panel.h"
#include "ui/panels/analysis/analysis_regression.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/theme/theme_manager.h"
#include "one_plot_fixture.h"
#include "window_fixture.h"
#include "workspace_files_fixture.h"

namespace kelvara::ui {
namespace {

using kelvara::testing::pump_until;
using namespace instrument_fixture;

XYPlotWidget* xy_of(MainWindow& w, const std::string& id) {
    const View* view = w.instruments().find(id);
    // Null both for an unknown id and for an instrument of another kind, so callers assert on the
    // result before using it.
    return view ? qobject_cast<XYPlotWidget*>(view->widget.data()) : nullptr;
}

TEST(XYWindow, MadeFromTheMenuTheFirstVariableSuppliesX) {
    kelvara::testing::IsolatedSettings settings;
    InstrumentWindow iw;
    MainWindow& w = iw.w();
    const std::string temp = iw.variable("sensor.temp");
    const std::string bias = iw.variable("sensor.bias");
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "New Instrument", "XY Plot"})));
    const std::string id = iw.titled("XY Plot 2");
    XYPlotWidget* xy = xy_of(w, id);
    ASSERT_NE(xy, nullptr);
    // Variables dropped on it: the first is X, the next a curve against it.
    emit xy->channels_dropped({QString::fromStdString(temp), QString::fromStdString(bias)});
    EXPECT_EQ(xy->x_channel(), QString::fromStdString(temp));
    // The X source is not listed as a curve, although it is a member like the other one.
    EXPECT_EQ(xy->curve_ids(), QStringList{QString::fromStdString(bias)});
    // The axis shows only the last part of the name, "temp" out of "sensor.temp".
    EXPECT_EQ(xy->x_axis_title(), QStringLiteral("temp"));
    // The record keeps both variables in the order they were dropped.
    EXPECT_EQ(iw.view(id).record.members.keys(), (std::vector<std::string>{temp, bias}));
    // The Analysis panel, pointed at the new plot, reads the variables that
    // arrived with nothing streaming: a fit can be added.
    AnalysisPanel& panel = *analysis_panel_of(w);
    ASSERT_EQ(panel.target_widget(), xy);
    auto* regression = qobject_cast<RegressionView*>(panel.stack()->currentWidget());
    ASSERT_NE(regression, nullptr);
    // The panel does its reading from the event loop, so the button is polled for up to two
    // seconds instead of being checked at once.
    EXPECT_TRUE(pump_until([&] { return regression->add_button()->isEnabled(); }, std::chrono::seconds(2)));

    // The image export proposes "xy_plot.png".
    QString proposed;
    // Stands in for the file dialog: it notes the title and the proposed name, joined by a bar,
    // and returns no path.
    xy->set_file_chooser([&](QWidget*, const QString& title, const QString& name, const QString&) {
        proposed = title + "|" + name;
        return QString();
    });
    // The export action carries no instrument id, so the plot is focused before it is triggered.
    w.instrument_commands().focus_new_instrument(id);
    w.actions().action(QStringLiteral("view.export_png"))->trigger();
    EXPECT_EQ(proposed, QStringLiteral("Save view as PNG|xy_plot.png"));
    // A new fit definition marks the workspace modified.
    w.setWindowModified(false);
    analysis::RegressionFit fit;
    fit.x_channel = temp;
    fit.y_channel = bias;
    // The flag was cleared just above, so only this call can have raised it again.
    xy->regression_config().add(fit);
    EXPECT_TRUE(w.isWindowModified());
}

Workspace two_variables() {
    Workspace ws = window_fixture::one_plot_workspace("i-plot", "c-a");
    ws.channels.push_back(window_fixture::embedded_channel("c-b", "motor.torque", 0x20000004, "#00ff00"));
    return ws;
}

class XYWorkspace : public workspace_files::WindowTest {};

TEST_F(XYWorkspace, TheRecordSurvivesSaveCloseReopenAndDuplicate) {
    w().apply_workspace(two_variables());
    // The id is given explicitly so the same instrument can be found again after reopening.
    w().new_instrument(QStringLiteral("xy"), QStringLiteral("Cloud"), {}, "i-xy");
    w().add_to_instrument("i-xy", "c-a", {});
    w().add_to_instrument("i-xy", "c-b", {});
    XYPlotWidget* xy = xy_of(w(), "i-xy");
    ASSERT_NE(xy, nullptr);
    // c-a was added first and would supply X by default. Choosing c-b makes the saved source
    // differ from the member order, so a reopening that merely took the first member would be
    // caught.
    xy->set_x_channel(QStringLiteral("c-b"));
    xy->set_equal_scale(true);
    analysis::RegressionFit fit;
    fit.x_channel = "c-b";
    fit.y_channel = "c-a";
    fit.fit_type = analysis::FitType::Quadratic;
    fit.scope = analysis::AnalysisRange::Full;
    // Keeps the definition as add() returned it, by value, to compare after the window that holds
    // the original is gone.
    const analysis::RegressionFit saved = xy->regression_config().add(fit);
    EXPECT_TRUE(w().isWindowModified());

    // An ASSERT that fails inside the helper only leaves the helper; this wrapper ends the test
    // too, before it touches a window that may not be there.
    ASSERT_NO_FATAL_FAILURE(save_close_reopen("xy.kvws"));
    // The earlier pointer belonged to the closed window, so the plot is looked up again.
    XYPlotWidget* again = xy_of(w(), "i-xy");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->x_channel(), QStringLiteral("c-b"));
    EXPECT_TRUE(again->equal_scale());
    EXPECT_EQ(again->render_mode(), QStringLiteral("scatter"));
    // Members keep the order in which they were added, whichever of them is the X source.
    EXPECT_EQ(again->channel_ids(), (QStringList{"c-a", "c-b"}));
    EXPECT_EQ(again->curve_ids(), QStringList{"c-a"});  // the source never became a curve
    ASSERT_EQ(again->regression_config().fits().size(), 1u);
    EXPECT_EQ(again->regression_config().fits()[0], saved);
    EXPECT_FALSE(w().isWindowModified());

    // The copy goes into the original's own dashboard and is found through the id returned here.
    const std::string copy = w().instrument_moves().duplicate_instrument_into("i-xy", w().instruments().find("i-xy")->record.dashboard_id,
                                                           "Cloud 2");
    XYPlotWidget* dup = xy_of(w(), copy);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->x_channel(), QStringLiteral("c-b"));
    EXPECT_TRUE(dup->equal_scale());
    EXPECT_EQ(dup->curve_ids(), QStringList{"c-a"});
    ASSERT_EQ(dup->regression_config().fits().size(), 1u);
    EXPECT_EQ(dup->regression_config().fits()[0].fit_type, analysis::FitType::Quadratic);
}

// Whether some pixel of the image has (nearly) this colour.
bool shows_color(const QImage& image, const QColor& color) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may be off by 8 on its own: a red of 100 accepts 92 to 108, but 109
            // does not match.
            if (std::abs(c.red() - color.red()) <= 8 && std::abs(c.green() - color.green()) <= 8 &&
                std::abs(c.blue() - color.blue()) <= 8)
                return true;
        }
    }
    // Also the answer for an empty image, whose loops never run.
    return false;
}

TEST(XYLive, RegressionOfACalculatedLineAgainstTheStreamedSine) {
    emulated::EmulatedRig rig;
    ModalHooks hooks;
    // Fills in the calculated variable's dialog in place of a user. textEdited is emitted by hand
    // after set_text, as though the formula had been typed.
    hooks.run_dialog = [](QDialog& d) {
        if (auto* calc = dynamic_cast<CalcVariableDialog*>(&d)) {
            const QString formula = QStringLiteral("3*sine + 1");
            calc->name_edit()->setText(QStringLiteral("line"));
            calc->expression_edit()->set_text(formula);
            Q_EMIT calc->expression_edit()->textEdited(formula);
            calc->accept();
            // The dialog's own result decides: if accepting produced nothing, the caller is told
            // Rejected, and the check for the new variable below fails.
            return calc->result() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        }
        // Any other dialog is answered with 0, which is QDialog::Rejected.
        return 0;
    };
    // Declared before the window, so the hooks are in place while it is built and are removed only
    // after it is destroyed.
    ScopedModalHooks scoped(hooks);
    MainWindow w(rig.session, nullptr, emulated::rig_seams(rig));
    w.resize(1280, 800);
    ASSERT_TRUE(emulated::show_and_scan(w));

    w.actions().action(QStringLiteral("var.new_calc"))->trigger();
    ChannelPtr line;
    // Keeps the last calculated variable listed, which is the new one as long as the session began
    // with none.
    for (const ChannelPtr& ch : rig.session.ensure_registry(0)->calc_channels()) line = ch;
    ASSERT_TRUE(line);

    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "New Instrument", "XY Plot"})));
    std::string id;
    // The menu entry does not hand back an id, so the plot is found by its kind. With no match the
    // id stays empty and the lookup below gives null.
    for (const auto& [key, view] : w.instruments())
        if (view.record.kind == "xy") id = key;
    XYPlotWidget* xy = xy_of(w, id);
    ASSERT_NE(xy, nullptr);
    // The order matters: s1 comes first and becomes X. Swapped, the same points would fit y = x/3
    // - 1/3 instead of y = 3x + 1.
    w.add_to_instrument(id, "s1", {});
    w.add_to_instrument(id, line->id, {});
    ASSERT_EQ(xy->x_channel(), QStringLiteral("s1"));

    w.rate_box()->setValue(200);
    w.actions().action(QStringLiteral("acq.start"))->trigger();
    ASSERT_TRUE(w.acquisition().running());
    const QString line_id = QString::fromStdString(line->id);
    const auto pairs = [&] {
        // No series counts as zero pairs, so the wait below can begin before the first samples
        // arrive.
        const auto p = xy->pair_series(QStringLiteral("s1"), line_id);
        return p ? p->size() : std::size_t{0};
    };
    ASSERT_TRUE(pump_until([&] { return pairs() >= 300; }, std::chrono::seconds(30)));
    w.actions().action(QStringLiteral("acq.stop"))->trigger();
    // Stopping is not immediate; the results are read only once the acquisition has finished
    // winding down.
    ASSERT_TRUE(pump_until([&] { return !w.acquisition().stopping(); }, std::chrono::seconds(15)));
    // The condition is never true, so this simply runs the event loop for the full 300 ms, and its
    // result is ignored on purpose.
    pump_until([] { return false; }, std::chrono::milliseconds(300));

    // The Analysis panel follows the selected XY plot onto its Regression module.
    w.instrument_commands().focus_new_instrument(id);
    AnalysisPanel& panel = *analysis_panel_of(w);
    ASSERT_TRUE(pump_until([&] { return panel.target_widget() == xy; }, std::chrono::seconds(2)));
    EXPECT_EQ(panel.analysis_type(), analysis::AnalysisType::Regression);
    auto* regression = qobject_cast<RegressionView*>(panel.stack()->currentWidget());
    ASSERT_NE(regression, nullptr);
    // Selecting the plot schedules the pass that reads its members.
    ASSERT_TRUE(pump_until([&] { return regression->add_button()->isEnabled(); }, std::chrono::seconds(2)));
    // Only the button is pressed; the new fit must pick up the X source and the curve from the
    // plot.
    regression->add_button()->click();
    ASSERT_EQ(xy->regression_config().fits().size(), 1u);
    const auto& fit = xy->regression_config().fits()[0];
    EXPECT_EQ(fit.x_channel, "s1");
    EXPECT_EQ(fit.y_channel, line->id);
    QComboBox* scope = regression->cell_list(0, 4);
    ASSERT_NE(scope, nullptr);
    // findText gives -1 for a missing entry, which would leave the list with no selection.
    scope->setCurrentIndex(scope->findText(QStringLiteral("Full acquisition")));
    // Called directly, so the results can be read on the next lines without waiting for the event
    // loop.
    regression->refresh(true);
    QTreeWidget* results = regression->results_table();
    ASSERT_EQ(results->topLevelItemCount(), 1);
    // Each sample of the line is computed from the sine, for example 0.5 gives 2.5 and -1 gives
    // -2, so all pairs lie on one straight line and R² comes out as 1.
    EXPECT_EQ(results->topLevelItem(0)->text(1), QStringLiteral("y = 3x + 1"));
    EXPECT_EQ(results->topLevelItem(0)->text(2), QStringLiteral("1.000"));
    const auto& result = regression->engine().result(fit.fit_id);
    ASSERT_EQ(result.coefficients.size(), 2u);
    // The table shows rounded text, so the coefficients are also compared closely. The slope comes
    // first, then the intercept.
    EXPECT_NEAR(result.coefficients[0], 3.0, 1e-9);
    EXPECT_NEAR(result.coefficients[1], 1.0, 1e-9);
    plot::CurveItem* curve = xy->fit_item(QString::fromStdString(fit.fit_id));
    ASSERT_NE(curve, nullptr);

    // Both colour schemes: the canvas takes the scheme's background and the
    // fit line shows in its own colour.
    xy->zoom_to_fit();
    // Read once before the loop, so the fit line has to show in this same colour under both
    // schemes.
    const QColor fit_color = curve->pen().color();
    const auto dir = kelvara::testing::binary_dir() / "screenshots";
    std::filesystem::create_directories(dir);
    for (const QString& scheme : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
        SCOPED_TRACE(scheme.toStdString());
        theme_manager().set_theme(scheme);
        // Pending events and one tick run before the grab, so that the picture is taken after the
        // scheme change has been handled.
        QCoreApplication::processEvents();
        xy->tick();
        const QImage shot = xy->plot()->grab().toImage();
        // Leaves xy_light.png and xy_dark.png for looking at; the checks use the image in memory,
        // not the files.
        shot.save(QString::fromStdString((dir / ("xy_" + scheme.toLower().toStdString() + ".png")).string()));
        const QColor background(QString::fromStdString(xy->theme().background));
        EXPECT_TRUE(shows_color(shot, background));
        EXPECT_TRUE(shows_color(shot, fit_color));
    }
    // The theme manager is shared by the whole process, so later tests would otherwise start in
    // Dark.
    theme_manager().set_theme(QStringLiteral("Light"));
}

}  // namespace
}  // namespace kelvara::ui
