// Crash records: the fingerprint, the trace text, the crash archive and the guard.
#include "core/product/crash_reporting.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kelvara::crash {
namespace {

// Builds a trace with the outermost call first, as the trace text prints it, so the highest index
// is where the crash happened. The root is put in front of the file name as it is and has to end
// with its own separator.
std::vector<TraceFrame> frames(const std::string& root, int count) {
    std::vector<TraceFrame> out;
    for (int i = 0; i < count; ++i) out.push_back({root + "file" + std::to_string(i) + ".cpp", 10 + i, "f" + std::to_string(i)});
    return out;
}

TEST(CrashFingerprint, NamesTheKindOfCrashNotTheOccurrence) {
    // Both traces differ in nothing but folder and separator style, so equal fingerprints mean
    // that just the base name of a file goes into the digest.
    const auto posix = frames("/home/bob/src/", 7);
    const auto windows = frames("C:\\Users\\ann\\src\\", 7);
    EXPECT_EQ(compute_crash_fingerprint("ValueError", posix), compute_crash_fingerprint("ValueError", windows));
    EXPECT_THAT(compute_crash_fingerprint("ValueError", posix), ::testing::MatchesRegex("[0-9a-f]{64}"));
    // Only the innermost five frames count.
    auto outer_changed = posix;
    // Of seven frames the innermost five are indexes 2 to 6, so changes to 0 and 1 must not show.
    // Index 2, altered below, is the outermost frame that still counts.
    outer_changed[0].line = 999;
    outer_changed[1].function = "other";
    EXPECT_EQ(compute_crash_fingerprint("ValueError", outer_changed), compute_crash_fingerprint("ValueError", posix));
    auto inner_changed = posix;
    inner_changed[2].line = 999;
    EXPECT_NE(compute_crash_fingerprint("ValueError", inner_changed), compute_crash_fingerprint("ValueError", posix));
    EXPECT_NE(compute_crash_fingerprint("KeyError", posix), compute_crash_fingerprint("ValueError", posix));
    // The digest of the type alone, and of one frame by its base name.
    EXPECT_EQ(compute_crash_fingerprint("ValueError", {}), "b6276ba72bbc508431b11298180ac724c3eef76599d6862ff5914355b7524739");
    EXPECT_EQ(compute_crash_fingerprint("ValueError", {{"D:\\w\\c.cpp", 3, "f"}}), "3d0ba588b4bb0fca5fb5553785d12d30fc431e86267845d40310c7e0d322b3c4");
    // Either separator ends a folder name, even when both occur in one path.
    EXPECT_EQ(normalize_frame_filename("C:\\a\\b/c.cpp"), "c.cpp");
    EXPECT_EQ(normalize_frame_filename("plain.cpp"), "plain.cpp");
}

TEST(CrashRecord, TraceSummaryLastFrameAndSanitising) {
    const auto when = std::chrono::system_clock::from_time_t(1800000000);
    // The last argument is the home folder, which is shown as "~" in the trace text. The message
    // field and the short summary keep the path as it was given.
    const CrashInfo info = build_crash_info("ValueError", "bad /home/bob/x", frames("/home/bob/src/", 2), when, "/home/bob");
    EXPECT_EQ(info.timestamp, "2027-01-15T08:00:00Z");
    EXPECT_EQ(info.exception_message, "bad /home/bob/x");
    EXPECT_EQ(info.traceback_text,
              "Traceback (most recent call last):\n  File \"~/src/file0.cpp\", line 10, in f0\n"
              "  File \"~/src/file1.cpp\", line 11, in f1\nValueError: bad ~/x");
    EXPECT_EQ(info.last_frame(), "File \"~/src/file1.cpp\", line 11, in f1");
    EXPECT_EQ(info.short_summary(), "ValueError: bad /home/bob/x");
    // Built from another root and still equal, because the fingerprint does not depend on the
    // folder.
    EXPECT_EQ(info.fingerprint, compute_crash_fingerprint("ValueError", frames("/x/", 2)));
    // An empty message leaves out the colon as well, and a trace without frames has an empty last
    // frame.
    const CrashInfo bare = build_crash_info("Stop", "", {}, when, "/");
    EXPECT_EQ(bare.short_summary(), "Stop");
    EXPECT_EQ(bare.last_frame(), "");
    // A home folder of "/" is not replaced, or the slashes of unrelated paths would turn into "~".
    EXPECT_EQ(sanitize_traceback("File \"/srv/x\"", "/"), "File \"/srv/x\"");
    std::vector<std::string> keys;
    for (const auto& [k, v] : info.as_dict()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "exception_type", "exception_message", "traceback", "fingerprint"}));
}

TEST(CrashReport, ArchiveOrItsErrorText) {
    kelvara::testing::TempDir logs, temp;
    diagnostics::ArchiveOptions options;
    options.log_folder = logs.path();
    options.sessions_folder = logs.path() / "sessions";
    options.temp_folder = temp.path();
    const CrashInfo info = build_crash_info("ValueError", "x", {}, std::chrono::system_clock::now(), "/");
    const CrashReport ok = build_crash_report(info, diagnostics::DiagnosticsPreview{}, options);
    ASSERT_TRUE(ok.archive.has_value());
    EXPECT_THAT(ok.archive->filename, ::testing::StartsWith("kelvara-crash-"));
    // Uses at, so an archive with fewer members fails the test by an exception instead of reading
    // past the end.
    EXPECT_EQ(ok.archive->members.at(1).name, "crash.json");
    ok.archive->cleanup();

    kelvara::testing::LogCapture capture;
    // A folder in place of the log file makes reading it fail. It is created after the good
    // archive was built, with the same options.
    std::filesystem::create_directories(logs.file("kelvara.log"));
    const CrashReport failed = build_crash_report(info, diagnostics::DiagnosticsPreview{}, options);
    EXPECT_FALSE(failed.archive.has_value());
    // Must stop here when there is no error text, since the next lines dereference it. The logged
    // warning repeats that same text.
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_THAT(*failed.error, ::testing::StartsWith("could not read the application logs: "));
    EXPECT_TRUE(capture.contains("core.crash_reporting", log::Level::Warning,
                                 "Could not build the crash report archive: " + *failed.error));
}

// Claiming does not wait: a second claim is refused at once, so a crash during crash handling
// cannot start it again.
TEST(CrashGuard, OneHolderAtATime) {
    ASSERT_TRUE(claim_crash_handling());
    EXPECT_FALSE(claim_crash_handling());
    release_crash_handling();
    release_crash_handling();  // a free guard: nothing happens
    EXPECT_TRUE(claim_crash_handling());
    // The guard is not tied to an object in this test, so it is handed back for whoever claims it
    // next.
    release_crash_handling();
}

}  // namespace
}  // namespace kelvara::crash
