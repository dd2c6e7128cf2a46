#pragma once
// Captures the records every logger emits while it lives: logger name,
// level, exact message text and exception text.
#include "shared/program/log.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::testing {

struct CapturedRecord {
    std::string logger;
    log::Level level = log::Level::Info;
    std::string message;
    std::optional<std::string> exc_text;

    bool operator==(const CapturedRecord&) const = default;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedRecord> records() const;
    // Records of one logger, in order.
    std::vector<CapturedRecord> records_of(const std::string& logger) const;
    // Messages of one logger at one level, in order.
    std::vector<std::string> messages(const std::string& logger, log::Level level) const;
    bool contains(const std::string& logger, log::Level level, const std::string& message) const;
    size_t count(const std::string& logger, log::Level level, const std::string& message) const;
    void clear();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
};

}  // namespace kelvara::testing
