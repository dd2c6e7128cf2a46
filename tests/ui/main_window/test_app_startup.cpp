/*
 * Runs the application's start-up with its outer parts replaced by hooks: a fixed answer at the
 * legal gate, a session with no hardware behind it and a workspace opener that only takes notes.
 * Most tests build an AppStartup in this process and then read the probe, the captured log and the
 * recorded message boxes. Start-up also touches state shared by the whole process, such as the
 * default locale and the stored last workspace, so tests that change these put them back. The
 * final test runs the complete application in a child process, which reports back through two
 * files and its exit status.
 */
#include "ui/app/kelvara_app.h"
#include "ui/main_window/acquisition/detached_session.h"

#include "shared/program/config.h"
#include "support/comma_locale.h"
#include "support/isolated_settings.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_child.h"
#include "ui/app/app_settings.h"
#include "ui/app/debug_adapter_list.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/view_area.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>

#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace kelvara::ui {
namespace {

// Lets a window be built with no back end: it finds no probes and has no earlier capture. The
// adapter test derives from it to see what the window hands over.
class NullSession : public DetachedSession {
public:
    std::vector<ProbeInfo> list_probes() override { return {}; }
    std::optional<QString> last_capture_path() const override { return std::nullopt; }
    void shutdown() override { ++shutdowns; }
    int shutdowns = 0;
};

// The hooks write here through a reference, so a probe must outlive the AppStartup using it. The
// tests declare it first for that reason.
struct StartupProbe {
    int sessions_made = 0;
    bool had_file_handler = false;
    std::vector<QString> opened;
};

// Answers every message box with OK, keeping its title and text.
ModalHooks recording_boxes(std::vector<std::pair<QString, QString>>& boxes) {
    ModalHooks answers;
    // The list is held by reference and must outlive the hooks. A dialog that is not a message box
    // is recorded with two empty texts, so it still counts and an unexpected one does not go
    // unnoticed.
    answers.run_dialog = [&boxes](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        boxes.emplace_back(box ? box->windowTitle() : QString(), box ? box->text() : QString());
        return int(QMessageBox::Ok);
    };
    return answers;
}

// Gives the set of hooks most tests start from; some replace single entries before passing it on.
// The log goes into the test's temporary folder and no window appears on screen.
StartupHooks hooks_for(StartupProbe& probe, const testing::TempDir& data, bool accept) {
    StartupHooks hooks;
    hooks.legal_gate = [accept] { return accept; };
    hooks.make_session = [&probe](AppConfig&, std::shared_ptr<logging_setup::RotatingFileSink> file) {
        ++probe.sessions_made;
        // A null sink means that start-up has no log file to share with the session.
        probe.had_file_handler = file != nullptr;
        return std::make_unique<NullSession>();
    };
    // Notes the path and reports success without reading the file, so only the decision to open is
    // tested, not the loading.
    hooks.open_workspace = [&probe](MainWindow&, const QString& path) {
        probe.opened.push_back(path);
        return true;
    };
    hooks.data_folder = data.path();
    hooks.show_window = false;
    return hooks;
}

// A desktop in a decimal-comma language: the program's fields take and show
// numbers as its read-outs write them, and so does the C library.
TEST(AppStartup, NumbersKeepADecimalPointOnADecimalCommaDesktop) {
    kelvara::testing::CommaLocale comma;
    // Without a working comma locale the checks below would pass even if start-up did nothing, so
    // the test stops here instead.
    ASSERT_TRUE(comma.active()) << comma.problem();
    // A default-constructed QLocale is a copy of the current default, which the last line of the
    // test puts back.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    testing::TempDir data;
    StartupProbe probe;
    // Declining at the legal gate: what start-up sets before it still holds.
    AppStartup startup(*qApp, hooks_for(probe, data, false));

    // This checks the C library; with the comma locale still in force the text would be "0,50".
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", 0.5);
    EXPECT_STREQ(text, "0.50");
    // Created after start-up on purpose, because a widget takes the default locale when it is
    // made. Under the German one it would show "1234,50".
    QDoubleSpinBox box;
    box.setRange(0, 100000);
    box.setDecimals(2);
    box.setValue(1234.5);
    EXPECT_EQ(box.text(), QStringLiteral("1234.50"));
    // The other direction: text with a point, as a user would type it, has to be read back as the
    // same number.
    box.findChild<QLineEdit*>()->setText(QStringLiteral("0.75"));
    box.interpretText();
    EXPECT_EQ(box.value(), 0.75);
    QLocale::setDefault(saved);
}

// Marks the line between what happens before the gate and after it: application names and the log
// file are already set up, while the session, the window and the configuration must not exist.
TEST(AppStartup, DecliningTheLegalGateBuildsNothingAfterIt) {
    testing::TempDir data;
    testing::LogCapture logs;
    StartupProbe probe;
    AppStartup startup(*qApp, hooks_for(probe, data, false));
    EXPECT_FALSE(startup.ready());
    EXPECT_EQ(probe.sessions_made, 0);
    EXPECT_EQ(startup.window(), nullptr);
    EXPECT_EQ(startup.config(), nullptr);
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Kelvara"));
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Kelvara"));
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("Kelvara"));
    EXPECT_TRUE(logs.contains("ui.app", log::Level::Info, "Kelvara start cancelled at the legal acceptance dialog"));
    EXPECT_FALSE(logs.contains("ui.app", log::Level::Info, "Kelvara started"));
    // The cancelled start has to leave its trace on disk too, so the log file must exist although
    // nothing else was built.
    EXPECT_TRUE(std::filesystem::exists(data.path() / "logs" / "kelvara.log"));
}

TEST(AppStartup, PassingTheGateBuildsSessionWindowAndChoosesTheLayout) {
    testing::TempDir data;
    const std::string workspace = (data.path() / "bench.kvw").string();
    // The content does not matter, since the hook never reads it. Only the file's existence
    // separates this case from "gone.kvw".
    std::ofstream(workspace) << "{}";
    struct Case {
        std::string last;
        bool opens;
    };
    // No stored path, a stored path whose file is missing, and one whose file exists. Only the
    // last may open anything.
    const Case cases[] = {{"", false}, {(data.path() / "gone.kvw").string(), false}, {workspace, true}};
    for (const Case& c : cases) {
        // Stored before AppStartup is built, because start-up reads the setting through its own
        // AppConfig.
        AppConfig().set_last_workspace(c.last);
        testing::LogCapture logs;
        StartupProbe probe;
        AppStartup startup(*qApp, hooks_for(probe, data, true));
        ASSERT_TRUE(startup.ready());
        EXPECT_EQ(probe.sessions_made, 1);
        EXPECT_TRUE(probe.had_file_handler) << "the session's log router writes into the same file";
        ASSERT_NE(startup.window(), nullptr);
        EXPECT_EQ(probe.opened.size(), c.opens ? 1u : 0u) << c.last;
        // The message must appear exactly when the workspace is opened, so a missing file is not
        // announced as loading.
        EXPECT_EQ(logs.contains("ui.app", log::Level::Info, "Auto-loading last workspace: " + c.last), c.opens);
        EXPECT_TRUE(logs.contains("ui.app", log::Level::Info, "Kelvara started"));
        const auto records = logs.records_of("ui.app");
        ASSERT_FALSE(records.empty());
        // "Kelvara started" has to be the last record, after the workspace step, so that it marks
        // the end of the start.
        EXPECT_EQ(records.back().message, "Kelvara started");
    }
    // The setting outlives the test, so it is cleared for those that follow.
    AppConfig().set_last_workspace("");
}

// A data folder that cannot hold the log file (under a regular file, since
// root ignores permissions) still gives a window, and one warning over it
// once the event loop runs.
TEST(AppStartup, AnUnusableDataFolderStartsWithOneWarning) {
    testing::TempDir data;
    std::ofstream(data.path() / "plain-file") << "not a folder";
    std::vector<std::pair<QString, QString>> boxes;
    ScopedModalHooks modal(recording_boxes(boxes));
    testing::LogCapture logs;
    StartupProbe probe;
    StartupHooks hooks = hooks_for(probe, data, true);
    hooks.data_folder = data.path() / "plain-file" / "Kelvara";
    // Gives start-up a console stream of its own. The stream has to stay open as long as `startup`
    // may write to it.
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    hooks.console = console;
    // The optional allows construction inside ASSERT_NO_THROW and destruction at a chosen moment,
    // ahead of the fclose() below.
    std::optional<AppStartup> startup;
    ASSERT_NO_THROW(startup.emplace(*qApp, std::move(hooks)));
    ASSERT_TRUE(startup->ready());
    ASSERT_NE(startup->window(), nullptr);
    EXPECT_FALSE(probe.had_file_handler);
    EXPECT_TRUE(logs.contains("ui.app", log::Level::Info, "Kelvara started"));
    EXPECT_TRUE(boxes.empty()) << "the warning waits for the event loop";
    // Runs all five rounds even if the box appears in the first, so a second warning would be
    // caught by the count.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, QStringLiteral("Data folder not writable"));
    EXPECT_TRUE(boxes[0].second.contains(QString::fromStdString((data.path() / "plain-file" / "Kelvara").string())))
        << boxes[0].second.toStdString();
    // The order matters: the start-up object goes first, then the stream it was given.
    startup.reset();
    std::fclose(console);
}

// "--debug-adapter FILE" lists that adapter for this run: the window hands it
// to the session (nothing is stored); a file that cannot be used is logged
// and shown once the event loop runs, and the start goes on.
TEST(AppStartup, DebugAdapterOptionsListTheirAdaptersForThisRunAndReportBadFiles) {
    // Keeps each list it receives. The window may hand adapters over more than once, so the test
    // looks at the latest.
    struct AdapterSession : NullSession {
        void set_debug_adapters(const std::vector<DebugAdapter>& adapters) override { given.push_back(adapters); }
        std::vector<std::vector<DebugAdapter>> given;
    };
    testing::TempDir data;
    // "adapter.cfg" is a relative path. It must be resolved against the JSON file's own folder,
    // sim, and not the working directory, which the check of `listed.adapter` below confirms.
    const auto good = data.write("sim/adapter.json", R"json({"id": "simulated-target",
        "name": "Simulated target (example firmware)", "adapter_config": "adapter.cfg",
        "target_config": "/abs/path/target.cfg"})json");
    const auto broken = data.write("broken.json", R"({"id": "x", "name": )");
    std::vector<std::pair<QString, QString>> boxes;
    ScopedModalHooks modal(recording_boxes(boxes));
    testing::LogCapture logs;
    StartupProbe probe;
    StartupHooks hooks = hooks_for(probe, data, true);
    // Start-up owns the session. This pointer is valid only inside the block in which `startup`
    // lives.
    AdapterSession* session = nullptr;
    hooks.make_session = [&session](AppConfig&, std::shared_ptr<logging_setup::RotatingFileSink>) {
        auto made = std::make_unique<AdapterSession>();
        session = made.get();
        return made;
    };
    // Covers three spellings: the path as a separate argument, the path after "=", and the option
    // at the very end with no path. Only the first yields an adapter.
    hooks.arguments = QStringList{"kelvara", "--debug-adapter", QString::fromStdString(good.string()),
                                  QString::fromStdString("--debug-adapter=" + broken.string()), "--debug-adapter"};
    {
        // The enclosing block ends the run, so the last line of the test can check that the
        // adapters are gone with it.
        AppStartup startup(*qApp, std::move(hooks));
        ASSERT_TRUE(startup.ready());
        ASSERT_NE(session, nullptr);
        ASSERT_FALSE(session->given.empty());
        ASSERT_EQ(session->given.back().size(), 1u);
        const DebugAdapter& listed = session->given.back().front();
        EXPECT_EQ(listed.source_id(), "swd:simulated-target");
        EXPECT_EQ(listed.adapter, AdapterScript::file((data.path() / "sim" / "adapter.cfg").string()));
        EXPECT_TRUE(app_settings::debug_adapters().empty()) << "a command-line adapter is never stored";
        EXPECT_TRUE(logs.contains("ui.app", log::Level::Info,
                                  "Debug adapter 'Simulated target (example firmware)' (swd:simulated-target) listed "
                                  "for this run"));
        const auto errors = logs.messages("ui.app", log::Level::Error);
        // One error for each unusable option, in command-line order. Neither stops the start or
        // the adapter that can be used.
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_TRUE(errors[0].starts_with("Debug adapter not used: " + broken.string() + ": Invalid JSON")) << errors[0];
        EXPECT_EQ(errors[1], "Debug adapter not used: --debug-adapter needs the path of a debug adapter file");
        // Stops at the first box, which must already contain both problems: they are gathered into
        // one message, not shown one after the other.
        for (int i = 0; i < 5 && boxes.empty(); ++i) QCoreApplication::processEvents();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].first, "Debug adapter not used");
        EXPECT_TRUE(boxes[0].second.contains(QString::fromStdString(broken.string()))) << boxes[0].second.toStdString();
        EXPECT_TRUE(boxes[0].second.contains("needs the path of a debug adapter file"));
    }
    EXPECT_TRUE(session_debug_adapters().empty()) << "this run's adapters end with it";
}

// The threads of this process now.
std::size_t thread_count() {
    // Linux lists one entry for each thread of the process in this folder, so counting entries
    // counts threads.
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The whole process: a declined gate ends with status 0 before any session
// or back-end thread exists.
KELVARA_TEST_CHILD(declined_start) {
    // Comes first, so that the settings and the data folder used by this run are not the user's.
    testing::IsolatedSettings settings;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The caller passes two paths: args[0] for the file that betrays a session, args[1] for the
    // thread counts.
    const std::string marker = args.at(0);
    StartupHooks hooks;
    hooks.legal_gate = [] { return false; };
    hooks.make_session = [marker](AppConfig&, std::shared_ptr<logging_setup::RotatingFileSink>) {
        // A file is used because the parent cannot see this process's variables; that it exists at
        // all is the message.
        std::ofstream(marker) << "session";
        return std::make_unique<NullSession>();
    };
    hooks.data_folder = settings.data_home();
    // Builds a command line by hand: one writable program name followed by the null pointer that
    // ends argv.
    int argc = 1;
    char name[] = "kelvara";
    char* argv[] = {name, nullptr};
    const auto threads_before = thread_count();
    const int status = run_application(argc, argv, std::move(hooks));
    // Written once run_application() has returned, so the second number includes any thread it
    // left behind.
    std::ofstream(args.at(1)) << threads_before << " " << thread_count();
    return status;
}

// Needs a process of its own because run_application() goes through a whole application's life,
// while this process already has its one Qt application object.
TEST(AppStartup, DeclinedStartExitsZeroWithoutASession) {
    testing::TempDir dir;
    const std::string marker = (dir.path() / "session-made").string();
    const std::string threads = (dir.path() / "threads").string();
    const auto child = testing::run_child("declined_start", {marker, threads});
    ASSERT_TRUE(child.finished);
    EXPECT_TRUE(child.normal_exit);
    EXPECT_EQ(child.exit_code, 0) << child.standard_error;
    EXPECT_FALSE(std::filesystem::exists(marker));
    std::size_t before = 0, after = 0;
    std::ifstream(threads) >> before >> after;
    // If the file is missing or empty, both numbers stay 0 and would compare as equal, so this
    // check keeps the next one meaningful.
    EXPECT_GT(before, 0u);
    EXPECT_EQ(after, before) << "a thread was started and left running";
}

}  // namespace
}  // namespace kelvara::ui
