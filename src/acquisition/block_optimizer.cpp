/*
 * Turns a list of word addresses into a plan of fewer, larger reads. The addresses are sorted and
 * stripped of duplicates, then neighbours are gathered greedily until the gap or the block size
 * would pass its limit. Each group becomes one word-aligned block that remembers where its
 * addresses lie inside it.
 */
#include "acquisition/block_optimizer.h"

#include "shared/program/log.h"

#include <algorithm>
#include <optional>

namespace kelvara::acquisition {
namespace {

const auto log = kelvara::log::get_logger("acquisition.block_optimizer");

// The group must be non-empty and ascending, since its ends bound the block. Addresses 0x1001 and
// 0x1006 give start 0x1000, end 0x100C, 3 words and offsets 1 and 6. The 64-bit sums keep an end
// past 0xFFFFFFFF from wrapping to zero.
MemoryReadBlock make_block(const std::vector<std::uint32_t>& group) {
    MemoryReadBlock block;
    const std::uint64_t start = group.front() & ~std::uint64_t{3};
    const std::uint64_t end = (static_cast<std::uint64_t>(group.back()) + 4 + 3) & ~std::uint64_t{3};
    block.start = static_cast<std::uint32_t>(start);
    block.word_count = static_cast<std::uint32_t>((end - start) / 4);
    block.addresses = group;
    block.byte_offsets.reserve(group.size());
    for (auto a : group) block.byte_offsets.push_back(static_cast<std::uint32_t>(a - start));
    return block;
}

}  // namespace

std::uint32_t wasted_words(const MemoryReadBlock& block) {
    // Offsets ascend, so the words each address touches ascend too.
    std::uint32_t used = 0;
    std::optional<std::uint32_t> last_word;
    for (const std::uint32_t offset : block.byte_offsets) {
        // An unaligned value touches two words: offset 6 covers words 1 and 2.
        for (std::uint32_t word = offset / 4; word <= (offset + 3) / 4 && word < block.word_count; ++word) {
            // Overlapping values count a shared word once: offsets 1 and 6 both touch word 1.
            if (last_word && word <= *last_word) continue;
            ++used;
            last_word = word;
        }
    }
    return block.word_count - used;
}

std::vector<MemoryReadBlock> BlockCoalescingOptimizer::optimize(const std::vector<std::uint32_t>& addresses) const {
    std::vector<MemoryReadBlock> blocks;
    if (addresses.empty()) return blocks;

    std::vector<std::uint32_t> sorted = addresses;
    std::sort(sorted.begin(), sorted.end());
    // unique drops only adjacent equals, so the sort must come first.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

    std::vector<std::uint32_t> group{sorted.front()};
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const std::uint64_t a = sorted[i];
        // Measured from start to start, so adjacent words have a gap of 4, not 0.
        const std::uint64_t gap = a - group.back();
        const std::uint64_t size = a - group.front() + 4;
        if (gap > max_gap_ || size > max_block_size_) {
            blocks.push_back(make_block(group));
            group.clear();
        }
        group.push_back(sorted[i]);
    }
    // The last group is still open here and never empty, as each clear is followed by a push.
    blocks.push_back(make_block(group));

    std::uint64_t words = 0;
    for (const auto& b : blocks) words += b.word_count;
    log.info("Read plan: {} addresses in {} blocks, {} words one by one, {} words read (max gap {} B, max block {} B)",
             addresses.size(), blocks.size(), addresses.size(), words, max_gap_, max_block_size_);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& b = blocks[i];
        log.debug("Block {}: start 0x{:08X}, {} bytes, {} words, {} addresses, {} wasted words", i, b.start,
                  b.byte_size(), b.word_count, b.addresses.size(), wasted_words(b));
    }
    return blocks;
}

}  // namespace kelvara::acquisition
