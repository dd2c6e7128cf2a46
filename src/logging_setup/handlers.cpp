/*
 * Delivers log records to a stream, a log queue or the event bus. The queue and bus sinks share
 * make_log_entry, while the console sink formats a line. A thread-local flag links the last two
 * functions: post_log_entry sets it during delivery, and LogBusHandler drops records logged on
 * that thread meanwhile.
 */
#include "logging_setup/handlers.h"

#include "logging_setup/line_format.h"
#include "logging_setup/spdlog_record.h"
#include "shared/program/log.h"
#include "shared/threading/event_bus.h"

#include <QMetaObject>

#include <chrono>

namespace kelvara::logging_setup {
namespace {

thread_local bool t_delivering_entry = false;

}  // namespace

double monotonic_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

LogEntry make_log_entry(const spdlog::details::log_msg& msg, double timestamp, double wall_time,
                        std::optional<int> probe_id) {
    LogEntry e;
    e.timestamp = timestamp;
    e.wall_time = wall_time;
    e.level = static_cast<int>(log::from_spdlog(msg.level));
    e.probe_id = probe_id;
    // The name and payload are views into the record, so they are copied by length for an entry
    // that outlives the logging call.
    e.component.assign(msg.logger_name.data(), msg.logger_name.size());
    e.message.assign(msg.payload.data(), msg.payload.size());
    if (const auto* exc = log::current_exception_text()) e.exc_text = *exc;
    return e;
}

void ConsoleSink::sink_it_(const spdlog::details::log_msg& msg) {
    const LineRecord r = line_record_of(msg);
    const auto line = format_console_line(r);
    std::fwrite(line.data(), 1, line.size(), stream_);
}

// The initialiser of queue_ dereferences transport_, so transport_ must stay declared first.
LogQueueHandler::LogQueueHandler(std::shared_ptr<ipc::MessageTransport> log_queue, std::optional<int> probe_id)
    : transport_(std::move(log_queue)), queue_(*transport_), probe_id_(probe_id) {
    set_level(spdlog::level::debug);
}

void LogQueueHandler::sink_it_(const spdlog::details::log_msg& msg) {
    try {
        const double wall = to_wall_seconds(std::chrono::system_clock::now());
        // The counter covers a full queue as well as exceptions.
        if (!queue_.try_put(make_log_entry(msg, monotonic_now(), wall, probe_id_))) ++dropped_;
    } catch (...) {
        ++dropped_;
    }
}

void LogBusHandler::sink_it_(const spdlog::details::log_msg& msg) {
    if (t_delivering_entry) return;
    try {
        post_log_entry(*bus_, std::make_shared<const LogEntry>(
                                  make_log_entry(msg, monotonic_now(), to_wall_seconds(msg.time), std::nullopt)));
    } catch (...) {
    }
}

void post_log_entry(EventBus& bus, std::shared_ptr<const LogEntry> entry) {
    try {
        // The bus is never destroyed while the program runs.
        auto* target = &bus;
        // A queued call waits for the event loop even when the caller is already on the bus's
        // thread. The lambda shares ownership of the entry until then.
        QMetaObject::invokeMethod(
            target,
            [target, entry = std::move(entry)] {
                t_delivering_entry = true;
                // Catching here ensures the flag is cleared; a throwing receiver would otherwise
                // leave this thread's records shut out of the bus.
                try {
                    emit target->entry_received(entry);
                } catch (...) {
                }
                t_delivering_entry = false;
            },
            Qt::QueuedConnection);
    } catch (...) {
    }
}

}  // namespace kelvara::logging_setup
