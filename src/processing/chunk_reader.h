#pragma once
// Reads the ring slots an acquisition process announced: copies a slot's
// rows out of shared memory into private arrays, then frees the slot. The
// slot header comes from another process: it is read once and checked before
// it sizes or locates anything, and a slot it condemns is freed all the same.

#include "shared/ipc/ipc.h"
#include "shared/ipc/ring_buffer.h"
#include "shared/program/errors.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvara::processing {

// One slot's samples: rows timestamps and a rows x columns matrix of raw
// words, row-major (row i, column j is address j in cycle i).
struct Chunk {
    std::vector<double> timestamps;
    std::vector<std::uint32_t> values;
    std::size_t rows = 0;
    std::size_t columns = 0;

    std::uint32_t value(std::size_t row, std::size_t column) const { return values[row * columns + column]; }
};

// An announced slot that cannot be read. When the offset named a waiting
// slot, that slot was freed all the same.
class ChunkFormatError : public Error {
public:
    using Error::Error;
};

class ChunkReader {
public:
    ChunkReader(ipc::CoreConfig config, ipc::RingBuffer& ring);

    const ipc::CoreConfig& config() const { return config_; }

    // The slot at offset (16 + index x slot size). The slot is freed by moving
    // the read index just past it: slots the writer filled but never
    // announced before it are given up with it (and logged).
    Chunk read(std::int64_t offset);
    // The same into a chunk whose arrays are reused (their capacity kept),
    // so steady reading allocates nothing. On a throw the chunk is unspecified.
    void read(std::int64_t offset, Chunk& into);

private:
    ipc::CoreConfig config_;
    ipc::RingBuffer& ring_;
};

}  // namespace kelvara::processing
