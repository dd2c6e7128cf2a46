// Crash capture end to end: worker and main-thread errors reach the wrapped
// hooks, are logged, and offer one report at a time on the user-interface
// thread with the stack where the error was thrown.
#include "logging_setup/exception_hooks.h"
#include "shared/threading/named_thread.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/app/crash_handler.h"
#include "ui/dialogs/help/crash.h"
#include "ui/common/modal_seams.h"
#include "ui/app/kelvara_app.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QElapsedTimer>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <barrier>
#include <stdexcept>

namespace kelvara::ui {
namespace {

using ::testing::HasSubstr;

// The credential the fixture hands to the handler. It has to reach the dialog but must not turn up
// in the archive bytes, so it is a text that nothing else in these tests writes.
constexpr const char* TOKEN = "crash-token-NEVER-IN-ARCHIVE";

class FixedCredential : public support::CredentialSource {
public:
    std::string support_credential() const override { return TOKEN; }
};

// What one call of the present hook received, copied out so that a test can look at it after the
// archive has been cleaned up. The hook fills it by aggregate initialisation in member order, so a
// reordered or inserted field has to be matched there.
struct Presented {
    crash::CrashInfo info;
    bool had_archive = false;
    std::optional<std::string> archive_error;
    std::string credential;
    bool on_ui_thread = false;
    std::string archive_bytes;
};

// Installs the handler with a recording function in place of the dialog and with archives built
// from temporary folders. Both callbacks capture this fixture, so the handler has to be
// uninstalled before the members go, which TearDown() does.
class CrashHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The plain logging hooks go in first because install_crash_handler() wraps whatever is
        // installed. The tests rely on both layers: the inner one logs under "thread.<name>" or
        // "system.main", the outer one under "ui.crash_handler".
        logging_setup::install_all_exception_handlers(true);
        CrashHandlerOptions options;
        options.credentials = std::make_shared<FixedCredential>();
        // Runs when an error is reported, not at install time, so a test can still set
        // fail_archive after SetUp() and have it take effect.
        options.build_report = [this](const crash::CrashInfo& info) {
            diagnostics::ArchiveOptions a;
            a.log_folder = logs.path();
            a.sessions_folder = logs.path() / "sessions";
            a.temp_folder = temp.path();
            if (fail_archive) a.log_folder = logs.file("broken");  // its "kelvara.log" is a folder
            return crash::build_crash_report(info, diagnostics::DiagnosticsPreview{}, a);
        };
        options.present = [this](QWidget*, const crash::CrashInfo& info,
                                 std::optional<diagnostics::DiagnosticsArchive> archive,
                                 std::optional<std::string> error, const std::string& credential) {
            // The bytes are read out here, before cleanup() below. Without an archive they stay
            // empty, so a check on them means something only together with had_archive.
            Presented p{info, archive.has_value(), error, credential,
                        QThread::currentThread() == qApp->thread(), archive ? archive->read_bytes() : ""};
            if (archive) archive->cleanup();
            presented.push_back(p);
            // Runs inside the hook and after the report is recorded, so whatever it does happens
            // while the handler still counts this report as open.
            if (while_open) while_open();
        };
        install_crash_handler(*qApp, options);
        logs.write("kelvara.log", "INFO started\n");
    }
    // Undoes SetUp() from the outside in: first the wrapper, whose callbacks point into this
    // fixture, then fresh logging hooks. The claim on crash handling is shared by the whole
    // process, so it is released last in case a test ended while it was held, which would leave
    // the next test with errors that are only logged.
    void TearDown() override {
        uninstall_crash_handler();
        logging_setup::install_all_exception_handlers(true);
        crash::release_crash_handling();
    }
    // Reports from worker threads need the event loop of this thread, so waiting means running
    // events. After ten seconds it gives up without failing, so callers have to check the size of
    // presented themselves. With a count of 0 the first loop is skipped and only the extra rounds
    // run, which is how a test shows that nothing arrives.
    void wait_for(std::size_t count) {
        QElapsedTimer clock;
        clock.start();
        while (presented.size() < count && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
        // and a little more, for a second report that must not come
        for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    kelvara::testing::LogCapture capture;
    kelvara::testing::TempDir logs{"kelvara-crash-logs"};
    kelvara::testing::TempDir temp{"kelvara-crash-tmp"};
    std::vector<Presented> presented;
    std::function<void()> while_open;
    bool fail_archive = false;
};

// Kept out of line so that it has a stack frame of its own. Inlined into its callers, its name
// could be absent from the stack text that the first test searches.
[[gnu::noinline]] void crash_site_for_fingerprint(const std::string& message) {
    throw std::invalid_argument(message);
}

TEST_F(CrashHandlerTest, TwoWorkersFailingTogetherGiveOneReport) {
    // Holds both workers until each has arrived, so their errors are thrown at nearly the same
    // moment and compete for the single report.
    std::barrier together(2);
    {
        NamedThread a("WorkerA", [&] {
            together.arrive_and_wait();
            crash_site_for_fingerprint("first");
        });
        NamedThread b("WorkerB", [&] {
            together.arrive_and_wait();
            crash_site_for_fingerprint("second");
        });
        // This is the user-interface thread and it runs no events while it joins. A failing worker
        // must therefore be able to end without waiting for its report to be shown; the report
        // appears in wait_for() below.
        a.join();
        b.join();
    }
    wait_for(1);
    ASSERT_EQ(presented.size(), 1u);
    const Presented& p = presented[0];
    EXPECT_TRUE(p.on_ui_thread);
    EXPECT_TRUE(p.had_archive);
    EXPECT_EQ(p.credential, TOKEN);
    // The type is expected by its bare name, without the std:: in front.
    EXPECT_EQ(p.info.exception_type, "invalid_argument");
    // The stack is the one where the error was thrown, not where it was caught.
    EXPECT_THAT(p.info.traceback_text, HasSubstr("crash_site_for_fingerprint"));
    EXPECT_THAT(p.info.last_frame(), ::testing::StartsWith("File \""));
    EXPECT_THAT(p.archive_bytes, ::testing::Not(HasSubstr(TOKEN)));
    // Losing the race for the report costs an error nothing in the log: both threads must have
    // their own critical entry.
    for (const char* name : {"WorkerA", "WorkerB"}) {
        EXPECT_TRUE(capture.contains(std::string("thread.") + name, log::Level::Critical,
                                     std::string("Unhandled exception in thread '") + name + "'"));
    }
    // The handler's own entry is written only for the error that is presented. Which worker wins
    // is not fixed, so the pattern accepts either name.
    const auto critical = capture.messages("ui.crash_handler", log::Level::Critical);
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_THAT(critical[0], ::testing::MatchesRegex(
                                 "Unhandled exception on thread 'Worker[AB]' — presenting the crash report dialog"));
}

TEST_F(CrashHandlerTest, SameSiteSameFingerprintAndANewReportAfterClose) {
    // One code path (the same frames and lines) failing with two messages.
    const auto fail_with = [](const std::string& message) {
        // Both calls go through this one lambda, so the frames and line numbers are equal and only
        // the message differs. Two separate throwing lambdas would give different stacks, and the
        // equal fingerprints expected below could not be asked for.
        NamedThread("Worker", [message] { crash_site_for_fingerprint(message); }).join();
    };
    fail_with("one message");
    // The first report must be presented and closed before the second error is thrown. Thrown
    // earlier, the second would meet a report that is still open and would only be logged.
    wait_for(1);
    fail_with("another message");
    wait_for(2);
    ASSERT_EQ(presented.size(), 2u);
    EXPECT_EQ(presented[0].info.fingerprint, presented[1].info.fingerprint);
    EXPECT_EQ(presented[1].info.exception_message, "another message");
}

TEST_F(CrashHandlerTest, ErrorWhileTheReportIsOpenIsOnlyLogged) {
    while_open = [this] {
        while_open = nullptr;
        // One error from a worker and one from the main thread, as the two take different ways
        // into the handler and both have to be held back while a report is open.
        NamedThread("Late", [] { throw std::runtime_error("while open"); }).join();
        logging_setup::report_uncaught(std::make_exception_ptr(std::logic_error("main while open")));
        // Gives a second report that was wrongly queued the chance to show itself while the first
        // is still open.
        for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    logging_setup::report_uncaught(std::make_exception_ptr(std::runtime_error("first")));
    wait_for(1);
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].info.exception_message, "first");
    EXPECT_TRUE(capture.contains("thread.Late", log::Level::Critical, "Unhandled exception in thread 'Late'"));
    // The two are "first" and "main while open": the main-thread hook logs both, though only the
    // first is presented. The worker's error is not among them because it is logged under
    // "thread.Late".
    EXPECT_EQ(capture.count("system.main", log::Level::Critical, "Unhandled exception on main thread"), 2u);
}

TEST_F(CrashHandlerTest, MainThreadErrorIsHandledInPlaceEvenWithoutAnArchive) {
    fail_archive = true;
    // Makes a folder where the archive builder looks for the log file, inside the "broken" folder
    // that fail_archive selects. Reading it as a file fails, and so does building the archive.
    std::filesystem::create_directories(logs.file("broken/kelvara.log"));
    logging_setup::report_uncaught(std::make_exception_ptr(std::out_of_range("index")));
    ASSERT_EQ(presented.size(), 1u);  // no event loop needed
    EXPECT_FALSE(presented[0].had_archive);
    // The failure is passed to the dialog as text in place of the archive. A report that cannot be
    // packed is still presented.
    ASSERT_TRUE(presented[0].archive_error.has_value());
    EXPECT_EQ(presented[0].info.short_summary(), "out_of_range: index");
    EXPECT_TRUE(capture.contains("ui.crash_handler", log::Level::Critical,
                                 "Unhandled exception on the main thread — presenting the crash report dialog"));
}

TEST_F(CrashHandlerTest, AnErrorEscapingAnEventHandlerIsReportedAndTheProgramGoesOn) {
    // The return type is spelled out because a lambda that only throws would be deduced as void,
    // and deliver_guarded() is expected to give back a bool. An escaping error turns into false
    // after it has gone through the main-thread hook.
    const bool handled = deliver_guarded([]() -> bool { throw std::length_error("in a slot"); });
    EXPECT_FALSE(handled);
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].info.short_summary(), "length_error: in a slot");
    EXPECT_TRUE(capture.contains("system.main", log::Level::Critical, "Unhandled exception on main thread"));
    // Without an error the handler's own result comes through, and the guard still works after the
    // failure before it.
    EXPECT_TRUE(deliver_guarded([] { return true; }));
}

TEST_F(CrashHandlerTest, AThreadEndingItselfIsNoCrash) {
    NamedThread("Quitter", [] { throw ThreadExit{}; }).join();
    // Calls the installed hook directly as well, so the exception is shown to be ignored by the
    // hook itself and not just by the thread wrapper.
    thread_exception_hook()("Direct", std::make_exception_ptr(ThreadExit{}));
    wait_for(0);
    EXPECT_TRUE(presented.empty());
}

// Uses the real start-up and the real crash dialog instead of the fixture, so it also shows that
// AppStartup installs the handler by itself.
TEST(CrashHandlerStartup, TwoWorkersFailingAfterStartUpOpenOneCrashWindowWhoseZipSavesOffline) {
    kelvara::testing::TempDir data;
    kelvara::testing::TempDir saves;
    kelvara::testing::LogCapture capture;
    StartupHooks hooks;
    hooks.legal_gate = [] { return false; };
    hooks.data_folder = data.path();
    hooks.show_window = false;
    std::vector<QString> opened;
    const QString target = QString::fromStdString((saves.path() / "crash.zip").string());
    ModalHooks answers;
    // Stands in for running a dialog modally. It records the title of every dialog, including
    // those it does not handle, so an unexpected one makes the comparison with the single title at
    // the end fail.
    answers.run_dialog = [&](QDialog& dialog) {
        opened.push_back(dialog.windowTitle());
        auto* window = qobject_cast<CrashDialog*>(&dialog);
        if (window == nullptr) return 0;
        // Still held while the window is open: a second crash is only logged.
        EXPECT_FALSE(crash::claim_crash_handling());
        window->save_button()->click();
        EXPECT_EQ(window->status_label()->text(), "Crash report saved to " + target + ".");
        dialog.reject();
        return dialog.result();
    };
    // Both replacements are made before the start-up object and outlive it, so no dialog or file
    // chooser can open for real while the program is being started or taken down.
    ScopedModalHooks modal(answers);
    ScopedSaveFileChooser saving([&](QWidget*, const QString&, const QString&, const QString&) { return target; });
    {
        AppStartup startup(*qApp, hooks);
        std::barrier together(2);
        NamedThread a("FailingA", [&] {
            together.arrive_and_wait();
            throw std::runtime_error("after start-up");
        });
        NamedThread b("FailingB", [&] {
            together.arrive_and_wait();
            throw std::runtime_error("after start-up too");
        });
        a.join();
        b.join();
        QElapsedTimer clock;
        clock.start();
        while (opened.empty() && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
        for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(opened, (std::vector<QString>{"Kelvara crashed"}));
    EXPECT_TRUE(std::filesystem::exists(target.toStdString()));
    EXPECT_GT(std::filesystem::file_size(target.toStdString()), 0u);
    // The guard was given back once the window closed.
    EXPECT_TRUE(crash::claim_crash_handling());
    // The successful claim above took the guard again, so it has to be given back for the tests
    // that follow in this process.
    crash::release_crash_handling();
}

}  // namespace
}  // namespace kelvara::ui
