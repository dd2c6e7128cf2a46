/*
 * Passes fixed-size slots from one writer to one reader through a ring in memory shared between
 * processes, and gathers rows into those slots. ChunkWriter collects rows in a private batch,
 * copies the batch into a reserved slot, commits it and then announces its offset on the data
 * queue. The writer works from its own copies of both indexes and reads the shared ones again in
 * refresh_full. A slot must be reserved, filled and committed in that order, because the commit
 * makes it visible to the reader.
 */
#include "shared/ipc/ring_buffer.h"

#include "shared/records/byte_order.h"

#include <fmt/format.h>

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace kelvara::ipc {

// An atomic that falls back on a lock would use one private to each process, which orders nothing
// between them.
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free,
              "ring pointers must be lock-free to be shared between processes");

// Prefix "ring", probe 0 and core 2 give "ring_p0_c2".
std::string shm_name(int probe_id, int core_id, std::string_view prefix) {
    return fmt::format("{}_p{}_c{}", prefix, probe_id, core_id);
}

// The process id keeps the names of two running instances apart.
std::string instance_shm_prefix() { return fmt::format("{}_{}", SHM_PREFIX, ::getpid()); }

std::size_t compute_shm_size(std::size_t slot_size, std::size_t n_slots) { return HEADER_SIZE + n_slots * slot_size; }

RingFullError::RingFullError() : IpcError("Ring buffer full \u2014 reader too slow") {}

RingBuffer::RingBuffer(std::uint8_t* base, std::size_t mapped_size, std::size_t slot_size, std::size_t n_slots)
    : base_(base), slot_size_(slot_size), n_slots_(n_slots) {
    if (base == nullptr || reinterpret_cast<std::uintptr_t>(base) % std::atomic_ref<std::uint64_t>::required_alignment)
        throw RingError("ring memory is missing or misaligned");
    // One slot stays empty to tell a full ring from an empty one, so n slots hold at most n - 1
    // unread and a single slot could hold none.
    if (slot_size < SLOT_HEADER_SIZE || n_slots < 2)
        throw RingError(fmt::format("unusable ring geometry: {} slots of {} bytes", n_slots, slot_size));
    if (mapped_size < compute_shm_size(slot_size, n_slots))
        throw RingError(fmt::format("segment of {} bytes cannot hold {} slots of {} bytes", mapped_size, n_slots,
                                    slot_size));
}

void RingBuffer::set_write_ptr(std::uint64_t value) {
    pointer_at(WRITE_PTR_OFFSET).store(checked(value, "write"), std::memory_order_release);
    // The ring was moved under the writer: its next question reads the header.
    write_seen_ = 0;
    // The slot after 0 is 1, so this pair reads as a full ring whatever the header holds.
    read_seen_ = 1;
}
// The release store publishes the reader's progress, so a slot must be copied out before the index
// moves past it.
void RingBuffer::set_read_ptr(std::uint64_t value) {
    pointer_at(READ_PTR_OFFSET).store(checked(value, "read"), std::memory_order_release);
}

void RingBuffer::throw_outside(std::uint64_t value, const char* which) const {
    throw RingError(fmt::format("ring {} index {} is outside 0 to {}", which, value, n_slots_ - 1));
}

std::size_t RingBuffer::unread() const {
    const auto w = checked(write_ptr(), "write");
    const auto r = checked(read_ptr(), "read");
    // Equal indexes mean empty. With 8 slots, write 2 and read 6, the write index has wrapped: 2 +
    // 8 - 6 = 4 unread.
    return static_cast<std::size_t>(w >= r ? w - r : w + n_slots_ - r);
}

// Shorter data leaves the rest of the slot as it was, and the length is not recorded here. A full
// ring throws before anything is written.
std::int64_t RingBuffer::write_slot(std::span<const std::uint8_t> data) {
    if (data.size() > slot_size_)
        throw std::length_error(
            fmt::format("slot data of {} bytes is longer than the slot size of {} bytes", data.size(), slot_size_));
    std::uint8_t* slot = reserve_slot();
    if (slot == nullptr) throw RingFullError();
    if (!data.empty()) std::memcpy(slot, data.data(), data.size());
    return commit_slot();
}

bool RingBuffer::refresh_full() const {
    // Acquire on the read index: the reader's copies of the slots it freed
    // have completed before the writer reuses them. Both are checked before
    // either is kept: a refused index leaves the copies asking again.
    const auto r = checked(read_ptr(), "read");
    // Relaxed is enough here, since the writer itself stores this index when it commits.
    const auto w = checked(pointer_at(WRITE_PTR_OFFSET).load(std::memory_order_relaxed), "write");
    read_seen_ = r;
    write_seen_ = w;
    return after(w) == r;
}

// Does not advance the index: until commit_slot, another call gives the same slot.
std::uint8_t* RingBuffer::reserve_slot() {
    if (is_full()) return nullptr;
    return base_ + slot_offset(static_cast<std::size_t>(write_seen_));
}

// Does not check for room, so it must follow a successful reserve_slot. Committing into a full
// ring would make both indexes equal, and all unread slots would vanish as if the ring were empty.
std::int64_t RingBuffer::commit_slot() {
    const auto w = write_seen_;
    write_seen_ = after(w);
    // Release: the slot's bytes are visible before the new write index.
    pointer_at(WRITE_PTR_OFFSET).store(write_seen_, std::memory_order_release);
    return slot_offset(static_cast<std::size_t>(w));
}

ChunkWriter::ChunkWriter(RingBuffer& ring, ipc::DataQueue& data_queue, ipc::CoreConfig config, int probe_id,
                         std::chrono::milliseconds announce_timeout)
    : ring_(ring),
      queue_(data_queue),
      config_(std::move(config)),
      probe_id_(probe_id),
      announce_timeout_(announce_timeout),
      width_(config_.n_channels()),
      row_size_(config_.row_size()),
      max_rows_(static_cast<std::size_t>(config_.n_samples < 0 ? 0 : config_.n_samples)) {
    if (config_.n_samples < 1) throw std::invalid_argument("a slot must hold at least one row");
    if (config_.slot_size() > ring_.slot_size())
        throw RingError(fmt::format("configuration needs slots of {} bytes, the ring has {} bytes",
                                    config_.slot_size(), ring_.slot_size()));
    // Room for one full slot, header included, so a batch is copied in one piece.
    batch_.resize(config_.slot_size());
}

// When the ring is full the batch is kept and this row is not stored.
bool ChunkWriter::push_after_check(double timestamp, std::span<const std::uint32_t> raw_values) {
    if (raw_values.size() != width_)
        throw std::invalid_argument(fmt::format("{} raw words for {} addresses", raw_values.size(), width_));
    if (!try_write_batch()) return false;
    // The batch is empty now: the row takes the inline path.
    return try_push_sample(timestamp, raw_values);
}

void ChunkWriter::write_pending() {
    if (!try_write_pending()) throw RingFullError();
}

// No pending rows count as success, so an empty slot is not written.
bool ChunkWriter::try_write_pending() { return rows_ == 0 || try_write_batch(); }

bool ChunkWriter::try_write_batch() {
    store_le<std::uint32_t>(batch_.data(), static_cast<std::uint32_t>(rows_));
    store_le<std::uint32_t>(batch_.data() + 4, static_cast<std::uint32_t>(width_));
    // Only the used part is copied: 3 rows of 20 bytes take the header plus 60 bytes.
    const std::size_t length = SLOT_HEADER_SIZE + rows_ * row_size_;
    std::uint8_t* slot = ring_.reserve_slot();
    if (slot == nullptr) return false;  // the batch is kept
    std::memcpy(slot, batch_.data(), length);
    const std::int64_t offset = ring_.commit_slot();

    ipc::ChunkReady ready;
    ready.offset = offset;
    ready.length = static_cast<std::int64_t>(length);
    ready.timestamp = first_timestamp_;
    ready.core_id = config_.core_id;
    ready.probe_id = probe_id_;
    // The rows are in the ring now: never write them twice, even when the
    // announcement cannot be delivered.
    rows_ = 0;
    // This may wait up to announce_timeout_, while a full ring is reported at once. On failure the
    // slot stays committed, and the exception names its offset.
    if (!queue_.put(ready, announce_timeout_))
        throw ipc::QueueError(fmt::format("Data queue of core {} full: slot at offset {} not announced",
                                          config_.core_id, offset));
    return true;
}

}  // namespace kelvara::ipc
