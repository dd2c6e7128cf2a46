#pragma once
// The contract between the acquisition loop and a source of samples. Every
// target transaction (reads, writes, resets) happens on the acquisition
// process's read thread: the control thread only drops write and reset
// commands into the pending-operation mailbox, and the driver applies them
// itself between two read cycles.

#include "shared/ipc/ipc.h"
#include "shared/program/errors.h"
#include "shared/threading/stop_event.h"
#include "shared/threading/synchronized.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::acquisition::drivers {

class DriverError : public Error {
public:
    using Error::Error;
};
// The probe is gone: the read loop reports it lost and stops reading.
class ProbeDisconnectedError : public DriverError {
public:
    using DriverError::DriverError;
};
// A reset could not be done; answered as a failed TargetReset, never fatal.
class TargetResetError : public DriverError {
public:
    using DriverError::DriverError;
};
// Programming did not get the image onto the target.
class TargetFlashError : public DriverError {
public:
    using DriverError::DriverError;
};

// Operations waiting for the read thread: writes and resets (anything else
// is refused with a warning when drained).
using PendingOperation = ipc::ControlRecord;

inline constexpr std::size_t MAILBOX_CAPACITY = 16;

// Thread-safe bounded first-in-first-out queue between the control thread
// and the read thread. Putting never waits: a full mailbox gives up its
// oldest operation.
class OperationMailbox {
public:
    explicit OperationMailbox(std::size_t capacity = MAILBOX_CAPACITY) : capacity_(capacity) {}

    // Returns the operation dropped to make room, if any.
    std::optional<PendingOperation> put_drop_oldest(PendingOperation op);
    std::optional<PendingOperation> try_take();
    std::size_t size() const;
    std::size_t capacity() const { return capacity_; }

private:
    const std::size_t capacity_;
    Synchronized<std::deque<PendingOperation>> ops_;
};

// One core's result of a read cycle: the cycle's timestamp (monotonic
// seconds) and one raw word per address of the core's configuration.
struct CoreReading {
    double timestamp = 0.0;
    std::vector<std::uint32_t> words;
};
// By core id; empty when the cycle produced no data.
using ReadResult = std::map<int, CoreReading>;

// Posts a notice onto the user interface's data queue.
using NotifySink = std::function<void(const ipc::DataRecord&)>;

class HwDriver {
public:
    virtual ~HwDriver() = default;

    // The concrete class's name, as log lines and messages give it.
    virtual std::string_view class_name() const = 0;

    // Connects to the source; throws on failure.
    virtual void open() = 0;
    // One read cycle. A driver that waits inside a cycle checks stop and
    // returns an empty result as soon as it is set.
    virtual ReadResult read_chunk(StopEvent& stop) = 0;
    // read_chunk into the result of the cycle before, which the read loop
    // keeps: a driver that overrides it reuses its entries and word arrays
    // and reads without allocating. Base: assigns read_chunk's result.
    virtual void read_chunk_into(StopEvent& stop, ReadResult& into) { into = read_chunk(stop); }
    // Clears the opened flag and logs "<class> closed".
    virtual void close();
    virtual void configure(const ipc::CmdConfigure& cmd);

    void set_write_queue(std::shared_ptr<OperationMailbox> mailbox) { mailbox_ = std::move(mailbox); }
    void set_notify_sink(NotifySink sink) { notify_sink_ = std::move(sink); }

    // Base: a warning that writes are not supported; nothing else.
    virtual void write_memory(int core_id, std::uint32_t address, std::string_view raw_bytes);
    // Writes the bits of raw_bytes that mask selects (one mask byte per
    // byte) and keeps every other bit as the target holds it now, read
    // afresh just before the write: a bit field into its storage. Two such
    // writes to one word, queued before the next cycle, compose. Base: a
    // source with no memory to read back hands raw_bytes to write_memory.
    virtual void update_memory(int core_id, std::uint32_t address, std::string_view raw_bytes, std::string_view mask);
    // Base: TargetResetError "<class> has no target to reset".
    virtual void reset_target(int core_id = 0);

    bool is_open() const { return opened_.load(); }

    // Whether the read loop should wait for a reader that fell a whole ring
    // behind rather than end the run. Only a source with no real pace (an
    // unthrottled emulator) may: a probe's samples would arrive late.
    virtual bool waits_for_reader() const { return false; }

protected:
    void set_opened(bool opened) { opened_.store(opened); }
    // Applies every waiting operation in arrival order, without waiting.
    // Subclasses call it inside read_chunk after the cycle's reads.
    void drain_pending_operations();
    // Resets through core_id and answers with a TargetReset notice.
    void reset_and_report(int core_id);
    // Hands a notice to the sink; a failing sink is logged, never raised.
    void notify(const ipc::DataRecord& record);

private:
    std::atomic<bool> opened_{false};
    std::shared_ptr<OperationMailbox> mailbox_;
    NotifySink notify_sink_;
};

// Texts of the records for log lines.
std::string_view record_type_name(const ipc::DataRecord& record);
std::string describe_operation(const PendingOperation& op);

}  // namespace kelvara::acquisition::drivers
