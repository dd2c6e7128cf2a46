#pragma once
// Where log records go: the console, an acquisition process's log queue and
// the event bus of the user-interface process. Each is a sink added to the
// shared root with log::add_root_sink. Logging never blocks for long and
// never raises into the code that logs.

#include "shared/ipc/ipc_queue.h"
#include "shared/ipc/log_entry.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvara {
class EventBus;
}

namespace kelvara::logging_setup {

// Seconds on the monotonic clock.
double monotonic_now();

// The entry for one record: level, logger name, message and exception text
// from the record; the two clocks and the probe id as given.
LogEntry make_log_entry(const spdlog::details::log_msg& msg, double timestamp, double wall_time,
                        std::optional<int> probe_id);

// Console lines on a stream (standard error by default).
class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit ConsoleSink(std::FILE* stream = stderr) : stream_(stream) { set_level(spdlog::level::debug); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override { std::fflush(stream_); }

private:
    std::FILE* stream_;
};

// The acquisition process's only handler: each record becomes a LogEntry put
// on the log queue without waiting; an entry that finds the queue full (or
// any failure) is dropped silently.
class LogQueueHandler final : public spdlog::sinks::base_sink<std::mutex> {
public:
    LogQueueHandler(std::shared_ptr<ipc::MessageTransport> log_queue, std::optional<int> probe_id = std::nullopt);

    std::uint64_t dropped() const { return dropped_.load(); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    std::shared_ptr<ipc::MessageTransport> transport_;
    ipc::LogQueue queue_;
    std::optional<int> probe_id_;
    std::atomic<std::uint64_t> dropped_{0};
};

// Emits entry_received on the bus for every record, from whatever thread
// logs. The emission is posted to the bus's thread, so no receiver ever runs
// inside a logging call; records logged while an entry is being delivered
// are not sent to the bus again (a receiver that logs does not loop).
class LogBusHandler final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit LogBusHandler(EventBus& bus) : bus_(&bus) { set_level(spdlog::level::debug); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    EventBus* bus_;
};

// Delivers entry_received with the entry on the bus's thread. Safe from any
// thread; failures are swallowed.
void post_log_entry(EventBus& bus, std::shared_ptr<const LogEntry> entry);

}  // namespace kelvara::logging_setup
