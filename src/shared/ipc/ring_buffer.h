#pragma once
// Ring of fixed-size slots in a named shared-memory segment, carrying raw
// samples from an acquisition process to the user-interface process.
//
// Segment layout: a 16-byte header (write index, then read index, each an
// unsigned 64-bit number in native order, accessed atomically), then
// n_slots slots of slot_size bytes. A slot holds a little-endian row count,
// a channel count, then per row a float64 timestamp and one 32-bit word per
// channel. One slot always stays empty, so at most n_slots - 1 are unread.

#include "shared/ipc/ipc.h"
#include "shared/ipc/ipc_queue.h"
#include "shared/program/errors.h"
#include "shared/records/byte_order.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::ipc {

inline constexpr std::string_view SHM_PREFIX = "kelvara";
inline constexpr std::size_t N_SLOTS = 128;
inline constexpr std::size_t HEADER_SIZE = 16;
inline constexpr std::size_t SLOT_HEADER_SIZE = 8;
inline constexpr double MAX_BATCH_LATENCY_S = 0.05;

// "kelvara_p{probe}_c{core}". Probe ids restart at 0 in every run, so two
// programs running at once would share these names: a caller that must keep
// them apart passes instance_shm_prefix() (tests pass their own prefix).
std::string shm_name(int probe_id, int core_id, std::string_view prefix = SHM_PREFIX);
// SHM_PREFIX followed by "_" and this process's id.
std::string instance_shm_prefix();
std::size_t compute_shm_size(std::size_t slot_size, std::size_t n_slots = N_SLOTS);

// The ring has no free slot: the reader fell n_slots - 1 slots behind.
class RingFullError : public IpcError {
public:
    RingFullError();
};

// The ring's geometry or its shared header is not usable.
class RingError : public IpcError {
public:
    using IpcError::IpcError;
};

class RingBuffer {
public:
    // base must stay mapped for the ring's life and hold at least
    // compute_shm_size(slot_size, n_slots) bytes, aligned to 8.
    RingBuffer(std::uint8_t* base, std::size_t mapped_size, std::size_t slot_size, std::size_t n_slots = N_SLOTS);

    std::uint64_t write_ptr() const { return pointer_at(WRITE_PTR_OFFSET).load(std::memory_order_acquire); }
    void set_write_ptr(std::uint64_t value);
    std::uint64_t read_ptr() const { return pointer_at(READ_PTR_OFFSET).load(std::memory_order_acquire); }
    void set_read_ptr(std::uint64_t value);

    // Inline: a writer may ask once per row. Answered from the indexes this
    // writer last saw: the shared header is read again only when the ring
    // looks full by them. The reader only ever frees slots (its index moves
    // on toward the write index), so a ring with room by an older read index
    // has at least that room now.
    bool is_full() const { return after(write_seen_) == read_seen_ && refresh_full(); }
    // Slots written and not yet freed.
    std::size_t unread() const;

    // Copies data into the next free slot and returns the slot's byte offset.
    // Throws RingFullError (changing nothing) when the ring is full, and
    // std::length_error when data is longer than a slot.
    std::int64_t write_slot(std::span<const std::uint8_t> data);

    // The next free slot, for the writer to fill in place, or null when the
    // ring is full (nothing changes). The slot stays the writer's, unseen by
    // the reader, until commit_slot() publishes it.
    std::uint8_t* reserve_slot();
    // Publishes the slot reserve_slot() gave (its bytes visible before the
    // new write index) and returns its byte offset.
    std::int64_t commit_slot();

    std::size_t n_slots() const { return n_slots_; }
    std::size_t slot_size() const { return slot_size_; }
    std::int64_t slot_offset(std::size_t index) const {
        return static_cast<std::int64_t>(HEADER_SIZE + index * slot_size_);
    }
    const std::uint8_t* base() const { return base_; }

private:
    // Reads both shared indexes into the writer's copies and answers whether
    // the ring is full by them.
    bool refresh_full() const;
    // Both pointers, checked to be slot indices (the header is shared memory
    // another process writes).
    std::uint64_t checked(std::uint64_t value, const char* which) const {
        if (value >= n_slots_) throw_outside(value, which);
        return value;
    }
    [[noreturn]] void throw_outside(std::uint64_t value, const char* which) const;
    // The index after a checked index, without a division.
    std::uint64_t after(std::uint64_t index) const { return index + 1 == n_slots_ ? 0 : index + 1; }
    std::atomic_ref<std::uint64_t> pointer_at(std::size_t offset) const {
        return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(base_ + offset));
    }
    static constexpr std::size_t WRITE_PTR_OFFSET = 0;
    static constexpr std::size_t READ_PTR_OFFSET = 8;

    std::uint8_t* base_;
    std::size_t slot_size_;
    std::size_t n_slots_;
    // The writer's side: its own index, and the read index as it last saw
    // it. They start as a full ring, so that the first question reads the
    // shared header.
    mutable std::uint64_t write_seen_ = 0;
    mutable std::uint64_t read_seen_ = 1;
};

// Batches one core's read cycles into rows and writes each batch as one
// slot, announcing it with a ChunkReady on the core's data queue.
class ChunkWriter {
public:
    ChunkWriter(RingBuffer& ring, ipc::DataQueue& data_queue, ipc::CoreConfig config, int probe_id = 0,
                std::chrono::milliseconds announce_timeout = std::chrono::milliseconds(1000));

    // One read cycle: its timestamp and one raw word per address. Writes the
    // batch once it holds n_samples rows or spans MAX_BATCH_LATENCY_S.
    // RingFullError leaves the batch as it was (holding this row) and
    // announces nothing. A batch left full by a refused write is written
    // before another row is taken; when that still fails, RingFullError is
    // raised again and the row is not taken, so a batch never outgrows a slot.
    //
    // The batch is built aside and copied into its slot whole when written.
    void push_sample(double timestamp, std::span<const std::uint32_t> raw_values) {
        if (!try_push_sample(timestamp, raw_values)) throw RingFullError();
    }
    // push_sample that answers false where push_sample raises RingFullError
    // (pending_rows() tells whether the row was taken). Inline: a row that
    // only joins the batch costs a store of the timestamp and a copy of the
    // words.
    bool try_push_sample(double timestamp, std::span<const std::uint32_t> raw_values) {
        // A batch left full by a refused write goes first; the batch never
        // grows past a slot.
        if (raw_values.size() != width_ || rows_ == max_rows_) return push_after_check(timestamp, raw_values);
        append_row(timestamp, raw_values);
        if (rows_ == max_rows_ || timestamp - first_timestamp_ >= MAX_BATCH_LATENCY_S) return try_write_batch();
        return true;
    }

    // Writes the pending rows now, if any (a retry after RingFullError).
    // Throws RingFullError, keeping the batch, when the ring is still full.
    void write_pending();
    // write_pending that answers false where it raises RingFullError.
    bool try_write_pending();

    std::size_t pending_rows() const { return rows_; }
    const ipc::CoreConfig& config() const { return config_; }

private:
    // A row the inline path does not take: one of the wrong width is
    // refused, and a batch left full is written before it.
    bool push_after_check(double timestamp, std::span<const std::uint32_t> raw_values);
    // Adds the row to the batch built aside: rows stored one by one into
    // shared memory next to the slots the reader is copying out made the
    // round trip two to four times slower than one copy of the whole batch.
    void append_row(double timestamp, std::span<const std::uint32_t> raw_values) {
        if (rows_ == 0) first_timestamp_ = timestamp;
        std::uint8_t* row = batch_.data() + SLOT_HEADER_SIZE + rows_ * row_size_;
        store_le<double>(row, timestamp);
        if constexpr (std::endian::native == std::endian::little) {
            if (width_ != 0) std::memcpy(row + 8, raw_values.data(), 4 * width_);
        } else {
            for (std::size_t j = 0; j < width_; ++j) store_le<std::uint32_t>(row + 8 + 4 * j, raw_values[j]);
        }
        ++rows_;
    }
    // Writes and announces the batch; false (the batch kept) when the ring is full.
    bool try_write_batch();

    RingBuffer& ring_;
    ipc::DataQueue& queue_;
    ipc::CoreConfig config_;
    int probe_id_;
    std::chrono::milliseconds announce_timeout_;
    std::vector<std::uint8_t> batch_;  // the slot's bytes, built aside
    // The configuration's figures the row path asks for.
    std::size_t width_;     // raw words per row
    std::size_t row_size_;  // bytes per row
    std::size_t max_rows_;  // rows per slot
    std::size_t rows_ = 0;
    double first_timestamp_ = 0.0;
};

}  // namespace kelvara::ipc
