/*
 * Moves log entries from the per-probe queues to the event bus and the log file in two stages.
 * Each forwarder thread takes entries from its probe's transport and puts them into the shared
 * merged queue; the router thread takes them out one by one and dispatches them. Both loops poll
 * with a timeout so that they notice their stop flag, then empty what is left without waiting.
 * Forwarders are joined outside the lock on the forwarder table, so a slow one does not block
 * other callers.
 */
#include "services/log_router.h"

#include "logging_setup/handlers.h"
#include "logging_setup/rotating_file_sink.h"
#include "shared/program/error_chain.h"
#include "shared/program/log.h"
#include "shared/threading/event_bus.h"

#include <fmt/format.h>

#include <utility>

namespace kelvara::services {
namespace {

const log::Logger& logger() {
    static const auto log = log::get_logger("core.log_router");
    return log;
}

// Longest wait for an entry before a loop looks at its stop flag again, and the pause after a
// failed read.
constexpr std::chrono::milliseconds POLL{200};

}  // namespace

void MergedLogQueue::put(LogEntry entry) {
    // The temporary lock ends with this statement, so the woken reader does not find the mutex
    // still held by the writer.
    entries_.lock()->push_back(std::move(entry));
    cv_.notify_one();
}

std::optional<LogEntry> MergedLogQueue::get(std::chrono::milliseconds timeout) {
    auto entries = entries_.lock();
    // The wait releases the lock while it sleeps, which lets writers in. The predicate covers
    // spurious wakeups and entries that were queued before the call; a timeout of 0 just tests the
    // queue.
    if (!cv_.wait_for(entries.unique_lock(), timeout, [&] { return !entries->empty(); })) return std::nullopt;
    auto e = std::move(entries->front());
    entries->pop_front();
    return e;
}

LogForwarder::LogForwarder(int probe_id, std::shared_ptr<ipc::MessageTransport> log_queue, MergedLogQueue& merged)
    : probe_id_(probe_id), transport_(std::move(log_queue)), merged_(merged) {
    // Started in the body, once the members that run() uses are set.
    thread_ = NamedThread(fmt::format("LogForwarder-probe{}", probe_id_), [this] { run(); });
}

LogForwarder::~LogForwarder() {
    request_stop();
    // The thread uses this object: it must have ended before it goes away.
    thread_.join();
}

void LogForwarder::run() {
    logger().debug("LogForwarder started for probe {}", probe_id_);
    ipc::LogQueue queue(*transport_);
    while (!stop_.load()) {
        try {
            if (auto entry = queue.get(POLL)) merged_.put(std::move(*entry));
        } catch (const std::exception& e) {
            logger().error("LogForwarder probe {} error: {}", probe_id_, describe_error_chain(e));
            // Without the pause, a queue that fails at once each time would make this loop spin
            // and flood the log.
            std::this_thread::sleep_for(POLL);
        }
    }
    // The process's last lines (written just before it ended) are still in
    // the queue when the forwarder is told to stop: pass on what it holds now,
    // at most one queue's worth, so a process that keeps writing cannot hold
    // the stop up.
    try {
        for (std::size_t n = 0; n < ipc::LOG_QUEUE_CAPACITY; ++n) {
            auto entry = queue.get(std::chrono::milliseconds(0));
            if (!entry) break;
            merged_.put(std::move(*entry));
        }
    } catch (const std::exception& e) {
        logger().error("LogForwarder probe {} error: {}", probe_id_, describe_error_chain(e));
    }
}

LogRouter::LogRouter(EventBus* bus, std::shared_ptr<logging_setup::RotatingFileSink> file_handler)
    : bus_(bus), file_(std::move(file_handler)) {}

LogRouter::~LogRouter() {
    stop();
    // The table is emptied under the lock, but the joins run after it is released. The merged
    // queue is a member and outlives this body, so forwarders can still put their last entries
    // into it.
    Forwarders forwarders = std::exchange(*forwarders_.lock(), Forwarders{});
    forwarders.running.clear();  // joins each
    forwarders.stopping.clear();
}

void LogRouter::start() {
    if (thread_.started()) return;
    thread_ = NamedThread("LogRouter", [this] { run(); });
}

void LogRouter::stop() {
    stop_.store(true);
    {
        auto forwarders = forwarders_.lock();
        for (auto& [id, f] : forwarders->running) {
            f->request_stop();
            // Ownership moves to the stopping list instead of being dropped here, because
            // destroying a forwarder joins its thread and would hold the lock meanwhile.
            forwarders->stopping.push_back(std::move(f));
        }
        forwarders->running.clear();
    }
    if (thread_.started() && !thread_.join_for(std::chrono::milliseconds(2000)))
        logger().warning("LogRouter did not stop within 2.0 s");
}

void LogRouter::add_probe(int probe_id, std::shared_ptr<ipc::MessageTransport> log_queue) {
    auto forwarder = std::make_unique<LogForwarder>(probe_id, std::move(log_queue), merged_);
    std::unique_ptr<LogForwarder> replaced;
    {
        auto forwarders = forwarders_.lock();
        // Holds null for a new id. A replaced forwarder is stopped and joined by its destructor
        // when the function returns, after the lock is gone.
        replaced = std::move(forwarders->running[probe_id]);
        forwarders->running[probe_id] = std::move(forwarder);
    }
    logger().debug("LogRouter: added forwarder for probe {}", probe_id);
}

void LogRouter::remove_probe(int probe_id) {
    std::unique_ptr<LogForwarder> forwarder;
    {
        auto forwarders = forwarders_.lock();
        auto it = forwarders->running.find(probe_id);
        if (it == forwarders->running.end()) return;
        forwarder = std::move(it->second);
        forwarders->running.erase(it);
    }
    // Out of the table and the lock, the forwarder belongs to this call alone; if it ends in time,
    // it is destroyed on return.
    forwarder->request_stop();
    if (!forwarder->join_for(std::chrono::milliseconds(1000))) {
        forwarders_.lock()->stopping.push_back(std::move(forwarder));  // joined when the router goes
    }
    logger().debug("LogRouter: removed forwarder for probe {}", probe_id);
}

void LogRouter::dispatch(const LogEntry& entry) {
    // The bus gets a shared copy of its own, as the caller's entry is only borrowed.
    if (bus_ != nullptr) logging_setup::post_log_entry(*bus_, std::make_shared<const LogEntry>(entry));
    if (file_) file_->write_record(entry.component, entry.level, entry.message, entry.wall_time);
}

void LogRouter::run() {
    logger().info("LogRouter started");
    while (!stop_.load()) {
        auto entry = merged_.get(POLL);
        if (!entry) continue;
        // Caught per entry, so that one failed dispatch does not end the router thread.
        try {
            dispatch(*entry);
        } catch (const std::exception& e) {
            logger().error("LogRouter dispatch error: {}", describe_error_chain(e));
        }
    }
    // Entries forwarded before the stop still reach the bus and the file.
    while (auto entry = merged_.get(std::chrono::milliseconds(0))) {
        try {
            dispatch(*entry);
        } catch (const std::exception& e) {
            logger().error("LogRouter dispatch error: {}", describe_error_chain(e));
        }
    }
    logger().info("LogRouter stopped");
}

}  // namespace kelvara::services
