#pragma once
// Hooks that turn uncaught errors into log records.
//
//   worker thread ended by an error   CRITICAL  "thread.<name>"  "Unhandled exception in thread '<name>'"
//   error with no caller to reach     ERROR     "system.main"    "Unraisable exception in <object>"
//   main thread ended by an error     CRITICAL  "system.main"    "Unhandled exception on main thread"
//   any other thread ended by an error (a QThread, a pool thread): as a
//   worker thread, named by describe_current_thread()
//
// The first two are always installed; the main-thread hook only in the
// user-interface process. Crash reporting may wrap the thread and main-thread
// hooks later (thread_exception_hook / set_thread_exception_hook).

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace kelvara::logging_setup {

void install_all_exception_handlers(bool is_main_process = false);

// The stack where the error was handled, then "<type>: <text>" of the error
// and one "Caused by: <type>: <text>" line for each of its causes.
std::string format_exception(std::exception_ptr error);

// The worker-thread hook: logs the error under "thread.<name>".
void log_thread_exception(const std::string& thread_name, std::exception_ptr error);
// For errors raised where nobody can catch them (a destructor, a callback).
void report_unraisable(std::string_view object_text, std::exception_ptr error);

// The main-thread hook: called with an error that escaped an event handler
// or slot of the user-interface thread (the application's notify catches
// it; the program goes on). The default logs it at CRITICAL under
// "system.main" as "Unhandled exception on main thread".
using MainThreadExceptionHook = std::function<void(std::exception_ptr error)>;
void log_main_thread_exception(std::exception_ptr error);
void set_main_thread_exception_hook(MainThreadExceptionHook hook);
MainThreadExceptionHook main_thread_exception_hook();
// Hands an error caught at the top of the calling thread to its hook: the
// main-thread hook on the main thread, else the thread hook with
// describe_current_thread(). Never throws.
void report_uncaught(std::exception_ptr error);

}  // namespace kelvara::logging_setup
