/*
 * Checks how a main window finds a debug probe and takes an acquisition from Start through Stop,
 * failure or probe loss, with no hardware attached. A fake session plays the backend: it answers
 * scans from a scripted list, records starts, and holds back a stop until a semaphore gives it a
 * permit. Most tests go through a rig that builds the window on that session, waits for the
 * startup scan and turns modal dialogs into records to compare. Scans and stops run off the test's
 * thread, so a test pumps events until they finish, while starts and refusals are checked as soon
 * as the call returns. Tests that need their own seams, or a failure in the very first scan, build
 * the window by hand.
 */
#include "ui/main_window/acquisition/acquisition_control.h"

#include "core/variables/acquisition_planner.h"
#include "core/variables/channel_registry.h"
#include "services/session.h"
#include "shared/threading/event_bus.h"
#include "support/event_pump.h"
#include "support/isolated_settings.h"
#include "support/log_capture.h"
#include "ui/app/app_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/main_window/acquisition/detached_session.h"
#include "ui/main_window/main_window.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QMessageBox>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace kelvara::ui {
namespace {

using testing::LogCapture;
using Level = log::Level;
// The log checks below filter on this logger name, so a message moved to another logger fails them
// even if its text is unchanged.
const std::string LOGGER = "ui.main_window";

// The control addresses such a probe by its id behind a prefix, so probe("A") is selected as
// "swd:A". Passing false for `accessible` gives a probe that is listed but busy.
ProbeInfo probe(const QString& uid, bool accessible = true) {
    ProbeInfo p;
    p.unique_id = uid;
    p.description = QStringLiteral("ST-LINK/V2-1");
    p.accessible = accessible;
    return p;
}

// Holds the arguments by value, so a test can inspect them after the start call has returned.
struct StartCall {
    QString source;
    int rate;
    AcquisitionStart start;
};

// Answers scans with a list the test sets (a different one for each call
// when `scans` holds several) and records starts and stops.
class FakeSession : public DetachedSession {
public:
    // Plays the scripted lists in order and keeps the last one as the answer to every later scan.
    // With {X, Y} the first call returns X and removes it, and the second and all following calls
    // return Y. No lists at all means no probes. An error set by the test wins over the lists and
    // leaves them untouched.
    std::vector<ProbeInfo> list_probes() override {
        std::lock_guard lock(mutex);
        if (scan_error) throw std::runtime_error(*scan_error);
        if (scans.size() > 1) {
            auto first = scans.front();
            scans.erase(scans.begin());
            return first;
        }
        return scans.empty() ? std::vector<ProbeInfo>{} : scans.front();
    }
    int start_acquisition(const QString& source, int rate, const AcquisitionStart& start) override {
        // Recorded before either throw, so a refused start still counts: the "session refuses"
        // case expects one start although the call failed.
        starts.push_back({source, rate, start});
        if (start_error) throw std::runtime_error(*start_error);
        if (connect_reason) throw services::ProbeConnectError(source.toStdString(), *connect_reason);
        // The id of every successful start. Tests rely on it when they emit a probe loss, read the
        // log line and compare the recorded stops.
        return 3;
    }
    void stop_acquisition(int probe_id) override {
        // Waits for the permit before taking the mutex. In the other order a held stop would keep
        // the lock, and stopped() or a scan would block along with it.
        stop_gate->acquire();
        std::lock_guard lock(mutex);
        stops.push_back(probe_id);
    }
    // Replaces the whole script, including lists not yet played. The lock is needed because a scan
    // may be reading the script on its own thread.
    void set_scans(std::vector<std::vector<ProbeInfo>> lists) {
        std::lock_guard lock(mutex);
        scans = std::move(lists);
    }
    // Returns a copy made under the lock, since the stop that appends to the list runs on another
    // thread.
    std::vector<int> stopped() {
        std::lock_guard lock(mutex);
        return stops;
    }

    std::mutex mutex;
    std::vector<std::vector<ProbeInfo>> scans;
    std::optional<std::string> scan_error;
    std::optional<std::string> start_error;
    // A start whose acquisition process never connects, with this reason.
    std::optional<std::string> connect_reason;
    std::vector<StartCall> starts;
    std::vector<int> stops;
    // The 1000 permits let stops through at once by default. A test that wants to look at the
    // stopping state swaps in a semaphore with 0 permits before it triggers the stop, then
    // releases one permit to let the teardown end.
    std::shared_ptr<QSemaphore> stop_gate = std::make_shared<QSemaphore>(1000);
};

struct Box {
    QString title;
    QString text;
    QString informative;
    QString details;
};

using kelvara::testing::pump_until;

// A window over the fake session with its message boxes recorded.
struct Rig {
    // Returns once the window's own startup scan has reported, so tests begin with a filled
    // picker. `scans` is the script for the fake session: its first list goes to this startup scan
    // and the next one to whatever scans after it. The check is an EXPECT because gtest's ASSERT
    // macros can't be used in a constructor.
    explicit Rig(std::vector<std::vector<ProbeInfo>> scans = {}, const QString& saved = {},
                 std::optional<QString> hint = std::nullopt)
        : hooks(box_hooks(boxes)) {
        session.set_scans(std::move(scans));
        MainWindowSeams seams;
        seams.acquisition.access_hint = [hint] { return hint; };
        window = std::make_unique<MainWindow>(session, nullptr, std::move(seams));
        // Has to come before the events are pumped, because the first scan's result is what reads
        // the saved probe to choose a selection.
        if (!saved.isEmpty()) window->acquisition().set_saved_source(saved);
        QSignalSpy scanned(window.get(), &MainWindow::probes_scanned);
        EXPECT_TRUE(pump_until([&] { return scanned.count() == 1; }));
    }
    // The body runs before any member is destroyed. A stop still waiting at the gate, for instance
    // after an ASSERT left a test halfway, therefore gets its permit while the session and the
    // window still exist.
    ~Rig() { session.stop_gate->release(1000); }

    // Static, so that a test without a rig can use it too. The hooks keep a reference to `boxes`,
    // which must outlive them.
    static ModalHooks box_hooks(std::vector<Box>& boxes) {
        ModalHooks h;
        // Answers Ok without showing anything, so no test waits for a click. A dialog that is not
        // a message box is recorded with four empty strings and still raises the count, which
        // makes an unexpected dialog visible to the size checks.
        h.run_dialog = [&boxes](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            boxes.push_back({box ? box->windowTitle() : QString(), box ? box->text() : QString(),
                             box ? box->informativeText() : QString(), box ? box->detailedText() : QString()});
            return int(QMessageBox::Ok);
        };
        return h;
    }

    AcquisitionControl& control() { return window->acquisition(); }
    QComboBox& picker() { return *window->probe_picker(); }
    bool enabled(const char* id) { return window->actions().action(QString::fromLatin1(id))->isEnabled(); }
    QWidget* panel_body(int index) { return window->panels()[static_cast<std::size_t>(index)]->widget(); }
    QStringList picker_texts() {
        QStringList out;
        for (int i = 0; i < picker().count(); ++i) out << picker().itemText(i);
        return out;
    }
    // A variable the planner takes under the scope "all".
    void add_variable() {
        // The id "v1" is also the one the plot in the start/stop test uses, which ties the plotted
        // trace to this variable.
        MemoryChannelSpec spec;
        spec.name = "speed";
        spec.address = 0x20000000;
        spec.type = SymbolType::FLOAT32;
        spec.channel_id = "v1";
        session.ensure_registry(0)->add_memory_channel(spec);
        app_settings::set_acquisition_scope(QStringLiteral("all"));
    }
    // A readable variable that no instrument shows: Start's variable check
    // passes, and the plan under the "widgets" scope is empty.
    void add_unplanned_variable() {
        // The order matters: add_variable() sets the scope to "all", so "widgets" has to be
        // written after it.
        add_variable();
        app_settings::set_acquisition_scope(QStringLiteral("widgets"));
    }
    // Leaves the picker out on purpose: after an empty scan it stays disabled even though nothing
    // runs. Tests that expect it unlocked check it themselves.
    void expect_idle() {
        EXPECT_FALSE(control().running());
        EXPECT_TRUE(enabled("acq.start"));
        EXPECT_FALSE(enabled("acq.stop"));
        EXPECT_TRUE(window->rate_box()->isEnabled());
        EXPECT_TRUE(panel_body(0)->isEnabled());
        EXPECT_TRUE(panel_body(2)->isEnabled());
    }

    // The declaration order carries meaning. The settings are isolated before the window can read
    // them, `boxes` exists before the hooks that refer to it, and the window comes last, so it is
    // destroyed before the session it works on.
    testing::IsolatedSettings settings;
    std::vector<Box> boxes;
    ScopedModalHooks hooks;
    FakeSession session;
    std::unique_ptr<MainWindow> window;
};

// Falling back to another probe must not overwrite the user's choice. With B saved but busy and C
// free, C gets selected while the saved source stays "swd:B", so B can be picked again next time.
// Only with nothing saved does the automatic choice, here C, become the saved one.
TEST(ProbePicker, FirstScanSelectsTheSavedProbeOrTheFirstFreeOne) {
    struct Case {
        const char* name;
        std::vector<ProbeInfo> probes;
        QString saved;
        QString selected;
        QString saved_after;
    };
    const std::vector<Case> cases{
        {"saved probe free", {probe("A"), probe("B")}, "swd:B", "swd:B", "swd:B"},
        {"saved probe busy", {probe("B", false), probe("C")}, "swd:B", "swd:C", "swd:B"},
        {"saved probe absent", {probe("C", false), probe("D")}, "swd:B", "swd:D", "swd:B"},
        {"nothing saved", {probe("C"), probe("D")}, "", "swd:C", "swd:C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig({c.probes}, c.saved);
        EXPECT_EQ(rig.control().current_source(), c.selected);
        EXPECT_EQ(rig.control().saved_source(), c.saved_after);
        EXPECT_TRUE(rig.picker().isEnabled());
        EXPECT_EQ(rig.picker().itemText(0), c.probes[0].label());
        EXPECT_TRUE(rig.enabled("acq.refresh_probes"));
    }
}

// A scan that throws must look to the user like one that found nothing; the difference shows in
// the log. The access hint, when there is one, supplies the tooltip, a longer status text and a
// warning.
TEST(ProbePicker, EmptyOrFailedScanShowsTheLockedNoProbeEntryAndTheAccessHint) {
    struct Case {
        const char* name;
        std::optional<std::string> scan_error;
        std::optional<QString> hint;
        QString status;
    };
    const QString hint = QStringLiteral("ST-LINK/V2 is plugged in but this account may not open it.");
    for (const Case& c : {Case{"nothing found", {}, {}, "No SWD probes found"},
                          Case{"scan failed", "usb stack gone", {}, "No SWD probes found"},
                          Case{"access denied", {}, hint, "No SWD probes found — USB access denied"}}) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        testing::IsolatedSettings settings;
        FakeSession session;
        // Set before the window exists, because its startup scan is the one that has to fail. A
        // rig would already have run that scan by the time its session could be reached.
        session.scan_error = c.scan_error;
        MainWindowSeams seams;
        seams.acquisition.access_hint = [h = c.hint] { return h; };
        MainWindow w(session, nullptr, std::move(seams));
        QSignalSpy scanned(&w, &MainWindow::probes_scanned);
        ASSERT_TRUE(pump_until([&] { return scanned.count() == 1; }));
        QComboBox& picker = *w.probe_picker();
        ASSERT_EQ(picker.count(), 1);
        EXPECT_EQ(picker.itemText(0), QStringLiteral("No probes discovered"));
        EXPECT_EQ(picker.itemData(0).toString(), QString());
        auto* model = qobject_cast<QStandardItemModel*>(picker.model());
        // The placeholder row itself is checked as well as the picker, since each has its own
        // enabled state.
        EXPECT_FALSE(model->item(0)->isEnabled());
        EXPECT_FALSE(picker.isEnabled());
        EXPECT_EQ(picker.toolTip(), c.hint.value_or(QString()));
        EXPECT_EQ(w.statusBar()->currentMessage(), c.status);
        // Comparing with has_value() tests both directions: the warning must appear in the case
        // with a hint and must be absent in the other two. The next check does the same for the
        // scan error.
        EXPECT_EQ(logs.contains(LOGGER, Level::Warning, hint.toStdString()), c.hint.has_value());
        EXPECT_EQ(logs.contains(LOGGER, Level::Warning, "Probe scan failed: usb stack gone"),
                  c.scan_error.has_value());
        EXPECT_FALSE(w.workers().probe_scan.running());
    }
}

// A later scan follows another rule than the first one: it keeps the selected probe even when that
// is now busy and another is free. A remains selected next to the free B, and the user is told
// through the log and the status bar.
TEST(ProbePicker, BusySelectionIsReportedAfterAScan) {
    LogCapture logs;
    Rig rig({{probe("A")}});
    // Replaces the script after the startup scan has used its list, so the refresh below is the
    // first to see A busy. The new spy counts that refresh alone.
    rig.session.set_scans({{probe("A", false), probe("B")}});
    QSignalSpy scanned(rig.window.get(), &MainWindow::probes_scanned);
    rig.window->refresh_probes();
    ASSERT_TRUE(pump_until([&] { return scanned.count() == 1; }));
    EXPECT_EQ(rig.control().current_source(), QStringLiteral("swd:A")) << "later scans keep the selection";
    EXPECT_EQ(rig.picker_texts(), (QStringList{probe("A", false).label(), probe("B").label()}));
    EXPECT_TRUE(logs.contains(LOGGER, Level::Warning, "Selected probe A is busy (in use elsewhere)"));
    EXPECT_EQ(rig.window->statusBar()->currentMessage(), QStringLiteral("Probe A busy"));
}

// Each case gives one list to the startup scan and one to the scan Start makes before it goes on.
// In "busy", A is free at first and taken by the time Start looks. The picker must then show the
// newer list, which `picker_after` checks.
TEST(StartGuards, EachRefusalShowsItsMessageAndLeavesTheControlsIdle) {
    struct Case {
        const char* name;
        std::vector<ProbeInfo> first_scan;
        std::vector<ProbeInfo> guard_scan;
        bool variable;
        std::optional<std::string> start_error;
        QString title;
        QString text;
        int starts;
        QStringList picker_after;
    };
    const QString none = QStringLiteral("No probes discovered");
    const std::vector<Case> cases{
        {"no probe", {}, {}, true, {}, "No probe selected",
         "No SWD probe is selected. Connect a probe and click “Refresh Probes”, then choose it from the probe list.", 0,
         {none}},
        {"busy", {probe("A")}, {probe("A", false)}, true, {}, "Probe busy",
         "The selected probe (A) is busy — it is in use by another program (e.g. a debugger).\n\nClose the other "
         "program, then click “Refresh Probes”.",
         0, {probe("A", false).label()}},
        {"absent", {probe("A")}, {probe("B")}, true, {}, "Probe not connected",
         "The selected probe (A) is not accessible.\n\nIt is no longer listed. Reconnect it and click “Refresh "
         "Probes”.",
         0, {probe("B").label()}},
        {"empty plan", {probe("A")}, {probe("A")}, false, {}, "Start failed",
         "No variables are required for acquisition.\n\nAdd at least one variable to an active instrument in an "
         "active dashboard before starting acquisition.",
         0, {probe("A").label()}},
        {"session refuses", {probe("A")}, {probe("A")}, true, "Acquisition process ended unexpectedly",
         "Start failed", "Acquisition process ended unexpectedly", 1, {probe("A").label()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        Rig rig({c.first_scan, c.guard_scan});
        // Both branches register a variable; they differ in the scope. The unplanned one gets past
        // the check for variables and is refused later, when the plan turns out empty.
        if (c.variable) rig.add_variable();
        else rig.add_unplanned_variable();
        rig.session.start_error = c.start_error;
        rig.window->actions().action(QStringLiteral("acq.start"))->trigger();
        // No events are pumped between the trigger and this check, so the refusal has to be
        // complete when trigger() returns. Exactly one box also rules out a second message for the
        // same failure.
        ASSERT_EQ(rig.boxes.size(), 1u);
        EXPECT_EQ(rig.boxes[0].title, c.title);
        EXPECT_EQ(rig.boxes[0].text, c.text);
        EXPECT_EQ(rig.session.starts.size(), static_cast<std::size_t>(c.starts));
        EXPECT_EQ(rig.picker_texts(), c.picker_after);
        rig.expect_idle();
        if (c.start_error) {
            EXPECT_TRUE(logs.contains(LOGGER, Level::Error, "start_acquisition failed: " + *c.start_error));
        }
    }
}

// Replaces the window's collaborators with recorders and checks the order in which Start calls
// them, where a refusal cuts the chain, and how it resumes after the asynchronous ELF step.
TEST(StartGuards, StartChainRunsItsStepsInOrder) {
    testing::IsolatedSettings settings;
    std::vector<Box> boxes;
    ScopedModalHooks hooks(Rig::box_hooks(boxes));
    FakeSession session;
    session.set_scans({{probe("A")}});
    std::vector<std::string> steps;
    std::function<void()> pending_reconcile;
    // Captured by reference, so the test can let the folder step fail on the first Start and pass
    // on the next with the same window.
    bool capture_ok = true;
    MainWindowSeams seams;
    seams.acquisition.leave_review = [&] { steps.push_back("leave review"); };
    seams.acquisition.ensure_capture_folder = [&] {
        steps.push_back("capture folder");
        return capture_ok;
    };
    // Keeps the continuation instead of calling it, which suspends the chain at this point. The
    // test can then press Start again in between and resume the first one when it chooses.
    seams.acquisition.reconcile_elf = [&](std::function<void()> then) {
        steps.push_back("reconcile");
        pending_reconcile = std::move(then);
    };
    seams.acquisition.ensure_active_channels = [&] {
        steps.push_back("variables");
        return true;
    };
    seams.acquisition.recompute_dependencies = [&] { steps.push_back("dependencies"); };
    seams.acquisition.capture_workspace_json = [] { return std::string("{\"version\": 1}"); };
    seams.acquisition.capture_dir = [] { return std::optional<std::filesystem::path>("/captures"); };
    seams.acquisition.invalidate_analysis = [&] { steps.push_back("analysis"); };
    seams.acquisition.update_title = [&] { steps.push_back("title"); };
    // Declared after everything the seams capture by reference, so the window is destroyed while
    // `steps` and the other locals still exist.
    MainWindow w(session, nullptr, std::move(seams));
    QSignalSpy scanned(&w, &MainWindow::probes_scanned);
    ASSERT_TRUE(pump_until([&] { return scanned.count() == 1; }));
    MemoryChannelSpec spec;
    spec.name = "speed";
    // This address has to reappear in the start request below, which shows that the request is
    // built from the planned variables.
    spec.address = 0x20000004;
    spec.type = SymbolType::FLOAT32;
    session.ensure_registry(0)->add_memory_channel(spec);
    app_settings::set_acquisition_scope(QStringLiteral("all"));
    w.rate_box()->setValue(350);

    // Without a capture folder the chain ends before the ELF step. Review has been left by then,
    // and the refusal must not block the Start that follows.
    capture_ok = false;
    steps.clear();
    w.acquisition().on_start();
    EXPECT_EQ(steps, (std::vector<std::string>{"leave review", "capture folder"}));

    capture_ok = true;
    steps.clear();
    LogCapture logs;
    w.acquisition().on_start();
    EXPECT_EQ(steps, (std::vector<std::string>{"leave review", "capture folder", "reconcile"}));
    // Adds no step at all, not even "leave review", so the repeat is turned away before the chain
    // begins.
    w.acquisition().on_start();
    EXPECT_EQ(steps.size(), 3u) << "a second Start waits for the first one's ELF re-read";
    ASSERT_TRUE(pending_reconcile);
    // Cleared so that the comparison covers just what the continuation does. The session's start
    // call adds no entry to `steps`; it is checked separately through `starts`.
    steps.clear();
    pending_reconcile();
    EXPECT_EQ(steps, (std::vector<std::string>{"variables", "dependencies", "title", "analysis"}));
    ASSERT_EQ(session.starts.size(), 1u);
    const StartCall& call = session.starts[0];
    EXPECT_EQ(call.source, QStringLiteral("swd:A"));
    EXPECT_EQ(call.rate, 350);
    EXPECT_EQ(call.start.core_id, 0);
    EXPECT_EQ(call.start.addresses, (std::vector<std::uint64_t>{0x20000004}));
    EXPECT_EQ(call.start.workspace_json, "{\"version\": 1}");
    EXPECT_EQ(call.start.capture_dir, std::filesystem::path("/captures"));
    EXPECT_TRUE(logs.contains(LOGGER, Level::Info, "Acquisition started: probe=3 @ 350 Hz"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(w.acquisition().running());
    ASSERT_TRUE(w.acquisition().running_plan());
    // With no ids and a null second argument, a running acquisition answers with the ids of its
    // own plan.
    EXPECT_EQ(w.acquisition().resolve_acquired_ids({}, nullptr), w.acquisition().running_plan()->channel_ids());
}

// Walks through the three states a run passes: running, stopping and idle. While stopping,
// running() is already false, yet Start, Stop, the picker and the rate stay locked because the
// probe has not been released.
TEST(StartStop, RunningThenStoppingThenIdle) {
    LogCapture logs;
    Rig rig({{probe("A")}});
    rig.add_variable();
    app_settings::set_clear_plots_on_start(false);
    app_settings::set_follow_window_s(7.5);
    const View& plot = rig.window->instruments().begin()->second;
    auto* widget = dynamic_cast<AnalogPlotWidget*>(plot.widget.data());
    ASSERT_NE(widget, nullptr) << "Plot 1 is a time plot";
    widget->add_channel(QStringLiteral("v1"), QStringLiteral("speed"), ViewStyle{});
    // Two samples from before the run give the trace a past, so that the new run has something to
    // be separated from by a break.
    widget->on_samples(QStringLiteral("v1"), make_shared_array<double>({1.0, 1.1}),
                       make_shared_array<double>({0.0, 1.0}));

    rig.window->actions().action(QStringLiteral("acq.start"))->trigger();
    ASSERT_TRUE(rig.control().running());
    EXPECT_FALSE(widget->break_times(QStringLiteral("v1")).empty())
        << "with clear-on-start off a new run starts a new segment";
    EXPECT_TRUE(widget->following());
    EXPECT_EQ(widget->follow_window(), 7.5) << "the run follows over the preferred window";
    EXPECT_FALSE(rig.enabled("acq.start"));
    EXPECT_TRUE(rig.enabled("acq.stop"));
    EXPECT_FALSE(rig.enabled("acq.refresh_probes"));
    EXPECT_FALSE(rig.picker().isEnabled());
    EXPECT_FALSE(rig.window->rate_box()->isEnabled());
    EXPECT_FALSE(rig.panel_body(0)->isEnabled());
    EXPECT_FALSE(rig.panel_body(2)->isEnabled());
    EXPECT_TRUE(rig.window->workers().probe_scan.thread.isNull());
    // Called directly, since the disabled action would ignore a trigger and the check would prove
    // nothing about the guard inside.
    rig.window->refresh_probes();
    EXPECT_FALSE(rig.window->workers().probe_scan.running()) << "no scan while a run holds the probe";

    // Swapped while no stop is in progress, so the coming stop waits at the new gate and the
    // stopping state holds still for the checks.
    rig.session.stop_gate = std::make_shared<QSemaphore>(0);
    rig.window->actions().action(QStringLiteral("acq.stop"))->trigger();
    EXPECT_TRUE(rig.control().stopping());
    EXPECT_FALSE(rig.control().running());
    EXPECT_FALSE(rig.enabled("acq.start"));
    EXPECT_FALSE(rig.enabled("acq.stop"));
    EXPECT_FALSE(rig.picker().isEnabled());
    EXPECT_FALSE(rig.window->rate_box()->isEnabled());
    EXPECT_FALSE(rig.panel_body(2)->isEnabled());
    // Bypasses the disabled action in the same way, to reach the guard in on_start() itself. The
    // count of starts staying at 1 shows that it held.
    rig.control().on_start();
    EXPECT_EQ(rig.session.starts.size(), 1u) << "no Start until the probe is released";

    rig.session.stop_gate->release();
    ASSERT_TRUE(pump_until([&] { return !rig.control().stopping(); }));
    EXPECT_EQ(rig.session.stopped(), std::vector<int>{3});
    rig.expect_idle();
    EXPECT_TRUE(rig.picker().isEnabled());
    EXPECT_TRUE(logs.contains(LOGGER, Level::Info, "Acquisition stopped"));
    EXPECT_TRUE(rig.window->workers().stop.thread.isNull());
}

// A loss counts only when its id matches the running acquisition, which has id 3 here. It then
// takes the same route as Stop, with a message box and the removal of the lost probe on top.
TEST(StartStop, ProbeLostStopsTheRunAndDropsTheProbeFromThePicker) {
    Rig rig({{probe("A"), probe("B")}});
    rig.add_variable();
    rig.control().on_start();
    ASSERT_TRUE(rig.control().running());
    EventBus& bus = rig.session.bus();

    emit bus.probe_lost(9, QStringLiteral("other probe"));
    EXPECT_TRUE(rig.control().running()) << "a loss of another probe is ignored";
    EXPECT_TRUE(rig.boxes.empty());

    // Holds the teardown so that the picker can be seen in between: A is already gone from the
    // list, but the list is still locked.
    rig.session.stop_gate = std::make_shared<QSemaphore>(0);
    LogCapture logs;
    emit bus.probe_lost(3, QStringLiteral("USB transfer failed"));
    EXPECT_TRUE(logs.contains(LOGGER, Level::Error, "Probe 3 lost during acquisition: USB transfer failed"));
    ASSERT_EQ(rig.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes[0].title, QStringLiteral("Probe disconnected"));
    EXPECT_EQ(rig.boxes[0].text,
              QStringLiteral("The SWD probe was disconnected or stopped responding during acquisition (USB transfer "
                             "failed).\n\nAcquisition has been stopped. Reconnect the probe and click “Refresh "
                             "Probes”."));
    EXPECT_TRUE(rig.control().stopping());
    EXPECT_EQ(rig.picker_texts(), QStringList{probe("B").label()});
    EXPECT_FALSE(rig.picker().isEnabled()) << "locked until the teardown ends";

    // The id matches but the run is already stopping, so no second box may appear for the same
    // disconnection.
    emit bus.probe_lost(3, QString());
    EXPECT_EQ(rig.boxes.size(), 1u) << "a late loss after the stop is ignored";
    rig.session.stop_gate->release();
    ASSERT_TRUE(pump_until([&] { return !rig.control().stopping(); }));
    EXPECT_TRUE(rig.picker().isEnabled());
    EXPECT_EQ(rig.session.stopped(), std::vector<int>{3});
}

// A debug adapter that fails (its configuration, or the target behind it)
// is a configuration every scan lists: it stays in the picker, labelled by
// its name, so that the user can fix it and start again. It is named as
// the debug adapter it is, which may be no SWD probe at all.
TEST(StartStop, ALostDebugAdapterStaysInThePicker) {
    ProbeInfo adapter;
    adapter.unique_id = QStringLiteral("adapter-0000abcd");
    adapter.description = QStringLiteral("Bench rig");
    // This flag selects the adapter wording in the messages and, as the picker check below shows,
    // a label made of the description alone.
    adapter.adapter = true;
    Rig rig({{adapter, probe("B")}});
    EXPECT_EQ(rig.picker_texts(), (QStringList{"Bench rig", probe("B").label()}));
    EXPECT_EQ(rig.control().current_source(), "swd:adapter-0000abcd");
    rig.add_variable();
    rig.control().on_start();
    ASSERT_TRUE(rig.control().running());
    emit rig.session.bus().probe_lost(3, QStringLiteral("ProbeGone: OpenOCD has ended"));
    ASSERT_EQ(rig.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes[0].title, "Probe disconnected");
    EXPECT_EQ(rig.boxes[0].text,
              "The debug adapter “Bench rig” was disconnected or stopped responding during acquisition (ProbeGone: "
              "OpenOCD has ended).\n\nAcquisition has been stopped. Reconnect the adapter — or restart the server "
              "its configuration names — and press Start again.");
    EXPECT_EQ(rig.picker_texts(), (QStringList{"Bench rig", probe("B").label()}));
    // The gate keeps its default permits here, so the stop ends without help and just needs events
    // to be pumped.
    ASSERT_TRUE(pump_until([&] { return !rig.control().stopping(); }));
    EXPECT_EQ(rig.control().current_source(), "swd:adapter-0000abcd");
}

// A Start whose acquisition process never connects: "Start failed" names
// what could not be reached, the process's reason behind the details, and
// the controls stay idle with nothing running.
TEST(StartGuards, AStartThatNeverConnectsNamesWhatCouldNotBeReached) {
    ProbeInfo adapter;
    adapter.unique_id = QStringLiteral("adapter-0000abcd");
    adapter.description = QStringLiteral("Bench rig");
    adapter.adapter = true;
    struct Case {
        QString source;
        QString text;
    };
    // The two cases differ in how the target is named: an adapter by its description, a probe by
    // its description and id.
    const Case cases[] = {
        {"swd:adapter-0000abcd", "Could not connect to the debug adapter “Bench rig”."},
        {"swd:B", "Could not connect to ST-LINK/V2-1 (B)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        Rig rig({{adapter, probe("B")}});
        rig.add_variable();
        // The startup scan has selected the adapter, the first entry, so the second case has to
        // switch to B explicitly.
        rig.control().select_source(c.source);
        // Makes the fake throw its connect error, as `start_error` is left unset. The text
        // contains the source, so the details check below also shows that the reason arrives
        // unaltered.
        rig.session.connect_reason = "Failed to open " + c.source.toStdString() + ": OpenOCD could not connect: x";
        rig.control().on_start();
        ASSERT_EQ(rig.boxes.size(), 1u);
        EXPECT_EQ(rig.boxes[0].title, "Start failed");
        EXPECT_EQ(rig.boxes[0].text, c.text);
        EXPECT_EQ(rig.boxes[0].details, QString::fromStdString(*rig.session.connect_reason));
        EXPECT_TRUE(rig.boxes[0].informative.startsWith("Nothing was started")) << rig.boxes[0].informative.toStdString();
        rig.expect_idle();
    }
}

}  // namespace
}  // namespace kelvara::ui
