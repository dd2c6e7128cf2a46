#pragma once
// Groups the watched addresses of a core into a few contiguous, word-aligned
// blocks so that a read cycle needs one block transfer per group instead of
// one transaction per address. Planned once per configuration.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvara::acquisition {

inline constexpr std::uint32_t MAX_GAP = 32;          // bytes between two addresses of a block
inline constexpr std::uint32_t MAX_BLOCK_SIZE = 256;  // bytes from a block's first address to its last word

// One coalesced read of word_count 32-bit words at start.
struct MemoryReadBlock {
    std::uint32_t start = 0;  // multiple of 4
    std::uint32_t word_count = 0;
    std::vector<std::uint32_t> addresses;   // covered addresses, ascending, distinct
    std::vector<std::uint32_t> byte_offsets;  // distance of each address from start

    // First byte after the block; 64-bit because a block may end at 2^32.
    std::uint64_t end() const { return static_cast<std::uint64_t>(start) + 4ULL * word_count; }
    std::uint64_t byte_size() const { return 4ULL * word_count; }

    bool operator==(const MemoryReadBlock&) const = default;
};

// Words of the block that no watched address reads: each address reads the
// four bytes from it on, which touch one word, or two when it is unaligned.
// Several addresses in one word (byte fields) count that word once, so the
// figure is never negative.
std::uint32_t wasted_words(const MemoryReadBlock& block);

class BlockCoalescingOptimizer {
public:
    explicit BlockCoalescingOptimizer(std::uint32_t max_gap = MAX_GAP, std::uint32_t max_block_size = MAX_BLOCK_SIZE)
        : max_gap_(max_gap), max_block_size_(max_block_size) {}

    std::uint32_t max_gap() const { return max_gap_; }
    std::uint32_t max_block_size() const { return max_block_size_; }

    // Blocks in ascending address order; addresses may repeat and come in any
    // order. Logs the plan under "acquisition.block_optimizer".
    std::vector<MemoryReadBlock> optimize(const std::vector<std::uint32_t>& addresses) const;

private:
    std::uint32_t max_gap_;
    std::uint32_t max_block_size_;
};

}  // namespace kelvara::acquisition
