/*
 * Hands out named loggers that all write to one shared distributing sink, and maps levels between
 * this program's scale and spdlog's. Because the loggers hold that sink and not the handlers
 * behind it, adding or removing a handler takes effect at once for loggers that already exist. An
 * exception's text does not travel in the record: log_exception leaves it in a thread-local
 * pointer, which sinks read while they run on the logging thread.
 */
#include "shared/program/log.h"

#include "shared/program/error_chain.h"
#include "shared/threading/synchronized.h"

#include <spdlog/sinks/dist_sink.h>

#include <array>
#include <unordered_map>

namespace kelvara::log {
namespace {

struct Registry {
    Synchronized<std::unordered_map<std::string, std::shared_ptr<spdlog::logger>>> loggers;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> root = std::make_shared<spdlog::sinks::dist_sink_mt>();
};

Registry& registry() {
    // Never destroyed: loggers may be used from static destructors and
    // detached threads until the very end of the process.
    static Registry* instance = new Registry;
    return *instance;
}

// Points at a string on the stack of log_exception, so a sink that needs the text later must copy
// it.
thread_local const std::string* t_exception_text = nullptr;

struct ExceptionTextScope {
    explicit ExceptionTextScope(const std::string* text) : saved(t_exception_text) { t_exception_text = text; }
    ~ExceptionTextScope() { t_exception_text = saved; }
    // The previous pointer, put back on exit so that a nested scope does not wipe the outer one's
    // text.
    const std::string* saved;
};

constexpr std::array<std::pair<Level, std::string_view>, 5> kNames{{
    {Level::Debug, "DEBUG"},
    {Level::Info, "INFO"},
    {Level::Warning, "WARNING"},
    {Level::Error, "ERROR"},
    {Level::Critical, "CRITICAL"},
}};

}  // namespace

std::string_view level_name(Level level) {
    for (const auto& [l, n] : kNames) {
        if (l == level) return n;
    }
    // For a value outside the table, such as a cast integer. level_from_name does not accept this
    // name back.
    return "NOTSET";
}

std::optional<Level> level_from_name(std::string_view name) {
    for (const auto& [l, n] : kNames) {
        if (n == name) return l;
    }
    return std::nullopt;
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::Debug: return spdlog::level::debug;
        case Level::Info: return spdlog::level::info;
        case Level::Warning: return spdlog::level::warn;
        case Level::Error: return spdlog::level::err;
        case Level::Critical: return spdlog::level::critical;
    }
    // Reached only by a value that is no enumerator.
    return spdlog::level::info;
}

Level from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
        // Level has nothing below Debug, so trace folds into it and does not survive a round trip.
        case spdlog::level::debug: return Level::Debug;
        case spdlog::level::info: return Level::Info;
        case spdlog::level::warn: return Level::Warning;
        case spdlog::level::err: return Level::Error;
        case spdlog::level::critical: return Level::Critical;
        default: return Level::Critical;
    }
}

const std::string* current_exception_text() { return t_exception_text; }

const std::string& Logger::name() const {
    // Static because a reference is returned, which must stay valid for a Logger without an impl_.
    static const std::string empty;
    return impl_ ? impl_->name() : empty;
}

void Logger::log(Level level, std::string_view message) const {
    // A default-constructed Logger drops its records silently.
    if (!impl_) return;
    try {
        // Passed as finished text, not as a format string, so braces in the message are left as
        // they are.
        impl_->log(to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
    } catch (...) {
        // Logging never raises into the code that logs.
    }
}

void Logger::log_exception(Level level, std::string_view message, std::string_view exc_text) const {
    const std::string text(exc_text);
    // Declared after text and so destroyed before it: the pointer is restored while the string
    // still exists.
    ExceptionTextScope scope(&text);
    log(level, message);
}

Logger get_logger(std::string_view name) {
    auto& reg = registry();
    // Held across both lookup and insertion, so two threads asking for the same new name get the
    // same logger.
    auto loggers = reg.loggers.lock();
    auto key = std::string(name);
    auto it = loggers->find(key);
    if (it == loggers->end()) {
        auto logger = std::make_shared<spdlog::logger>(key, reg.root);
        // The logger filters nothing; any threshold is up to the sinks.
        logger->set_level(spdlog::level::trace);
        // Records of error level and above are flushed at once, so they are not left in a buffer
        // if the process dies.
        logger->flush_on(spdlog::level::err);
        it = loggers->emplace(std::move(key), std::move(logger)).first;
    }
    return Logger(it->second);
}

void add_root_sink(std::shared_ptr<spdlog::sinks::sink> sink) { registry().root->add_sink(std::move(sink)); }

void remove_root_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) { registry().root->remove_sink(sink); }

// Loggers stay usable afterwards; their records reach no handler until one is added again.
void clear_root_sinks() { registry().root->set_sinks({}); }

// "Save failed" with an error "Disk full" caused by "Write error" reads "Save failed: Disk full:
// Write error".
std::string Logger::with_causes(std::string message, const std::exception& e) {
    message += ": ";
    message += describe_error_chain(e);
    return message;
}

}  // namespace kelvara::log
