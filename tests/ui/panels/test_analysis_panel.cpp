// The Analysis panel host: following the selected instrument by the modules'
// answers, the type and range selectors, the Window line, the triggers of a
// pass, and the panel inside a real main window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <memory>

#include "../dashboard/plot_test_data.h"
#include "shared/threading/event_bus.h"
#include "support/isolated_settings.h"
#include "ui/app/app_settings.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/panels/analysis/analysis_panel.h"
#include "ui/panels/analysis/analysis_table.h"
#include "ui/support/quiet_instrument.h"

namespace kelvara::ui {
namespace {

using analysis::AnalysisRange;
using analysis::AnalysisType;
using plot_test_data::arr;

// A timer the test fires by hand.
class HandTimer : public RefreshTimer {
public:
    bool is_active() const override { return active; }
    void start() override {
        active = true;
        ++starts;
    }
    void stop() override { active = false; }
    // Clears active before the callback, as a single-shot timer does. A callback that starts the
    // timer again then leaves active true; in the other order the re-arming that TriggersOfAPass
    // looks for would be wiped out.
    void fire() {
        active = false;
        on_timeout();
    }
    // Public, so a test can disarm the timer by hand and then see whether the next action arms it.
    bool active = false;
    int starts = 0;
};

// An instrument that asks to keep the current analysis target.
class KeepingWidget : public QuietInstrument, public InstrumentFlags {
public:
    bool keeps_analysis_target() const override { return true; }
};

// An AnalysisPanel whose timer and mouse button state are under the test's control. settings is
// declared first, so the panel is created over the isolated store and destroyed before that store
// goes. The lambdas capture this, so a rig has to stay where it was constructed.
struct PanelRig {
    testing::IsolatedSettings settings;
    // Not owned: the timer itself goes to the panel through make_timer, and this address is usable
    // as long as the panel keeps the timer.
    HandTimer* timer = nullptr;
    bool held = false;
    std::unique_ptr<AnalysisPanel> panel;
    std::vector<std::pair<AnalysisType, QWidget*>> targets;  // what the fake modules were pointed at
    int fake_refreshes = 0;

    PanelRig() {
        AnalysisPanelSeams seams;
        seams.make_timer = [this] {
            auto t = std::make_unique<HandTimer>();
            // The address is taken before the return, which moves ownership out of t.
            timer = t.get();
            return t;
        };
        // held is read anew at each call, so a test can press and release the button between two
        // ticks.
        seams.buttons_held = [this] { return held; };
        // Built without a parent and without an event bus; the test of chunk batches makes its own
        // panel with a bus.
        panel = std::make_unique<AnalysisPanel>(nullptr, nullptr, seams);
    }

    // Modules that measure widgets carrying their kind as a property.
    void register_fakes() {
        // Statistics is missing here because the panel brings that tab itself. Distribution is
        // registered last, and the check on the final recorded target relies on it.
        const std::pair<AnalysisType, const char*> kinds[] = {
            {AnalysisType::Regression, "xy"}, {AnalysisType::Peaks, "fft"}, {AnalysisType::Distribution, "histogram"}};
        for (const auto& [type, kind] : kinds) {
            auto* widget = new QLabel;
            const QString k = QString::fromLatin1(kind);
            // A plain copy, because a lambda may capture a structured binding only from C++20 on.
            const AnalysisType t = type;
            panel->register_module(AnalysisModule{type, widget,
                                                  [k](QWidget* w) { return w && w->property("kind").toString() == k; },
                                                  [this, t](QWidget* w) { targets.emplace_back(t, w); },
                                                  [this](bool) { ++fake_refreshes; }, [] {}, false});
        }
    }
};

// The property is the only thing the fake modules look at. A kind that none of them names, such as
// "table", gives a widget that no fake accepts.
std::unique_ptr<QWidget> kind_widget(const char* kind) {
    auto w = std::make_unique<QWidget>();
    w->setProperty("kind", QString::fromLatin1(kind));
    return w;
}

std::unique_ptr<AnalogPlotWidget> sample_plot() {
    auto plot = std::make_unique<AnalogPlotWidget>();
    plot->add_channel("s1", "speed", {});
    plot->on_samples("s1", arr({0.0, 0.5, 1.0, 1.5, 2.0}), arr({1, 2, 3, 4, 5}));
    return plot;
}

// Reads the state of one entry, which is separate from whether the whole combo box is enabled. A
// QComboBox uses a QStandardItemModel unless it is given another model.
bool entry_enabled(QComboBox* box, int i) {
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    return model->item(i)->isEnabled();
}

TEST(AnalysisPanel, StartsWithoutTargetAndControlsDisabled) {
    PanelRig rig;
    AnalysisPanel& p = *rig.panel;
    EXPECT_EQ(p.objectName(), QStringLiteral("analysis_dock"));
    EXPECT_EQ(p.windowTitle(), QStringLiteral("Analysis"));
    EXPECT_EQ(p.minimumWidth(), 220);
    EXPECT_EQ(p.target_label()->text(), QStringLiteral("Select a plot to analyze"));
    EXPECT_EQ(p.window_label()->text(), QStringLiteral("--"));
    for (QWidget* w : std::initializer_list<QWidget*>{p.type_selector(), p.range_selector(), p.filter_field()}) {
        EXPECT_FALSE(w->isEnabled());
    }
    EXPECT_EQ(p.range_selector()->currentText(), QStringLiteral("Visible range  (unavailable)"));
    // The entries are disabled one by one as well, not just through the disabled selector.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(entry_enabled(p.range_selector(), i));
    EXPECT_EQ(p.filter_field()->placeholderText(), QStringLiteral("Search signals…"));
}

TEST(AnalysisPanel, FollowsTheTargetsKindThroughTheModules) {
    PanelRig rig;
    rig.register_fakes();
    AnalysisPanel& p = *rig.panel;
    auto plot = sample_plot();
    auto fft = kind_widget("fft");
    auto xy1 = kind_widget("xy");
    auto xy2 = kind_widget("xy");
    auto table = kind_widget("table");
    struct Step {
        const char* name;
        QWidget* widget;
        AnalysisType type;
        bool has_target;
    };
    // The order matters. The sequence leaves Statistics, stays on one type across two different
    // widgets, and comes back to the time plot. The last widget is accepted by no module, so the
    // panel is left with no target, a disabled selector and the type Statistics.
    const Step steps[] = {
        {"time plot", plot.get(), AnalysisType::Statistics, true},
        {"fft", fft.get(), AnalysisType::Peaks, true},
        {"xy", xy1.get(), AnalysisType::Regression, true},
        {"second xy", xy2.get(), AnalysisType::Regression, true},
        {"time plot again", plot.get(), AnalysisType::Statistics, true},
        {"numeric table", table.get(), AnalysisType::Statistics, false},
    };
    int n = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Each step has a new id, i1 to i6, so the second visit to the time plot is a change of
        // target too.
        p.set_target(AnalysisTarget{QStringLiteral("i%1").arg(++n), QStringLiteral("T"), s.widget});
        EXPECT_EQ(p.analysis_type(), s.type);
        EXPECT_EQ(p.target_widget(), s.has_target ? s.widget : nullptr);
        EXPECT_EQ(p.type_selector()->isEnabled(), s.has_target);
        // Compares two booleans: the Statistics page is in front exactly when the type is
        // Statistics.
        EXPECT_EQ(p.stack()->currentWidget() == p.statistics_tab(), s.type == AnalysisType::Statistics);
    }
    // The last step was the numeric table, which cannot be analysed, so the prompt is back in
    // place of its title.
    EXPECT_EQ(p.target_label()->text(), QStringLiteral("Select a plot to analyze"));

    // With an XY plot the other entries are refused, each saying why.
    p.set_target(AnalysisTarget{"x", "XY", xy1.get()});
    QComboBox* types = p.type_selector();
    // Entries are identified by the type stored in their item data, so the loop does not depend on
    // their order in the selector.
    for (int i = 0; i < types->count(); ++i) {
        const auto type = static_cast<AnalysisType>(types->itemData(i).toInt());
        const QString label = types->itemText(i);
        SCOPED_TRACE(label.toStdString());
        EXPECT_EQ(entry_enabled(types, i), type == AnalysisType::Regression);
        if (type != AnalysisType::Regression) {
            EXPECT_EQ(types->itemData(i, Qt::ToolTipRole).toString(),
                      label + QStringLiteral(" cannot be measured on the selected instrument"));
        }
    }
    // A refused choice puts the selector back.
    p.set_analysis_type(AnalysisType::Peaks);
    // Both the panel's own type and the selector are checked, since a refusal that reverted just
    // one of them would leave the two apart.
    EXPECT_EQ(p.analysis_type(), AnalysisType::Regression);
    EXPECT_EQ(types->currentData().toInt(), static_cast<int>(AnalysisType::Regression));
    // The other modules were told their target (or none).
    ASSERT_FALSE(rig.targets.empty());
    // Distribution is the module registered last and does not accept an XY widget, so the final
    // record pairs it with null. This holds as long as targets are handed out in the order of
    // registration.
    EXPECT_EQ(rig.targets.back(), (std::pair<AnalysisType, QWidget*>{AnalysisType::Distribution, nullptr}));
}

TEST(AnalysisPanel, KeepingInstrumentsLeaveTheTargetAlone) {
    PanelRig rig;
    AnalysisPanel& p = *rig.panel;
    KeepingWidget digital;
    p.set_target(AnalysisTarget{"d", "Digital", &digital});
    // With no earlier target to keep, the keeping instrument does not become the target itself
    // either.
    EXPECT_EQ(p.target_widget(), nullptr);
    auto plot = sample_plot();
    p.set_target(AnalysisTarget{"p", "Plot 1", plot.get()});
    p.set_target(AnalysisTarget{"d", "Digital", &digital});
    EXPECT_EQ(p.target_widget(), plot.get());
    EXPECT_EQ(p.target_id(), QStringLiteral("p"));
    // The same target with a new title only retitles.
    rig.timer->active = false;
    p.set_target(AnalysisTarget{"p", "Renamed", plot.get()});
    EXPECT_EQ(p.target_label()->text(), QStringLiteral("Renamed"));
    // The timer was disarmed just before the call, so an armed one here would mean that the new
    // title had scheduled a pass.
    EXPECT_FALSE(rig.timer->active);
    p.set_target(AnalysisTarget{"p", "", plot.get()});
    EXPECT_EQ(p.target_label()->text(), QStringLiteral("(untitled plot)"));
}

TEST(AnalysisPanel, RangeEntriesFollowTheCursorsAndTheWindowLineShowsThemAsPlaced) {
    PanelRig rig;
    AnalysisPanel& p = *rig.panel;
    // Without a time origin: plot seconds.
    EXPECT_EQ(p.format_instant(1234.5), QStringLiteral("1,234.500 s"));
    // Seconds carry three decimals, and thousands are grouped, as in 1,234.500 above.
    EXPECT_EQ(p.format_instant(12.5), QStringLiteral("12.500 s"));
    auto plot = sample_plot();
    p.set_target(AnalysisTarget{"p", "Plot 1", plot.get()});
    QComboBox* range = p.range_selector();
    const int cursor = range->findData(static_cast<int>(AnalysisRange::Cursor));
    EXPECT_EQ(range->itemText(cursor), QStringLiteral("Cursor interval  (unavailable)"));
    EXPECT_FALSE(entry_enabled(range, cursor));
    EXPECT_TRUE(entry_enabled(range, range->findData(static_cast<int>(AnalysisRange::Full))));
    // One cursor makes no interval, so the entry stays disabled until the second is placed.
    plot->place_next_cursor(1.5);
    EXPECT_FALSE(entry_enabled(range, cursor));
    // A is at 1.5 and B at 0.5, against the direction of time. The Window line keeps the order of
    // placing, while the pass still has to find the samples between the two.
    plot->place_next_cursor(0.5);
    EXPECT_EQ(range->itemText(cursor), QStringLiteral("Cursor interval"));
    EXPECT_TRUE(entry_enabled(range, cursor));

    range->setCurrentIndex(cursor);
    // A live plot reads wall-clock instants; A's time comes first.
    EXPECT_EQ(p.window_label()->text(), p.format_instant(1.5) + QStringLiteral(" → ") + p.format_instant(0.5));
    // Without this the check above could pass for any order, if both instants were formatted to
    // the same text.
    EXPECT_NE(p.format_instant(1.5), p.format_instant(0.5));
    // The table is filled by a pass, and the pass runs when the timer fires.
    rig.timer->fire();
    EXPECT_EQ(p.statistics_tab()->count_label()->text(), QStringLiteral("1 signals · 1 analysed"));
    // The samples at 0.5, 1.0 and 1.5 s are counted, so both ends of the interval belong to it
    // although the cursors are reversed.
    EXPECT_EQ(p.statistics_tab()->row_of("s1")->text(p.statistics_tab()->column_of("count")), QStringLiteral("3"));

    const double origin = 1700000000.0;
    plot->set_time_origin(origin);
    // 2.2505 s after the origin is second 1700000002 plus 0.2505, shown as .250, so the half
    // millisecond does not raise it to .251. The hours come from QDateTime in local time, which
    // makes the expectation hold in any time zone.
    const QString expected =
        QDateTime::fromSecsSinceEpoch(1700000002).toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(".250");
    EXPECT_EQ(p.format_instant(2.2505), expected);
}

TEST(AnalysisPanel, TriggersOfAPass) {
    PanelRig rig;
    AnalysisPanel& p = *rig.panel;
    auto plot = sample_plot();
    p.set_target(AnalysisTarget{"p", "Plot 1", plot.get()});
    // Uses up the pass scheduled for the new target, so the next check sees what the zoom alone
    // does.
    rig.timer->fire();
    // Zooming schedules under the visible range only.
    emit plot->x_range_changed(0.0, 1.0);
    EXPECT_TRUE(rig.timer->active);
    rig.timer->active = false;
    p.range_selector()->setCurrentIndex(p.range_selector()->findData(static_cast<int>(AnalysisRange::Full)));
    // Disarmed again after the change of range, so the timer can be armed only by the zoom that
    // follows.
    rig.timer->active = false;
    emit plot->x_range_changed(0.0, 2.0);
    EXPECT_FALSE(rig.timer->active);
    // A tick while a button is held measures nothing and arms again.
    const auto generation = p.statistics().engine().generation();
    rig.held = true;
    rig.timer->fire();
    EXPECT_TRUE(rig.timer->active);
    // The engine's generation stands still when no pass is started, and the tick after the release
    // raises it by exactly one.
    EXPECT_EQ(p.statistics().engine().generation(), generation);
    rig.held = false;
    rig.timer->fire();
    EXPECT_EQ(p.statistics().engine().generation(), generation + 1);
}

// Makes its own panel instead of a PanelRig because it needs a bus. The bus and the timer pointer
// are declared before the panel, so both outlive it.
TEST(AnalysisPanel, ChunkBatchesScheduleOnlyWhileTheDockIsShown) {
    testing::IsolatedSettings settings;
    EventBus bus;
    HandTimer* timer = nullptr;
    AnalysisPanelSeams seams;
    seams.make_timer = [&] {
        auto t = std::make_unique<HandTimer>();
        timer = t.get();
        return t;
    };
    AnalysisPanel panel(nullptr, &bus, seams);
    auto plot = sample_plot();
    panel.set_target(AnalysisTarget{"p", "Plot 1", plot.get()});
    // Disarmed after the target is set, so the hidden panel's reaction to the batch can be seen
    // alone.
    timer->active = false;
    emit bus.chunk_batch(nullptr);
    EXPECT_FALSE(timer->active);
    panel.show();
    EXPECT_TRUE(timer->active);  // becoming visible
    timer->active = false;
    // The batch may be null because its arrival is what schedules the pass.
    emit bus.chunk_batch(nullptr);
    EXPECT_TRUE(timer->active);
}

TEST(AnalysisPanel, OtherModulesHideTheRangeHeader) {
    PanelRig rig;
    rig.register_fakes();
    AnalysisPanel& p = *rig.panel;
    // isVisible is false for any child of a window that is not shown, so without this the
    // expectations of hidden controls would pass whatever the panel did.
    p.show();
    auto xy = kind_widget("xy");
    p.set_target(AnalysisTarget{"x", "XY", xy.get()});
    EXPECT_FALSE(p.range_selector()->isVisible());
    EXPECT_FALSE(p.window_label()->isVisible());
    EXPECT_FALSE(p.filter_field()->isVisible());
    EXPECT_FALSE(p.statistics_tab()->count_label()->isVisible());
    EXPECT_TRUE(p.type_selector()->isVisible());
    auto plot = sample_plot();
    p.set_target(AnalysisTarget{"p", "Plot", plot.get()});
    // Back on a time plot the Statistics type returns, and the controls hidden for the XY plot
    // return with it.
    EXPECT_TRUE(p.range_selector()->isVisible());
    EXPECT_TRUE(p.filter_field()->isVisible());
    // The filter reaches the table at once.
    rig.timer->fire();
    p.filter_field()->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(p.statistics_tab()->row_of("s1")->isHidden());
}

TEST(AnalysisPanel, ColumnArrangementIsKeptForTheNextStart) {
    PanelRig rig;
    rig.panel->statistics_tab()->set_column_visible("sem", true);
    rig.panel->statistics_tab()->set_column_visible("mean", false);
    // The second panel is built while the first is still alive and reads the same isolated
    // settings. The arrangement therefore has to be stored when a column changes, not when the
    // panel is destroyed.
    AnalysisPanel again;
    EXPECT_TRUE(again.statistics_tab()->column_config().is_visible("sem"));
    EXPECT_FALSE(again.statistics_tab()->column_config().is_visible("mean"));
}

}  // namespace
}  // namespace kelvara::ui
