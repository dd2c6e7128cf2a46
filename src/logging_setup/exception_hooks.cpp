#include "logging_setup/exception_hooks.h"

#include "shared/log.h"
#include "shared/named_thread.h"

#include <boost/core/demangle.hpp>
#include <boost/stacktrace.hpp>
#include <fmt/format.h>

#include <cxxabi.h>

#include <cstdlib>
#include <sstream>

namespace kelvara::logging_setup {
namespace {

std::string current_type_name() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? boost::core::demangle(type->name()) : std::string("unknown exception");
}

std::terminate_handler g_previous_terminate = nullptr;

[[noreturn]] void on_terminate() {
    static thread_local bool reporting = false;
    if (!reporting) {
        reporting = true;
        if (auto error = std::current_exception()) {
            const auto name = current_thread_name();
            if (name.empty() || name == "MainThread") {
                log::get_logger("system.main")
                    .log_exception(log::Level::Critical, "Unhandled exception on main thread", format_exception(error));
            } else {
                log_thread_exception(name, error);
            }
        }
    }
    if (g_previous_terminate != nullptr && g_previous_terminate != on_terminate) g_previous_terminate();
    std::abort();
}

}  // namespace

std::string format_exception(std::exception_ptr error) {
    std::string head;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        head = fmt::format("{}: {}", boost::core::demangle(typeid(e).name()), e.what());
    } catch (...) {
        head = current_type_name();
    }
    std::ostringstream stack;
    stack << boost::stacktrace::stacktrace(1, 64);
    return "Stack (most recent call first):\n" + stack.str() + head;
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

void install_all_exception_handlers(bool is_main_process) {
    set_thread_exception_hook(log_thread_exception);
    if (is_main_process) {
        if (current_thread_name().empty()) set_current_thread_name("MainThread");
        const auto previous = std::set_terminate(on_terminate);
        if (previous != on_terminate) g_previous_terminate = previous;
    }
}

}  // namespace kelvara::logging_setup
