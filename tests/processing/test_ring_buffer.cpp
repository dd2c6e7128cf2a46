// The slot ring and the batching slot writer, in one process.
#include "processing/chunk_reader.h"
#include "shared/ipc/ring_buffer.h"
#include "support/ring_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>
#include <cstring>

namespace kelvara::acquisition {
namespace {

using testing::RingFixture;

// Exercises the slot ring and the writer that batches sample rows into it, with the chunk reader
// at the other end. Rows gather in the writer until the batch is full or spans 50 ms; the batch
// then goes into one slot, and an announcement with the slot's offset goes on the queue. Reading
// at that offset frees the slot for the writer. Most cases use three words a row: 8 bytes of
// timestamp plus 3 * 4 make 20 bytes, and 8 + 50 * 20 gives the 1008-byte slot.
ipc::CoreConfig three_words() { return ipc::CoreConfig{0, {0x20000000u, 0x20000004u, 0x20000009u}, 50}; }

TEST(RingNames, FollowProbeAndCore) {
    EXPECT_EQ(ipc::shm_name(0, 0), "kelvara_p0_c0");
    EXPECT_EQ(ipc::shm_name(12, 3), "kelvara_p12_c3");
    EXPECT_EQ(ipc::shm_name(7, 0, "kelvara_test42"), "kelvara_test42_p7_c0");
    // The instance prefix contains the process id, so two processes running at once get different
    // segment names.
    EXPECT_EQ(ipc::shm_name(1, 0, ipc::instance_shm_prefix()), fmt::format("kelvara_{}_p1_c0", ::getpid()));
    // Without a slot count the size is for 128 slots: 16 + 128 * 1008 = 129040 bytes.
    EXPECT_EQ(ipc::compute_shm_size(1008), 16u + 128u * 1008u);
    EXPECT_EQ(ipc::compute_shm_size(608, 4), 16u + 4u * 608u);
}

// Equal indices mean an empty ring, so one slot must stay unused. A 128th write would move the
// write index from 127 back onto the read index 0, and the full ring would look empty.
TEST(RingBuffer, HoldsAtMost127UnreadSlots) {
    RingFixture f(three_words());
    const std::vector<std::uint8_t> data(f.ring.slot_size(), 0xAB);
    for (int i = 0; i < 127; ++i) ASSERT_EQ(f.ring.write_slot(data), f.ring.slot_offset(i));
    EXPECT_TRUE(f.ring.is_full());
    EXPECT_EQ(f.ring.unread(), 127u);
    try {
        f.ring.write_slot(data);
        FAIL() << "a full ring took a slot";
    } catch (const ipc::RingFullError& e) {
        EXPECT_STREQ(e.what(), "Ring buffer full \u2014 reader too slow");
    }
    EXPECT_EQ(f.ring.write_ptr(), 127u);
    EXPECT_EQ(f.ring.read_ptr(), 0u);
    EXPECT_EQ(f.slot(127)[0], 0) << "the refused write touched the spare slot";
    // Freeing slot 0 lets the next write use slot 127, the spare until now. Slot 0 becomes the
    // spare and the write index wraps to 0.
    f.ring.set_read_ptr(1);
    EXPECT_EQ(f.ring.write_slot(data), f.ring.slot_offset(127));
    EXPECT_EQ(f.ring.write_ptr(), 0u);
}

TEST(RingBuffer, WrapsFromTheLastSlotToOffset16) {
    RingFixture f(three_words());
    // Equal indices make the ring empty, with its next write in the last slot. After two writes
    // the write index is 1 and the read index 127, so the unread count must be taken modulo 128: 1
    // - 127 + 128 = 2.
    f.ring.set_write_ptr(127);
    f.ring.set_read_ptr(127);
    const std::vector<std::uint8_t> data(8, 1);
    EXPECT_EQ(f.ring.write_slot(data), static_cast<std::int64_t>(16 + 127 * 1008));
    EXPECT_EQ(f.ring.write_slot(data), 16);
    EXPECT_EQ(f.ring.unread(), 2u);
}

TEST(RingBuffer, RefusesDataLongerThanASlotNamingBothLengths) {
    RingFixture f(three_words());
    const std::vector<std::uint8_t> data(1009, 0);
    try {
        f.ring.write_slot(data);
        FAIL();
    } catch (const std::length_error& e) {
        EXPECT_NE(std::string(e.what()).find("1009"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("1008"), std::string::npos);
    }
    // A refused write must leave the index alone, or the reader would count a slot that was never
    // filled.
    EXPECT_EQ(f.ring.write_ptr(), 0u);
}

TEST(RingBuffer, CorruptSharedIndexIsRefusedNotFollowed) {
    // Either shared index can be the damaged one, and a call that uses both has to check both
    // before it computes a slot address.
    for (std::size_t field : {0u, 1u}) {
        RingFixture f(three_words());
        f.memory[field] = 1000;  // an index far outside the ring
        EXPECT_THROW(f.ring.write_slot(std::vector<std::uint8_t>(8, 0)), ipc::RingError) << "field " << field;
        EXPECT_THROW((void)f.ring.is_full(), ipc::RingError);
        EXPECT_THROW((void)f.ring.unread(), ipc::RingError);
        // Valid indices run from 0 to 127, so 128 is the first value refused.
        EXPECT_THROW(f.ring.set_read_ptr(128), ipc::RingError);
    }
}

TEST(RingBuffer, RefusesMemoryTooSmallForItsSlots) {
    std::vector<std::uint64_t> mem(16);
    auto* base = reinterpret_cast<std::uint8_t*>(mem.data());
    EXPECT_THROW(ipc::RingBuffer(base, 128, 1008), ipc::RingError);
    // Two 8-byte slots need 16 + 2 * 8 = 32 bytes and would fit; the base is refused because it is
    // 4 bytes off 8-byte alignment.
    EXPECT_THROW(ipc::RingBuffer(base + 4, 128, 8, 2), ipc::RingError);
    // The size would fit here too, at 24 bytes; a 4-byte slot cannot hold even the 8 bytes that
    // precede the rows.
    EXPECT_THROW(ipc::RingBuffer(base, 128, 4, 2), ipc::RingError);
    // An exact fit is accepted: 16 + 14 * 8 = 128.
    EXPECT_NO_THROW(ipc::RingBuffer(base, 128, 8, 14));
}

struct BatchCase {
    const char* what;
    std::vector<double> timestamps;
    // Rows expected in each written slot, in order; an empty list means nothing is announced.
    std::vector<std::size_t> slot_rows;
    std::size_t pending;
};

std::vector<double> evenly(double step, int count) {
    std::vector<double> t;
    // Each time is computed from its index rather than by repeated addition, so rounding errors do
    // not build up towards the latency limit.
    for (int i = 0; i < count; ++i) t.push_back(100.0 + i * step);
    return t;
}

TEST(ChunkWriter, WritesABatchWhenFullOrStale) {
    // A batch's age runs from its first row's timestamp to that of the row just added, which is
    // written along with it. At 0.1 s steps the second row closes each batch, so 7 rows give three
    // slots and one row over. At 0.001 s steps 50 rows span only 0.049 s, so the row count closes
    // the batch first.
    const BatchCase cases[] = {
        {"10 cycles per second: two rows a slot", evenly(0.1, 7), {2, 2, 2}, 1},
        {"exactly the latency apart is stale", {0.0, 0.05}, {2}, 0},
        {"just under the latency waits", {0.0, 0.0499}, {}, 2},
        {"1000 cycles per second: full slots", evenly(0.001, 151), {50, 50, 50}, 1},
        {"the age test runs only when a row arrives", {0.0, 10.0, 10.01}, {2}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RingFixture f(three_words());
        ipc::ChunkWriter writer(f.ring, f.queue, f.config);
        processing::ChunkReader reader(f.config, f.ring);
        std::uint32_t word = 0;
        for (double t : c.timestamps) {
            // The three columns differ within a row and change from row to row, so a swapped
            // column or a shifted row shows up in the comparison.
            const std::uint32_t row[3] = {word, word + 1, 0xFFFFFFFFu - word};
            writer.push_sample(t, row);
            ++word;
        }
        EXPECT_EQ(writer.pending_rows(), c.pending);
        const auto ready = f.announcements();
        ASSERT_EQ(ready.size(), c.slot_rows.size());
        // Index of the slot's first row in the pushed sequence; it ties the rows of each slot back
        // to their timestamps and words.
        std::size_t first_row = 0;
        for (std::size_t i = 0; i < ready.size(); ++i) {
            const std::size_t rows = c.slot_rows[i];
            EXPECT_EQ(ready[i].offset, static_cast<std::int64_t>(16 + i * 1008));
            // The length covers only the rows present: 8 + 2 * 20 = 48 bytes for two rows, 1008
            // for a full slot.
            EXPECT_EQ(ready[i].length, static_cast<std::int64_t>(8 + rows * 20));
            EXPECT_EQ(ready[i].timestamp, c.timestamps[first_row]);
            EXPECT_EQ(ready[i].core_id, 0);
            EXPECT_EQ(ready[i].probe_id, 0);
            const auto chunk = reader.read(ready[i].offset);
            ASSERT_EQ(chunk.rows, rows);
            ASSERT_EQ(chunk.columns, 3u);
            for (std::size_t r = 0; r < rows; ++r) {
                const auto w = static_cast<std::uint32_t>(first_row + r);
                EXPECT_EQ(chunk.timestamps[r], c.timestamps[first_row + r]);
                EXPECT_EQ(chunk.value(r, 0), w);
                EXPECT_EQ(chunk.value(r, 1), w + 1);
                EXPECT_EQ(chunk.value(r, 2), 0xFFFFFFFFu - w);
            }
            first_row += rows;
        }
        EXPECT_EQ(f.ring.unread(), 0u);
    }
}

TEST(ChunkWriter, CoreWithoutAddressesWritesTimestampOnlyRows) {
    RingFixture f(ipc::CoreConfig{2, {}, 50});
    ipc::ChunkWriter writer(f.ring, f.queue, f.config);
    writer.push_sample(1.0, {});
    // Half a second after the first row the batch is stale, so this push writes both rows.
    writer.push_sample(1.5, {});
    const auto ready = f.announcements();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].length, 8 + 2 * 8);
    EXPECT_EQ(ready[0].core_id, 2);
    processing::ChunkReader reader(f.config, f.ring);
    const auto chunk = reader.read(ready[0].offset);
    EXPECT_EQ(chunk.rows, 2u);
    EXPECT_EQ(chunk.columns, 0u);
    EXPECT_TRUE(chunk.values.empty());
    EXPECT_EQ(chunk.timestamps, (std::vector<double>{1.0, 1.5}));
}

TEST(ChunkWriter, RefusesARowOfTheWrongWidth) {
    RingFixture f(three_words());
    ipc::ChunkWriter writer(f.ring, f.queue, f.config);
    const std::uint32_t two[2] = {1, 2};
    EXPECT_THROW(writer.push_sample(0.0, two), std::invalid_argument);
    // The width is checked before the row is stored, so the pending batch stays as it was.
    EXPECT_EQ(writer.pending_rows(), 0u);
}

TEST(ChunkWriter, FullRingKeepsTheBatchAndAnnouncesNothing) {
    // Two slots: one usable.
    RingFixture f(three_words(), 2);
    ipc::ChunkWriter writer(f.ring, f.queue, f.config);
    processing::ChunkReader reader(f.config, f.ring);
    const std::uint32_t row[3] = {1, 2, 3};
    int pushed = 0;
    // Rows are 0.1 ms apart, so 50 of them span 4.9 ms and only the row count can complete a
    // batch.
    auto push = [&] { writer.push_sample(pushed++ * 1e-4, row); };
    for (int i = 0; i < 50; ++i) push();
    ASSERT_EQ(f.announcements().size(), 1u);
    for (int i = 0; i < 49; ++i) push();
    // This row completes the second batch while slot 0 is still unread. The push throws, but the
    // row stays in the batch, so a caller must retry with write_pending and not push it again.
    EXPECT_THROW(push(), ipc::RingFullError);
    EXPECT_EQ(writer.pending_rows(), 50u);
    EXPECT_TRUE(f.announcements().empty());
    // The batch is full: another row is refused, never squeezed in.
    EXPECT_THROW(push(), ipc::RingFullError);
    EXPECT_EQ(writer.pending_rows(), 50u);
    EXPECT_THROW(writer.write_pending(), ipc::RingFullError);

    (void)reader.read(f.ring.slot_offset(0));
    // Reading slot 0 has freed it, so the kept batch can go into slot 1. It holds rows 50 to 99;
    // the row refused after them is not in it.
    writer.write_pending();
    const auto ready = f.announcements();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].offset, f.ring.slot_offset(1));
    const auto chunk = reader.read(ready[0].offset);
    EXPECT_EQ(chunk.rows, 50u);
    EXPECT_EQ(chunk.timestamps.front(), 50 * 1e-4);
    EXPECT_EQ(chunk.timestamps.back(), 99 * 1e-4);
}

TEST(ChunkWriter, UndeliverableAnnouncementIsAnErrorAndRowsAreNotWrittenTwice) {
    RingFixture f(ipc::CoreConfig{0, {1u}, 1}, 8, 0);  // a queue that takes nothing
    ipc::ChunkWriter writer(f.ring, f.queue, f.config, 0, std::chrono::milliseconds(1));
    const std::uint32_t row[1] = {7};
    EXPECT_THROW(writer.push_sample(0.0, row), ipc::QueueError);
    // The slot was written before the announcement failed, so the batch is already cleared; a
    // later write cannot repeat its rows.
    EXPECT_EQ(writer.pending_rows(), 0u);
    EXPECT_EQ(f.ring.unread(), 1u);
}

// Writer and reader on two threads of one process, so that a thread checker
// sees the slot hand-over through the shared indices.
TEST(RingBuffer, WriterAndReaderThreadsHandOverEverySlotIntact) {
    // Four slots leave three usable, so the indices wrap often and the writer can run into a full
    // ring.
    RingFixture f(ipc::CoreConfig{0, {1u, 2u}, 5}, 4);
    constexpr std::uint32_t ROWS = 2000;
    std::thread writer_thread([&] {
        ipc::ChunkWriter writer(f.ring, f.queue, f.config);
        for (std::uint32_t r = 0; r < ROWS; ++r) {
            const std::uint32_t row[2] = {r, ~r};
            while (f.ring.is_full()) std::this_thread::yield();
            // Timestamps are a whole second apart, so the second row always makes the batch stale
            // and slots carry two rows, not five. ROWS is even, which leaves no last row pending
            // for the reader to wait on.
            writer.push_sample(r, row);
        }
    });
    processing::ChunkReader reader(f.config, f.ring);
    std::uint32_t next = 0;
    while (next < ROWS) {
        auto record = f.queue.get(std::chrono::seconds(10));
        ASSERT_TRUE(record.has_value()) << "stalled at row " << next;
        const auto chunk = reader.read(std::get<ipc::ChunkReady>(*record).offset);
        // The position within the whole run carries over from chunk to chunk, so a lost, repeated
        // or reordered slot fails at its first row.
        for (std::size_t i = 0; i < chunk.rows; ++i, ++next) {
            ASSERT_EQ(chunk.timestamps[i], next);
            ASSERT_EQ(chunk.value(i, 0), next);
            ASSERT_EQ(chunk.value(i, 1), ~next);
        }
    }
    writer_thread.join();
}

}  // namespace
}  // namespace kelvara::acquisition
