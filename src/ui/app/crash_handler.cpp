/*
 * Two hooks sit on top of the logging hooks and pass each error on to them first, then try to
 * claim the crash guard. An error on the user-interface thread goes straight into the bridge's
 * handle_crash; one from another thread is packed into a CrashEvent and reaches the same method
 * through the crash signal. Whoever claims the guard must see it released: handle_crash does so at
 * its end, and the paths that never get that far do it themselves. Installing saves the earlier
 * hooks, and uninstalling puts them back.
 */
#include "ui/app/crash_handler.h"

#include "logging_setup/exception_hooks.h"
#include "shared/program/log.h"
#include "shared/threading/named_thread.h"
#include "ui/dialogs/help/crash.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include <atomic>

namespace kelvara::ui {
namespace {

const log::Logger& logger() {
    static const log::Logger instance = log::get_logger("ui.crash_handler");
    return instance;
}

struct Installed {
    logging_setup::MainThreadExceptionHook previous_main;
    ThreadExceptionHook previous_thread;
    std::unique_ptr<CrashBridge> bridge;
};

// Allocated once and never deleted, so a hook that runs during static destruction at exit still
// finds its state.
Installed& installed() {
    static auto* state = new Installed;
    return *state;
}
// Atomic because hooks on worker threads read it while install and uninstall write it on another
// thread. It does not own the bridge; Installed does.
std::atomic<CrashBridge*> g_bridge{nullptr};

// False when no application object exists, so an error at that time takes the signal path.
bool is_ui_thread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Rethrowing is the way to reach the text behind an exception_ptr. The pointer must not be null,
// as std::rethrow_exception requires.
std::string describe_failure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown failure";
    }
}

// Unlike describe_failure, gives an empty text for an error not derived from std::exception, so
// the report gets no made-up message.
std::string message_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

bool is_thread_exit(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ThreadExit&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The error's stack where it was thrown; else where it was caught.
std::vector<logging_setup::StackFrame> trace_of(const std::exception_ptr& error) {
    if (auto thrown = logging_setup::stack_at_throw(error)) return *thrown;
    return logging_setup::current_stack(1);
}

// Returns whether the guard is now held by this caller.
bool claim(const std::string& origin) {
    try {
        return crash::claim_crash_handling();
    } catch (...) {
        // A failing claim counts as not claimed: the callers then stop without a report and
        // without releasing a guard they do not hold.
        logger().log_exception(log::Level::Critical, "Could not claim crash handling",
                               describe_failure(std::current_exception()) + " (" + origin + ")");
        return false;
    }
}

void claim_and_handle_on_this_thread(const std::exception_ptr& error, const std::string& origin) {
    if (!claim(origin)) return;  // a crash is already being reported; this one is in the log
    CrashBridge* bridge = g_bridge.load();
    if (bridge == nullptr) {
        logger().critical("No crash bridge installed; dropping a crash report for {}", origin);
        // No handle_crash will follow to release the guard, and while it stays held later crashes
        // get no report.
        crash::release_crash_handling();
        return;
    }
    bridge->handle_crash(logging_setup::unqualified_type_name(error), error, trace_of(error), origin);
}

void claim_and_emit_to_gui_thread(const std::exception_ptr& error, const std::string& origin) {
    // Claimed here, so a second crash on another thread is dropped at once.
    if (!claim(origin)) return;
    CrashBridge* bridge = g_bridge.load();
    if (bridge == nullptr) {
        logger().critical("No crash bridge installed; dropping a crash report for {}", origin);
        crash::release_crash_handling();
        return;
    }
    try {
        CrashEvent event{logging_setup::unqualified_type_name(error), error, trace_of(error), origin};
        // The bridge lives on another thread, so Qt queues this call and the worker goes on
        // without waiting. The guard stays held until handle_crash releases it over there.
        emit bridge->crash_signal(QVariant::fromValue(event));
    } catch (...) {
        logger().log_exception(log::Level::Critical, "Could not marshal a crash on " + origin + " to the GUI thread",
                               describe_failure(std::current_exception()));
        // Nothing was delivered, so the release in handle_crash will not come and has to happen
        // here.
        crash::release_crash_handling();
    }
}

// The earlier hook runs before the claim, so an error that is turned away because a report is
// already open has still been passed to it.
void wrapped_main_hook(std::exception_ptr error) {
    if (const auto& previous = installed().previous_main) previous(error);
    claim_and_handle_on_this_thread(error, "the main thread");
}

void wrapped_thread_hook(const std::string& thread_name, std::exception_ptr error) {
    if (const auto& previous = installed().previous_thread) previous(thread_name, error);
    // ThreadExit ends a thread on purpose: the earlier hook sees it, but no crash is reported.
    if (is_thread_exit(error)) return;
    // A thread named "poll" gives "thread 'poll'"; an empty name gives "thread 'unknown'".
    const std::string origin = "thread '" + (thread_name.empty() ? std::string("unknown") : thread_name) + "'";
    if (is_ui_thread()) claim_and_handle_on_this_thread(error, origin);
    else claim_and_emit_to_gui_thread(error, origin);
}

}  // namespace

// Fills the presenter and the credential source here because handle_crash uses both without a
// check. An empty build_report stays empty and is tested at its point of use.
CrashBridge::CrashBridge(CrashHandlerOptions options) : options_(std::move(options)) {
    if (!options_.present) options_.present = show_crash_dialog;
    if (!options_.credentials) options_.credentials = std::make_shared<support::EnvironmentCredentialSource>();
    connect(this, &CrashBridge::crash_signal, this, &CrashBridge::on_crash_signal);
}

// Runs on the bridge's thread with the guard still held from the emitting thread's claim;
// handle_crash expects exactly that.
void CrashBridge::on_crash_signal(const QVariant& carried) {
    const CrashEvent event = carried.value<CrashEvent>();
    handle_crash(event.error_type, event.error, event.trace, event.origin);
}

// Turns the stack into plain trace frames, builds the record and the report, and hands both to the
// presenter. An exception from any of these steps is logged and goes no further, because this code
// already runs inside an exception hook or a slot, and so the release below is reached either way.
void CrashBridge::handle_crash(const std::string& error_type, std::exception_ptr error,
                               const std::vector<logging_setup::StackFrame>& trace, const std::string& origin) {
    try {
        std::vector<crash::TraceFrame> frames;
        for (const auto& f : trace) frames.push_back({f.file, f.line, f.function});
        const crash::CrashInfo info = crash::build_crash_info(error_type, message_of(error), frames);
        logger().critical("Unhandled exception on {} — presenting the crash report dialog", origin);
        crash::CrashReport report = options_.build_report ? options_.build_report(info) : crash::build_crash_report(info);
        options_.present(QApplication::activeWindow(), info, std::move(report.archive), std::move(report.error),
                         options_.credentials->support_credential());
    } catch (...) {
        logger().log_exception(log::Level::Critical, "The crash-reporting workflow itself failed",
                               describe_failure(std::current_exception()));
    }
    // The window releases the guard when it closes; this covers a window that never opened.
    crash::release_crash_handling();
}

void install_crash_handler(QApplication& app, CrashHandlerOptions options) {
    qRegisterMetaType<CrashEvent>();
    // Must come before the hooks are saved. On a second install the current hooks are the wrapped
    // ones; saved as the previous hooks, they would call themselves without end.
    uninstall_crash_handler();
    Installed& state = installed();
    state.previous_main = logging_setup::main_thread_exception_hook();
    state.previous_thread = thread_exception_hook();
    state.bridge = std::make_unique<CrashBridge>(std::move(options));
    state.bridge->moveToThread(app.thread());
    // Published before the hooks are set, so the first error they catch already finds a bridge.
    g_bridge.store(state.bridge.get());
    logging_setup::set_main_thread_exception_hook(wrapped_main_hook);
    set_thread_exception_hook(wrapped_thread_hook);
}

// Does nothing when no bridge is installed, so it can be called before the first install or twice.
// The order matters: the earlier hooks go back first, then the pointer is cleared, and only then
// is the bridge destroyed, so that g_bridge does not point to a deleted object.
void uninstall_crash_handler() {
    Installed& state = installed();
    if (!state.bridge) return;
    logging_setup::set_main_thread_exception_hook(state.previous_main);
    set_thread_exception_hook(state.previous_thread);
    g_bridge.store(nullptr);
    state.bridge.reset();
    state.previous_main = nullptr;
    state.previous_thread = nullptr;
}

}  // namespace kelvara::ui
