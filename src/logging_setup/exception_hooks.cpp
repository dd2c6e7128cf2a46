/*
 * Turns errors that nobody caught into log records. install_all_exception_handlers registers the
 * logging functions as hooks and, in the main process, on_terminate as the terminate handler.
 * report_uncaught chooses a hook by the calling thread, whereas on_terminate calls the logging
 * functions directly, so a replaced hook does not see errors that end the process. Both ways take
 * their text from format_exception.
 */
#include "logging_setup/exception_hooks.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"
#include "shared/threading/named_thread.h"
#include "shared/threading/synchronized.h"

#include <boost/stacktrace.hpp>
#include <fmt/format.h>

#include <cstdlib>
#include <sstream>

namespace kelvara::logging_setup {
namespace {

std::terminate_handler g_previous_terminate = nullptr;

// The slot is allocated once and never deleted, so it stays usable while static objects are
// destroyed at exit.
Synchronized<MainThreadExceptionHook>& main_hook_slot() {
    static auto* hook = new Synchronized<MainThreadExceptionHook>;
    return *hook;
}

[[noreturn]] void on_terminate() {
    // If logging itself ends in terminate on this thread, the second entry skips the report
    // instead of recursing.
    static thread_local bool reporting = false;
    if (!reporting) {
        reporting = true;
        // Null when terminate was called without an active exception; nothing is logged then.
        if (auto error = std::current_exception()) {
            if (is_main_thread()) {
                log_main_thread_exception(error);
            } else {
                log_thread_exception(describe_current_thread(), error);
            }
        }
    }
    if (g_previous_terminate != nullptr && g_previous_terminate != on_terminate) g_previous_terminate();
    std::abort();
}

}  // namespace

std::string format_exception(std::exception_ptr error) {
    std::string levels;
    for (const ErrorLevel& level : error_chain(error)) {
        if (!levels.empty()) levels += "\nCaused by: ";
        // An error without text shows its kind alone, with no trailing colon.
        levels += level.text.empty() ? level.kind : level.kind + ": " + level.text;
    }
    std::ostringstream stack;
    stack << boost::stacktrace::stacktrace(1, 64);
    return "Stack (most recent call first):\n" + stack.str() + levels;
}

void log_thread_exception(const std::string& thread_name, std::exception_ptr error) {
    const std::string name = thread_name.empty() ? std::string("unknown") : thread_name;
    log::get_logger("thread." + name)
        .log_exception(log::Level::Critical, "Unhandled exception in thread '" + name + "'", format_exception(error));
}

void report_unraisable(std::string_view object_text, std::exception_ptr error) {
    try {
        log::get_logger("system.main")
            .log_exception(log::Level::Error, fmt::format("Unraisable exception in {}", object_text),
                           format_exception(error));
    } catch (...) {
    }
}

void log_main_thread_exception(std::exception_ptr error) {
    log::get_logger("system.main")
        .log_exception(log::Level::Critical, "Unhandled exception on main thread", format_exception(error));
}

void set_main_thread_exception_hook(MainThreadExceptionHook hook) { *main_hook_slot().lock() = std::move(hook); }

MainThreadExceptionHook main_thread_exception_hook() {
    const auto hook = main_hook_slot().lock();
    // Returns a copy, so report_uncaught runs the hook after the lock is released. An empty hook
    // gives the default logger.
    return *hook ? *hook : MainThreadExceptionHook(log_main_thread_exception);
}

void report_uncaught(std::exception_ptr error) {
    try {
        if (is_main_thread()) {
            main_thread_exception_hook()(error);
        } else {
            thread_exception_hook()(describe_current_thread(), error);
        }
    } catch (...) {
    }
}

void install_all_exception_handlers(bool is_main_process) {
    set_thread_exception_hook(log_thread_exception);
    if (is_main_process) {
        set_main_thread_exception_hook(log_main_thread_exception);
        if (current_thread_name().empty()) set_current_thread_name("MainThread");
        const auto previous = std::set_terminate(on_terminate);
        // On a second install the previous handler is on_terminate itself; skipping it keeps the
        // earlier handler.
        if (previous != on_terminate) g_previous_terminate = previous;
    }
}

}  // namespace kelvara::logging_setup
