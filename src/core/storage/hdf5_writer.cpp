/*
 * Runs the capture writer's thread and the caller-side methods that feed it. Callers queue
 * messages; run() takes them in batches and passes each to handle(), which opens, appends to or
 * closes the one open file, while the same loop flushes it by time. Both sides share a State
 * object: the file and its path belong to the thread alone, while counters are atomic and progress
 * and failures sit behind locks. A waiting close is matched to its caller by a ticket number, and
 * errors from the file end up in report().
 */
#include "core/storage/hdf5_writer.h"

#include "core/storage/capture_file.h"
#include "core/storage/capture_naming.h"
#include "core/storage/hdf5_util.h"
#include "shared/program/error_chain.h"
#include "shared/program/log.h"
#include "shared/threading/named_thread.h"
#include "shared/threading/synchronized.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <vector>
#include <set>

namespace kelvara::storage {
namespace {

const log::Logger& writer_log() {
    static const auto logger = log::get_logger("core.storage.hdf5_writer");
    return logger;
}

// Messages taken from the queue under one lock.
constexpr size_t BATCH_MESSAGES = 256;

double seconds_since_epoch(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

struct HDF5Writer::State {
    explicit State(std::shared_ptr<CaptureQueue> q) : queue(std::move(q)) {}

    std::shared_ptr<CaptureQueue> queue;
    std::atomic<bool> stop_requested{false};
    std::atomic<uint64_t> handled{0};
    std::atomic<uint64_t> flushes{0};

    // Tickets are numbered from 1, because close_capture() increments before it reads; handle()
    // treats 0 as a close that nobody waits for. The writer publishes the highest ticket done, so
    // one value serves several waiting callers.
    struct Progress {
        bool done = false;           // the thread has ended
        uint64_t close_tickets = 0;  // tickets given out
        uint64_t closed_ticket = 0;  // the latest ticket whose close was done
    };
    Synchronized<Progress> progress;
    std::condition_variable progress_cv;  // told when progress changes

    struct Failures {
        std::optional<CaptureFailure> last;
        FailureHandler handler;
    };
    Synchronized<Failures> failures;

    // Owned by the writer thread alone.
    std::unique_ptr<CaptureFile> file;
    std::string file_path;
    std::set<std::string> reported;  // failure kinds already logged for this capture
    std::chrono::steady_clock::time_point last_flush;

    void run();
    void handle(CaptureMessage& message);
    void open(const StartCapture& start);
    void flush();
    // Writes the buffered samples and flushes the file, reporting failures.
    void write_and_flush();
    void close();
    // Hands prefix + text to the failure handler, once per kind, and logs
    // prefix + logged.
    void report(const std::string& path, const std::string& kind, const std::string& prefix, const std::string& text,
                const std::string& logged);
    // The same for a caught error: the log line also names its causes.
    void report(const std::string& path, const std::string& kind, const std::string& prefix,
                const std::exception& error) {
        report(path, kind, prefix, error.what(), describe_error_chain(error));
    }
};

// The thread's main loop. Once a stop is requested it leaves the remaining messages unhandled,
// flushes and closes the open file, and only then sets done, so whoever sees done knows the thread
// has finished with the file.
void HDF5Writer::State::run() {
    quiet_hdf5_errors();
    pthread_setname_np(pthread_self(), WRITER_THREAD_NAME);
    writer_log().info("HDF5Writer thread started");
    last_flush = std::chrono::steady_clock::now();
    std::vector<CaptureMessage> batch;
    batch.reserve(BATCH_MESSAGES);
    // Called after each message as well as after each batch: a long batch cannot hold back a flush
    // that is due, and an idle queue still gets one, since the wait for messages is bounded by the
    // same interval.
    auto flush_when_due = [this] {
        auto now = std::chrono::steady_clock::now();
        if (now - last_flush >= FLUSH_INTERVAL) {
            flush();
            last_flush = now;
        }
    };
    while (!stop_requested.load()) {
        batch.clear();
        queue->get_many(batch, BATCH_MESSAGES, FLUSH_INTERVAL);
        for (auto& message : batch) {
            // Messages already taken from the queue but not yet handled are dropped here, which
            // keeps stop() from waiting for a whole batch.
            if (stop_requested.load()) break;
            handle(message);
            // Without this the samples would stay alive in the batch until the next clear().
            message = CloseCapture{};  // release the samples now
            // The release order pairs with the acquire load in messages_handled(), so a thread
            // that sees the new count also sees the effects of the handled message.
            handled.fetch_add(1, std::memory_order_release);
            flush_when_due();
        }
        flush_when_due();
    }
    flush();
    close();
    writer_log().info("HDF5Writer thread stopped");
    progress.lock()->done = true;
    progress_cv.notify_all();
}

// Runs one message on the writer thread. Samples that arrive while no file is open, for example
// after a failed create, are dropped without a report.
void HDF5Writer::State::handle(CaptureMessage& message) {
    if (auto* start = std::get_if<StartCapture>(&message)) {
        open(*start);
    } else if (auto* write = std::get_if<WriteRequest>(&message)) {
        if (!file) return;
        try {
            file->append(*write);
        } catch (const std::exception& e) {
            // Whatever an append throws (also running out of memory), the
            // writer keeps taking messages.
            report(file_path, "write", "HDF5 write error: ", e);
        }
    } else if (auto* chunk = std::get_if<WriteBatch>(&message)) {
        if (!file || !chunk->batch) return;
        try {
            // The batch may hold more series than were recorded this time, so only the first
            // recorded ones are read: with recorded 3 and 8 series, k runs from 0 to 2. An
            // exception skips the rest of this batch.
            const std::size_t n = std::min(chunk->recorded, chunk->batch->size());
            for (std::size_t k = 0; k < n; ++k) {
                const ChunkSeries& s = (*chunk->batch)[k];
                file->append(chunk->probe_id, chunk->core_id, s.name, s.timestamps, s.values);
            }
        } catch (const std::exception& e) {
            report(file_path, "write", "HDF5 write error: ", e);
        }
    } else {
        close();
        const uint64_t ticket = std::get<CloseCapture>(message).ticket;
        if (ticket != 0) {
            {
                const auto p = progress.lock();
                // The maximum keeps the value from going back. Tickets are given out before their
                // messages are queued, so two callers can queue them in the opposite order.
                p->closed_ticket = std::max(p->closed_ticket, ticket);
            }
            progress_cv.notify_all();
        }
    }
}

// Starts a new capture, finishing an open one first. If creation fails, file stays null and later
// samples are dropped until the next start.
void HDF5Writer::State::open(const StartCapture& start) {
    if (file) {
        flush();
        close();
    }
    // Cleared only after the old file is closed, so that failures in its last flush still count
    // against the old capture.
    reported.clear();
    file_path = start.path;
    try {
        file = std::make_unique<CaptureFile>(start);
    } catch (const std::exception& e) {
        report(start.path, "create", "HDF5 create error: ", e);
        return;
    }
    writer_log().info("HDF5 capture started: {}", start.path);
}

void HDF5Writer::State::flush() {
    if (!file) return;
    flushes.fetch_add(1, std::memory_order_relaxed);
    write_and_flush();
}

void HDF5Writer::State::write_and_flush() {
    // Write errors come back as text instead of an exception, and the file is flushed even then.
    std::string error = file->write_buffers();
    if (!error.empty()) report(file_path, "write", "HDF5 write error: ", error, error);
    try {
        file->flush_file();
    } catch (const std::exception& e) {
        report(file_path, "flush", "HDF5 flush error: ", e);
    }
}

void HDF5Writer::State::close() {
    if (!file) return;
    write_and_flush();
    try {
        file->close();
        writer_log().info("HDF5 capture closed: {}", file_path);
    } catch (const std::exception& e) {
        report(file_path, "close", "HDF5 close error: ", e);
    }
    // Reached also when close() threw, so a failed file is never appended to again.
    file.reset();
}

void HDF5Writer::State::report(const std::string& path, const std::string& kind, const std::string& prefix,
                               const std::string& text, const std::string& logged) {
    // The set makes this once per kind and capture: a disk error repeated at each flush is
    // reported the first time only.
    if (!reported.insert(kind).second) return;
    CaptureFailure failure{path, kind, prefix + text};
    writer_log().error("{}{}", prefix, logged);
    FailureHandler h;
    {
        const auto f = failures.lock();
        f->last = failure;
        // The handler is copied so that it runs outside the lock; it may then call last_failure()
        // or set_failure_handler() itself.
        h = f->handler;
    }
    if (h) h(failure);
}

// state_ is built from queue_, which relies on queue_ being declared first. The thread starts
// last, when both are ready.
HDF5Writer::HDF5Writer(std::shared_ptr<CaptureQueue> queue)
    : queue_(std::move(queue)), state_(std::make_shared<State>(queue_)) {
    // The thread holds the state, so a thread that outlives stop() never
    // touches a destroyed writer.
    thread_ = std::thread([state = state_] {
        try {
            state->run();
        } catch (...) {
            // An error the writer did not expect ends its thread through the
            // thread hook (logged, and offered as a crash report).
            thread_exception_hook()(describe_current_thread(), std::current_exception());
        }
    });
}

HDF5Writer::~HDF5Writer() {
    // Destroying a std::thread that is still joinable would terminate the program; stop() either
    // joins or detaches it.
    if (thread_.joinable()) stop();
}

std::filesystem::path HDF5Writer::start_capture(ChannelMeta channel_meta, std::string workspace_json,
                                                std::string elf_path, std::filesystem::path directory) {
    if (directory.empty()) directory = default_captures_dir();
    make_capture_folder(directory);
    const auto wall = std::chrono::system_clock::now();
    const auto mono = std::chrono::steady_clock::now();
    StartCapture start;
    start.path = reserve_capture_path(directory, std::chrono::system_clock::to_time_t(wall)).string();
    start.capture_start_wall = seconds_since_epoch(wall);
    start.capture_start_monotonic = std::chrono::duration<double>(mono.time_since_epoch()).count();
    start.channel_meta = std::move(channel_meta);
    start.workspace_json = std::move(workspace_json);
    start.elf_path = std::move(elf_path);
    // Copied before the message is moved into the queue, as start.path must not be relied on
    // afterwards.
    std::filesystem::path path = start.path;
    queue_->put(std::move(start));
    return path;
}

void HDF5Writer::stop_capture() { queue_->put(CloseCapture{}); }

bool HDF5Writer::close_capture(std::chrono::milliseconds timeout) {
    uint64_t ticket = 0;
    {
        const auto progress = state_->progress.lock();
        // Checked under the same lock that hands out the ticket. If the thread ends later than
        // this, the wait below is woken through done.
        if (progress->done) return false;
        ticket = ++progress->close_tickets;
    }
    queue_->put(CloseCapture{ticket}, 1, true);
    auto progress = state_->progress.lock();
    state_->progress_cv.wait_for(progress.unique_lock(), timeout,
                                 [&] { return progress->closed_ticket >= ticket || progress->done; });
    // Judged by the ticket and not by the wait's result, because a wait ended by done alone does
    // not mean this close was handled.
    return progress->closed_ticket >= ticket;
}

bool HDF5Writer::stop(std::chrono::milliseconds timeout) {
    state_->stop_requested.store(true);
    if (!thread_.joinable()) return true;
    bool ended;
    {
        auto progress = state_->progress.lock();
        ended = state_->progress_cv.wait_for(progress.unique_lock(), timeout, [&] { return progress->done; });
    }
    if (ended)
        thread_.join();
    else
        thread_.detach();
    return ended;
}

bool HDF5Writer::is_running() const {
    // After stop() has detached the thread this is false, even while the thread is still
    // finishing.
    if (!thread_.joinable()) return false;
    return !state_->progress.lock()->done;
}

uint64_t HDF5Writer::messages_handled() const { return state_->handled.load(std::memory_order_acquire); }

uint64_t HDF5Writer::flushes() const { return state_->flushes.load(std::memory_order_relaxed); }

std::optional<CaptureFailure> HDF5Writer::last_failure() const { return state_->failures.lock()->last; }

void HDF5Writer::set_failure_handler(FailureHandler handler) { state_->failures.lock()->handler = std::move(handler); }

}  // namespace kelvara::storage
