// Reading announced slots: the slot header and the announced offset come from
// another process and are checked before they size or locate anything.
#include "processing/chunk_reader.h"
#include "shared/records/byte_order.h"
#include "support/log_capture.h"
#include "support/ring_fixture.h"

#include <gtest/gtest.h>

namespace kelvara::processing {
namespace {

using ipc::ChunkWriter;
using testing::RingFixture;

// Three addresses mean three columns per row, and the last number is the row capacity of a slot:
// 50 rows fit, 51 are refused.
ipc::CoreConfig three_words() { return ipc::CoreConfig{0, {0x20000000u, 0x20000004u, 0x20000008u}, 50}; }

// Writes `batches` batches of `rows` rows through a real writer.
void fill(RingFixture& f, int batches, int rows) {
    ipc::ChunkWriter writer(f.ring, f.queue, f.config);
    double t = 0.0;
    const std::uint32_t row[3] = {1, 2, 3};
    for (int s = 0; s < batches; ++s) {
        // With rows = 5, four samples come 0.1 ms apart and the fifth a full second later. That
        // late sample still belongs to the batch it closes, so the slot holds 5 rows.
        for (int r = 0; r < rows - 1; ++r) writer.push_sample(t += 1e-4, row);
        writer.push_sample(t += 1.0, row);  // stale: closes the batch
    }
}

TEST(ChunkReader, RefusesACorruptSlotHeaderAndStillFreesTheSlot) {
    const struct {
        const char* what;
        std::uint32_t rows;
        std::uint32_t columns;
    } cases[] = {
        {"no rows", 0, 3},
        {"one row more than a slot holds", 51, 3},
        {"row count with the top bit set", 0x80000001u, 3},
        {"all ones", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"fewer columns than addresses", 5, 2},
        {"more columns than addresses", 5, 4},
        {"column count that wraps a 32-bit row size", 1, 0x40000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RingFixture f(three_words());
        // Two batches, so that slot 0 can be damaged while slot 1 stays intact to prove that
        // reading goes on.
        fill(f, 2, 5);
        // The slot header starts with the row count at byte 0 and the column count at byte 4, both
        // 32-bit little-endian. In the last case 0x40000000 columns of 4 bytes make 2^32, which is
        // 0 in 32-bit arithmetic, so a size check done that way would let it pass.
        store_le<std::uint32_t>(f.slot(0), c.rows);
        store_le<std::uint32_t>(f.slot(0) + 4, c.columns);
        ChunkReader reader(f.config, f.ring);
        // The read throws and yet moves the read pointer past slot 0; otherwise one bad slot would
        // take up room in the ring for good.
        EXPECT_THROW(reader.read(f.ring.slot_offset(0)), ChunkFormatError);
        EXPECT_EQ(f.ring.read_ptr(), 1u) << "the bad slot stays occupied";
        const auto next = reader.read(f.ring.slot_offset(1));
        EXPECT_EQ(next.rows, 5u);
        EXPECT_EQ(f.ring.unread(), 0u);
    }
}

TEST(ChunkReader, RefusesAnOffsetThatNamesNoWaitingSlotAndFreesNothing) {
    RingFixture f(three_words());
    fill(f, 3, 2);
    ChunkReader reader(f.config, f.ring);
    (void)reader.read(f.ring.slot_offset(0));
    // Slot k starts at 16 + k * slot, after a 16-byte ring header, and the ring has 128 slots, so
    // 127 is the last valid k. Slot 0 was read above, which makes offset 16 a freed slot; slots 1
    // and 2 are still waiting.
    const std::int64_t slot = static_cast<std::int64_t>(f.ring.slot_size());
    const struct {
        const char* what;
        std::int64_t offset;
    } cases[] = {
        {"inside the header", 0},
        {"one byte before the first slot", 15},
        {"inside a slot", 16 + slot + 1},
        {"past the last slot", 16 + 128 * slot},
        {"negative", -slot},
        {"huge", std::int64_t{1} << 62},
        {"a slot already freed", 16},
        {"a slot not yet written", 16 + 5 * slot},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(reader.read(c.offset), ChunkFormatError) << c.what;
        // All cases share one ring, so a refusal that freed anything would show here and in the
        // read of slot 1 after the loop.
        EXPECT_EQ(f.ring.read_ptr(), 1u) << c.what;
    }
    EXPECT_EQ(reader.read(f.ring.slot_offset(1)).rows, 2u);
}

TEST(ChunkReader, FreesExactlyThroughTheAnnouncedSlot) {
    testing::LogCapture logs;
    RingFixture f(three_words());
    fill(f, 4, 3);
    ChunkReader reader(f.config, f.ring);
    // Announcements of slots 0 and 1 were lost: reading slot 2 gives them up.
    EXPECT_EQ(reader.read(f.ring.slot_offset(2)).rows, 3u);
    // Slots 0, 1 and 2 are freed together, which leaves one of the four written slots unread.
    EXPECT_EQ(f.ring.read_ptr(), 3u);
    EXPECT_EQ(f.ring.unread(), 1u);
    // One warning covers the whole gap, not one for each lost slot.
    EXPECT_EQ(logs.messages("processing.chunk_reader", log::Level::Warning).size(), 1u);
}

TEST(ChunkReader, ShortSlotIgnoresBytesLeftByAnEarlierLongerBatch) {
    // With only two slots the third batch goes back into slot 0, over the 50 rows of the first.
    RingFixture f(three_words(), 2);
    ChunkReader reader(f.config, f.ring);
    ipc::ChunkWriter writer(f.ring, f.queue, f.config);
    double t = 0;
    // The 50th sample fills the slot and closes the batch by count, so no late sample is needed.
    for (std::uint32_t i = 0; i < 50; ++i) {
        const std::uint32_t row[3] = {i, i, i};
        writer.push_sample(t += 1e-4, row);
    }
    EXPECT_EQ(reader.read(f.ring.slot_offset(0)).rows, 50u);
    for (std::uint32_t i = 0; i < 50; ++i) {
        const std::uint32_t row[3] = {i, i, i};
        writer.push_sample(t += 1e-4, row);
    }
    EXPECT_EQ(reader.read(f.ring.slot_offset(1)).rows, 50u);
    const std::uint32_t a[3] = {900, 901, 902};
    // The batch before was closed by count, so 10.0 opens a new one and 11.0, a second later,
    // closes it with two rows.
    writer.push_sample(10.0, a);
    writer.push_sample(11.0, a);
    const auto chunk = reader.read(f.ring.slot_offset(0));
    ASSERT_EQ(chunk.rows, 2u);
    EXPECT_EQ(chunk.timestamps, (std::vector<double>{10.0, 11.0}));
    // Values are laid out row by row: all three columns of the first sample, then those of the
    // second.
    EXPECT_EQ(chunk.values, (std::vector<std::uint32_t>{900, 901, 902, 900, 901, 902}));
}

TEST(ChunkReader, CorruptRingIndexIsAnErrorNotAFault) {
    RingFixture f(three_words());
    fill(f, 1, 2);
    // The first word of the ring memory is one of its indexes. The offset read below is a valid
    // one, so the error has to come from the ring's own check, as RingError and not
    // ChunkFormatError.
    f.memory[0] = ~std::uint64_t{0};
    ChunkReader reader(f.config, f.ring);
    EXPECT_THROW(reader.read(f.ring.slot_offset(0)), ipc::RingError);
}

}  // namespace
}  // namespace kelvara::processing
