/*
 * Copies one announced ring slot into a chunk and hands the slot back to the writer. read() first
 * ties the offset to a slot that is waiting, then arms a guard that advances the read index, and
 * only then looks at the slot's contents. An offset refused before the guard exists leaves the
 * ring untouched, while a later failure still frees the slot.
 */
#include "processing/chunk_reader.h"

#include "shared/program/log.h"
#include "shared/records/byte_order.h"

#include <fmt/format.h>

#include <cstring>

namespace kelvara::processing {
namespace {
const auto log = kelvara::log::get_logger("processing.chunk_reader");
}

ChunkReader::ChunkReader(ipc::CoreConfig config, ipc::RingBuffer& ring)
    : config_(std::move(config)), ring_(ring) {
    // Tests the member because the parameter has been moved from. Slots larger than needed are
    // accepted.
    if (config_.slot_size() > ring_.slot_size())
        throw ipc::RingError(fmt::format("configuration needs slots of {} bytes, the ring has {} bytes",
                                                 config_.slot_size(), ring_.slot_size()));
}

Chunk ChunkReader::read(std::int64_t offset) {
    Chunk chunk;
    read(offset, chunk);
    return chunk;
}

void ChunkReader::read(std::int64_t offset, Chunk& chunk) {
    const std::size_t slot_size = ring_.slot_size();
    const std::size_t n_slots = ring_.n_slots();
    // Signed, so an offset inside the ring header turns negative and is refused instead of
    // wrapping to a huge index.
    const auto rel = offset - static_cast<std::int64_t>(ipc::HEADER_SIZE);
    if (rel < 0 || rel % static_cast<std::int64_t>(slot_size) != 0 ||
        static_cast<std::uint64_t>(rel) / slot_size >= n_slots)
        throw ChunkFormatError(fmt::format("Offset {} names no ring slot", offset));
    const std::size_t index = static_cast<std::size_t>(rel) / slot_size;

    // Acquire on the write index makes the announced slot's bytes visible.
    const std::size_t waiting = ring_.unread();
    const auto first = static_cast<std::size_t>(ring_.read_ptr());
    // Distance from the oldest unread slot, going round the ring. With 8 slots, first 6 and index
    // 1 it is (1 + 8 - 6) % 8 = 3; adding n_slots keeps the unsigned subtraction from wrapping.
    const std::size_t position = (index + n_slots - first) % n_slots;
    if (position >= waiting)
        throw ChunkFormatError(fmt::format("Ring slot {} is not waiting to be read ({} slots from {} are)", index,
                                           waiting, first));
    if (position > 0)
        log.warning("Ring slot {} announced while {} earlier slots were never announced; freeing them", index,
                    position);

    // Frees the slot on every way out, a refused header included, and only
    // after everything was copied out of it.
    struct FreeOnExit {
        ipc::RingBuffer& ring;
        // The index after the freed slot, back to 0 after the last one.
        std::uint64_t next;
        ~FreeOnExit() { ring.set_read_ptr(next); }
    } free_on_exit{ring_, (index + 1) % n_slots};

    // The header is read once into private memory and checked; only those
    // checked counts size and locate anything below.
    const std::uint8_t* slot = ring_.base() + offset;
    std::uint8_t header[ipc::SLOT_HEADER_SIZE];
    std::memcpy(header, slot, sizeof header);
    const std::uint32_t rows = load_le<std::uint32_t>(header);
    const std::uint32_t columns = load_le<std::uint32_t>(header + 4);
    if (rows < 1 || rows > static_cast<std::uint32_t>(config_.n_samples))
        throw ChunkFormatError(
            fmt::format("Ring slot {} holds {} rows; expected 1 to {}", index, rows, config_.n_samples));
    if (columns != config_.n_channels())
        throw ChunkFormatError(fmt::format("Ring slot {} holds {} columns; the core reads {} addresses", index,
                                           columns, config_.n_channels()));
    // A row is an 8-byte timestamp followed by one 4-byte word per column, so 3 columns take 20
    // bytes.
    const std::uint64_t row_size = 8 + 4 * static_cast<std::uint64_t>(columns);
    // Keeps the copy loop inside the slot, whose size comes from the ring and not from the slot
    // header.
    if (ipc::SLOT_HEADER_SIZE + rows * row_size > slot_size)
        throw ChunkFormatError(fmt::format("Ring slot {} of {} rows does not fit {} bytes", index, rows, slot_size));

    // One copy out of shared memory, straight into the private arrays.
    chunk.rows = rows;
    chunk.columns = columns;
    chunk.timestamps.resize(rows);
    chunk.values.resize(static_cast<std::size_t>(rows) * columns);
    const std::uint8_t* row = slot + ipc::SLOT_HEADER_SIZE;
    for (std::size_t i = 0; i < rows; ++i, row += row_size) {
        chunk.timestamps[i] = load_le<double>(row);
        std::uint32_t* out = chunk.values.data() + i * columns;
        if constexpr (std::endian::native == std::endian::little) {
            // With no columns the array may have a null data pointer, which memcpy must not be
            // given even for zero bytes.
            if (columns != 0) std::memcpy(out, row + 8, 4 * static_cast<std::size_t>(columns));
        } else {
            // On a big-endian host each word is converted separately, so the chunk holds native
            // values either way.
            for (std::size_t j = 0; j < columns; ++j) out[j] = load_le<std::uint32_t>(row + 8 + 4 * j);
        }
    }
}

}  // namespace kelvara::processing
