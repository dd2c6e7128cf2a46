// Grouping watched addresses into block reads.
#include "acquisition/block_optimizer.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace kelvara::acquisition {
namespace {

// Word-aligned, so A + 2 is an unaligned address whose four bytes spread over two words.
constexpr std::uint32_t A = 0x20000100u;

struct Expected {
    std::uint32_t start;
    std::uint32_t word_count;
    // Offsets from the block's start, in ascending order and without repeats, whatever the order
    // of the request.
    std::vector<std::uint32_t> byte_offsets;
};

struct PlanCase {
    const char* what;
    std::vector<std::uint32_t> addresses;
    std::vector<Expected> blocks;
};

// Both ends count: 65 words from A run from A to A + 256, one word more than a 256-byte block
// holds.
std::vector<std::uint32_t> every_word(std::uint32_t first, int count) {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < count; ++i) out.push_back(first + 4u * static_cast<std::uint32_t>(i));
    return out;
}

std::vector<std::uint32_t> offsets_0_to(int count) {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < count; ++i) out.push_back(4u * static_cast<std::uint32_t>(i));
    return out;
}

TEST(BlockCoalescingOptimizer, PlansBlocks) {
    // Builds A + 2, then A + 34 to A + 226 in steps of 32, then A + 254, so no gap exceeds 32.
    // From A + 2 to the end of the last read at A + 258 is 256 bytes, but widening to whole words
    // gives A to A + 260, or 65 words.
    std::vector<std::uint32_t> ragged{A + 2};
    std::vector<std::uint32_t> ragged_offsets{2};
    for (std::uint32_t a = A + 34; a <= A + 254; a += 32) {
        ragged.push_back(a);
        ragged_offsets.push_back(a - A);
    }
    ragged.push_back(A + 254);
    ragged_offsets.push_back(254);
    // A gap is the distance between neighbouring addresses, not the unused bytes between them: A
    // and A + 32 stay together in 32 / 4 + 1 = 9 words. At the top of the address space, offset 14
    // plus 4 bytes ends at 18, which rounds up to 20 bytes or 5 words.
    const PlanCase cases[] = {
        {"a far address starts a new block", {A, A + 4, A + 16, A + 64}, {{A, 5, {0, 4, 16}}, {A + 64, 1, {0}}}},
        {"a gap of exactly 32 bytes stays", {A, A + 32}, {{A, 9, {0, 32}}}},
        {"a gap of 36 bytes splits", {A, A + 36}, {{A, 1, {0}}, {A + 36, 1, {0}}}},
        {"exactly 256 bytes stay, the next word splits", every_word(A, 65), {{A, 64, offsets_0_to(64)}, {A + 256, 1, {0}}}},
        {"an unaligned address reads two words", {A + 2}, {{A, 2, {2}}}},
        {"an unaligned first address may give 260 bytes", ragged, {{A, 65, ragged_offsets}}},
        {"repeats and disorder", {A + 8, A, A + 8, A}, {{A, 3, {0, 8}}}},
        {"the top of the address space", {0xFFFFFFF0u, 0xFFFFFFFEu}, {{0xFFFFFFF0u, 5, {0, 14}}}},
        {"nothing asked", {}, {}},
    };
    const BlockCoalescingOptimizer optimizer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto blocks = optimizer.optimize(c.addresses);
        // Fatal on a mismatch, because the loop indexes the expected blocks with the same i.
        ASSERT_EQ(blocks.size(), c.blocks.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const auto& b = blocks[i];
            EXPECT_EQ(b.start, c.blocks[i].start) << "block " << i;
            EXPECT_EQ(b.word_count, c.blocks[i].word_count) << "block " << i;
            EXPECT_EQ(b.byte_offsets, c.blocks[i].byte_offsets) << "block " << i;
            EXPECT_EQ(b.end(), std::uint64_t{b.start} + 4ull * b.word_count);
            ASSERT_EQ(b.addresses.size(), b.byte_offsets.size());
            for (std::size_t k = 0; k < b.addresses.size(); ++k) {
                EXPECT_EQ(b.addresses[k], b.start + b.byte_offsets[k]);
                // Each address stands for a four-byte read, so its last byte must lie inside the
                // block: for A + 2 alone, 2 + 4 = 6 fits in 8.
                EXPECT_LE(std::uint64_t{b.byte_offsets[k]} + 4, b.byte_size()) << "address outside its block";
            }
        }
    }
}

// The start rounds down to 0xFFFFFFFC, and the read ends at 0x100000002, which rounds up to
// 0x100000004. A 32-bit end would wrap to 4.
TEST(BlockCoalescingOptimizer, BlockEndingAtTheTopOfTheAddressSpaceDoesNotWrap) {
    const auto blocks = BlockCoalescingOptimizer().optimize({0xFFFFFFFEu});
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].start, 0xFFFFFFFCu);
    EXPECT_EQ(blocks[0].word_count, 2u);
    EXPECT_EQ(blocks[0].end(), 0x100000004ull);
}

TEST(BlockCoalescingOptimizer, CustomLimits) {
    // The largest gap is 4 bytes and the largest block 8. A and A + 4 fill a block, A + 8 would
    // make it 12 bytes, and A + 16 lies 8 bytes from its neighbour, so three blocks result.
    const BlockCoalescingOptimizer tight(4, 8);
    const auto blocks = tight.optimize({A, A + 4, A + 8, A + 16});
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].word_count, 2u);
    EXPECT_EQ(blocks[1].start, A + 8);
    EXPECT_EQ(blocks[2].start, A + 16);
}

TEST(BlockCoalescingOptimizer, LogsThePlan) {
    testing::LogCapture logs;
    // The repeated A + 4 counts in the summary's 4 addresses but not in block 0, which lists 2. A
    // + 64 is 60 bytes further on and starts block 1, giving 2 + 1 = 3 words read.
    BlockCoalescingOptimizer().optimize({A, A + 4, A + 4, A + 64});
    EXPECT_EQ(logs.messages("acquisition.block_optimizer", log::Level::Info),
              std::vector<std::string>{"Read plan: 4 addresses in 2 blocks, 4 words one by one, 3 words read "
                                       "(max gap 32 B, max block 256 B)"});
    EXPECT_EQ(logs.messages("acquisition.block_optimizer", log::Level::Debug),
              (std::vector<std::string>{"Block 0: start 0x20000100, 8 bytes, 2 words, 2 addresses, 0 wasted words",
                                        "Block 1: start 0x20000140, 4 bytes, 1 words, 1 addresses, 0 wasted words"}));
    logs.clear();
    BlockCoalescingOptimizer().optimize({});
    // An empty request must log nothing at any level, not even a summary of zero blocks.
    EXPECT_TRUE(logs.records_of("acquisition.block_optimizer").empty());
}

// Wasted words are the words of a block no address reads; byte-sized
// neighbours in one word count it once.
TEST(BlockCoalescingOptimizer, WastedWordsAreTheWordsNoAddressReads) {
    // In the fourth case A + 1 reaches into the second word and A + 12 reads the fourth, so only
    // the third of 4 words is wasted. In the gap case the two addresses read 2 of 9 words, leaving
    // 7.
    const struct {
        const char* what;
        std::vector<std::uint32_t> addresses;
        std::uint32_t words;
        std::uint32_t wasted;
    } cases[] = {
        {"five byte fields over two words", {A, A + 1, A + 2, A + 3, A + 4}, 2, 0},
        {"one unaligned address reads both its words", {A + 2}, 2, 0},
        {"a gap of seven words", {A, A + 32}, 9, 7},
        {"bytes in one word and a later word", {A, A + 1, A + 12}, 4, 1},
        {"repeats", {A + 8, A, A + 8, A}, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, so the single block must yield exactly one Debug line.
        testing::LogCapture logs;
        const auto blocks = BlockCoalescingOptimizer().optimize(c.addresses);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].word_count, c.words);
        EXPECT_EQ(wasted_words(blocks[0]), c.wasted);
        const auto lines = logs.messages("acquisition.block_optimizer", log::Level::Debug);
        ASSERT_EQ(lines.size(), 1u);
        // The leading comma and space pin the whole number; without them an expected 0 would also
        // match a line ending in 10.
        EXPECT_TRUE(lines[0].ends_with(", " + std::to_string(c.wasted) + " wasted words")) << lines[0];
    }
}

}  // namespace
}  // namespace kelvara::acquisition
