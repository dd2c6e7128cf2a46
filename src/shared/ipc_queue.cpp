/*
 * Carries byte messages through bounded queues, either between threads of one process or between
 * processes. The in-process transport keeps a deque behind a lock, with one condition for waiting
 * receivers and one for waiting senders; the other wraps a Boost message queue found by name. Both
 * refuse an oversized message with a QueueError before touching the queue, while a queue that
 * stays full or empty until the timeout is an ordinary result: false or an empty optional.
 */
#include "shared/ipc_queue.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <fmt/format.h>

namespace kelvara::ipc {
namespace bip = boost::interprocess;

namespace {

void check_size(std::span<const std::uint8_t> message, std::size_t max_size) {
    if (message.size() > max_size)
        throw QueueError(fmt::format("message of {} bytes exceeds the queue's {} bytes", message.size(), max_size));
}

// Boost's timed calls take an absolute UTC time, not a duration. A negative timeout counts as
// zero, giving a deadline of now.
boost::posix_time::ptime deadline(std::chrono::milliseconds timeout) {
    return boost::posix_time::microsec_clock::universal_time() +
           boost::posix_time::milliseconds(std::max<std::int64_t>(0, timeout.count()));
}

}  // namespace

InProcessTransport::InProcessTransport(std::size_t capacity, std::size_t max_message_size)
    : capacity_(capacity), max_size_(max_message_size) {}

// The caller must hold the lock on messages. Capacity is tested here for both send paths, so a
// refused message changes nothing and wakes nobody.
bool InProcessTransport::push(std::deque<Bytes>& messages, std::span<const std::uint8_t> message) {
    if (messages.size() >= capacity_) return false;
    messages.emplace_back(message.begin(), message.end());
    not_empty_.notify_one();
    return true;
}

bool InProcessTransport::try_send(std::span<const std::uint8_t> message) {
    check_size(message, max_size_);
    // The temporary lock lives until the end of the full expression, so it covers the whole push.
    return push(*messages_.lock(), message);
}

bool InProcessTransport::send(std::span<const std::uint8_t> message, std::chrono::milliseconds timeout) {
    check_size(message, max_size_);
    auto messages = messages_.lock();
    // The wait's result can be ignored because push() tests the capacity again under the same
    // lock. With capacity 2 and two messages still queued at the timeout, push() sees 2 >= 2 and
    // answers false.
    not_full_.wait_for(messages.unique_lock(), timeout, [&] { return messages->size() < capacity_; });
    return push(*messages, message);
}

std::optional<Bytes> InProcessTransport::receive(std::chrono::milliseconds timeout) {
    auto messages = messages_.lock();
    // The predicate is tested before any waiting, so a zero timeout still returns a message
    // already queued, and a spurious wakeup does not reach front() on an empty deque.
    if (!not_empty_.wait_for(messages.unique_lock(), timeout, [&] { return !messages->empty(); })) return std::nullopt;
    Bytes out = std::move(messages->front());
    messages->pop_front();
    // One message taken frees one place, so waking a single sender is enough.
    not_full_.notify_one();
    return out;
}

std::size_t InProcessTransport::size() const { return messages_.lock()->size(); }

// The queue lives in shared memory mapped at different addresses in the two
// processes: it must link its messages by offset, never by raw pointer.
using Queue = bip::message_queue_t<bip::offset_ptr<void>>;

struct InterprocessTransport::Impl {
    // max_size reads the member queue, since q is already moved from. That relies on queue being
    // declared before max_size: members are initialised in declaration order.
    explicit Impl(std::unique_ptr<Queue> q) : queue(std::move(q)), max_size(queue->get_max_msg_size()) {}
    std::unique_ptr<Queue> queue;
    std::size_t max_size;
};

InterprocessTransport::InterprocessTransport(std::string name, std::unique_ptr<Impl> impl)
    : name_(std::move(name)), impl_(std::move(impl)) {}

// Closes this process's use of the queue; the name and its messages stay until remove() is called.
InterprocessTransport::~InterprocessTransport() = default;

std::unique_ptr<InterprocessTransport> InterprocessTransport::create(const std::string& name, std::size_t capacity,
                                                                     std::size_t max_message_size) {
    try {
        Queue::remove(name.c_str());
        auto q = std::make_unique<Queue>(bip::create_only, name.c_str(), capacity, max_message_size);
        return std::unique_ptr<InterprocessTransport>(new InterprocessTransport(name, std::make_unique<Impl>(std::move(q))));
    } catch (const bip::interprocess_exception& e) {
        throw_with_cause(QueueError(fmt::format("Cannot create queue {}: {}", name, e.what())));
    }
}

std::unique_ptr<InterprocessTransport> InterprocessTransport::open(const std::string& name) {
    try {
        // Capacity and message size come from the existing queue; Impl then reads the size limit
        // from it.
        auto q = std::make_unique<Queue>(bip::open_only, name.c_str());
        return std::unique_ptr<InterprocessTransport>(new InterprocessTransport(name, std::make_unique<Impl>(std::move(q))));
    } catch (const bip::interprocess_exception& e) {
        throw_with_cause(QueueError(fmt::format("Cannot open queue {}: {}", name, e.what())));
    }
}

bool InterprocessTransport::remove(const std::string& name) { return Queue::remove(name.c_str()); }

std::size_t InterprocessTransport::max_message_size() const { return impl_->max_size; }

bool InterprocessTransport::try_send(std::span<const std::uint8_t> message) {
    check_size(message, max_message_size());
    try {
        // Every message goes out with priority 0, so Boost delivers them in the order sent.
        return impl_->queue->try_send(message.data(), message.size(), 0);
    } catch (const bip::interprocess_exception& e) {
        throw_with_cause(QueueError(fmt::format("Queue {} send failed: {}", name_, e.what())));
    }
}

bool InterprocessTransport::send(std::span<const std::uint8_t> message, std::chrono::milliseconds timeout) {
    check_size(message, max_message_size());
    try {
        // Taking the free path first spares the clock reads of a deadline.
        // A zero timeout asks no more than the free path: a timed send would
        // only add the clock reads and a wait on an expired deadline.
        return impl_->queue->try_send(message.data(), message.size(), 0) ||
               (timeout.count() > 0 &&
                impl_->queue->timed_send(message.data(), message.size(), 0, deadline(timeout)));
    } catch (const bip::interprocess_exception& e) {
        throw_with_cause(QueueError(fmt::format("Queue {} send failed: {}", name_, e.what())));
    }
}

std::optional<Bytes> InterprocessTransport::receive(std::chrono::milliseconds timeout) {
    Bytes out;
    if (!receive_into(out, timeout)) return std::nullopt;
    return out;
}

// Leaves out untouched when nothing arrives; otherwise replaces its contents, so a caller that
// passes the same buffer again can reuse its allocation.
bool InterprocessTransport::receive_into(Bytes& out, std::chrono::milliseconds timeout) {
    // One receive buffer of the largest message per thread, never cleared.
    thread_local std::unique_ptr<std::uint8_t[]> scratch;
    thread_local std::size_t scratch_size = 0;
    const std::size_t max_size = max_message_size();
    // Boost refuses a receive buffer smaller than the queue's largest message, whatever the size
    // of the one waiting. The buffer is shared by all queues read on this thread and only grows:
    // after limits of 1000 and then 4000 bytes it stays at 4000.
    if (scratch_size < max_size) {
        scratch.reset(new std::uint8_t[max_size]);
        // Recorded after the allocation, so a failed new leaves the old buffer and its size in
        // agreement.
        scratch_size = max_size;
    }
    Queue::size_type received = 0;
    unsigned int priority = 0;
    try {
        // A poll (zero timeout) of an empty queue ends at the free path: the
        // timed receive would add clock reads and a wait on an expired
        // deadline to every idle pass of the reader.
        if (!impl_->queue->try_receive(scratch.get(), max_size, received, priority) &&
            (timeout.count() <= 0 ||
             !impl_->queue->timed_receive(scratch.get(), max_size, received, priority, deadline(timeout))))
            return false;
    } catch (const bip::interprocess_exception& e) {
        throw_with_cause(QueueError(fmt::format("Queue {} receive failed: {}", name_, e.what())));
    }
    // Only the received bytes are copied; the rest of scratch may hold parts of earlier messages.
    out.assign(scratch.get(), scratch.get() + received);
    return true;
}

}  // namespace kelvara::ipc
