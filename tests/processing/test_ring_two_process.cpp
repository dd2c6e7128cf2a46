// A writer process and a reader process share one named ring segment and one
// named data queue; every batch comes back bit-exact and in order, and no
// segment outlives the run.
#include "processing/chunk_reader.h"
#include "shared/ipc/ipc_queue.h"
#include "shared/ipc/ring_buffer.h"
#include "shared/ipc/shared_segment.h"
#include "support/test_child.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <thread>

// Runs the ring between two real processes: the parent creates the segment and the queue, spawns a
// writer child that opens both by name, and checks each batch as it is announced. Nothing but the
// names is passed to the child; both sides compute the same configuration and sample values for
// themselves. The parent must create both objects before the spawn and remove the names
// afterwards. A last test covers creating, sharing and removing a segment by itself.
extern char** environ;

namespace kelvara::acquisition {
namespace {

using namespace std::chrono_literals;

// 500 batches go round the 128 slots almost four times, so slot reuse is covered as well as the
// first pass.
constexpr int BATCHES = 500;
constexpr int ROWS = 50;

ipc::CoreConfig test_config() {
    return ipc::CoreConfig{0, {0x20000000u, 0x20000004u, 0x20000006u, 0x2000FFFCu}, ROWS};
}

// Deterministic samples that exercise every bit: timestamps with long
// mantissas, words with high bits set.
double timestamp_of(std::uint64_t row) { return 1000.0 + static_cast<double>(row) * 1.0e-4 + 1.0e-13; }
std::uint32_t word_of(std::uint64_t row, std::size_t column) {
    // Unsigned arithmetic wraps modulo 2^64, so both processes get the same word for a given row
    // and column. Row 0, column 0 gives 0.
    std::uint64_t x = row * 0x9E3779B97F4A7C15ull + column * 0xBF58476D1CE4E5B9ull;
    x ^= x >> 31;
    return static_cast<std::uint32_t>(x * 0x94D049BB133111EBull >> 32);
}

// The exit status tells the parent what happened: 0 for success, 1 for an exception, 2 for a wrong
// argument count, 3 for rows left unwritten.
KELVARA_TEST_CHILD(ring_writer) {
    if (args.size() != 2) return 2;
    try {
        auto segment = ipc::SharedSegment::open(args[0]);
        auto transport = ipc::InterprocessTransport::open(args[1]);
        ipc::DataQueue queue(*transport);
        const auto cfg = test_config();
        ipc::RingBuffer ring(segment.data(), segment.size(), cfg.slot_size());
        ipc::ChunkWriter writer(ring, queue, cfg, 0, 10s);
        std::vector<std::uint32_t> row(cfg.n_channels());
        for (std::uint64_t r = 0; r < std::uint64_t{BATCHES} * ROWS; ++r) {
            for (std::size_t j = 0; j < row.size(); ++j) row[j] = word_of(r, j);
            try {
                // Rows are 0.1 ms apart, so a batch closes on its 50th row, before the latency
                // limit. When the ring is full that row is already kept in the batch; pushing it
                // again would be refused.
                writer.push_sample(timestamp_of(r), row);
            } catch (const ipc::RingFullError&) {
                // The row completed a batch the ring could not take yet.
                for (;;) {
                    try {
                        writer.write_pending();
                        break;
                    } catch (const ipc::RingFullError&) {
                        // Gives the reader time to free a slot before the next attempt.
                        std::this_thread::sleep_for(200us);
                    }
                }
            }
        }
        return writer.pending_rows() == 0 ? 0 : 3;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ring writer: %s\n", e.what());
        return 1;
    }
}

pid_t spawn(const std::vector<std::string>& argv) {
    std::vector<char*> raw;
    for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end in a null pointer. The other pointers refer to the caller's
    // strings, which outlive the call.
    raw.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return -1;
    return pid;
}

// The child's process, reaped once.
struct Child {
    pid_t pid = -1;
    bool ended = false;
    int status = 0;

    bool poll() {
        // With WNOHANG, waitpid returns 0 while the child runs. Once it is reaped, ended prevents
        // another wait on a process id the system may have reused.
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
        return ended;
    }
    void wait() {
        if (!ended && ::waitpid(pid, &status, 0) == pid) ended = true;
    }
    ~Child() {
        // A failed assertion leaves the test early, and the child must not outlive it. The check
        // on pid also matters after a failed spawn, since kill with -1 would signal every process
        // it may reach.
        if (pid > 0 && !ended) {
            ::kill(pid, SIGKILL);
            // A killed child remains a zombie until it is waited for.
            wait();
        }
    }
};

// The next record, or absent once the child has ended with nothing left to
// read, or after a long silence.
std::optional<ipc::DataRecord> next_record(ipc::DataQueue& queue, Child& child) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        // The child is polled before the queue is read. If it had ended by then, all its
        // announcements were already queued, so an empty read is final; in the other order, a
        // record put between the two steps could be missed.
        const bool ended = child.poll();
        if (auto r = queue.get(100ms)) return r;
        if (ended) return std::nullopt;
    }
    return std::nullopt;
}

struct Names {
    // The process id keeps test runs going on at the same time from sharing a segment or a queue.
    std::string segment = ipc::shm_name(0, 0, fmt::format("kelvara_test{}", ::getpid()));
    std::string queue = fmt::format("kelvara_test{}_data_c0", ::getpid());
    // Cleans up when a test returns early; after a normal run the names are already gone.
    ~Names() {
        ipc::SharedSegment::remove(segment);
        ipc::InterprocessTransport::remove(queue);
    }
};

TEST(RingTwoProcesses, EveryBatchArrivesBitExactAndInOrder) {
    Names names;
    const auto cfg = test_config();
    {
        auto segment = ipc::SharedSegment::create(names.segment, ipc::compute_shm_size(cfg.slot_size()));
        auto transport = ipc::InterprocessTransport::create(names.queue, ipc::DATA_QUEUE_CAPACITY);
        ipc::DataQueue queue(*transport);
        ipc::RingBuffer ring(segment.data(), segment.size(), cfg.slot_size());
        processing::ChunkReader reader(cfg, ring);

        // Declared after the segment and queue, so it is destroyed first: a child still running is
        // stopped before the parent lets go of them.
        Child child;
        child.pid = spawn(kelvara::testing::child_argv("ring_writer", {names.segment, names.queue}));
        ASSERT_GT(child.pid, 0);
        std::uint64_t row = 0;
        int batch = 0;
        for (; batch < BATCHES; ++batch) {
            auto record = next_record(queue, child);
            ASSERT_TRUE(record.has_value()) << "no announcement for batch " << batch;
            const auto ready = std::get<ipc::ChunkReady>(*record);
            // Slots are used in turn, so batch 130 lands in slot 130 % 128 = 2.
            EXPECT_EQ(ready.offset, ring.slot_offset(static_cast<std::size_t>(batch) % ipc::N_SLOTS));
            EXPECT_EQ(ready.length, static_cast<std::int64_t>(8 + ROWS * cfg.row_size()));
            const auto chunk = reader.read(ready.offset);
            ASSERT_EQ(chunk.rows, static_cast<std::size_t>(ROWS));
            ASSERT_EQ(chunk.columns, cfg.n_channels());
            for (std::size_t r = 0; r < chunk.rows; ++r, ++row) {
                // Comparing bit patterns is stricter than comparing doubles, which would treat 0.0
                // and -0.0 as equal.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(chunk.timestamps[r]),
                          std::bit_cast<std::uint64_t>(timestamp_of(row)))
                    << "row " << row;
                for (std::size_t j = 0; j < chunk.columns; ++j)
                    ASSERT_EQ(chunk.value(r, j), word_of(row, j)) << "row " << row << " column " << j;
            }
            if (batch == 10) std::this_thread::sleep_for(50ms);  // let the writer run ahead and wrap
        }
        child.wait();
        ASSERT_TRUE(child.ended);
        EXPECT_TRUE(WIFEXITED(child.status));
        EXPECT_EQ(WEXITSTATUS(child.status), 0);
        // The child has ended, so nothing more can arrive and there is no need to wait.
        EXPECT_FALSE(queue.get(0ms).has_value()) << "announcements beyond the batches written";
        EXPECT_EQ(ring.unread(), 0u);
    }
    // Closing the parent's handles did not remove the name, so this removal still finds the
    // segment.
    EXPECT_TRUE(ipc::SharedSegment::remove(names.segment));
    EXPECT_TRUE(ipc::InterprocessTransport::remove(names.queue));
    EXPECT_FALSE(ipc::SharedSegment::exists(names.segment));
}

TEST(SharedSegment, CreateIsZeroFilledAndReplacesALeftover) {
    Names names;
    {
        auto stale = ipc::SharedSegment::create(names.segment, 4096);
        // Non-zero bytes under the same name would show through if create reused the old contents.
        // A new ring relies on zeros, since its two indices must start out equal.
        std::memset(stale.data(), 0x5A, stale.size());
    }
    auto fresh = ipc::SharedSegment::create(names.segment, ipc::compute_shm_size(608));
    ASSERT_GE(fresh.size(), ipc::compute_shm_size(608));
    for (std::size_t i = 0; i < fresh.size(); ++i) ASSERT_EQ(fresh.data()[i], 0) << "byte " << i;
    auto other = ipc::SharedSegment::open(names.segment);
    fresh.data()[100] = 7;
    EXPECT_EQ(other.data()[100], 7);
    // Both mappings are still open here; removal takes away the name, so a later open fails all
    // the same.
    EXPECT_TRUE(ipc::SharedSegment::remove(names.segment));
    EXPECT_FALSE(ipc::SharedSegment::exists(names.segment));
    EXPECT_THROW(ipc::SharedSegment::open(names.segment), ipc::SegmentError);
}

}  // namespace
}  // namespace kelvara::acquisition
