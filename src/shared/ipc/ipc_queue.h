#pragma once
// Queues that carry encoded records. A transport moves opaque messages; the
// typed RecordQueue encodes and decodes the records of one queue on top.
// InProcessTransport serves tests and same-process use; InterprocessTransport
// is a named lock-free ring of messages in shared memory, shared by two
// processes (see ipc_queue.cpp for its layout and its waiting).

#include "shared/ipc/ipc_codec.h"
#include "shared/threading/synchronized.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kelvara::ipc {

// Message counts of the queues. The data queue can hold every slot of a ring
// plus room for the notices; the log queue drops what does not fit.
inline constexpr std::size_t CONTROL_QUEUE_CAPACITY = 256;
inline constexpr std::size_t DATA_QUEUE_CAPACITY = 256;
inline constexpr std::size_t LOG_QUEUE_CAPACITY = 1000;

class QueueError : public IpcError {
public:
    using IpcError::IpcError;
};

class MessageTransport {
public:
    virtual ~MessageTransport() = default;
    virtual std::size_t max_message_size() const = 0;
    // Puts without waiting; false when the queue is full.
    virtual bool try_send(std::span<const std::uint8_t> message) = 0;
    // Waits up to timeout for room; false when none came.
    virtual bool send(std::span<const std::uint8_t> message, std::chrono::milliseconds timeout) = 0;
    // Waits up to timeout for a message; absent when none came.
    virtual std::optional<Bytes> receive(std::chrono::milliseconds timeout) = 0;
    // The same into out (its capacity reused); false when none came.
    virtual bool receive_into(Bytes& out, std::chrono::milliseconds timeout) {
        auto message = receive(timeout);
        if (!message) return false;
        out = std::move(*message);
        return true;
    }
};

class InProcessTransport final : public MessageTransport {
public:
    explicit InProcessTransport(std::size_t capacity, std::size_t max_message_size = MAX_RECORD_SIZE);

    std::size_t max_message_size() const override { return max_size_; }
    bool try_send(std::span<const std::uint8_t> message) override;
    bool send(std::span<const std::uint8_t> message, std::chrono::milliseconds timeout) override;
    std::optional<Bytes> receive(std::chrono::milliseconds timeout) override;
    std::size_t size() const;

private:
    // Appends to the locked messages unless they are at capacity.
    bool push(std::deque<Bytes>& messages, std::span<const std::uint8_t> message);

    const std::size_t capacity_;
    const std::size_t max_size_;
    Synchronized<std::deque<Bytes>> messages_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
};

class InterprocessTransport final : public MessageTransport {
public:
    // Creates the named queue, replacing one a crashed run left behind.
    static std::unique_ptr<InterprocessTransport> create(const std::string& name, std::size_t capacity,
                                                         std::size_t max_message_size = MAX_RECORD_SIZE);
    // Opens a queue another process created.
    static std::unique_ptr<InterprocessTransport> open(const std::string& name);
    // Removes the name; true when it existed.
    static bool remove(const std::string& name);

    ~InterprocessTransport() override;

    const std::string& name() const { return name_; }
    std::size_t max_message_size() const override;
    bool try_send(std::span<const std::uint8_t> message) override;
    bool send(std::span<const std::uint8_t> message, std::chrono::milliseconds timeout) override;
    std::optional<Bytes> receive(std::chrono::milliseconds timeout) override;
    bool receive_into(Bytes& out, std::chrono::milliseconds timeout) override;

private:
    struct Impl;
    InterprocessTransport(std::string name, std::unique_ptr<Impl> impl);

    std::string name_;
    std::unique_ptr<Impl> impl_;
};

namespace detail {
template <typename Out>
Out decode_as(std::span<const std::uint8_t> bytes);
template <>
inline ControlRecord decode_as<ControlRecord>(std::span<const std::uint8_t> b) { return decode_control(b); }
template <>
inline DataRecord decode_as<DataRecord>(std::span<const std::uint8_t> b) { return decode_data(b); }
template <>
inline LogEntry decode_as<LogEntry>(std::span<const std::uint8_t> b) { return decode_log_entry(b); }
}  // namespace detail

// The records of one queue over a transport it does not own.
template <typename Out>
class RecordQueue {
public:
    explicit RecordQueue(MessageTransport& transport) : transport_(&transport) {}

    // One encoding buffer per thread, reused: a put allocates nothing for
    // the message once the buffer has grown.
    bool try_put(const Out& record) {
        thread_local Bytes bytes;
        encode_into(to_record(record), bytes);
        return transport_->try_send(bytes);
    }
    bool put(const Out& record, std::chrono::milliseconds timeout) {
        thread_local Bytes bytes;
        encode_into(to_record(record), bytes);
        return transport_->send(bytes, timeout);
    }
    // Absent when nothing came in time; a malformed message is a CodecError.
    std::optional<Out> get(std::chrono::milliseconds timeout) {
        // One receive buffer per thread, reused: taking a record allocates
        // nothing for the message itself.
        thread_local Bytes bytes;
        if (!transport_->receive_into(bytes, timeout)) return std::nullopt;
        return detail::decode_as<Out>(bytes);
    }
    MessageTransport& transport() { return *transport_; }

private:
    static Record to_record(const Out& r) {
        if constexpr (std::is_same_v<Out, LogEntry>) {
            return r;
        } else {
            return std::visit([](const auto& v) { return Record(v); }, r);
        }
    }

    MessageTransport* transport_;
};

using ControlQueue = RecordQueue<ControlRecord>;
using DataQueue = RecordQueue<DataRecord>;
using LogQueue = RecordQueue<LogEntry>;

}  // namespace kelvara::ipc
