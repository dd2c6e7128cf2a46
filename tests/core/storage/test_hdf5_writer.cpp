// The writer thread: message handling, logging, failures and shutdown.
#include "capture_test_util.h"
#include "core/storage/file_reader.h"
#include "core/storage/hdf5_writer.h"
#include "shared/program/resources.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kelvara::storage {
namespace {

using kelvara::testing::LogCapture;
using kelvara::testing::TempDir;
using test::ramp;
using test::read_doubles;
using test::request;
using namespace std::chrono_literals;

// Drives a real writer thread through the queue it shares with the test, then opens the resulting
// files again to check what was recorded. Captures are started and stopped through the writer
// while samples are put straight into the queue, and the order of these calls decides which
// samples land in which file. The tests follow the thread through its log lines and counters.
// Where a file's content matters, they wait for the closing line or the handled count before
// stop(), since stopping drops queued messages. One test works on the bounded queue alone, without
// a writer.
constexpr const char* WRITER_LOGGER = "core.storage.hdf5_writer";

// Polls instead of blocking, so a stuck writer shows up as a false result after the timeout and
// not as a hung test. The predicate is tried before the deadline is looked at, so a condition that
// already holds returns true without sleeping.
template <typename Pred>
bool wait_for(Pred pred, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool logged(const LogCapture& logs, const std::string& message) {
    return logs.contains(WRITER_LOGGER, log::Level::Info, message);
}

// Seconds since the system clock's epoch, the same scale as the start_wall() a capture reports.
double now_wall() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}
// The steady clock has an arbitrary origin, so this value is meaningful only next to other
// readings of that clock, here start_monotonic().
double now_mono() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Unique sample values make a leak visible: 99 was put before the start and 4 after the stop, so
// either one appearing in the file would break the exact lists below.
TEST(HDF5Writer, RecordsOneRunAndDropsWritesOutsideIt) {
    LogCapture logs;
    TempDir dir;
    auto queue = std::make_shared<CaptureQueue>(CAPTURE_QUEUE_CAPACITY);
    HDF5Writer writer(queue);
    queue->put(request("v", {0.5}, {99}));  // before any capture: dropped

    // Both clocks are read on either side of start_capture(), which gives a bracket that the
    // stored start times must fall into.
    const double wall_before = now_wall(), mono_before = now_mono();
    auto path = writer.start_capture({{"v", {"Vee", "#00ff00", "INT16"}}}, "{}", "/fw/a.elf", dir.path() / "runs");
    const double wall_after = now_wall(), mono_after = now_mono();
    const std::string name = path.filename().string();
    // The literal supplies just the length, 28: 8 characters of prefix, 8 digits, an underscore at
    // index 16, 6 digits, and the suffix from index 23. Checking the length first keeps the
    // indexing below within the string.
    ASSERT_EQ(name.size(), std::string("capture_20240314_093005.hdf5").size()) << name;
    EXPECT_EQ(name.substr(0, 8), "capture_");
    EXPECT_EQ(name[16], '_');
    EXPECT_EQ(name.substr(23), ".hdf5");
    EXPECT_EQ(path.parent_path(), dir.path() / "runs");

    queue->put(request("v", {1, 2}, {-1, 2}));
    queue->put(request("v", {3}, {3}));
    writer.stop_capture();
    queue->put(request("v", {4}, {4}));  // after the close: dropped
    // The closing line is logged by the writer thread, so it has to be awaited; calling stop()
    // straight away could discard the writes still queued.
    ASSERT_TRUE(wait_for([&] { return logged(logs, "HDF5 capture closed: " + path.string()); }));
    EXPECT_TRUE(writer.stop());
    EXPECT_FALSE(writer.is_running());

    EXPECT_THAT(read_doubles(path, "probe0/core0/v/timestamps"), ::testing::ElementsAre(1, 2, 3));
    EXPECT_THAT(read_doubles(path, "probe0/core0/v/samples"), ::testing::ElementsAre(-1, 2, 3));
    FileReader reader(path);
    // The bracket is widened by a millisecond at both ends, so the stored start has to match only
    // to that precision.
    EXPECT_GE(*reader.start_wall(), wall_before - 1e-3);
    EXPECT_LE(*reader.start_wall(), wall_after + 1e-3);
    EXPECT_GE(reader.start_monotonic(), mono_before - 1e-3);
    EXPECT_LE(reader.start_monotonic(), mono_after + 1e-3);
    EXPECT_EQ(reader.workspace_json(), "{}");
    EXPECT_EQ(reader.elf_path(), "/fw/a.elf");

    // The list is exact and ordered, so the two dropped writes must leave no Info line, and the
    // final line must already be there when stop() returns.
    EXPECT_THAT(logs.messages(WRITER_LOGGER, log::Level::Info),
                ::testing::ElementsAre("HDF5Writer thread started", "HDF5 capture started: " + path.string(),
                                       "HDF5 capture closed: " + path.string(), "HDF5Writer thread stopped"));
    EXPECT_TRUE(logs.messages(WRITER_LOGGER, log::Level::Error).empty());
}

// No stop is sent between the two starts, so the second start alone must finish the first file.
// Sample 10 belongs to the first and 20 to the second, by their place in the queue.
TEST(HDF5Writer, ANewCaptureClosesTheOpenOne) {
    LogCapture logs;
    TempDir dir;
    auto queue = std::make_shared<CaptureQueue>(CAPTURE_QUEUE_CAPACITY);
    HDF5Writer writer(queue);
    auto first = writer.start_capture({}, {}, {}, dir.path());
    queue->put(request("a", {1}, {10}));
    auto second = writer.start_capture({}, {}, {}, dir.path());
    queue->put(request("a", {2}, {20}));
    writer.stop_capture();
    // Both starts usually fall within the same second, which is as fine as the time in the file
    // name gets, so the paths must differ by something more than that time.
    ASSERT_NE(first, second);
    // Waiting for the second file is enough: the first is closed before it, which is why its
    // closing line is checked later without a wait.
    ASSERT_TRUE(wait_for([&] { return logged(logs, "HDF5 capture closed: " + second.string()); }));
    writer.stop();
    EXPECT_TRUE(logged(logs, "HDF5 capture closed: " + first.string()));
    EXPECT_THAT(read_doubles(first, "probe0/core0/a/samples"), ::testing::ElementsAre(10));
    EXPECT_THAT(read_doubles(second, "probe0/core0/a/samples"), ::testing::ElementsAre(20));
}

// A chunk's batch records its first `recorded` series exactly as single
// requests of those series would, on the batch's probe and core; the
// calculated series after them are not recorded.
TEST(HDF5Writer, AChunkBatchRecordsItsAcquiredSeriesLikeRequests) {
    LogCapture logs;
    TempDir dir;
    auto queue = std::make_shared<CaptureQueue>(CAPTURE_QUEUE_CAPACITY);
    HDF5Writer writer(queue);
    // Only "i" is given a storage type. The INT16 conversion cuts -1.5 to -1 and limits 40000 to
    // 32767, while "a/b" keeps its fractions.
    auto path = writer.start_capture({{"i", {"", "", "INT16"}}}, {}, {}, dir.path());
    const auto t = make_shared_array(std::vector<double>{1, 2});
    auto batch = std::make_shared<ChunkBatch>(ChunkBatch{
        {"i", t, make_shared_array(std::vector<double>{-1.5, 40000})},
        {"a/b", t, make_shared_array(std::vector<double>{0.25, 0.5})},
        {"calc:c", t, make_shared_array(std::vector<double>{7, 8})}});
    // The 2s differ in meaning: the first is the probe, the one inside the braces after the batch
    // is how many series to record, and the last is how many queue places the message takes.
    queue->put(WriteBatch{2, 1, batch, 2}, 2);
    // Same probe and core as the batch, so this sample must extend the existing dataset to three
    // entries.
    queue->put(request("a/b", {3}, {0.75}, 2, 1));
    writer.stop_capture();
    ASSERT_TRUE(wait_for([&] { return logged(logs, "HDF5 capture closed: " + path.string()); }));
    writer.stop();
    EXPECT_THAT(read_doubles(path, "probe2/core1/i/timestamps"), ::testing::ElementsAre(1, 2));
    EXPECT_THAT(read_doubles(path, "probe2/core1/i/samples"), ::testing::ElementsAre(-1, 32767));
    // A slash separates groups in an HDF5 path, so the channel "a/b" is stored under "a::b".
    EXPECT_THAT(read_doubles(path, "probe2/core1/a::b/timestamps"), ::testing::ElementsAre(1, 2, 3));
    EXPECT_THAT(read_doubles(path, "probe2/core1/a::b/samples"), ::testing::ElementsAre(0.25, 0.5, 0.75));
    FileReader reader(path);
    EXPECT_FALSE(reader.sample_count("calc:c").has_value());
}

// A batch takes one place of the queue per series it records: a producer
// waits while they do not fit, and a batch larger than the whole queue
// waits for an empty queue rather than forever.
TEST(CaptureQueue, ABatchTakesOnePlacePerSeries) {
    // Four places, three of them taken at once by item 1.
    BoundedQueue<int> queue(4);
    queue.put(1, 3);
    std::atomic<bool> second_in{false}, third_in{false};
    // The producer needs its own thread because both puts are expected to block; the atomic flags
    // tell the test which of them has returned.
    std::thread producer([&] {
        queue.put(2, 2);
        second_in = true;
        queue.put(3, 10);
        third_in = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(second_in.load()) << "3 + 2 places do not fit in 4";
    std::vector<int> out;
    // Removing item 1 frees its three places, so item 2 fits. Item 3 asks for 10 places and still
    // has to wait, because item 2 is in the queue.
    queue.get_many(out, 1, 1s);
    ASSERT_TRUE(wait_for([&] { return second_in.load(); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(third_in.load()) << "an oversized batch waits for an empty queue";
    // Item 2 leaves the queue empty, the one state in which an item larger than the capacity is
    // let in.
    queue.get_many(out, 1, 1s);
    ASSERT_TRUE(wait_for([&] { return third_in.load(); }));
    producer.join();
    queue.get_many(out, 10, 1s);
    EXPECT_THAT(out, ::testing::ElementsAre(1, 2, 3));
}

TEST(HDF5Writer, FlushesAboutEveryIntervalAndNeverMoreOften) {
    LogCapture logs;
    TempDir dir;
    auto queue = std::make_shared<CaptureQueue>();
    HDF5Writer writer(queue);
    writer.start_capture({}, {}, {}, dir.path());
    // A steady stream of small batches for half a second.
    const auto t0 = std::chrono::steady_clock::now();
    // Counted from here so that flushes made while the capture was being started stay out of the
    // result.
    const uint64_t before = writer.flushes();
    int i = 0;
    while (std::chrono::steady_clock::now() - t0 < 500ms) {
        queue->put(request("v", {double(i)}, {double(i)}));
        ++i;
        if (i % 50 == 0) std::this_thread::sleep_for(1ms);
    }
    // Read before stop(), so that work done at shutdown is not counted as a periodic flush.
    const uint64_t during = writer.flushes() - before;
    writer.stop();
    // Dividing two durations gives a whole number of intervals, rounded down; the extra one allows
    // for a flush that falls due just after the window opens.
    EXPECT_LE(during, 500ms / FLUSH_INTERVAL + 1) << i << " messages";
    EXPECT_GE(during, 2u);
}

TEST(HDF5Writer, StopFlushesAndClosesTheOpenCapture) {
    LogCapture logs;
    TempDir dir;
    auto queue = std::make_shared<CaptureQueue>(CAPTURE_QUEUE_CAPACITY);
    HDF5Writer writer(queue);
    auto path = writer.start_capture({}, {}, {}, dir.path());
    queue->put(request("v", ramp(100), ramp(100)));
    // Wait until both messages are handled: an empty queue alone may still
    // leave the write in the writer's hands, and stop() drops what it has not
    // handled.
    ASSERT_TRUE(wait_for([&] { return writer.messages_handled() == 2; }));
    const auto t0 = std::chrono::steady_clock::now();
    // No stop_capture() was sent, so stop() itself must close the file, and must do so within the
    // three seconds allowed.
    EXPECT_TRUE(writer.stop());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_FALSE(writer.is_running());
    EXPECT_TRUE(logged(logs, "HDF5 capture closed: " + path.string()));
    EXPECT_EQ(read_doubles(path, "probe0/core0/v/samples"), ramp(100));
}

TEST(HDF5Writer, WithoutAFolderCapturesGoUnderTheDataFolder) {
    LogCapture logs;
    auto queue = std::make_shared<CaptureQueue>();
    HDF5Writer writer(queue);
    auto path = writer.start_capture();
    writer.stop_capture();
    ASSERT_TRUE(wait_for([&] { return logged(logs, "HDF5 capture closed: " + path.string()); }));
    writer.stop();
    EXPECT_EQ(path.parent_path(), data_path({"captures"}));
    // The temporary reader is gone at the end of this statement, before the file is removed. No
    // TempDir is involved here, so the test has to delete the capture itself.
    EXPECT_TRUE(FileReader(path).list_channels().empty());
    std::filesystem::remove(path);
}

TEST(HDF5Writer, AFolderThatCannotBeMadeFailsBeforeAnythingIsQueued) {
    TempDir dir;
    // A regular file stands where a parent folder is needed, so creating "captures" beneath it
    // must fail.
    auto blocker = dir.write("file", "x");
    auto queue = std::make_shared<CaptureQueue>(CAPTURE_QUEUE_CAPACITY);
    HDF5Writer writer(queue);
    writer.stop();  // nothing may take the message away
    // The error reaches the caller directly, and the empty queue then shows that no start message
    // was left behind.
    EXPECT_THROW(writer.start_capture({}, {}, {}, blocker / "captures"), CaptureError);
    EXPECT_EQ(queue->size(), 0u);
}

TEST(HDF5Writer, ACaptureThatCannotBeCreatedIsReportedOnceAndTheQueueKeepsDraining) {
    LogCapture logs;
    TempDir dir;
    auto queue = std::make_shared<CaptureQueue>(4);  // a small queue: a stuck writer would block the puts
    HDF5Writer writer(queue);
    // Atomic because the handler can run on the writer's thread while the test thread goes on.
    std::atomic<int> handled{0};
    writer.set_failure_handler([&](const CaptureFailure& f) {
        EXPECT_EQ(f.kind, "create");
        ++handled;
    });
    auto bad = dir.file("no/such/folder/capture.hdf5");
    // Putting the start message in directly bypasses the folder handling of start_capture(), so
    // the failure happens inside the writer.
    queue->put(test::start_at(bad));
    // Fifty writes pass through four places, so this loop finishes only if the writer goes on
    // taking messages after the failure. They must not add further errors either.
    for (int i = 0; i < 50; ++i) queue->put(request("v", {double(i)}, {double(i)}));
    auto good = writer.start_capture({}, {}, {}, dir.path());
    queue->put(request("v", {7}, {7}));
    writer.stop_capture();
    ASSERT_TRUE(wait_for([&] { return logged(logs, "HDF5 capture closed: " + good.string()); }));
    writer.stop();

    auto errors = logs.messages(WRITER_LOGGER, log::Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], ::testing::StartsWith("HDF5 create error: cannot create capture " + bad.string()));
    EXPECT_EQ(handled.load(), 1);
    // The failure stays readable even though a later capture succeeded.
    ASSERT_TRUE(writer.last_failure());
    EXPECT_EQ(writer.last_failure()->path, bad.string());
    EXPECT_FALSE(std::filesystem::exists(bad));
    EXPECT_THAT(read_doubles(good, "probe0/core0/v/samples"), ::testing::ElementsAre(7));
}

}  // namespace
}  // namespace kelvara::storage
