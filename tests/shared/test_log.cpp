/*
 * Exercises the logging layer as its callers use it: a test opens a LogCapture, writes through
 * loggers fetched by name, and compares the records the capture holds. The capture must exist
 * before the calls it is meant to see, since it collects only within its own scope. Level
 * conversions are checked separately, with no capture.
 */
#include "shared/program/log.h"
#include "shared/program/errors.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using kelvara::log::Level;
using kelvara::testing::CapturedRecord;
using kelvara::testing::LogCapture;

TEST(LogLevels, NamesAndNumbersRoundTrip) {
    struct Case {
        Level level;
        const char* name;
        int number;
    };
    const Case cases[] = {
        {Level::Debug, "DEBUG", 10},       {Level::Info, "INFO", 20},         {Level::Warning, "WARNING", 30},
        {Level::Error, "ERROR", 40},       {Level::Critical, "CRITICAL", 50},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelvara::log::level_name(c.level), c.name);
        EXPECT_EQ(static_cast<int>(c.level), c.number);
        EXPECT_EQ(kelvara::log::level_from_name(c.name), c.level);
        // A level must survive the trip through spdlog's type and back, so no two of these levels
        // may map to the same spdlog level.
        EXPECT_EQ(kelvara::log::from_spdlog(kelvara::log::to_spdlog(c.level)), c.level);
    }
    // The lookup is case-sensitive and takes no abbreviations; an unknown name gives an empty
    // optional, not a fallback level.
    EXPECT_FALSE(kelvara::log::level_from_name("warning").has_value());
    EXPECT_FALSE(kelvara::log::level_from_name("WARN").has_value());
}

TEST(Logger, RecordsCarryNameLevelAndExactText) {
    LogCapture capture;
    const auto log = kelvara::log::get_logger("core.session");
    log.debug("Attached probe {}", 3);
    log.info("plain text with {{braces}}");
    log.warning("{} at 0x{:08X}", "read failed", 0x20000010u);
    log.error("e");
    log.critical("c");
    const std::vector<CapturedRecord> expected{
        {"core.session", Level::Debug, "Attached probe 3", std::nullopt},
        {"core.session", Level::Info, "plain text with {braces}", std::nullopt},
        {"core.session", Level::Warning, "read failed at 0x20000010", std::nullopt},
        {"core.session", Level::Error, "e", std::nullopt},
        {"core.session", Level::Critical, "c", std::nullopt},
    };
    EXPECT_EQ(capture.records(), expected);
}

TEST(Logger, SameNameIsOneLoggerAndNamesStayApart) {
    LogCapture capture;
    auto a = kelvara::log::get_logger("acquisition.drivers.swd_probe");
    auto b = kelvara::log::get_logger("acquisition.drivers.swd_probe");
    auto c = kelvara::log::get_logger("acquisition");
    EXPECT_EQ(a.name(), "acquisition.drivers.swd_probe");
    a.info("one");
    b.info("two");
    c.info("three");
    // Both handles write to one logger, so "one" and "two" appear together in call order. The
    // filter matches the whole name: "acquisition" is a dotted prefix of the longer name, yet its
    // "three" stays out.
    EXPECT_EQ(capture.messages("acquisition.drivers.swd_probe", Level::Info), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(capture.messages("acquisition", Level::Info), (std::vector<std::string>{"three"}));
}

TEST(Logger, ExceptionTextTravelsWithItsRecordOnly) {
    LogCapture capture;
    const auto log = kelvara::log::get_logger("thread.AcqLoop");
    log.log_exception(Level::Critical, "Unhandled exception in thread 'AcqLoop'", "Traceback\n  boom");
    log.info("after");
    auto records = capture.records();
    // ASSERT rather than EXPECT, because the lines below index records 0 and 1.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].exc_text, std::optional<std::string>("Traceback\n  boom"));
    EXPECT_FALSE(records[1].exc_text.has_value());
    // The pending exception text must be null again once the calls have returned.
    EXPECT_EQ(kelvara::log::current_exception_text(), nullptr);
}

// A caught failure logged with its exception shows the whole chain, each
// cause once, at every level.
TEST(Logger, ExceptionOverloadAppendsTheCauseChain) {
    LogCapture capture;
    const auto log = kelvara::log::get_logger("ui.main_window");
    try {
        try {
            throw std::runtime_error("No such file or directory");
        } catch (const std::exception&) {
            // Called while the runtime_error is still being handled, which is what makes it
            // available as the cause of the new Error.
            kelvara::throw_with_cause(kelvara::Error("Cannot open capture run.h5"));
        }
    } catch (const std::exception& e) {
        // The exception comes before the format string; its texts follow the formatted message,
        // outermost first, joined by ": ".
        log.error(e, "CSV export to {} failed", "out.csv");
        log.debug(e, "quiet");
    }
    log.warning(std::runtime_error("plain"), "no cause");
    EXPECT_EQ(capture.messages("ui.main_window", Level::Error),
              (std::vector<std::string>{"CSV export to out.csv failed: Cannot open capture run.h5: No such file or "
                                        "directory"}));
    EXPECT_EQ(capture.messages("ui.main_window", Level::Debug),
              (std::vector<std::string>{"quiet: Cannot open capture run.h5: No such file or directory"}));
    EXPECT_EQ(capture.messages("ui.main_window", Level::Warning), (std::vector<std::string>{"no cause: plain"}));
}

TEST(Logger, CaptureEndsWithItsScopeAndSeesEveryThread) {
    const auto log = kelvara::log::get_logger("processing.thread");
    {
        LogCapture capture;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // t is captured by value because the loop goes on changing it; log can be a reference
            // since it outlives the threads.
            threads.emplace_back([&log, t] {
                for (int i = 0; i < 100; ++i) log.debug("t{} i{}", t, i);
            });
        }
        // Joining before the count makes it exact, 4 threads times 100 messages, and keeps every
        // write inside the capture's scope.
        for (auto& th : threads) th.join();
        EXPECT_EQ(capture.records().size(), 400u);
    }
    LogCapture later;
    EXPECT_TRUE(later.records().empty());
}

TEST(Logger, DefaultConstructedLoggerIsSilent) {
    LogCapture capture;
    kelvara::log::Logger none;
    // A logger made without a name must accept calls and drop them.
    none.error("nobody hears this");
    EXPECT_TRUE(capture.records().empty());
    EXPECT_EQ(none.name(), "");
}
