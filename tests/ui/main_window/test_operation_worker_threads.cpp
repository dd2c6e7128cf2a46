/*
 * Runs the window's background operations against a scripted session and checks what each one
 * reports when it succeeds, fails or is cancelled. A test fills in the script, makes a worker,
 * attaches its spies and only then starts the thread, since a signal sent earlier would be missed.
 * The worker calls the fake session on its own thread, turns the result or the exception into one
 * completion payload, and the test reads that payload and the captured log after the thread has
 * ended. The last tests drive the progress pump on a hand-moved clock, so they need no real
 * waiting.
 */
#include "ui/main_window/workers.h"

#include "core/elf/firmware_fixtures.h"
#include "core/elf/info.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/main_window/acquisition/detached_session.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kelvara::ui {
namespace {

using testing::LogCapture;
using Level = log::Level;
const std::string LOGGER = "ui.main_window";

// An exception type with an empty text, to see the type name stand in.
struct SilentFailure : std::exception {
    const char* what() const noexcept override { return ""; }
};

// What the fake session does when called: throw, or report and return.
struct Script {
    // Left empty, the call succeeds. The session's methods test it before calling, because calling
    // an empty std::function would itself throw.
    std::function<void()> fail;
    // Percentages handed to the progress callback one by one, in this order, before the scripted
    // failure is thrown.
    std::vector<double> percents;
    // The comparison stops once its stop test says so and reports cancelled.
    bool honour_stop = false;
};

// Stands in for the real session. The script is set before a worker starts, and the recorded
// fields are read after its thread has been waited for, so the plain members need no lock.
class ScriptedSession : public DetachedSession {
public:
    std::vector<ProbeInfo> list_probes() override {
        if (script.fail) script.fail();
        ProbeInfo p;
        p.unique_id = "0669FF";
        return {p};
    }
    void stop_acquisition(int probe_id) override {
        // Recorded before the failure is thrown, so a test can check the probe id in the failing
        // cases too.
        stopped = probe_id;
        if (script.fail) script.fail();
    }
    void reset_unattached_target(const QString&) override {
        if (script.fail) script.fail();
    }
    target::TargetInfo read_target_info(const QString& source_id) override {
        if (script.fail) script.fail();
        target::TargetInfo info;
        // Echoes the source id, which lets a test see that the worker passed on the id it was
        // given.
        info.target_type = source_id.toStdString();
        return info;
    }
    flash::FlashResult flash_target(const QString&, const QString&, const services::FlashRequest& request,
                                    const TargetProgress& progress) override {
        flash_options = request;
        for (double f : script.percents) progress(f, QStringLiteral("Programming"));
        if (script.fail) script.fail();
        flash::FlashResult result;
        result.target_type = "flashed";
        return result;
    }
    flash::FlashComparison compare_target(const QString&, const QString&, const TargetProgress& progress,
                                          const StopTest& stop_requested) override {
        flash::FlashComparison result;
        for (double f : script.percents) {
            // The stop test is asked before a chunk is reported. A stop that arrives during the
            // second chunk is therefore seen at the start of the third, which is neither reported
            // nor counted.
            if (script.honour_stop && stop_requested()) {
                result.cancelled = true;
                return result;
            }
            progress(f, QStringLiteral("Reading"));
            ++compared_chunks;
            // Calls the hook from inside the comparison, on the worker's thread, so the cancel
            // falls at the same point in every run.
            if (script.honour_stop && compared_chunks == 2) stop_on_second();
        }
        if (script.fail) script.fail();
        return result;
    }

    Script script;
    // Does nothing by default, so it can be called even when a test sets no hook.
    std::function<void()> stop_on_second = [] {};
    std::optional<int> stopped;
    std::optional<services::FlashRequest> flash_options;
    int compared_chunks = 0;
};

// Runs a worker to its end and delivers its queued signals to `receiver`.
void run_to_end(QThread& worker) {
    worker.start();
    // The limit of ten seconds turns a hanging worker into a failed test. A failed ASSERT leaves
    // only this helper and not the calling test, so the callers also check how many completions
    // arrived.
    ASSERT_TRUE(worker.wait(10000));
    // Handlers on the main thread are reached through its event queue. Without this call the
    // handler in the probe scan test would not have run when its results are checked.
    QCoreApplication::processEvents();
}

TEST(OperationWorkers, ProbeScanReportsProbesOrAnEmptyListOnFailure) {
    ScriptedSession session;
    QObject owner;
    {
        auto* worker = make_probe_scan_worker(session, &owner);
        EXPECT_EQ(worker->objectName(), QStringLiteral("ProbeScanThread"));
        std::vector<ProbeList> results;
        bool on_main_thread = false;
        worker->on_done(&owner, [&](const ProbeList& probes) {
            results.push_back(probes);
            // Compares the running thread with the one the owner lives in, which is the test's own
            // thread.
            on_main_thread = QThread::currentThread() == owner.thread();
        });
        run_to_end(*worker);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].size(), 1u);
        EXPECT_TRUE(on_main_thread) << "the completion reaches the handler queued, on the main thread";
    }
    LogCapture logs;
    // The first worker has finished by now, so the script can be changed for the second one
    // without a race.
    session.script.fail = [] { throw std::runtime_error("usb stack gone"); };
    auto* worker = make_probe_scan_worker(session, &owner);
    QSignalSpy spy(worker, &OperationThread::done);
    run_to_end(*worker);
    ASSERT_EQ(spy.count(), 1);
    // A failed scan hands over the same empty list as a scan that finds no probe. Only the warning
    // in the log tells the two apart.
    EXPECT_TRUE(spy.at(0).at(0).value<ProbeList>().empty());
    EXPECT_TRUE(logs.contains(LOGGER, Level::Warning, "Probe scan failed: usb stack gone"));
}

TEST(OperationWorkers, StopAndResetAlwaysReportOnce) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        bool reset_ok;
        QString reset_error;
        std::vector<std::string> errors;
    };
    // Each failure goes through both the stop and the reset worker. A text is used as it is, an
    // empty text is replaced by the name of the exception type, and a thrown value that is no
    // exception, such as 42, becomes "unknown failure".
    const std::vector<Case> cases{
        {"success", {}, true, {}, {}},
        {"failure with text", [] { throw std::runtime_error("no answer"); }, false, "no answer",
         {"stop_acquisition failed: no answer", "Target reset failed on swd:0669FF: no answer"}},
        // The log line names a failure without text by its kind, as the report does.
        {"failure without text", [] { throw SilentFailure(); }, false, "SilentFailure",
         {"stop_acquisition failed: SilentFailure", "Target reset failed on swd:0669FF: SilentFailure"}},
        {"not an exception", [] { throw 42; }, false, "unknown failure",
         {"stop_acquisition failed: unknown failure", "Target reset failed on swd:0669FF: unknown failure"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        ScriptedSession session;
        session.script.fail = c.fail;
        QObject owner;
        auto* stop = make_stop_worker(session, 7, &owner);
        QSignalSpy stopped(stop, &OperationThread::done);
        run_to_end(*stop);
        // One completion is due in the failing cases as well, since a receiver waiting for it
        // would otherwise wait for ever.
        ASSERT_EQ(stopped.count(), 1);
        EXPECT_EQ(session.stopped, 7);
        EXPECT_EQ(stopped.at(0).at(0).toBool(), c.reset_ok) << "the stop succeeds where the reset does";

        auto* reset = make_reset_worker(session, QStringLiteral("swd:0669FF"), &owner);
        QSignalSpy done(reset, &OperationThread::done);
        run_to_end(*reset);
        ASSERT_EQ(done.count(), 1);
        const ResetOutcome outcome = Worker<ResetOutcome>::outcome(done.at(0).at(0));
        EXPECT_EQ(outcome.ok, c.reset_ok);
        EXPECT_EQ(outcome.error, c.reset_error);
        // One capture covers both workers, so the stop's line comes before the reset's. Comparing
        // the whole list also proves that the success case logs no error and that no failure is
        // logged twice.
        EXPECT_EQ(logs.messages(LOGGER, Level::Error), c.errors);
    }
}

TEST(OperationWorkers, TargetInformationAddsTheElfCoreOnlyAfterTheProbeAnswered) {
    const std::string elf = testing::firmware_path("fw_dwarf5_O0.elf");
    KELVARA_REQUIRE_FIRMWARE(elf);
    // The expected core comes from the fixture itself, so the test does not depend on a processor
    // name written down here.
    const auto flags = elf::read_elf_info(elf).build_flags;
    ASSERT_TRUE(flags && flags->cpu) << "the fixture firmware names its processor";
    testing::TempDir dir;
    // Nothing is ever created at this path, which to the worker looks the same as an ELF deleted
    // after it was loaded.
    const std::filesystem::path deleted = dir.path() / "gone.elf";

    struct Case {
        const char* name;
        QString elf_path;
        bool fail;
        bool has_info;
        QString core;
        QString error;
    };
    // The ELF core is an extra. A missing or unreadable ELF leaves it empty and still gives the
    // target information without an error. When the probe fails the core stays empty although the
    // ELF could be read, because the probe's answer comes first.
    const std::vector<Case> cases{
        {"with ELF", QString::fromStdString(elf), false, true, QString::fromStdString(*flags->cpu), {}},
        {"no ELF", {}, false, true, {}, {}},
        {"deleted ELF", QString::fromStdString(deleted.string()), false, true, {}, {}},
        {"probe fails", QString::fromStdString(elf), true, false, {}, "probe vanished"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        ScriptedSession session;
        if (c.fail) session.script.fail = [] { throw std::runtime_error("probe vanished"); };
        QObject owner;
        auto* worker = make_target_info_worker(session, QStringLiteral("swd:0669FF"), c.elf_path, &owner);
        QSignalSpy spy(worker, &OperationThread::done);
        run_to_end(*worker);
        ASSERT_EQ(spy.count(), 1);
        const auto outcome = spy.at(0).at(0).value<TargetInfoOutcome>();
        EXPECT_EQ(outcome.info.has_value(), c.has_info);
        if (c.has_info) {
            EXPECT_EQ(outcome.info->target_type, "swd:0669FF");
        }
        EXPECT_EQ(outcome.elf_core, c.core);
        EXPECT_EQ(outcome.error, c.error);
        const auto debug = logs.messages(LOGGER, Level::Debug);
        const bool ignored_read =
            std::any_of(debug.begin(), debug.end(), [](const std::string& m) {
                // Only the start of the message is compared, as the rest is the reader's own text.
                // With no ELF path at all this message must not appear, so an empty path is not
                // treated as a failed read.
                return m.starts_with("Could not read the ELF's core for the target comparison: ");
            });
        EXPECT_EQ(ignored_read, std::string(c.name) == "deleted ELF");
        if (c.fail) {
            EXPECT_TRUE(logs.contains(LOGGER, Level::Error,
                                      "Reading target information from swd:0669FF failed: probe vanished"));
        }
    }
}

TEST(OperationWorkers, FlashProgressIsOneReportPerWholePercent) {
    ScriptedSession session;
    // The library's fractions 0.004, 0.009, 0.01, ... as the session passes them on.
    session.script.percents = {0.4, 0.9, 1.0, 1.9, 50.0, 99.9, 100.0};
    QObject owner;
    services::FlashRequest options;
    options.target_type = "stm32f4x";
    options.erase_mode = "chip";
    options.reset_after = false;
    auto* worker = make_flash_worker(session, QStringLiteral("swd:1"), QStringLiteral("/fw.elf"), options, &owner);
    // Both spies are attached before the start, so the first progress report cannot slip by.
    QSignalSpy progress(worker, &OperationThread::progress);
    QSignalSpy done(worker, &OperationThread::done);
    run_to_end(*worker);
    // The window's choices reach the session as they were given.
    ASSERT_TRUE(session.flash_options);
    EXPECT_EQ(session.flash_options->target_type, options.target_type);
    EXPECT_EQ(session.flash_options->erase_mode, options.erase_mode);
    EXPECT_FALSE(session.flash_options->reset_after);
    std::vector<int> percents;
    for (const auto& args : progress) percents.push_back(args.at(0).toInt());
    // Percentages are cut down to whole numbers, and a repeated number is dropped. 0.4 and 0.9
    // both give 0, 1.0 and 1.9 both give 1, and 99.9 gives 99 and not 100, so seven calls become
    // five reports.
    EXPECT_EQ(percents, (std::vector<int>{0, 1, 50, 99, 100}));
    EXPECT_EQ(progress.at(0).at(1).toString(), QStringLiteral("Programming"));
    ASSERT_EQ(done.count(), 1);
    const auto outcome = done.at(0).at(0).value<FlashOutcome>();
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->target_type, "flashed");
    EXPECT_FALSE(outcome.error);
}

TEST(OperationWorkers, FlashAndCompareFailuresBecomeOneDescribedError) {
    struct Case {
        const char* name;
        bool compare;
        std::function<void()> fail;
        std::string problem;
        std::string log_line;
    };
    // A FlashError already describes itself, so its problem text is kept and logged without a type
    // name. Other exceptions get a general problem that depends on the operation, unless the text
    // is a known one: "TransferFault" is reported as a lost debug link. In those cases the log
    // keeps the type and the original text, as in "runtime_error: odd".
    const std::vector<Case> cases{
        {"flash error passes", false, [] { throw FlashError("The firmware image is not on disk", "/fw.elf", "Load the ELF again"); },
         "The firmware image is not on disk", "Flashing /fw.elf failed: The firmware image is not on disk"},
        {"other flash failure", false, [] { throw std::runtime_error("odd"); }, "Programming the target failed",
         "Flashing /fw.elf failed: runtime_error: odd"},
        {"known link failure", true, [] { throw std::runtime_error("TransferFault at 0x08000000"); },
         "The target stopped answering the debug link",
         "Comparing /fw.elf failed: runtime_error: TransferFault at 0x08000000"},
        {"other compare failure", true, [] { throw std::logic_error("odd"); }, "Reading the target failed",
         "Comparing /fw.elf failed: logic_error: odd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        ScriptedSession session;
        session.script.fail = c.fail;
        QObject owner;
        OperationThread* worker = nullptr;
        if (c.compare) {
            // No stop flag is handed in, so the worker also has to run without one from the
            // caller.
            worker = make_compare_worker(session, QStringLiteral("swd:1"), QStringLiteral("/fw.elf"), nullptr, &owner);
        } else {
            worker = make_flash_worker(session, QStringLiteral("swd:1"), QStringLiteral("/fw.elf"), {}, &owner);
        }
        QSignalSpy done(worker, &OperationThread::done);
        run_to_end(*worker);
        ASSERT_EQ(done.count(), 1);
        // Generic because the flash and compare outcomes are different types that share the result
        // and error members. A failed ASSERT leaves only the lambda, so the log check below still
        // runs.
        const auto check = [&](const auto& outcome) {
            EXPECT_FALSE(outcome.result);
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->problem, c.problem);
            EXPECT_FALSE(outcome.error->hint.empty());
        };
        if (c.compare) {
            check(Worker<CompareOutcome>::outcome(done.at(0).at(0)));
        } else {
            check(Worker<FlashOutcome>::outcome(done.at(0).at(0)));
        }
        EXPECT_EQ(logs.messages(LOGGER, Level::Error), std::vector<std::string>{c.log_line});
    }
}

TEST(OperationWorkers, CancelledComparisonCompletesWithAResultMarkedCancelled) {
    ScriptedSession session;
    session.script.percents = {10, 20, 30, 40, 50};
    session.script.honour_stop = true;
    QObject owner;
    // Shared between the test and the worker, so the test can still read it after the run.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    auto* worker = make_compare_worker(session, QStringLiteral("swd:1"), QStringLiteral("/fw.elf"), flag, &owner);
    // The main thread's cancel lands between two transactions.
    session.stop_on_second = [worker] { worker->cancel(); };
    QSignalSpy done(worker, &OperationThread::done);
    run_to_end(*worker);
    ASSERT_EQ(done.count(), 1);
    const auto outcome = done.at(0).at(0).value<CompareOutcome>();
    // A cancel is not a failure: the outcome carries a result marked cancelled and no error, so a
    // receiver has to look at the mark before using the comparison.
    EXPECT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.result);
    EXPECT_TRUE(outcome.result->cancelled);
    // The chunks at 10 and 20 are reported, the hook cancels during the second, and the third pass
    // returns before its report. 30, 40 and 50 are never reached.
    EXPECT_EQ(session.compared_chunks, 2);
    EXPECT_TRUE(flag->load()) << "the cancel goes through the handle's flag, which the close also sets";
}

TEST(OperationWorkers, PackInstallationReportsStagesAndWrapsForeignFailures) {
    struct Case {
        const char* name;
        PackInstaller installer;
        bool installed;
        std::string problem;
        std::string detail;
        std::string log_line;
    };
    // Checks on the way in that the patterns and the refresh choice arrive unchanged, then reports
    // two stages and returns one pack.
    const auto ok = [](const std::vector<std::string>& patterns, const PackStageCallback& stage, bool refresh) {
        EXPECT_EQ(patterns, (std::vector<std::string>{"STM32F405RG*"}));
        EXPECT_TRUE(refresh);
        stage("Updating the index");
        stage("Downloading");
        return std::vector<PackRef>{{"Keil", "STM32F4xx_DFP", "2.17.1", {"STM32F405RGTx"}, true}};
    };
    // A PackError keeps its own problem and detail. Another exception gets a general problem, and
    // its type and text move into the detail, so "timed out" becomes "runtime_error: timed out".
    const std::vector<Case> cases{
        {"installed", ok, true, {}, {}, {}},
        {"pack error", [](auto&&...) -> std::vector<PackRef> { throw PackError("The pack file is missing", "x"); },
         false, "The pack file is missing", "x", "Installing CMSIS pack(s) failed: The pack file is missing"},
        {"other failure", [](auto&&...) -> std::vector<PackRef> { throw std::runtime_error("timed out"); }, false,
         "The device pack could not be installed", "runtime_error: timed out",
         "Installing CMSIS pack(s) failed: runtime_error: timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        QObject owner;
        auto* worker = make_pack_install_worker({QStringLiteral("STM32F405RG*")}, true, &owner, c.installer);
        QSignalSpy stages(worker, &OperationThread::stage);
        QSignalSpy done(worker, &OperationThread::done);
        run_to_end(*worker);
        ASSERT_EQ(done.count(), 1);
        const auto outcome = done.at(0).at(0).value<PackOutcome>();
        EXPECT_EQ(outcome.installed.has_value(), c.installed);
        if (c.installed) {
            // One signal for each of the two stage texts. Stages are not merged the way equal
            // percentages are.
            EXPECT_EQ(stages.count(), 2);
            ASSERT_EQ(outcome.installed->size(), 1u);
            EXPECT_EQ(outcome.installed->front().label(), "Keil.STM32F4xx_DFP 2.17.1");
            EXPECT_TRUE(logs.messages(LOGGER, Level::Error).empty());
        } else {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->problem, c.problem);
            EXPECT_EQ(outcome.error->detail, c.detail);
            EXPECT_EQ(logs.messages(LOGGER, Level::Error), std::vector<std::string>{c.log_line});
        }
    }
    // Without a pack manager the installation fails in the same shape.
    EXPECT_FALSE(packs_available());
    // Called directly and not through a worker, so the exception itself can be seen. A worker
    // would have turned it into an error outcome.
    EXPECT_THROW(install_for_patterns({"STM32F405RG*"}, {}, false), PackError);
}

// A clock the test moves by hand.
struct ManualClock {
    // Starts away from zero, so a pump that measured from zero instead of from its own start would
    // show the dialog at once and fail.
    double now = 100.0;
    ProgressPump::Clock fn() {
        // The returned function refers to this object, so the clock has to outlive the pump. Both
        // tests declare it first for that reason.
        return [this] { return now; };
    }
};

TEST(ProgressPump, ShowsOnlyLongLoopsAndPushesAtMostEveryInterval) {
    ManualClock clock;
    QProgressDialog dialog;
    dialog.setMinimumDuration(1'000'000);  // only the pump decides when it shows
    // By default Qt resets a progress dialog when it reaches its maximum, and may hide it as well.
    // The value of 100 checked below would then be lost.
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    ProgressPump pump(&dialog, 100, QStringLiteral("Restoring instruments…"), clock.fn());
    EXPECT_EQ(dialog.labelText(), QStringLiteral("Restoring instruments…"));
    EXPECT_EQ(dialog.maximum(), 100);

    clock.now += 0.39;
    // At 0.39 s the dialog stays hidden, but the step is still counted.
    pump.step();
    EXPECT_FALSE(pump.shown());
    EXPECT_FALSE(dialog.isVisible());

    clock.now += 0.02;  // 0.41 s since the start
    pump.step(4);
    EXPECT_TRUE(pump.shown());
    EXPECT_TRUE(dialog.isVisible());
    // The hidden step and the four new ones make 5, so steps taken before the dialog appeared are
    // not lost.
    EXPECT_EQ(dialog.value(), 5);

    clock.now += 0.1;
    pump.step();
    // The count is 6 by now, but only 0.1 s have passed since the last push. The next step comes
    // 0.16 s after that push and may update the dialog again.
    EXPECT_EQ(dialog.value(), 5) << "within 0.15 s of the last push";
    clock.now += 0.06;
    pump.step(200);
    EXPECT_EQ(dialog.value(), 100) << "capped at the total";
    // 1 + 4 + 1 + 200 steps. The count itself is not capped, only the value shown in the dialog.
    EXPECT_EQ(pump.done(), 206);
    pump.finish();
    EXPECT_EQ(dialog.value(), 100);
}

TEST(ProgressPump, QuickLoopsAndMissingDialogsShowNothing) {
    ManualClock clock;
    QProgressDialog dialog;
    dialog.setMinimumDuration(1'000'000);
    ProgressPump quick(&dialog, 10, {}, clock.fn());
    for (int i = 0; i < 10; ++i) {
        // Ten steps of 0.03 s end before the time at which the pump shows its dialog, which the
        // test above places between 0.39 and 0.41 s.
        clock.now += 0.03;  // 0.3 s in all
        quick.step();
    }
    quick.finish();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_NE(dialog.value(), 10) << "a dialog never shown is left alone";

    // Without a dialog the pump only counts, so a caller can use the same loop whether or not
    // there is one to show.
    ProgressPump counting(nullptr, 0, QStringLiteral("x"), clock.fn());
    EXPECT_EQ(counting.total(), 1) << "the total is at least 1";
    for (int i = 0; i < 5; ++i) {
        clock.now += 1.0;
        counting.step();
    }
    counting.finish();
    // Five steps run past the total of 1 and are all counted. The five seconds they take would
    // have been long enough to show a dialog.
    EXPECT_EQ(counting.done(), 5);
    EXPECT_FALSE(counting.shown());
}

}  // namespace
}  // namespace kelvara::ui
