// The log router: an acquisition process's entries reach the bus whole and
// the log file as plain lines, without passing through this process's
// loggers.
#include "logging_setup/rotating_file_sink.h"
#include "services/log_router.h"
#include "shared/event_bus.h"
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

}  // namespace
}  // namespace kelvara::services
