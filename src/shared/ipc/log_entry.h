#pragma once
// One log record as it travels from an acquisition process to the user
// interface, and from the user interface's own loggers to the Log panel.

#include <optional>
#include <string>

namespace kelvara {

struct LogEntry {
    double timestamp = 0.0;              // monotonic clock, seconds
    double wall_time = 0.0;              // seconds since the epoch
    int level = 20;                      // DEBUG 10, INFO 20, WARNING 30, ERROR 40, CRITICAL 50
    std::optional<int> probe_id;         // absent in the UI process, 0 in an acquisition process
    std::string component;               // logger name
    std::string message;                 // fully formatted message
    std::optional<std::string> exc_text; // formatted exception with traceback

    bool operator==(const LogEntry&) const = default;
};

}  // namespace kelvara
