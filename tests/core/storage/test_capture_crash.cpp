// The writer in a process that dies or runs out of room: a capture cut off
// by a kill holds everything flushed before it, and a failing disk is
// reported once while the queue keeps draining.
#include "capture_test_util.h"
#include "core/storage/factory.h"
#include "core/storage/file_reader.h"
#include "core/storage/hdf5_writer.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_child.h"
#include "support/test_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace kelvara::storage {
namespace {

using kelvara::testing::TempDir;
using test::ramp;
using test::request;
using namespace std::chrono_literals;

constexpr int CHANNELS = 3;
constexpr int BATCHES = 40;
constexpr int BATCH = 250;

pid_t spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double value_of(int channel, int i) { return channel * 100000.0 + i; }

// Records known samples, waits for them to be flushed, tells the parent
// where the capture is, then idles with the file open until it is killed.
KELVARA_TEST_CHILD(capture_then_hang) {
    const std::filesystem::path dir = args.at(0);
    auto queue = std::make_shared<CaptureQueue>(CAPTURE_QUEUE_CAPACITY);
    HDF5Writer writer(queue);
    auto path = writer.start_capture({{"ch1", {"", "", "INT32"}}}, {}, {}, dir);
    for (int b = 0; b < BATCHES; ++b) {
        for (int c = 0; c < CHANNELS; ++c) {
            std::vector<double> t = ramp(BATCH, b * BATCH * 1e-3, 1e-3);
            std::vector<double> v(BATCH);
            for (int i = 0; i < BATCH; ++i) v[i] = value_of(c, b * BATCH + i);
            queue->put(request("ch" + std::to_string(c), std::move(t), std::move(v)));
        }
        std::this_thread::sleep_for(2ms);  // spread over several flush intervals
    }
    // Every message handled (the start and each batch), then two more flushes
    // begun: the writer thread flushes one at a time, so the first of them,
    // which saw every sample, has finished.
    const uint64_t all = 1 + uint64_t(BATCHES) * CHANNELS;
    while (writer.messages_handled() < all) std::this_thread::sleep_for(5ms);
    const uint64_t after = writer.flushes() + 2;
    while (writer.flushes() < after) std::this_thread::sleep_for(5ms);
    std::ofstream(dir / "ready.tmp") << path.string();
    std::filesystem::rename(dir / "ready.tmp", dir / "ready");
    std::this_thread::sleep_for(60s);
    return 3;
}

TEST(CaptureCrash, AWriterKilledAfterItsFlushesLeavesEveryFlushedSample) {
    TempDir dir;
    pid_t pid = spawn(testing::child_argv("capture_then_hang", {dir.path().string()}));
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(dir.file("ready")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ::kill(pid, SIGKILL);
    EXPECT_EQ(wait_exit(pid), 128 + SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(dir.file("ready")));
    std::string path;
    std::ifstream(dir.file("ready")) >> path;

    FileReader reader(path);
    EXPECT_THAT(reader.list_channels(), ::testing::ElementsAre("ch0", "ch1", "ch2"));
    for (int c = 0; c < CHANNELS; ++c) {
        SCOPED_TRACE(c);
        Series s = reader.read_channel("ch" + std::to_string(c));
        ASSERT_EQ(s.size(), size_t(BATCHES * BATCH));
        for (int i = 0; i < BATCHES * BATCH; ++i) {
            ASSERT_EQ(core::dtype_of(s.values), c == 1 ? SampleDtype::Int32 : SampleDtype::Float32);
            const double v = std::visit([i](const auto& a) { return double((*a)[i]); }, s.values);
            ASSERT_EQ(v, value_of(c, i)) << i;
        }
    }
}

// Writes far more than the file size limit allows through a small queue:
// the failure is logged once, every message is still taken, and once there
// is room again the next capture records normally.
int record_past_file_limit(const std::vector<std::string>& args) {
    const std::filesystem::path dir = args.at(0);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit{256 * 1024, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    testing::LogCapture logs;
    auto queue = std::make_shared<CaptureQueue>(8);
    HDF5Writer writer(queue);
    std::atomic<int> failures{0};
    writer.set_failure_handler([&](const CaptureFailure&) { ++failures; });
    writer.start_capture({}, {}, {}, dir);
    for (int i = 0; i < 2000; ++i) queue->put(request("v", ramp(1000, i * 1000.0), ramp(1000)));
    writer.stop_capture();
    while (queue->size() > 0) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(3 * FLUSH_INTERVAL);

    size_t write_errors = 0;
    for (const auto& m : logs.messages("core.storage.hdf5_writer", log::Level::Error))
        if (m.rfind("HDF5 write error: ", 0) == 0) ++write_errors;
    if (write_errors != 1) return 20 + static_cast<int>(std::min<size_t>(write_errors, 9));
    if (failures.load() < 1 || !writer.last_failure()) return 30;

    limit.rlim_cur = RLIM_INFINITY;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
    auto next = writer.start_capture({}, {}, {}, dir / "after");
    queue->put(request("v", {1, 2}, {3, 4}));
    writer.stop_capture();
    const std::string closed = "HDF5 capture closed: " + next.string();
    for (int i = 0; i < 500 && !logs.contains("core.storage.hdf5_writer", log::Level::Info, closed); ++i)
        std::this_thread::sleep_for(10ms);
    writer.stop();
    if (FileReader(next).read_channel("v").size() != 2) return 40;
    return 0;
}

KELVARA_TEST_CHILD(capture_past_file_limit) {
    // The library keeps the file whose close failed half-closed until the
    // process ends; end without the leak check at exit, which would count it.
    const int status = record_past_file_limit(args);
    std::fflush(nullptr);
    std::_Exit(status);
}

TEST(CaptureCrash, AFullDiskIsReportedOnceAndTheQueueKeepsDraining) {
    TempDir dir;
    pid_t pid = spawn(testing::child_argv("capture_past_file_limit", {dir.path().string()}));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit(pid), 0);
}

// Counted samples (time and value i + 1 for sample i, so a sample the file
// claims but never received reads back as 0) on two channels, recorded past
// the file size limit with flushes spread over the recording.
constexpr int COUNTED_BATCHES = 400;
constexpr int COUNTED_BATCH = 250;
const char* const COUNTED_CHANNELS[] = {"count", "level"};

int record_counted_past_file_limit(const std::vector<std::string>& args) {
    const std::filesystem::path dir = args.at(0);
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit{static_cast<rlim_t>(std::stoul(args.at(1))), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    auto queue = std::make_shared<CaptureQueue>(CAPTURE_QUEUE_CAPACITY);
    HDF5Writer writer(queue);
    const auto path = writer.start_capture({{"count", {"", "", "INT32"}}}, {}, {}, dir);
    std::ofstream(dir / "path") << path.string();
    for (int b = 0; b < COUNTED_BATCHES; ++b) {
        const double first = 1.0 + b * COUNTED_BATCH;
        for (const char* name : COUNTED_CHANNELS)
            queue->put(request(name, ramp(COUNTED_BATCH, first), ramp(COUNTED_BATCH, first)));
        // Every tenth batch waits for the writer's next flush (until the disk
        // is full), so flushes fall between batches however busy the machine.
        if (b % 10 == 9 && !writer.last_failure()) {
            const auto flushed = writer.flushes();
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (writer.flushes() == flushed && !writer.last_failure() &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(2ms);
        }
    }
    while (queue->size() > 0) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(3 * FLUSH_INTERVAL);
    const bool failed = writer.last_failure().has_value();
    // A full disk still lets the library size the file to what it has
    // allocated (a file with holes) when it closes it; the size limit would
    // not, so it is lifted for the close. Every failed write happened before.
    const struct rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &unlimited) != 0) return 11;
    writer.stop_capture();
    writer.stop();
    return failed ? 0 : 30;
}

KELVARA_TEST_CHILD(counted_past_file_limit) {
    const int status = record_counted_past_file_limit(args);
    std::fflush(nullptr);
    std::_Exit(status);
}

// A disk that fills up while recording: the capture holds what was written
// and claims nothing more, in our reader and in h5py alike, and values and
// times of each channel keep one length.
TEST(CaptureCrash, AFullDiskLeavesNoChannelClaimingSamplesItNeverReceived) {
    // Limits that cut the file inside the first chunks, between later ones
    // and far into the recording.
    for (const unsigned long limit : {400'000ul, 900'000ul, 1'500'000ul}) {
        SCOPED_TRACE(limit);
        TempDir dir;
        pid_t pid = spawn(testing::child_argv("counted_past_file_limit", {dir.path().string(), std::to_string(limit)}));
        ASSERT_GT(pid, 0);
        ASSERT_EQ(wait_exit(pid), 0) << "the failure is reported";
        std::string path;
        std::ifstream(dir.file("path")) >> path;

        FileReader reader(path);
        size_t kept = 0;
        for (const char* name : COUNTED_CHANNELS) {
            SCOPED_TRACE(name);
            auto read = reader.read_channel_monotonic(name);
            ASSERT_TRUE(read.has_value());
            const Series& s = *read;
            kept += s.size();
            for (size_t i = 0; i < s.size(); ++i) {
                const double v = std::visit([i](const auto& a) { return double((*a)[i]); }, s.values);
                ASSERT_EQ((*s.times)[i], double(i + 1)) << i;
                ASSERT_EQ(v, double(i + 1)) << i;
            }
        }
        EXPECT_GT(kept, 0u) << "what was flushed before the disk filled is kept";

        int status = 0;
        const std::string script = (kelvara::testing::fixtures_dir() / "storage/check_counted_capture.py").string();
        const std::string out = test::run_command("/usr/bin/python3 '" + script + "' '" + path + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
        std::istringstream lines(out);
        std::string group;
        long samples = 0, timestamps = 0, first_bad = 0;
        int channels = 0;
        while (lines >> group >> samples >> timestamps >> first_bad) {
            SCOPED_TRACE(group);
            ++channels;
            EXPECT_EQ(samples, timestamps);
            EXPECT_EQ(first_bad, -1) << "sample " << first_bad << " of " << samples << " was never written";
        }
        EXPECT_EQ(channels, 2) << out;
    }
}

}  // namespace
}  // namespace kelvara::storage
