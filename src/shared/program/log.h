#pragma once
// Named loggers for every module.
//
// Each module logs through one logger named by its dotted module path
// ("core.session", "processing.thread"). Every logger passes every level and
// hands its records to one shared set of handlers (the "root"); handlers are
// spdlog sinks added with add_root_sink(). Levels carry the usual upper-case
// names DEBUG, INFO, WARNING, ERROR and CRITICAL.
//
//   static const auto log = kelvara::log::get_logger("core.session");
//   log.info("Attached probe {}", probe_id);
//   log.log_exception(Level::Critical, "Unhandled exception", traceback_text);

#include <fmt/format.h>
#include <spdlog/common.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::log {

enum class Level : int { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

// "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL".
std::string_view level_name(Level level);
// Inverse of level_name; an unknown name is absent.
std::optional<Level> level_from_name(std::string_view name);
spdlog::level::level_enum to_spdlog(Level level);
Level from_spdlog(spdlog::level::level_enum level);

// Exception text (with traceback) of the record being handled on this thread,
// or null. Sinks read it while the record passes through them.
const std::string* current_exception_text();

class Logger {
public:
    Logger() = default;
    explicit Logger(std::shared_ptr<spdlog::logger> impl) : impl_(std::move(impl)) {}

    const std::string& name() const;

    void log(Level level, std::string_view message) const;
    // A record that carries an exception's text (shown on the lines after it).
    void log_exception(Level level, std::string_view message, std::string_view exc_text) const;

    template <typename... Args>
    void debug(fmt::format_string<Args...> f, Args&&... args) const {
        log(Level::Debug, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> f, Args&&... args) const {
        log(Level::Info, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void warning(fmt::format_string<Args...> f, Args&&... args) const {
        log(Level::Warning, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> f, Args&&... args) const {
        log(Level::Error, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void critical(fmt::format_string<Args...> f, Args&&... args) const {
        log(Level::Critical, fmt::format(f, std::forward<Args>(args)...));
    }

    // A record for a caught exception: the message, then ": " and the
    // failure with every cause it was raised in answer to.
    template <typename... Args>
    void debug(const std::exception& e, fmt::format_string<Args...> f, Args&&... args) const {
        log(Level::Debug, with_causes(fmt::format(f, std::forward<Args>(args)...), e));
    }
    template <typename... Args>
    void info(const std::exception& e, fmt::format_string<Args...> f, Args&&... args) const {
        log(Level::Info, with_causes(fmt::format(f, std::forward<Args>(args)...), e));
    }
    template <typename... Args>
    void warning(const std::exception& e, fmt::format_string<Args...> f, Args&&... args) const {
        log(Level::Warning, with_causes(fmt::format(f, std::forward<Args>(args)...), e));
    }
    template <typename... Args>
    void error(const std::exception& e, fmt::format_string<Args...> f, Args&&... args) const {
        log(Level::Error, with_causes(fmt::format(f, std::forward<Args>(args)...), e));
    }
    template <typename... Args>
    void critical(const std::exception& e, fmt::format_string<Args...> f, Args&&... args) const {
        log(Level::Critical, with_causes(fmt::format(f, std::forward<Args>(args)...), e));
    }

private:
    static std::string with_causes(std::string message, const std::exception& e);

    std::shared_ptr<spdlog::logger> impl_;
};

// The logger of that name, created on first use; safe from any thread.
Logger get_logger(std::string_view name);

// Handlers shared by every logger. Safe from any thread.
void add_root_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_root_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);
void clear_root_sinks();

}  // namespace kelvara::log
