#pragma once
// Brings the log entries of every acquisition process into the user
// interface: one forwarder thread per attached probe moves entries from its
// log queue into one merged queue, and the router thread ("LogRouter") emits
// each on the event bus and writes it into the log file. Router-written lines
// bypass the loggers: they reach neither the console nor the bus twice.

#include "shared/ipc/ipc_queue.h"
#include "shared/ipc/log_entry.h"
#include "shared/threading/named_thread.h"
#include "shared/threading/synchronized.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace kelvara {
class EventBus;
}
namespace kelvara::logging_setup {
class RotatingFileSink;
}

namespace kelvara::services {

// The router's merged queue: unbounded, many writers, one reader.
class MergedLogQueue {
public:
    void put(LogEntry entry);
    std::optional<LogEntry> get(std::chrono::milliseconds timeout);

private:
    Synchronized<std::deque<LogEntry>> entries_;
    std::condition_variable cv_;
};

// Thread "LogForwarder-probe<N>": one acquisition process's log queue into the
// merged queue.
class LogForwarder {
public:
    LogForwarder(int probe_id, std::shared_ptr<ipc::MessageTransport> log_queue, MergedLogQueue& merged);
    ~LogForwarder();

    void request_stop() { stop_.store(true); }
    bool join_for(std::chrono::milliseconds timeout) { return thread_.join_for(timeout); }

private:
    void run();

    int probe_id_;
    std::shared_ptr<ipc::MessageTransport> transport_;
    MergedLogQueue& merged_;
    std::atomic<bool> stop_{false};
    NamedThread thread_;
};

class LogRouter {
public:
    // bus and file may be null (entries then go only where there is a target).
    LogRouter(EventBus* bus, std::shared_ptr<logging_setup::RotatingFileSink> file_handler);
    ~LogRouter();
    LogRouter(const LogRouter&) = delete;
    LogRouter& operator=(const LogRouter&) = delete;

    void start();
    // Sets the stop flag, tells every forwarder to stop (without waiting for
    // them) and waits for the router thread up to 2.0 s.
    void stop();

    void add_probe(int probe_id, std::shared_ptr<ipc::MessageTransport> log_queue);
    // Stops the probe's forwarder and waits for it up to 1.0 s; an unknown id
    // does nothing.
    void remove_probe(int probe_id);

    // Emits the entry on the bus and writes it into the log file.
    void dispatch(const LogEntry& entry);

private:
    void run();

    EventBus* bus_;
    std::shared_ptr<logging_setup::RotatingFileSink> file_;
    MergedLogQueue merged_;
    std::atomic<bool> stop_{false};
    NamedThread thread_;
    struct Forwarders {
        std::map<int, std::unique_ptr<LogForwarder>> running;
        // Told to stop (by stop(), or not ended in time on removal) and
        // perhaps still running; joined when the router goes.
        std::vector<std::unique_ptr<LogForwarder>> stopping;
    };
    Synchronized<Forwarders> forwarders_;
};

}  // namespace kelvara::services
