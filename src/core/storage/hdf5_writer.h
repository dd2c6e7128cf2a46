#pragma once
// The capture writer: one background thread, "HDF5Writer", that alone owns
// the open capture file and drains a bounded queue of StartCapture,
// WriteRequest, WriteBatch and CloseCapture messages in order.
//
// The file is flushed about every FLUSH_INTERVAL and never more often;
// appends are buffered per channel and written at each flush, so a capture
// cut off by a crash holds everything up to its last flush. A failure to
// create, write, flush or close a capture is logged once per capture and
// kind, reported through last_failure() and the failure handler, and the
// thread keeps draining the queue (its producers block when it is full).
#include "core/storage/capture_messages.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace kelvara::storage {

inline constexpr std::chrono::milliseconds FLUSH_INTERVAL{100};

// The writer thread's logical name.
inline constexpr const char* WRITER_THREAD_NAME = "HDF5Writer";

struct CaptureFailure {
    std::string path;     // the capture concerned
    std::string kind;     // "create", "write", "flush" or "close"
    std::string message;  // the text that was logged
};

class HDF5Writer {
public:
    using FailureHandler = std::function<void(const CaptureFailure&)>;

    // Starts the thread over the queue.
    explicit HDF5Writer(std::shared_ptr<CaptureQueue> queue);
    // Stops the thread (as stop()) if it still runs.
    ~HDF5Writer();
    HDF5Writer(const HDF5Writer&) = delete;
    HDF5Writer& operator=(const HDF5Writer&) = delete;

    const std::shared_ptr<CaptureQueue>& queue() const { return queue_; }

    // Caller's thread: makes the folder (default_captures_dir() when empty),
    // reserves a fresh capture name by the local time of this instant, reads
    // the wall and monotonic clocks, queues a StartCapture and returns the
    // path. Throws CaptureError before queueing anything when the folder or
    // the file cannot be created.
    std::filesystem::path start_capture(ChannelMeta channel_meta = {}, std::string workspace_json = {},
                                        std::string elf_path = {}, std::filesystem::path directory = {});
    // Queues a CloseCapture.
    void stop_capture();
    // Queues a CloseCapture and waits up to timeout until the writer has
    // closed the file (HDF5 keeps a file locked until then, so a reader
    // opening it earlier is refused). Returns whether the close was done in
    // time; false also when the writer thread no longer runs.
    bool close_capture(std::chrono::milliseconds timeout);
    // Sets the stop flag and waits up to timeout for the thread to end; the
    // open file is flushed and closed, queued messages are not processed.
    // Returns whether the thread ended.
    bool stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    bool is_running() const;
    // Messages taken from the queue and handled so far (for waiting on the
    // writer in tests and benchmarks).
    uint64_t messages_handled() const;
    // Flushes of open captures so far.
    uint64_t flushes() const;

    // The latest failure reported, if any.
    std::optional<CaptureFailure> last_failure() const;
    // Called on the writer thread with each failure as it is logged.
    void set_failure_handler(FailureHandler handler);

private:
    struct State;

    std::shared_ptr<CaptureQueue> queue_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace kelvara::storage
