// The log router: an acquisition process's entries reach the bus whole and
// the log file as plain lines, without passing through this process's
// loggers.
#include "logging_setup/rotating_file_sink.h"
#include "services/log_router.h"
#include "shared/threading/event_bus.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

namespace kelvara::services {
namespace {

using namespace std::chrono_literals;
using kelvara::testing::LogCapture;

TEST(LogRouter, ProbeEntriesReachTheBusWholeAndTheFileWithoutTraceback) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    LogCapture logs;
    kelvara::testing::TempDir dir;
    auto file = std::make_shared<logging_setup::RotatingFileSink>(dir.path() / "kelvara.log");
    EventBus bus;
    std::vector<LogEntry> received;
    QObject::connect(&bus, &EventBus::entry_received, &bus,
                     [&](LogEntryPtr e) { received.push_back(*e); });
    auto transport = std::make_shared<ipc::InProcessTransport>(ipc::LOG_QUEUE_CAPACITY);
    ipc::LogQueue queue(*transport);

    LogRouter router(&bus, file);
    router.start();
    router.add_probe(3, transport);
    LogEntry entry;
    entry.timestamp = 5.0;
    entry.wall_time = 1709647629.25;  // 2024-03-05 14:07:09,250 UTC
    entry.level = 40;
    entry.probe_id = 0;
    entry.component = "acquisition.process";
    entry.message = "Probe disconnected during acquisition: gone";
    entry.exc_text = "Traceback\nProbeDisconnectedError: gone";
    queue.try_put(entry);

    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (received.empty() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(10ms);
    }
    router.remove_probe(3);
    router.remove_probe(99);  // unknown: nothing happens
    router.stop();

    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], entry) << "probe id 0 and traceback kept";
    std::ifstream in(dir.path() / "kelvara.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), fmt::format("2024-03-05 14:07:09,250  ERROR     {:<40}  {}\n", "acquisition.process",
                                      entry.message));
    EXPECT_TRUE(logs.records_of("acquisition.process").empty()) << "not passed through the loggers";
    EXPECT_TRUE(logs.contains("core.log_router", log::Level::Debug, "LogRouter: added forwarder for probe 3"));
    EXPECT_TRUE(logs.contains("core.log_router", log::Level::Debug, "LogRouter: removed forwarder for probe 3"));
    EXPECT_TRUE(logs.contains("core.log_router", log::Level::Info, "LogRouter stopped"));
}


// A process's last lines are often still queued when its forwarder is told
// to stop (the process wrote them just before it ended): they reach the file
// all the same, and so do entries the router had not yet dispatched.
TEST(LogRouter, EntriesQueuedAtAStopStillReachTheFile) {
    kelvara::testing::TempDir dir;
    auto file = std::make_shared<logging_setup::RotatingFileSink>(dir.path() / "kelvara.log");
    auto transport = std::make_shared<ipc::InProcessTransport>(ipc::LOG_QUEUE_CAPACITY);
    ipc::LogQueue queue(*transport);
    for (std::size_t i = 0; i < ipc::LOG_QUEUE_CAPACITY; ++i) {
        LogEntry entry;
        entry.wall_time = 1709647629.25;
        entry.level = 20;
        entry.component = "acquisition.process";
        entry.message = fmt::format("line {}", i);
        ASSERT_TRUE(queue.try_put(entry));
    }

    LogRouter router(nullptr, file);
    router.start();
    router.add_probe(1, transport);
    router.remove_probe(1);  // at once: the forwarder has had no time to read
    router.stop();

    std::ifstream in(dir.path() / "kelvara.log");
    std::string line;
    std::size_t lines = 0;
    while (std::getline(in, line)) {
        EXPECT_TRUE(line.ends_with(fmt::format("  line {}", lines))) << line;
        ++lines;
    }
    EXPECT_EQ(lines, ipc::LOG_QUEUE_CAPACITY);
}

}  // namespace
}  // namespace kelvara::services
