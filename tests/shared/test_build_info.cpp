/*
 * Checks how a JSON build record is read, how the version, revision, date and summary line are
 * derived from it, and what is used when parts are absent. Most tests write small records into a
 * temporary directory and compare the whole parsed result with an expected one, so a stray change
 * in another field is noticed as well. A damaged record must give the default one plus a logged
 * warning, never an exception. The last test turns to the real record of the running build, so it
 * depends on the build having written that record beside the test binaries.
 */
#include "shared/program/build_info.h"
#include "shared/program/resources.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kelvara;
using kelvara::testing::LogCapture;
using kelvara::testing::TempDir;

namespace {

// Sixteen digits, longer than the seven of the short form, so a full commit and a shortened one
// cannot be mistaken for each other.
const std::string kCommit = "0123456789abcdef";

TEST(BuildInfoRecord, FullReleaseRecord) {
    TempDir dir;
    const auto path = dir.write("build_info.json", R"({"version": "  1.4.0 ", "commit": ")" + kCommit +
                                                       R"(", "dirty": true, "channel": "release",
        "built_at": "2025-03-01T10:20:30Z"})");
    const BuildInfo info = read_build_info(path);
    // Blanks around the version are trimmed.
    EXPECT_EQ(info.version, "1.4.0");
    // The record has no commit_short, so it is made from the first seven characters of the commit.
    EXPECT_EQ(info.commit_short, "0123456");
    EXPECT_EQ(info.revision(), "0123456-dirty");
    EXPECT_TRUE(info.is_release());
    EXPECT_EQ(info.build_date(), "2025-03-01");
    // The summary shows the full commit, while revision() uses the short one; both add -dirty.
    EXPECT_EQ(compose_build_summary(info, info.version),
              "Kelvara 1.4.0 (release) \u00b7 commit 0123456789abcdef-dirty \u00b7 built 2025-03-01T10:20:30Z");
}

// Pins the conversion of each JSON type. Numbers are kept as text, while booleans, null, arrays
// and objects leave a text field at its default. The dirty flag goes by emptiness and not by
// meaning: the text "no" is non-empty and so counts as dirty, whereas 0, null, "" and [] do not.
TEST(BuildInfoRecord, FieldRules) {
    struct Case {
        const char* what;
        std::string json;
        BuildInfo expected;
    };
    // Starts from a default record and sets the named fields, so each comparison also requires the
    // remaining fields to keep their defaults.
    auto rec = [](auto&& fill) {
        BuildInfo b;
        fill(b);
        return b;
    };
    const std::vector<Case> cases{
        {"number version", R"({"version": 5})", rec([](BuildInfo& b) { b.version = "5"; })},
        {"fractional number", R"({"version": 1.5, "pipeline": 1234})",
         rec([](BuildInfo& b) { b.version = "1.5"; b.pipeline = "1234"; })},
        {"boolean version", R"({"version": true})", BuildInfo{}},
        {"null, array and object fields", R"({"version": null, "commit": [1], "platform": {"a": 1}})", BuildInfo{}},
        {"empty channel is dev", R"({"channel": ""})", BuildInfo{}},
        {"blank channel is dev", R"({"channel": "  "})", BuildInfo{}},
        {"other channel kept", R"({"channel": "nightly"})", rec([](BuildInfo& b) { b.channel = "nightly"; })},
        {"own short commit kept", R"({"commit": "abcdef0123", "commit_short": "abc"})",
         rec([](BuildInfo& b) { b.commit = "abcdef0123"; b.commit_short = "abc"; })},
        {"short commit of a short commit", R"({"commit": "abc"})",
         rec([](BuildInfo& b) { b.commit = "abc"; b.commit_short = "abc"; })},
        {"dirty as 1", R"({"dirty": 1})", rec([](BuildInfo& b) { b.dirty = true; })},
        {"dirty as text", R"({"dirty": "no"})", rec([](BuildInfo& b) { b.dirty = true; })},
        {"dirty as empty text", R"({"dirty": ""})", BuildInfo{}},
        {"dirty as 0, null, [] or {}", R"({"dirty": 0})", BuildInfo{}},
        {"dirty as null", R"({"dirty": null})", BuildInfo{}},
        {"dirty as empty array", R"({"dirty": []})", BuildInfo{}},
        {"dirty as non-empty object", R"({"dirty": {"x": 1}})", rec([](BuildInfo& b) { b.dirty = true; })},
        {"unknown keys ignored", R"({"extra": "x", "platform": "Linux-x86_64"})",
         rec([](BuildInfo& b) { b.platform = "Linux-x86_64"; })},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The same path is overwritten for each case, which works because read_build_info reads
        // the file anew on each call.
        const auto path = dir.write("b.json", c.json);
        EXPECT_EQ(read_build_info(path), c.expected) << c.what;
    }
}

TEST(BuildInfoRecord, DerivedDateAndRevision) {
    // These results fit a purely textual rule: take what stands before the T, and keep it if it
    // has ten characters and two dashes. So 2025-3-1 is too short, 2025-03-011 too long, and
    // 2025/03/01 has no dashes, while 2025-0301- passes although it is no real date.
    const std::vector<std::pair<std::string, std::string>> dates{
        {"2025-03-01T10:20:30Z", "2025-03-01"}, {"2025-3-1T08:00", ""}, {"2025-03-01", "2025-03-01"},
        {"", ""}, {"2025/03/01T10", ""}, {"2025-03-011T", ""}, {"2025-0301-T", "2025-0301-"},  // split, never parsed
    };
    for (const auto& [built_at, date] : dates) {
        BuildInfo b;
        b.built_at = built_at;
        EXPECT_EQ(b.build_date(), date) << built_at;
    }
    BuildInfo clean;
    EXPECT_EQ(clean.revision(), "");
    clean.dirty = true;
    EXPECT_EQ(clean.revision(), "");  // no commit, no revision, dirty or not
    clean.commit_short = "abc1234";
    EXPECT_EQ(clean.revision(), "abc1234-dirty");
}

TEST(BuildInfoRecord, BadFilesGiveTheDefaultRecordWithAWarning) {
    TempDir dir;
    struct Case {
        const char* what;
        std::filesystem::path path;
        std::string warning_start;  // empty: no warning at all
    };
    const auto array = dir.write("array.json", "[1, 2]");
    const auto text = dir.write("text.json", "\"1.0\"");
    const auto broken = dir.write("broken.json", "{\"version\": ");
    // The byte E9 opens a multi-byte sequence in UTF-8, but a plain quote follows it, so the text
    // is invalid although its JSON structure is complete.
    const auto latin1 = dir.write("latin1.json", "{\"version\": \"caf\xe9\"}");
    // A folder passes an existence check but cannot be read as a file, so it must give a warning,
    // unlike the missing path.
    std::filesystem::create_directory(dir.file("folder.json"));
    const std::vector<Case> cases{
        {"missing file", dir.file("none.json"), ""},
        {"array", array, array.string() + " does not describe a build"},
        {"text", text, text.string() + " does not describe a build"},
        {"truncated JSON", broken, "Could not read " + broken.string() + ": "},
        {"not UTF-8", latin1, "Could not read " + latin1.string() + ": "},
        {"a folder", dir.file("folder.json"), "Could not read " + dir.file("folder.json").string() + ": "},
    };
    for (const auto& c : cases) {
        // Created inside the loop so that each case counts its own warnings and none from the case
        // before.
        LogCapture logs;
        EXPECT_EQ(read_build_info(c.path), BuildInfo{}) << c.what;
        const auto warnings = logs.messages("shared.build_info", log::Level::Warning);
        if (c.warning_start.empty()) {
            EXPECT_TRUE(warnings.empty()) << c.what;
        } else {
            ASSERT_EQ(warnings.size(), 1u) << c.what;
            // rfind with position 0 can match only at the very start, which makes it a prefix
            // test.
            EXPECT_EQ(warnings[0].rfind(c.warning_start, 0), 0u) << c.what << ": " << warnings[0];
            // Expected starts that end in a blank are those waiting for an error text, so
            // something must follow them. The "does not describe a build" messages are complete
            // and skip this check.
            if (c.warning_start.back() == ' ') {
                EXPECT_GT(warnings[0].size(), c.warning_start.size()) << c.what;  // the error is named
            }
        }
    }
}

TEST(BuildSummary, PartsAndFallbacks) {
    BuildInfo none;
    // An empty version becomes "unknown version", the default channel reads as a development
    // build, and absent parts disappear together with their separators.
    EXPECT_EQ(compose_build_summary(none, ""), "Kelvara unknown version (development build)");
    BuildInfo all;
    all.commit = kCommit;
    all.built_at = "2025-03-01T10:20:30Z";
    all.platform = "Linux-x86_64";
    all.pipeline = "8812";
    // The version comes from the argument, as the record's own field is empty here. No
    // commit_short is set either, which shows that the summary takes the full commit.
    EXPECT_EQ(compose_build_summary(all, "2.0.1"),
              "Kelvara 2.0.1 (development build) \u00b7 commit 0123456789abcdef \u00b7 built 2025-03-01T10:20:30Z "
              "\u00b7 Linux-x86_64 \u00b7 pipeline 8812");
}

// The version is looked up in order: the record, then the project() line of the source tree when
// running from a build tree, then an empty string.
TEST(AppVersion, RecordFirstThenTheSourceTreesProjectVersionThenNothing) {
    TempDir dir;
    dir.write("src/CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\nproject(Kelvara VERSION 3.2.1 LANGUAGES C CXX)\n");
    Roots source_run;
    source_run.from_build_tree = true;
    source_run.resource_root = dir.file("src");
    Roots installed;
    // Points at a tree that does hold a version, so the empty result below proves that the
    // from_build_tree flag decides, not the lack of a file.
    installed.resource_root = dir.file("src");  // never consulted when installed

    BuildInfo with_version;
    with_version.version = "1.4.0";
    EXPECT_EQ(resolve_app_version(with_version, source_run), "1.4.0");
    EXPECT_EQ(resolve_app_version(BuildInfo{}, source_run), "3.2.1");
    EXPECT_EQ(resolve_app_version(BuildInfo{}, installed), "");
    Roots no_tree = source_run;
    no_tree.resource_root = dir.file("gone");
    EXPECT_EQ(resolve_app_version(BuildInfo{}, no_tree), "");

    // The version must come from a call to project itself: the one in cmake_minimum_required is
    // passed over, and so is my_project, although its name ends the same way. Blanks before the
    // bracket and line breaks inside it are allowed, and a suffix such as -rc1 is kept.
    const std::vector<std::pair<std::string, std::string>> texts{
        {"project(Kelvara VERSION 0.1.0 LANGUAGES C CXX)", "0.1.0"},
        {"project( Kelvara\n  VERSION 1.2.3-rc1\n  LANGUAGES CXX )", "1.2.3-rc1"},
        {"cmake_minimum_required(VERSION 3.25)\nproject(Kelvara LANGUAGES CXX)", ""},
        {"", ""},
        {"set(x 1)\nmy_project(Other VERSION 9)\nproject (Kelvara VERSION 4.5)", "4.5"},
    };
    for (const auto& [text, version] : texts) EXPECT_EQ(project_version_from_cmake(text), version) << text;
}

TEST(BuildInfoOfThisBuild, FoundBesideTheBuildTreeAndReadOnce) {
    const auto path = build_info_path();
    EXPECT_EQ(path, kelvara::testing::binary_dir() / "build_info.json");
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    // Read from many threads at once: all see the same record.
    std::vector<BuildInfo> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes its own element and the vector is not resized meanwhile, so no lock is
    // needed. The index is captured by value because the loop goes on changing it.
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = build_info(); });
    // All threads must be joined before the elements are compared; reading earlier would race with
    // the writes.
    for (auto& t : threads) t.join();
    for (const auto& b : seen) EXPECT_EQ(b, seen[0]);
    EXPECT_EQ(seen[0], read_build_info(path));
    EXPECT_FALSE(app_version().empty());
    // Including the opening bracket in the prefix shows that the version ends there and is
    // followed by the channel.
    EXPECT_EQ(build_summary().rfind("Kelvara " + app_version() + " (", 0), 0u) << build_summary();
    // The record may lack a commit, for which there is no short form to check.
    if (!seen[0].commit.empty()) {
        EXPECT_EQ(seen[0].commit_short, seen[0].commit.substr(0, 7));
    }
    EXPECT_EQ(build_info(true), seen[0]);
}

}  // namespace
