#include "shared/ipc/ipc_queue.h"

#include "shared/ipc/event_count.h"

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace kelvara::ipc {
namespace bip = boost::interprocess;

namespace {

void check_size(std::span<const std::uint8_t> message, std::size_t max_size) {
    if (message.size() > max_size)
        throw QueueError(fmt::format("message of {} bytes exceeds the queue's {} bytes", message.size(), max_size));
}

}  // namespace

InProcessTransport::InProcessTransport(std::size_t capacity, std::size_t max_message_size)
    : capacity_(capacity), max_size_(max_message_size) {}

bool InProcessTransport::push(std::deque<Bytes>& messages, std::span<const std::uint8_t> message) {
    if (messages.size() >= capacity_) return false;
    messages.emplace_back(message.begin(), message.end());
    not_empty_.notify_one();
    return true;
}

bool InProcessTransport::try_send(std::span<const std::uint8_t> message) {
    check_size(message, max_size_);
    return push(*messages_.lock(), message);
}

bool InProcessTransport::send(std::span<const std::uint8_t> message, std::chrono::milliseconds timeout) {
    check_size(message, max_size_);
    auto messages = messages_.lock();
    not_full_.wait_for(messages.unique_lock(), timeout, [&] { return messages->size() < capacity_; });
    return push(*messages, message);
}

std::optional<Bytes> InProcessTransport::receive(std::chrono::milliseconds timeout) {
    auto messages = messages_.lock();
    if (!not_empty_.wait_for(messages.unique_lock(), timeout, [&] { return !messages->empty(); })) return std::nullopt;
    Bytes out = std::move(messages->front());
    messages->pop_front();
    not_full_.notify_one();
    return out;
}

std::size_t InProcessTransport::size() const { return messages_.lock()->size(); }

// The named queue is a bounded ring of fixed-size cells in a shared-memory
// object, taken and filled without a lock: each cell carries a sequence
// number telling whether it is free for the send at a position or holds the
// message for the receive at that position (senders and receivers claim
// positions with a compare-and-swap, so any number of each may share it). A
// sender or receiver that finds the ring full or empty waits on an
// EventCount: it spins briefly, then sleeps; the other side enters the
// kernel to wake it only when it sleeps.
//
// Segment layout (native order, every counter accessed atomically): the
// header below, then capacity cells of cell_stride bytes, each a 64-bit
// sequence, a 64-bit message length and max_size message bytes. (The header
// is outside the anonymous namespace: Impl, a member of a named class, holds
// a pointer to it.)
struct SharedQueueHeader {
    std::uint64_t magic;
    std::uint64_t capacity;
    std::uint64_t max_size;
    std::uint64_t cell_stride;
    alignas(64) std::uint64_t send_position;
    alignas(64) std::uint64_t receive_position;
    alignas(64) EventWords not_empty;
    alignas(64) EventWords not_full;
};

namespace {

constexpr std::uint64_t QUEUE_MAGIC = 0x4b56514d53475131ull;  // written last by create()
constexpr std::size_t CACHE_LINE = 64;
constexpr std::size_t CELL_HEADER_SIZE = 16;
// How long a waiting side spins before it sleeps: longer than a writer takes
// to fill a batch, far shorter than a sleep and a wake-up cost together, and
// spent only once per wait, so an idle waiter stays near 0 % CPU.
constexpr std::chrono::microseconds SPIN_BEFORE_SLEEP{50};

constexpr std::size_t QUEUE_HEADER_SIZE = (sizeof(SharedQueueHeader) + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE;

// The fewest cells that work: with one, "free for the next send" and "holds
// the unread message" read the same sequence, so a second send would
// overwrite the first and the receive that follows would never match.
constexpr std::uint64_t MIN_CAPACITY = 2;

std::size_t cell_stride_for(std::size_t max_size) {
    return (CELL_HEADER_SIZE + max_size + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE;
}

// The sizes of a queue as its header states them. They come from shared
// memory another process wrote: checked against the mapping's real size, in
// arithmetic that cannot wrap, before anything is addressed by them.
struct QueueGeometry {
    std::uint64_t capacity = 0;
    std::uint64_t max_size = 0;
    std::uint64_t stride = 0;

    // Empty when the cells fit `mapped` bytes after the header; else what is wrong.
    std::string problem(std::uint64_t mapped) const {
        if (capacity < MIN_CAPACITY)
            return fmt::format("it holds {} message(s), fewer than {}", capacity, MIN_CAPACITY);
        if (max_size == 0) return "its messages hold no bytes";
        const std::uint64_t room = mapped < QUEUE_HEADER_SIZE ? 0 : mapped - QUEUE_HEADER_SIZE;
        if (max_size > room || room - max_size < CELL_HEADER_SIZE + CACHE_LINE ||
            stride != cell_stride_for(max_size) || capacity > room / stride) {
            return fmt::format("{} messages of {} bytes do not fit its {} bytes", capacity, max_size, mapped);
        }
        return {};
    }
};

std::atomic_ref<std::uint64_t> shared_counter(std::uint64_t& value) { return std::atomic_ref<std::uint64_t>(value); }

}  // namespace

struct InterprocessTransport::Impl {
    // The sizes are the checked ones, never read again from the header.
    Impl(bip::shared_memory_object o, bip::mapped_region r, const QueueGeometry& sizes)
        : object(std::move(o)),
          region(std::move(r)),
          header(static_cast<SharedQueueHeader*>(region.get_address())),
          cells(static_cast<std::uint8_t*>(region.get_address()) + QUEUE_HEADER_SIZE),
          capacity(sizes.capacity),
          max_size(sizes.max_size),
          stride(sizes.stride),
          not_empty(header->not_empty),
          not_full(header->not_full) {}

    std::uint8_t* cell(std::uint64_t position) { return cells + (position % capacity) * stride; }
    static std::atomic_ref<std::uint64_t> sequence(std::uint8_t* cell) {
        return shared_counter(*reinterpret_cast<std::uint64_t*>(cell));
    }

    // Claims the cell at the next position of counter (the send or the
    // receive position): the one whose sequence reads that position plus
    // ready_offset (0: free for a send, 1: holding a message). Null when the
    // ring is full or empty for that side, or when the cell is ahead of a
    // position that does not move (nothing changes).
    std::uint8_t* claim(std::uint64_t& counter, std::uint64_t ready_offset, std::uint64_t& position) {
        position = shared_counter(counter).load(std::memory_order_relaxed);
        for (;;) {
            std::uint8_t* at = cell(position);
            const std::uint64_t seq = sequence(at).load(std::memory_order_acquire);
            const auto lag = static_cast<std::int64_t>(seq - (position + ready_offset));
            if (lag == 0) {
                if (shared_counter(counter).compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                    return at;
            } else if (lag < 0) {
                return nullptr;  // a send finds the message of a lap ago, a receive finds none yet
            } else {
                // Another side took this position and moved the counter on
                // before it published the cell, so the counter has moved. A
                // counter that has not is a damaged or foreign segment: the
                // ring counts as full or empty, and a wait runs to its end.
                const std::uint64_t seen = position;
                position = shared_counter(counter).load(std::memory_order_relaxed);
                if (position == seen) return nullptr;
            }
        }
    }

    // Puts the message in the next free cell, or answers false when the ring
    // is full (nothing changes).
    bool try_send(std::span<const std::uint8_t> message) {
        std::uint64_t position = 0;
        std::uint8_t* at = claim(header->send_position, 0, position);
        if (at == nullptr) return false;
        *reinterpret_cast<std::uint64_t*>(at + 8) = message.size();
        if (!message.empty()) std::memcpy(at + CELL_HEADER_SIZE, message.data(), message.size());
        sequence(at).store(position + 1, std::memory_order_release);
        not_empty.notify();
        return true;
    }

    // Takes the next message into out, or answers false when the ring is
    // empty (nothing changes).
    bool try_receive(Bytes& out) {
        std::uint64_t position = 0;
        std::uint8_t* at = claim(header->receive_position, 1, position);
        if (at == nullptr) return false;
        // The length comes from another process: never trust it past the cell.
        const std::uint64_t size = std::min<std::uint64_t>(*reinterpret_cast<const std::uint64_t*>(at + 8), max_size);
        out.assign(at + CELL_HEADER_SIZE, at + CELL_HEADER_SIZE + size);
        sequence(at).store(position + capacity, std::memory_order_release);
        not_full.notify();
        return true;
    }

    bip::shared_memory_object object;
    bip::mapped_region region;
    SharedQueueHeader* header;
    std::uint8_t* cells;
    std::uint64_t capacity;
    std::uint64_t max_size;
    std::uint64_t stride;
    EventCount not_empty;
    EventCount not_full;
};

InterprocessTransport::InterprocessTransport(std::string name, std::unique_ptr<Impl> impl)
    : name_(std::move(name)), impl_(std::move(impl)) {}

InterprocessTransport::~InterprocessTransport() = default;

std::unique_ptr<InterprocessTransport> InterprocessTransport::create(const std::string& name, std::size_t capacity,
                                                                     std::size_t max_message_size) {
    // Far beyond any queue of this program; keeps the sizes below from wrapping.
    constexpr std::uint64_t LARGEST_SEGMENT = std::uint64_t{1} << 40;
    QueueGeometry sizes{capacity, max_message_size, 0};
    std::string problem = "it would need more bytes than a segment can hold";
    if (max_message_size <= LARGEST_SEGMENT) {
        sizes.stride = cell_stride_for(max_message_size);
        if (capacity <= (LARGEST_SEGMENT - QUEUE_HEADER_SIZE) / sizes.stride)
            problem = sizes.problem(QUEUE_HEADER_SIZE + capacity * sizes.stride);
    }
    if (!problem.empty())
        throw QueueError(fmt::format("Cannot create queue {} of {} messages of {} bytes: {}", name, capacity,
                                     max_message_size, problem));
    const std::size_t stride = sizes.stride;
    try {
        bip::shared_memory_object::remove(name.c_str());
        bip::shared_memory_object object(bip::create_only, name.c_str(), bip::read_write);
        // A freshly sized object reads as zeros: both positions start at 0.
        object.truncate(static_cast<bip::offset_t>(QUEUE_HEADER_SIZE + capacity * stride));
        bip::mapped_region region(object, bip::read_write);
        auto* header = static_cast<SharedQueueHeader*>(region.get_address());
        header->capacity = capacity;
        header->max_size = max_message_size;
        header->cell_stride = stride;
        auto* cells = static_cast<std::uint8_t*>(region.get_address()) + QUEUE_HEADER_SIZE;
        for (std::size_t i = 0; i < capacity; ++i) *reinterpret_cast<std::uint64_t*>(cells + i * stride) = i;
        shared_counter(header->magic).store(QUEUE_MAGIC, std::memory_order_release);
        return std::unique_ptr<InterprocessTransport>(
            new InterprocessTransport(name, std::make_unique<Impl>(std::move(object), std::move(region), sizes)));
    } catch (const bip::interprocess_exception& e) {
        bip::shared_memory_object::remove(name.c_str());
        throw_with_cause(QueueError(fmt::format("Cannot create queue {}: {}", name, e.what())));
    }
}

std::unique_ptr<InterprocessTransport> InterprocessTransport::open(const std::string& name) {
    std::unique_ptr<Impl> impl;
    try {
        bip::shared_memory_object object(bip::open_only, name.c_str(), bip::read_write);
        bip::mapped_region region(object, bip::read_write);
        const std::size_t mapped = region.get_size();
        auto* header = static_cast<SharedQueueHeader*>(region.get_address());
        if (mapped < QUEUE_HEADER_SIZE || shared_counter(header->magic).load(std::memory_order_acquire) != QUEUE_MAGIC)
            throw QueueError(fmt::format("Cannot open queue {}: not a message queue of this program", name));
        // Read once: the checked values are the ones used.
        const QueueGeometry sizes{shared_counter(header->capacity).load(std::memory_order_relaxed),
                                  shared_counter(header->max_size).load(std::memory_order_relaxed),
                                  shared_counter(header->cell_stride).load(std::memory_order_relaxed)};
        if (const std::string problem = sizes.problem(mapped); !problem.empty())
            throw QueueError(fmt::format("Cannot open queue {}: its header is damaged: {}", name, problem));
        impl = std::make_unique<Impl>(std::move(object), std::move(region), sizes);
    } catch (const bip::interprocess_exception& e) {
        throw_with_cause(QueueError(fmt::format("Cannot open queue {}: {}", name, e.what())));
    }
    return std::unique_ptr<InterprocessTransport>(new InterprocessTransport(name, std::move(impl)));
}

bool InterprocessTransport::remove(const std::string& name) { return bip::shared_memory_object::remove(name.c_str()); }

std::size_t InterprocessTransport::max_message_size() const { return impl_->max_size; }

bool InterprocessTransport::try_send(std::span<const std::uint8_t> message) {
    check_size(message, max_message_size());
    return impl_->try_send(message);
}

bool InterprocessTransport::send(std::span<const std::uint8_t> message, std::chrono::milliseconds timeout) {
    check_size(message, max_message_size());
    // A zero timeout asks no more than the free path: no clock is read.
    if (impl_->try_send(message)) return true;
    if (timeout.count() <= 0) return false;
    return impl_->not_full.wait_until([&] { return impl_->try_send(message); }, EventCount::Clock::now() + timeout,
                                      SPIN_BEFORE_SLEEP);
}

std::optional<Bytes> InterprocessTransport::receive(std::chrono::milliseconds timeout) {
    Bytes out;
    if (!receive_into(out, timeout)) return std::nullopt;
    return out;
}

bool InterprocessTransport::receive_into(Bytes& out, std::chrono::milliseconds timeout) {
    // A poll (zero timeout) of an empty queue ends at the free path: no clock
    // is read on an idle pass of the reader.
    if (impl_->try_receive(out)) return true;
    if (timeout.count() <= 0) return false;
    return impl_->not_empty.wait_until([&] { return impl_->try_receive(out); }, EventCount::Clock::now() + timeout,
                                       SPIN_BEFORE_SLEEP);
}

}  // namespace kelvara::ipc
