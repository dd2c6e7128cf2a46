// The acquisition process's queue handler, the bus handler, and the hooks
// that turn uncaught errors into log records.
#include "logging_setup/exception_hooks.h"
#include "logging_setup/handlers.h"
#include "logging_setup/line_format.h"
#include "logging_setup/rotating_file_sink.h"
#include "shared/ipc/child_process.h"
#include "shared/program/errors.h"
#include "shared/program/log.h"
#include "shared/threading/event_bus.h"
#include "shared/threading/named_thread.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_child.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <pthread.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace kelvara::logging_setup {
namespace {

using namespace std::chrono_literals;
using kelvara::testing::LogCapture;
using log::Level;

// The present time in the unit of LogEntry::wall_time, used to bracket the time of a record.
double wall_now() { return to_wall_seconds(std::chrono::system_clock::now()); }

TEST(LogQueueHandler, EntriesCarryTheRecordAndAFullQueueDropsSilently) {
    // Room for three entries. The five calls below therefore leave the first three in the queue
    // and add two to dropped(), without blocking or throwing in the caller.
    auto transport = std::make_shared<ipc::InProcessTransport>(3);
    auto handler = std::make_shared<LogQueueHandler>(transport, 0);
    log::add_root_sink(handler);
    const auto logger = log::get_logger("acquisition.process");
    const double before = wall_now();
    logger.info("first");
    logger.log_exception(Level::Critical, "second", "Traceback\nRuntimeError: x");
    logger.warning("third");
    logger.error("lost one");
    logger.error("lost two");
    // Root sinks are shared by the whole process, so the handler is taken out before the count is
    // read, and later tests do not log into it.
    log::remove_root_sink(handler);
    EXPECT_EQ(handler->dropped(), 2u);

    // Reads from the other end of the same transport. A wait of 0 ms gives an empty result once
    // the queue is drained, which ends the loop.
    ipc::LogQueue queue(*transport);
    std::vector<LogEntry> entries;
    while (auto e = queue.get(0ms)) entries.push_back(*e);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message, "first");
    // Levels travel as plain numbers: 20 for info here and 50 for critical below.
    EXPECT_EQ(entries[0].level, 20);
    EXPECT_EQ(entries[0].component, "acquisition.process");
    EXPECT_EQ(entries[0].probe_id, std::optional<int>(0));
    EXPECT_EQ(entries[0].exc_text, std::nullopt);
    // One second of slack on each side allows for small differences between the clock readings.
    EXPECT_GE(entries[0].wall_time, before - 1.0);
    EXPECT_LE(entries[0].wall_time, wall_now() + 1.0);
    EXPECT_GT(entries[0].timestamp, 0.0);
    EXPECT_EQ(entries[1].level, 50);
    EXPECT_EQ(entries[1].exc_text, std::optional<std::string>("Traceback\nRuntimeError: x"));
    EXPECT_EQ(entries[2].message, "third");
}

TEST(LogBusHandler, DeliversQueuedAndAReceiverThatLogsDoesNotLoop) {
    EventBus bus;
    auto handler = std::make_shared<LogBusHandler>(bus);
    std::vector<LogEntry> received;
    // The slot logs while the handler is still a root sink. If that record were delivered too, it
    // would call the slot again, which would log again, without end.
    QObject::connect(&bus, &EventBus::entry_received, &bus, [&](LogEntryPtr e) {
        received.push_back(*e);
        log::get_logger("ui.log_panel").info("shown {}", e->message);
    });
    log::add_root_sink(handler);
    log::get_logger("core.session").info("hello");
    EXPECT_TRUE(received.empty()) << "never delivered inside the logging call";
    // One round is enough to deliver "hello". The further rounds give a record logged by the slot
    // time to arrive, so a size of 1 afterwards shows that it was not sent on.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    log::remove_root_sink(handler);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, "hello");
    EXPECT_EQ(received[0].component, "core.session");
    EXPECT_EQ(received[0].probe_id, std::nullopt);
}

TEST(ExceptionHooks, WorkerThreadErrorsAreCriticalUnderTheLogicalName) {
    install_all_exception_handlers(false);
    struct Case {
        std::string thread;
        std::function<void()> body;
        // How many log records the body should cause: 1 for an error that leaves it, 0 for
        // ThreadExit or a normal return.
        std::size_t records;
    };
    const std::vector<Case> cases = {
        {"AcqLoop", [] { throw std::runtime_error("boom"); }, 1},
        {"ProcessingThread", [] { throw std::out_of_range("index 9"); }, 1},
        {"LogRouter", [] { throw ThreadExit{}; }, 0},
        {"HDF5Writer", [] {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thread);
        // A new capture for each case, so that the count below covers the one thread of this case.
        LogCapture logs;
        std::string os_name;
        NamedThread thread(c.thread, [&] {
            // The kernel's limit is 16 bytes with the closing NUL, so 32 is ample.
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            os_name = buffer;
            EXPECT_EQ(current_thread_name(), c.thread);
            c.body();
        });
        // os_name is written by the thread and read here. The join orders the two, and the
        // assertion stops the test if the thread is still running.
        ASSERT_TRUE(thread.join_for(10s));
        // Linux keeps 15 characters of a thread name: "ProcessingThread" has 16 and comes back as
        // "ProcessingThrea". current_thread_name() and the log record still give the full name.
        EXPECT_EQ(os_name, c.thread.substr(0, 15));
        const auto records = logs.records();
        ASSERT_EQ(records.size(), c.records);
        // Without a record there is no records[0] to look at.
        if (c.records == 0) continue;
        EXPECT_EQ(records[0].logger, "thread." + c.thread);
        EXPECT_EQ(records[0].level, Level::Critical);
        EXPECT_EQ(records[0].message, "Unhandled exception in thread '" + c.thread + "'");
        ASSERT_TRUE(records[0].exc_text.has_value());
        EXPECT_NE(records[0].exc_text->find(c.thread == "AcqLoop" ? "std::runtime_error: boom"
                                                                  : "std::out_of_range: index 9"),
                  std::string::npos)
            << *records[0].exc_text;
    }
}

TEST(ExceptionHooks, UnraisableErrorsAreLoggedUnderSystemMain) {
    LogCapture logs;
    // The first argument ends up in the message as it stands, and the error's type and text go
    // into exc_text.
    report_unraisable("<capture writer finaliser>", std::make_exception_ptr(std::runtime_error("disk full")));
    const auto records = logs.records_of("system.main");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::Error);
    EXPECT_EQ(records[0].message, "Unraisable exception in <capture writer finaliser>");
    EXPECT_NE(records[0].exc_text->find("std::runtime_error: disk full"), std::string::npos);
}

TEST(ExceptionHooks, TheTextNamesEveryCauseAfterTheError) {
    LogCapture logs;
    std::exception_ptr error;
    try {
        try {
            throw std::runtime_error("disk full");
        } catch (...) {
            // Thrown inside the handler, while the "disk full" error is still the current one, so
            // that it can be attached as the cause.
            throw_with_cause(StateError("capture not closed"));
        }
    } catch (...) {
        error = std::current_exception();
    }
    report_unraisable("<capture writer finaliser>", error);
    const auto records = logs.records_of("system.main");
    ASSERT_EQ(records.size(), 1u);
    // Only the end of the text is compared, since what comes before it is not fixed here. The
    // leading line break requires the error to start a line of its own.
    EXPECT_TRUE(records[0].exc_text->ends_with(
        "\nkelvara::StateError: capture not closed\nCaused by: std::runtime_error: disk full"))
        << *records[0].exc_text;
}

// Body of a child process; args[0] is the log file. The sink and the hooks must be in place before
// the throw, because the error leaves the body and ends the process.
KELVARA_TEST_CHILD(main_thread_throws) {
    log::add_root_sink(std::make_shared<RotatingFileSink>(args.at(0)));
    install_all_exception_handlers(true);
    throw std::runtime_error("fatal on main");
}

// Runs the child, which must end by an error, with a log file path as its
// first argument and the given ones after it; returns the log file's text.
std::string log_of_failing_child(const std::string& child_name, const std::vector<std::string>& extra = {}) {
    kelvara::testing::TempDir dir;
    const auto path = dir.path() / "child.log";
    std::vector<std::string> args{path.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto child = ChildProcess::start(kelvara::testing::self_executable(), kelvara::testing::child_argv(child_name, args));
    // The limit is longer than the 30 seconds for which the other_thread_throws child sleeps. No
    // status means that the child had not ended in time.
    const auto status = child.wait_for(60s);
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this function
    // returns a string.
    EXPECT_TRUE(status.has_value() && !status->ok()) << "the child ends by the error";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // The text is copied out before dir goes out of scope, so the result does not depend on the
    // temporary folder.
    return text.str();
}

TEST(ExceptionHooks, MainThreadErrorIsCriticalBeforeTheProcessEnds) {
    const std::string text = log_of_failing_child("main_thread_throws");
    EXPECT_NE(text.find("  CRITICAL  system.main"), std::string::npos) << text;
    EXPECT_NE(text.find("Unhandled exception on main thread\n"), std::string::npos) << text;
    EXPECT_NE(text.find("std::runtime_error: fatal on main"), std::string::npos) << text;
}

// A thread that is not one of ours ends by an error: a named QThread, a
// thread of Qt's pool, a thread given only an OS name, and one with no name.
KELVARA_TEST_CHILD(other_thread_throws) {
    log::add_root_sink(std::make_shared<RotatingFileSink>(args.at(0)));
    install_all_exception_handlers(true);
    // args[1] chooses the sort of thread: "qthread", "pool" or "os_named"; another word gives a
    // plain thread without a name of its own.
    const std::string kind = args.at(1);
    auto fail = [] { throw std::runtime_error("fatal elsewhere"); };
    // Overrides run(), so body is called directly on the new thread and its error leaves run()
    // with no event loop in between.
    struct Throwing : QThread {
        std::function<void()> body;
        void run() override { body(); }
    };
    // Both thread objects are declared outside the branches so that they live through the sleep. A
    // std::thread destroyed while still joinable would end the process by itself and hide the
    // error under test.
    Throwing qthread;
    qthread.body = fail;
    std::thread plain;
    if (kind == "qthread") {
        qthread.setObjectName("CaptureLoader");
        qthread.start();
    } else if (kind == "pool") {
        QThreadPool::globalInstance()->start(fail);
    } else {
        plain = std::thread([&] {
            if (kind == "os_named") pthread_setname_np(pthread_self(), "decoder-3");
            fail();
        });
    }
    // Keeps the main thread alive while the other one fails. The return is reached only if that
    // error did not end the process.
    std::this_thread::sleep_for(30s);
    return 3;
}

// The thread a log file's first CRITICAL thread record names, in its logger
// and in its message alike; "" when there is none or they differ.
std::string critical_thread_of(const std::string& text) {
    // Finds the logger marker, then the message after it, and takes the name between the quotes.
    // For a record of logger thread.decoder-3 whose message ends in 'decoder-3', the result is
    // "decoder-3".
    const std::string logger = "  CRITICAL  thread.";
    const std::string message = "Unhandled exception in thread '";
    const auto at = text.find(logger);
    if (at == std::string::npos) return {};
    const auto begin = text.find(message, at);
    // A missing message carries npos over into end, so the one check below covers both searches.
    const auto end = begin == std::string::npos ? begin : text.find("'\n", begin + message.size());
    if (end == std::string::npos) return {};
    const std::string name = text.substr(begin + message.size(), end - begin - message.size());
    // The added space makes the logger name end where the quoted name ends: "decoder-3" does not
    // match a logger called thread.decoder-31.
    return text.compare(at + logger.size(), name.size() + 1, name + " ") == 0 ? name : std::string();
}

TEST(ExceptionHooks, AnotherThreadsErrorNamesThatThread) {
    struct Case {
        std::string kind;
        std::string name;  // empty: "thread <OS id>"
    };
    const std::vector<Case> cases = {
        {"qthread", "CaptureLoader"},
        {"pool", "Thread (pooled)"},
        {"os_named", "decoder-3"},
        {"unnamed", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string text = log_of_failing_child("other_thread_throws", {c.kind});
        const std::string name = critical_thread_of(text);
        if (c.name.empty()) {
            // "thread " is 7 characters long, and what follows must be at least one digit and
            // nothing else, as in "thread 4711".
            EXPECT_TRUE(name.starts_with("thread ") && name.size() > 7 &&
                        name.find_first_not_of("0123456789", 7) == std::string::npos)
                << text;
        } else {
            EXPECT_EQ(name, c.name) << text;
        }
        // The error must not be reported as one of the main thread as well.
        EXPECT_EQ(text.find("main thread"), std::string::npos) << text;
        EXPECT_NE(text.find("std::runtime_error: fatal elsewhere"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace kelvara::logging_setup
