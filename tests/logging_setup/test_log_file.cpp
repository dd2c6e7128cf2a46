// Console and file line formats, the log file's rotation rules and the
// user-interface process's logging configuration.
#include "logging_setup/line_format.h"
#include "logging_setup/rotating_file_sink.h"
#include "logging_setup/ui_logging.h"
#include "shared/program/build_info.h"
#include "shared/program/log.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace kelvara::logging_setup {
namespace {

using kelvara::testing::file_contents;
using kelvara::testing::TempDir;
namespace fs = std::filesystem;

// Sets the process's time zone to UTC for as long as the object lives, so that the local times in
// formatted lines are the same on each machine. tzset makes the C library take up the changed
// variable, on the way in and on the way out.
struct UtcZone {
    UtcZone() {
        // The value is copied into a string because the setenv call that follows may make the
        // pointer from getenv invalid.
        if (const char* tz = std::getenv("TZ")) saved = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~UtcZone() {
        if (saved) ::setenv("TZ", saved->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    // Empty when TZ was not set at all, which is restored by unsetting it; a TZ set to an empty
    // text is put back as such.
    std::optional<std::string> saved;
};

// 2024-03-05 14:07:09 UTC
constexpr double WALL = 1709647629.0;

TEST(LineFormat, ConsoleAndFileLinesFollowTheirLayouts) {
    UtcZone utc;
    // Ends with its own line break. The expected lines append it unchanged, so the formatter must
    // not add a second one.
    const std::string traceback = "Traceback (most recent call last):\n  frame\nValueError: bad\n";
    struct Case {
        double wall;
        int level;
        std::string logger;
        std::string message;
        // Null when the record has no error text.
        const std::string* exc;
        std::string console;
        std::string file;
    };
    // Milliseconds are cut off, not rounded: .1239 gives 123, and .9999 gives 999 instead of
    // moving on to second 10. In the file layout the logger name is padded to 40 characters and
    // followed by two spaces; in the console layout a colon and a space follow it directly.
    const std::vector<Case> cases = {
        {WALL + 0.1239, 20, "ui.app", "hello", nullptr, "2024-03-05 14:07:09,123  INFO      ui.app: hello\n",
         "2024-03-05 14:07:09,123  INFO      ui.app                                    hello\n"},
        {WALL + 0.9999, 30, "acquisition.drivers.base", "w", nullptr,
         "2024-03-05 14:07:09,999  WARNING   acquisition.drivers.base: w\n",
         "2024-03-05 14:07:09,999  WARNING   acquisition.drivers.base                  w\n"},
        {WALL, 50, "thread.AcqLoop", "Unhandled exception in thread 'AcqLoop'", &traceback,
         "2024-03-05 14:07:09,000  CRITICAL  thread.AcqLoop: Unhandled exception in thread 'AcqLoop'\n" + traceback,
         "2024-03-05 14:07:09,000  CRITICAL  thread.AcqLoop                            Unhandled exception in thread "
         "'AcqLoop'\n" + traceback},
        // A name longer than the column is kept whole.
        {WALL + 0.05, 10, std::string(45, 'n'), "m", nullptr,
         "2024-03-05 14:07:09,050  DEBUG     " + std::string(45, 'n') + ": m\n",
         "2024-03-05 14:07:09,050  DEBUG     " + std::string(45, 'n') + "  m\n"},
    };
    for (const auto& c : cases) {
        LineRecord r{c.wall, c.level, c.logger, c.message, c.exc};
        EXPECT_EQ(format_console_line(r), c.console);
        EXPECT_EQ(format_file_line(r), c.file);
    }
}

// Lines of exactly 100 bytes.
std::string line_of(int n) { return fmt::format("{:<22}", fmt::format("line {}", n)); }

TEST(RotatingFile, RollsBeforeALineThatReachesTheLimitAndKeepsThreeBackups) {
    UtcZone utc;
    TempDir dir;
    const auto path = dir.path() / "kelvara.log";
    // Time 23, gap 2, level 8, gap 2, logger 40, gap 2, message 22 and the line break 1 add up to
    // 100. The assertion below guards this sum, since the rolling points in the test depend on it.
    const std::size_t line_size = format_file_line({WALL, 20, "x", line_of(0), nullptr}).size();
    ASSERT_EQ(line_size, 100u);
    {
        // Room for exactly two lines: the third would bring the file to 300.
        RotatingFileSink sink(path, 300, 3);
        for (int i = 0; i < 9; ++i) sink.write_record("x", 20, line_of(i), WALL);
    }
    // Gives the numbers of the lines found in a file, in rising order. One digit per number and
    // the padding keep one line from matching another.
    auto lines_in = [&](const fs::path& p) {
        const auto text = file_contents(p);
        std::vector<int> out;
        for (int i = 0; i < 9; ++i)
            if (text.find(line_of(i)) != std::string::npos) out.push_back(i);
        return out;
    };
    EXPECT_EQ(lines_in(path), (std::vector<int>{8}));
    EXPECT_EQ(lines_in(dir.path() / "kelvara.log.1"), (std::vector<int>{6, 7}));
    EXPECT_EQ(lines_in(dir.path() / "kelvara.log.2"), (std::vector<int>{4, 5}));
    EXPECT_EQ(lines_in(dir.path() / "kelvara.log.3"), (std::vector<int>{2, 3}));
    EXPECT_FALSE(fs::exists(dir.path() / "kelvara.log.4"));
    // The backup number goes after ".log" and not before it.
    EXPECT_FALSE(fs::exists(dir.path() / "kelvara.1.log"));
}

TEST(RotatingFile, AnExistingFileIsRolledAtOpenEvenWhenEmpty) {
    TempDir dir;
    const auto path = dir.path() / "kelvara.log";
    { std::ofstream(path) << ""; }
    { std::ofstream(dir.path() / "kelvara.log.1") << "previous\n"; }
    { std::ofstream(dir.path() / "kelvara.log.3") << "oldest\n"; }
    { RotatingFileSink sink(path); }
    // Opening moved the empty file to .1 and the old .1 to .2, then began a new file. There was no
    // .2 to move on, so .3 stays as it was.
    EXPECT_EQ(file_contents(path), "");
    EXPECT_EQ(file_contents(dir.path() / "kelvara.log.1"), "");
    EXPECT_EQ(file_contents(dir.path() / "kelvara.log.2"), "previous\n");
    EXPECT_EQ(file_contents(dir.path() / "kelvara.log.3"), "oldest\n") << "no second file moved into its place";
    // A line larger than the limit still goes into an empty file.
    RotatingFileSink small(dir.path() / "other.log", 10, 3);
    // The line is longer than the limit of 10 by itself, so rolling could not make it fit and
    // would just leave an empty backup. The sink is still open when the file is read, so the
    // record has to be in the file by the time write_record returns.
    small.write_record("x", 20, "a message longer than ten bytes", WALL);
    EXPECT_FALSE(fs::exists(dir.path() / "other.log.1"));
    EXPECT_NE(file_contents(dir.path() / "other.log").find("a message longer"), std::string::npos);
}

TEST(UiLogging, EachStartBeginsAFreshFileWithTheBuildSummary) {
    TempDir dir;
    // A temporary file stands in for the console; it is removed when closed, so each test closes
    // it after reading.
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    const auto summary = build_summary();
    {
        auto first = install_ui_logging(dir.path(), console);
        log::get_logger("core.session").warning("first run marker");
        // Uninstalled before the second start, so that the second start's records do not go to the
        // first one's sinks too.
        first.uninstall();
    }
    auto second = install_ui_logging(dir.path(), console);
    second.uninstall();

    const auto logs = dir.path() / "logs";
    const auto previous = file_contents(logs / "kelvara.log.1");
    const auto current = file_contents(logs / "kelvara.log");
    const auto first_line = [](const std::string& text) { return text.substr(0, text.find('\n')); };
    for (const auto& text : {previous, current}) {
        // The line starts with the time of the run, so only the part after it is compared.
        EXPECT_TRUE(first_line(text).ends_with(fmt::format("  INFO      {:<40}  {}", "ui.app", summary)))
            << first_line(text);
    }
    EXPECT_NE(previous.find("first run marker"), std::string::npos);
    EXPECT_EQ(current.find("first run marker"), std::string::npos);
    // One line break means that the summary is the sole record of the second run.
    EXPECT_EQ(std::count(current.begin(), current.end(), '\n'), 1);

    // The stream was used for writing. It has to be flushed and set back to the start before
    // reading; the length that fread returns then cuts the buffer to what was really there.
    std::fflush(console);
    std::rewind(console);
    std::string out(4096, '\0');
    out.resize(std::fread(out.data(), 1, out.size(), console));
    std::fclose(console);
    EXPECT_NE(out.find("  INFO      ui.app: " + summary + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  WARNING   core.session: first run marker\n"), std::string::npos) << out;
}


// A data folder that cannot hold the log file (root ignores permissions, so
// the folder lies under a regular file): the program goes on with console
// logging and says why.
TEST(UiLogging, AnUnusableDataFolderLeavesConsoleLoggingAndAWarning) {
    TempDir dir;
    std::ofstream(dir.path() / "plain-file") << "not a folder";
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    // A folder cannot be made beneath a regular file, so creating this path fails for each user
    // alike.
    const auto data = dir.path() / "plain-file" / "Kelvara";
    // Declared before the assertion because the macro puts its statement in a block of its own,
    // and the object is needed after it.
    UiLogging logging;
    ASSERT_NO_THROW(logging = install_ui_logging(data, console));
    log::get_logger("core.session").info("still logged");
    logging.uninstall();
    // No file sink exists, and file_problem tells why, naming the folder. It is still readable
    // after uninstall(), and the warning on the console must carry the same text.
    EXPECT_EQ(logging.file, nullptr);
    EXPECT_NE(logging.file_problem.find(data.string()), std::string::npos) << logging.file_problem;

    std::fflush(console);
    std::rewind(console);
    std::string out(8192, '\0');
    out.resize(std::fread(out.data(), 1, out.size(), console));
    std::fclose(console);
    EXPECT_NE(out.find("  WARNING   ui.app: " + logging.file_problem + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  INFO      core.session: still logged\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace kelvara::logging_setup
