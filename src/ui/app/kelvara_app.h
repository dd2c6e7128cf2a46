#pragma once
// The application object and the user-interface process's start-up: the
// desktop identity, logging, exception hooks, settings migration, theme and
// number format, the legal gate, then the session, the main window and the
// last workspace. Nothing after the legal gate exists when the gate declines.
// A data folder that cannot hold the log file does not stop the start: the
// window opens with a warning about it.
#include "logging_setup/ui_logging.h"
#include "ui/main_window/acquisition/session_port.h"
#include "ui/main_window/main_window.h"

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvara {
class AppConfig;
}

namespace kelvara::ui {

using SessionFactory = std::function<std::unique_ptr<SessionPort>(
    AppConfig& config, std::shared_ptr<logging_setup::RotatingFileSink> file_handler)>;

// The steps of start-up that live in other parts of the program. Empty
// members take their defaults.
struct StartupHooks {
    // True when every legal document is accepted (or the user just accepted);
    // false when the user declined. Default: default_legal_gate().
    std::function<bool()> legal_gate;
    // Wraps the exception hooks so an unhandled exception also reports a
    // crash. Default: install_crash_handler (ui/app/crash_handler.h).
    std::function<void(QApplication& app)> install_crash_handler;
    // Builds the session; required for a start that passes the gate.
    SessionFactory make_session;
    // Opens a workspace file in the window; false when it could not be read.
    std::function<bool(MainWindow& window, const QString& path)> open_workspace;
    MainWindowSeams window_seams;
    // Where "logs" goes (default: the writable data folder) and the console.
    std::optional<std::filesystem::path> data_folder;
    std::FILE* console = stderr;
    bool show_window = true;
    // The command line read for --debug-adapter; absent: the application's arguments.
    std::optional<QStringList> arguments;
};

// Numbers are written and read with a decimal point and no digit grouping
// everywhere in the program, whatever the desktop's language: the toolkit
// has taken the user's locale for the C library's numbers (printf, strtod,
// also in the libraries we call) and for its own number fields, and a
// number copied from a read-out must paste into a field. The C library's
// other locale categories keep the user's settings.
void use_point_decimal_numbers();

// The legal gate of start-up: passes when nothing is owed; otherwise shows
// the acceptance window, records an acceptance and refuses a decline.
bool default_legal_gate();

// Runs start-up over an existing application object and owns what it builds.
// Every "--debug-adapter FILE" among the application's arguments lists that
// adapter for this run (ui/app/debug_adapter_list.h); a file that cannot be used
// is logged and shown, and the start goes on.
class AppStartup {
public:
    AppStartup(QApplication& app, StartupHooks hooks);
    ~AppStartup();
    AppStartup(const AppStartup&) = delete;
    AppStartup& operator=(const AppStartup&) = delete;

    bool ready() const { return ready_; }
    SessionPort* session() const { return session_.get(); }
    MainWindow* window() const { return window_.get(); }
    AppConfig* config() const { return config_.get(); }

private:
    void run(QApplication& app);
    // Tells the user, in one message box over the window, that the log file
    // could not be made.
    void warn_about_data_folder();
    // Tells the user, in one message box over the window, which
    // --debug-adapter options gave nothing usable and why.
    void warn_about_debug_adapters(const std::vector<std::string>& problems);
    // A warning box over the window once the event loop runs.
    void warn_later(const QString& title, const QString& text);

    StartupHooks hooks_;
    logging_setup::UiLogging logging_;
    std::unique_ptr<AppConfig> config_;
    std::unique_ptr<SessionPort> session_;
    std::unique_ptr<MainWindow> window_;
    bool ready_ = false;
    bool default_crash_handler_ = false;
};

// Sets the application and organisation names and the desktop identity.
void apply_application_identity(QApplication& app);

// Delivers one event: an error escaping `deliver` goes to the calling
// thread's exception hook and the event counts as not handled (false).
bool deliver_guarded(const std::function<bool()>& deliver);

class KelvaraApp : public QApplication {
    Q_OBJECT
public:
    KelvaraApp(int& argc, char** argv, StartupHooks hooks = {});
    ~KelvaraApp() override;

    bool ready() const { return startup_ && startup_->ready(); }
    AppStartup& startup() const { return *startup_; }

    // An error that escapes an event handler or slot goes to the thread's
    // exception hook (logged, and offered as a crash report); the event
    // counts as not handled and the program goes on.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::unique_ptr<AppStartup> startup_;
};

// The entry point after child-process dispatch: builds the application and,
// when it is ready, runs the event loop. Declining the legal terms gives 0.
int run_application(int& argc, char** argv, StartupHooks hooks);

}  // namespace kelvara::ui
