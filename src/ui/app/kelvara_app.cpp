/*
 * Start-up runs inside the constructor of AppStartup, which KelvaraApp creates once its
 * QApplication base is ready. Each step of run relies on the ones before it: logging before the
 * exception hooks, those before the crash handler, and the configuration before the session and
 * the window that use it. A declined legal gate ends run early, and run_application then returns
 * without entering the event loop. The destructor takes things down from the window back to
 * logging, and after start-up errors in event handlers are caught in notify.
 */
#include "ui/app/kelvara_app.h"

#include "logging_setup/exception_hooks.h"
#include "shared/program/config.h"
#include "shared/program/log.h"
#include "shared/program/resources.h"
#include "shared/threading/event_bus.h"
#include "shared/threading/heap_policy.h"
#include "ui/app/app_settings.h"
#include "ui/app/crash_handler.h"
#include "ui/app/debug_adapter_list.h"
#include "ui/app/window_resources.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/help/legal_dialogs.h"
#include "ui/theme/theme_manager.h"

#include <QFileInfo>
#include <QLocale>
#include "ui/dialogs/common/themed_message_box.h"
#include <QTimer>

#include <clocale>

namespace kelvara::ui {

namespace {
const auto kelvara_app_log = kelvara::log::get_logger("ui.app");
}  // namespace

// There is no main window yet to act as parent, hence the null pointer.
bool default_legal_gate() { return ensure_legal_acceptance(nullptr); }

void apply_application_identity(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Kelvara"));
    QApplication::setOrganizationName(QStringLiteral("Kelvara"));
    app.setWindowIcon(app_icon());
    QGuiApplication::setDesktopFileName(QStringLiteral("Kelvara"));
    // The Windows shell's application id is set only on Windows.
}

AppStartup::AppStartup(QApplication& app, StartupHooks hooks) : hooks_(std::move(hooks)) { run(app); }

// The window goes first because it uses the session, and the session is shut down before it is
// deleted. config_ outlives both, being a member destroyed after this body. Logging goes last, so
// the earlier steps can still write to it. After a declined gate the window and session are null
// and their steps do nothing.
AppStartup::~AppStartup() {
    window_.reset();
    if (session_) session_->shutdown();
    session_.reset();
    set_session_debug_adapters({});
    // Only the handler installed here is removed; one set up by the install_crash_handler hook is
    // left to whoever supplied it.
    if (default_crash_handler_) uninstall_crash_handler();
    logging_.uninstall();
}

// Needs an existing QApplication, since its constructor may set the C library's locale from the
// environment and would undo this. Under a German locale printf would write 1,5 where this gives
// 1.5. Rejecting group separators means "1,234" is refused, not read as 1234.
void use_point_decimal_numbers() {
    std::setlocale(LC_NUMERIC, "C");
    QLocale numbers = QLocale::c();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    QLocale::setDefault(numbers);
}

void AppStartup::run(QApplication& app) {
    use_point_decimal_numbers();
    apply_application_identity(app);
    // The bus exists on the main thread before anything logs to it or any worker starts.
    event_bus();

    logging_ = hooks_.data_folder ? logging_setup::install_ui_logging(*hooks_.data_folder, hooks_.console)
                                  : logging_setup::install_ui_logging();
    logging_setup::install_all_exception_handlers(true);
    // install_crash_handler keeps the hooks it finds and calls them first, so the logging hooks
    // must already be in place.
    if (hooks_.install_crash_handler) {
        hooks_.install_crash_handler(app);
    } else {
        install_crash_handler(app);
        default_crash_handler_ = true;
    }

    if (const int ported = migrate_legacy_settings(); ported > 0) {
        kelvara_app_log.info("Ported {} setting(s) from the pre-Kelvara store", ported);
    }
    theme_manager().apply_saved();
    app_settings::apply_number_format();

    ready_ = hooks_.legal_gate ? hooks_.legal_gate() : default_legal_gate();
    // From here config_, session_ and window_ stay null; callers must check ready() before using
    // them.
    if (!ready_) {
        kelvara_app_log.info("Kelvara start cancelled at the legal acceptance dialog");
        return;
    }

    const CommandLineAdapters given = read_command_line_adapters(hooks_.arguments.value_or(QApplication::arguments()));
    for (const DebugAdapter& adapter : given.adapters) {
        kelvara_app_log.info("Debug adapter '{}' ({}) listed for this run", adapter.name, adapter.source_id());
    }
    for (const std::string& problem : given.problems) kelvara_app_log.error("Debug adapter not used: {}", problem);
    // Set before the session and window are built, so anything they ask of
    // effective_debug_adapters already includes the command line's adapters.
    set_session_debug_adapters(given.adapters);

    config_ = std::make_unique<AppConfig>();
    if (!hooks_.make_session) throw std::logic_error("no session factory given to the application start-up");
    session_ = hooks_.make_session(*config_, logging_.file);
    window_ = std::make_unique<MainWindow>(*session_, config_.get(), hooks_.window_seams);
    if (hooks_.show_window) window_->show();

    const QString last = QString::fromStdString(config_->last_workspace());
    bool opened = false;
    // A last workspace that has since been moved or deleted is passed over, and the window gets
    // the default layout below.
    if (hooks_.open_workspace && !last.isEmpty() && QFileInfo(last).isFile()) {
        kelvara_app_log.info("Auto-loading last workspace: {}", last.toStdString());
        hooks_.open_workspace(*window_, last);
        opened = true;  // a failed open leaves the window as built
    }
    if (!opened) window_->on_reset_layout();
    if (!logging_.file_problem.empty()) warn_about_data_folder();
    if (!given.problems.empty()) warn_about_debug_adapters(given.problems);
    kelvara_app_log.info("Kelvara started");
}

void AppStartup::warn_about_data_folder() {
    warn_later(QStringLiteral("Data folder not writable"), QString::fromStdString(logging_.file_problem) + QStringLiteral("."));
}

void AppStartup::warn_about_debug_adapters(const std::vector<std::string>& problems) {
    QStringList lines;
    for (const std::string& p : problems) lines << QString::fromStdString(p);
    warn_later(QStringLiteral("Debug adapter not used"),
               QStringLiteral("These debug adapters given on the command line are not listed:\n\n") + lines.join('\n'));
}

void AppStartup::warn_later(const QString& title, const QString& text) {
    // Shown once the event loop runs, over the window.
    QTimer::singleShot(0, window_.get(), [window = window_.get(), title, text] {
        ThemedMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, window);
        modal_hooks().run_dialog(box);
    });
}

// QApplication keeps a reference to argc and uses argv, so both must outlive this object.
KelvaraApp::KelvaraApp(int& argc, char** argv, StartupHooks hooks) : QApplication(argc, argv) {
    startup_ = std::make_unique<AppStartup>(*this, std::move(hooks));
}

// The window and its widgets must be gone before the QApplication base is destroyed.
KelvaraApp::~KelvaraApp() { startup_.reset(); }

// Qt does not support exceptions passing through its event loop, so they have to stop here, at the
// edge of each delivery.
bool deliver_guarded(const std::function<bool()>& deliver) {
    try {
        return deliver();
    } catch (...) {
        logging_setup::report_uncaught(std::current_exception());
        return false;
    }
}

bool KelvaraApp::notify(QObject* receiver, QEvent* event) {
    return deliver_guarded([&] { return QApplication::notify(receiver, event); });
}

int run_application(int& argc, char** argv, StartupHooks hooks) {
    keep_freed_memory();
    KelvaraApp app(argc, argv, std::move(hooks));
    // Leaving here still runs the destructors, so logging and the hooks are taken down as after a
    // normal run.
    if (!app.ready()) return 0;
    return KelvaraApp::exec();
}

}  // namespace kelvara::ui
