// The diagnostics preview, the crash-file scan and its limits, and the
// archive: members in order, the JSON form, privacy of what is copied in,
// and no temporary file left behind on any path.
#include "core/product/crash_reporting.h"
#include "core/product/diagnostics_archive.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zip.h>

#include <sys/stat.h>

#include <fstream>

namespace kelvara::diagnostics {
namespace {

namespace fs = std::filesystem;
using kelvara::testing::TempDir;
using namespace std::chrono_literals;

// Passed in wherever the code needs the current time, so archive names and file ages do not depend
// on when the tests run.
const auto NOW = std::chrono::system_clock::from_time_t(1800000000);  // 2027-01-15T08:00:00Z

// Creates the parent folder first, which is how the sessions folder comes into being in the tests
// that need one. A size of 0 leaves an empty file.
void write_sized(const fs::path& path, std::int64_t size, char fill = 'x') {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << std::string(static_cast<std::size_t>(size), fill);
}

// A newly written file carries the real clock's time, which has no fixed relation to NOW. Call
// this after the last write to the file, since another write would replace the time.
void set_age(const fs::path& path, std::chrono::system_clock::duration age) {
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(NOW - age));
}

// Reads the member back through libzip, so the tests see the decompressed content as a reader of
// the archive would.
std::string member_text(const fs::path& zip_path, const std::string& name) {
    int error = 0;
    zip_t* z = zip_open(zip_path.c_str(), ZIP_RDONLY, &error);
    EXPECT_NE(z, nullptr);
    zip_stat_t st;
    zip_stat_init(&st);
    EXPECT_EQ(zip_stat(z, name.c_str(), 0, &st), 0) << name;
    // The size in the zip entry is the uncompressed one, so the buffer holds the whole member and
    // a single read can fill it.
    std::string out(st.size, '\0');
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    zip_fread(f, out.data(), st.size);
    zip_fclose(f);
    // Discarding closes the archive without writing anything back, which suits a handle opened for
    // reading.
    zip_discard(z);
    return out;
}

// Logs and temporary files get separate folders, so whatever is found in the second one was put
// there by the archive builder.
struct Fixture {
    TempDir logs{"kelvara-logs"};
    TempDir temp{"kelvara-tmp"};
    ArchiveOptions options() const {
        ArchiveOptions o;
        o.log_folder = logs.path();
        // This is just a path. Nothing creates the folder until a test writes a session log, so a
        // fixture left alone also covers the case of no sessions folder.
        o.sessions_folder = logs.path() / "sessions";
        o.now = NOW;
        o.scrubber = PrivacyScrubber("/home/alice", "alice");
        o.temp_folder = temp.path();
        return o;
    }
    // Counts the direct entries of the folder. Zero after a failure or a cleanup means that
    // nothing was left behind.
    std::size_t temp_files() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()));
    }
};

// The commit and several other fields stay empty on purpose, to show how blanks are presented, and
// the umlaut in the device name exercises the escaping in the JSON.
DiagnosticsPreview preview() {
    DiagnosticsPreview p;
    p.app_version = "1.2.0";
    p.build_channel = "dev";
    p.os_name = "Linux";
    p.target_device = "Gerät";
    return p;
}

TEST(DiagnosticsPreview, KeysRowsAndLiveSources) {
    const DiagnosticsPreview live = build_diagnostics_preview();
    EXPECT_FALSE(live.os_name.empty());
    EXPECT_FALSE(live.qt_version.empty());
    EXPECT_FALSE(live.build_channel.empty());
    EXPECT_TRUE(live.target_probe.empty());
    std::vector<std::string> keys;
    // The dictionary keeps the order in which the fields are presented, unlike the JSON in the
    // archive, whose keys are sorted.
    for (const auto& [k, v] : preview().as_dict()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "build_channel", "build_commit", "os_name", "os_release",
                                              "os_architecture", "runtime_version", "qt_version", "target_probe",
                                              "target_core", "target_device", "firmware_build_id"}));
    const auto rows = preview().rows();
    // The rows run in the same order as the keys, so row 2 is the commit and row 10 the target
    // device. An empty value is shown as "not available" in the rows, while the JSON keeps the
    // empty string.
    EXPECT_EQ(rows[2], (std::pair<std::string, std::string>{"Commit", "not available"}));
    EXPECT_EQ(rows[10], (std::pair<std::string, std::string>{"Target device", "Gerät"}));
}

// Keys sort by character code, so the capital in "Beta" puts it ahead of "alpha". An empty array
// stays on one line, and a character outside ASCII becomes an escape with upper-case hex digits.
TEST(DiagnosticsJson, IndentedSortedAsciiWithoutFinalNewline) {
    JsonValue::Object o;
    o.insert_or_assign("zeta", JsonValue("é"));
    o.insert_or_assign("alpha", JsonValue(JsonValue::Array{}));
    o.insert_or_assign("Beta", JsonValue(std::int64_t{3}));
    EXPECT_EQ(archive_json_text(JsonValue(o)), "{\n  \"Beta\": 3,\n  \"alpha\": [],\n  \"zeta\": \"\\u00E9\"\n}");
}

// A two-letter user name is a hard case for the word rule: "al" alone is replaced, but the same
// letters inside "salt" are left.
TEST(PrivacyScrub, ReplacesHomeAndTheUserNameAsAWord) {
    const PrivacyScrubber s("/home/al", "al");
    // "/home/alma" is not in the home folder: it is reduced as any other path.
    EXPECT_EQ(s.apply("open /home/al/x.elf by al; also /home/alma and salt"),
              "open ~/x.elf by <user>; also <path>/alma and salt");
    // The full stop after the home folder is punctuation and not part of the path, so the folder
    // is still recognised and the stop is kept.
    EXPECT_EQ(s.apply("home is /home/al."), "home is ~.");
    // A home of "/" must not be treated as a prefix, or each absolute path would begin with "~".
    // The general path rule still applies with no usable home or user name.
    EXPECT_EQ(PrivacyScrubber("/", "").apply("/etc/x"), "<path>/x");
}

// No full path leaves in an archive: every absolute path in running text
// keeps only its last part, wherever in a log line or a trace it stands.
TEST(PrivacyScrub, EveryAbsolutePathIsReduced) {
    // The first rows show where a path ends: at a space, quote, comma or bracket, with a ":42:7"
    // position kept after it. A trailing slash is dropped, and drive-letter paths are reduced with
    // either kind of slash. The last rows guard against overreach: "~" paths, https URLs, relative
    // paths and loose slashes pass through unchanged, whereas a file URL keeps its scheme and has
    // its path reduced.
    const struct {
        const char* text;
        const char* scrubbed;
    } cases[] = {
        {"loaded /opt/work/client-x/fw.elf (2 MB)", "loaded <path>/fw.elf (2 MB)"},
        {"  File \"/usr/src/kelvara/src/core/a.cpp\", line 3, in f", "  File \"<path>/a.cpp\", line 3, in f"},
        {"at /tmp/build/x.cpp:42:7", "at <path>/x.cpp:42:7"},
        {"path=/var/lib/k/y.json, next", "path=<path>/y.json, next"},
        {"['/mnt/a/b.kvws'] (/srv/c.h5)", "['<path>/b.kvws'] (<path>/c.h5)"},
        {"folder /srv/data/ ends", "folder <path>/data ends"},
        {"/srv/x at the start", "<path>/x at the start"},
        {"opened C:\\Users\\bob\\fw.elf and D:/w/t.kvws", "opened <path>/fw.elf and <path>/t.kvws"},
        {"url file:///srv/data/w.kvws", "url file://<path>/w.kvws"},
        {"home ~/projects/fw.elf stays", "home ~/projects/fw.elf stays"},
        {"https://kelvara.example/api/support/x stays", "https://kelvara.example/api/support/x stays"},
        {"relative src/core/a.cpp stays", "relative src/core/a.cpp stays"},
        {"rates 10/s, a / b, 1/2, //", "rates 10/s, a / b, 1/2, //"},
    };
    // None of the texts lies under this home folder or contains the user name as a word, so the
    // results come from the path rule alone.
    const PrivacyScrubber s("/home/al", "al");
    for (const auto& c : cases) EXPECT_EQ(s.apply(c.text), c.scrubbed) << c.text;
}

TEST(CrashArtifacts, DiscoveryAgeKindsAndFolders) {
    Fixture f;
    write_sized(f.logs.file("b.dmp"), 10);
    write_sized(f.logs.file("a.crash"), 10);
    write_sized(f.logs.file("c.mdmp"), 10);
    write_sized(f.logs.file("old.dmp"), 10);
    write_sized(f.logs.file("notes.txt"), 10);
    // A folder with a matching extension must not be taken for a crash file.
    fs::create_directories(f.logs.file("folder.dmp"));
    // The link points at "b.dmp", which is made recent enough below, so it is left out for being a
    // link and not for its age.
    fs::create_symlink(f.logs.file("b.dmp"), f.logs.file("link.dmp"));
    for (const char* n : {"b.dmp", "a.crash", "c.mdmp"}) set_age(f.logs.file(n), 23h);
    // One hour either side of a day: 23 hours is still found and 25 is not.
    set_age(f.logs.file("old.dmp"), 25h);
    const auto found = discover_crash_artifacts(f.logs.path(), NOW);
    std::vector<std::string> names, kinds;
    for (const auto& a : found) names.push_back(a.path.filename().string()), kinds.push_back(a.kind);
    // The files were created in another order, so this also checks that the result is sorted by
    // name. The kinds below line up with it: ".crash" is a crash report, ".dmp" and ".mdmp" are
    // minidumps.
    EXPECT_EQ(names, (std::vector<std::string>{"a.crash", "b.dmp", "c.mdmp"}));
    EXPECT_EQ(kinds, (std::vector<std::string>{"crash_report", "minidump", "minidump"}));
    // A missing folder gives an empty result and not an error, as on a machine where nothing was
    // ever logged.
    EXPECT_TRUE(discover_crash_artifacts(f.logs.file("missing"), NOW).empty());
}

TEST(CrashArtifacts, LimitsWalkInNameOrder) {
    constexpr std::int64_t MiB = 1048576;
    // Builds records for paths that no test creates: the limits work on the sizes in the records,
    // given here in MiB, and do not look at the disk.
    const auto artifacts = [](std::vector<std::int64_t> sizes) {
        std::vector<CrashArtifact> out;
        for (std::size_t i = 0; i < sizes.size(); ++i)
            out.push_back({fs::path("/x") / ("f" + std::to_string(i) + ".dmp"), "minidump", sizes[i] * MiB});
        return out;
    };
    struct Case {
        std::vector<std::int64_t> sizes;
        std::vector<std::string> included;
    };
    // Four small files show the limit of three. In the second case the 30 is refused, 20 + 20 = 40
    // fits and a third 20, making 60, does not. In the last the 26 is refused but the 5 after it
    // is taken, so a refused file does not end the walk.
    const std::vector<Case> cases = {
        {{1, 1, 1, 1}, {"f0.dmp", "f1.dmp", "f2.dmp"}},
        {{30, 20, 20, 20}, {"f1.dmp", "f2.dmp"}},
        {{20, 26, 5}, {"f0.dmp", "f2.dmp"}},
    };
    for (const Case& c : cases) {
        const auto sel = apply_crash_artifact_limits(artifacts(c.sizes));
        std::vector<std::string> names;
        for (const auto& a : sel.included) names.push_back(a.path.filename().string());
        EXPECT_EQ(names, c.included);
        // What is not included must turn up as excluded, so no file drops out of the record
        // unnoticed.
        EXPECT_EQ(sel.included.size() + sel.excluded.size(), c.sizes.size());
    }
}

TEST(DiagnosticsArchiveBuild, PreviewAloneWhenThereAreNoLogs) {
    Fixture f;
    const DiagnosticsArchive a = build_diagnostics_archive(preview(), f.options());
    // The name carries NOW in UTC, written without separators.
    EXPECT_EQ(a.filename, "kelvara-diagnostics-20270115T080000Z.zip");
    ASSERT_EQ(a.members.size(), 1u);
    EXPECT_EQ(a.members[0].name, "diagnostics.json");
    EXPECT_TRUE(a.crash_artifacts_included.empty());
    EXPECT_TRUE(a.crash_artifacts_excluded.empty());
    // This list is sorted, unlike the preview's own order, where "firmware_build_id" would come
    // last instead of "target_probe".
    EXPECT_EQ(a.diagnostics_fields.front(), "app_version");
    EXPECT_EQ(a.diagnostics_fields.back(), "target_probe");
    EXPECT_EQ(a.path.parent_path(), f.temp.path());
    struct stat st {};
    ASSERT_EQ(::stat(a.path.c_str(), &st), 0);
    // The mask strips the file-type bits. The archive may be read and written by its owner and by
    // nobody else, which matters because it sits in a temporary folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(a.size_bytes, static_cast<std::int64_t>(a.read_bytes().size()));
    // This checks the form of the digest, 64 lower-case hex digits, and not its value.
    EXPECT_THAT(a.sha256, ::testing::MatchesRegex("[0-9a-f]{64}"));
    const std::string json = member_text(a.path, "diagnostics.json");
    EXPECT_THAT(json, ::testing::StartsWith("{\n  \"app_version\": \"1.2.0\",\n  \"build_channel\": \"dev\",\n"));
    EXPECT_THAT(json, ::testing::HasSubstr("\"target_device\": \"Ger\\u00E4t\""));
    EXPECT_THAT(json, ::testing::HasSubstr("\"firmware_build_id\": \"\","));
    a.cleanup();
    // A second cleanup finds the file already gone and must accept that quietly.
    a.cleanup();
    EXPECT_EQ(f.temp_files(), 0u);
}

TEST(DiagnosticsArchiveBuild, MembersInOrderWithTailsCrashAndArtifacts) {
    Fixture f;
    const std::int64_t big = 6 * 1048576;
    {
        std::ofstream out(f.logs.file("kelvara.log"), std::ios::binary);
        // The two four-letter markers and the filler come to exactly 6 MiB, so a cut at the wrong
        // end or the wrong length shows up in the checks below.
        out << "HEAD" << std::string(static_cast<std::size_t>(big - 8), 'a') << "TAIL";
    }
    write_sized(f.logs.file("sessions/session_1.log"), 10, 'o');
    write_sized(f.logs.file("sessions/session_2.log"), 20, 'n');
    // Its name does not start with "session_", so it must stay out of the archive.
    write_sized(f.logs.file("sessions/other.log"), 20, 'z');
    set_age(f.logs.file("sessions/session_1.log"), 2h);
    // The second session is the newer by an hour, and only the newest session log is expected
    // among the members.
    set_age(f.logs.file("sessions/session_2.log"), 1h);
    // Four files against the limit of three: "d.dmp" is last by name, so it is the one excluded,
    // though it is as recent and as large as the others.
    for (const char* n : {"a.dmp", "b.dmp", "c.crash", "d.dmp"}) {
        write_sized(f.logs.file(n), 1048576);
        set_age(f.logs.file(n), 1h);
    }
    crash::CrashInfo info = crash::build_crash_info("ValueError", "bad value in /home/alice/w.json", {}, NOW, "/home/alice");
    ArchiveOptions o = f.options();
    // The options hold a pointer to the record, so it must outlive each build that uses them,
    // including the second one below.
    o.crash = &info;
    o.include_crash_files = true;
    const DiagnosticsArchive a = build_diagnostics_archive(preview(), o);
    std::vector<std::string> names;
    for (const auto& m : a.members) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"diagnostics.json", "crash.json", "logs/kelvara.log",
                                               "logs/session_2.log", "crash_artifacts/a.dmp", "crash_artifacts/b.dmp",
                                               "crash_artifacts/c.crash", "crash_artifacts.json"}));
    // 5 * 1048576 = 5242880: the log is cut to its last 5 MiB. The cut falls 1 MiB into the file,
    // past "HEAD" and inside the filler, so the tail starts with "a".
    EXPECT_EQ(a.members[2].size_bytes, 5242880);
    const std::string tail = member_text(a.path, "logs/kelvara.log");
    EXPECT_THAT(tail, ::testing::EndsWith("TAIL"));
    EXPECT_EQ(tail.front(), 'a');
    // Excluded files are listed by name, kind and size although their content is not carried, so a
    // reader can tell that "d.dmp" existed.
    EXPECT_EQ(member_text(a.path, "crash_artifacts.json"),
              "{\n  \"excluded\": [\n    {\n      \"filename\": \"d.dmp\",\n      \"kind\": \"minidump\",\n"
              "      \"size\": 1048576\n    }\n  ],\n  \"included\": [\n    {\n      \"filename\": \"a.dmp\",\n"
              "      \"kind\": \"minidump\",\n      \"size\": 1048576\n    },\n    {\n      \"filename\": \"b.dmp\",\n"
              "      \"kind\": \"minidump\",\n      \"size\": 1048576\n    },\n    {\n      \"filename\": \"c.crash\",\n"
              "      \"kind\": \"crash_report\",\n      \"size\": 1048576\n    }\n  ]\n}");
    const std::string crash_json = member_text(a.path, "crash.json");
    EXPECT_THAT(crash_json, ::testing::HasSubstr("\"exception_message\": \"bad value in ~/w.json\""));
    EXPECT_THAT(crash_json, ::testing::Not(::testing::HasSubstr("alice")));
    // Scrubbing works on what goes into the archive and leaves the caller's record as it was.
    EXPECT_EQ(info.exception_message, "bad value in /home/alice/w.json");  // the record keeps it
    a.cleanup();

    // Without the user's tick no crash file is looked at.
    o.include_crash_files = false;
    // The options are otherwise unchanged, so the crash record still goes in. What disappears is
    // the crash files and their "crash_artifacts.json", which leaves the session log as the last
    // member.
    const DiagnosticsArchive b = build_diagnostics_archive(preview(), o);
    EXPECT_EQ(b.members.back().name, "logs/session_2.log");
    b.cleanup();
}

// The user name also stands inside the home path. The whole folder has to become "~", not a path
// with "<user>" in the middle, while the lone name later in the line is replaced as a word.
TEST(DiagnosticsArchiveBuild, LogsAreScrubbedOfHomeAndUser) {
    Fixture f;
    f.logs.write("kelvara.log", "INFO loaded /home/alice/fw.elf for alice\n");
    const DiagnosticsArchive a = build_diagnostics_archive(preview(), f.options());
    EXPECT_EQ(member_text(a.path, "logs/kelvara.log"), "INFO loaded ~/fw.elf for <user>\n");
    a.cleanup();
}

// Paths outside the home folder are the user's folders too: the log tails,
// the crash record and the preview carry none of them whole.
TEST(DiagnosticsArchiveBuild, NoAbsolutePathIsCarried) {
    Fixture f;
    f.logs.write("kelvara.log", "INFO loaded /mnt/acme-secret/fw.elf\nWARNING /srv/share/bob/w.kvws unreadable\n");
    // Writing an empty file first creates the sessions folder, which opening a stream on the next
    // line would not do.
    write_sized(f.logs.file("sessions/session_1.log"), 0);
    std::ofstream(f.logs.file("sessions/session_1.log")) << "probe at /dev/bus/usb/001/004\n";
    // The frame's path reaches the archive inside the traceback text, so it needs reducing there
    // as well as in the message.
    crash::CrashInfo info = crash::build_crash_info(
        "ValueError", "cannot open /opt/acme/cfg.json", {{"/build/acme/src/main.cpp", 7, "main"}}, NOW, "/home/alice");
    ArchiveOptions o = f.options();
    o.crash = &info;
    DiagnosticsPreview p = preview();
    // Preview fields are scrubbed too, even one that is not meant to hold a path.
    p.firmware_build_id = "/work/acme/fw.elf";
    const DiagnosticsArchive a = build_diagnostics_archive(p, o);
    EXPECT_EQ(member_text(a.path, "logs/kelvara.log"), "INFO loaded <path>/fw.elf\nWARNING <path>/w.kvws unreadable\n");
    EXPECT_EQ(member_text(a.path, "logs/session_1.log"), "probe at <path>/004\n");
    const std::string crash_json = member_text(a.path, "crash.json");
    EXPECT_THAT(crash_json, ::testing::HasSubstr("\"exception_message\": \"cannot open <path>/cfg.json\""));
    // The backslashes are in the JSON itself: the quotes round the file name in the traceback line
    // are escaped there.
    EXPECT_THAT(crash_json, ::testing::HasSubstr("File \\\"<path>/main.cpp\\\", line 7"));
    EXPECT_THAT(member_text(a.path, "diagnostics.json"), ::testing::HasSubstr("\"firmware_build_id\": \"<path>/fw.elf\""));
    // Sweeps each member for the folder name that the log, the message, the frame and the preview
    // were all given, in case it gets through by a route the checks above do not cover.
    for (const auto& m : a.members) EXPECT_THAT(member_text(a.path, m.name), ::testing::Not(::testing::HasSubstr("acme")));
    a.cleanup();
}

// File names become member names: whatever a crash file or a session log is
// called, its member stays inside its folder of the archive wherever the
// archive is opened ("\\" is a separator elsewhere), and two names that come
// out alike stay two members.
TEST(DiagnosticsArchiveBuild, MemberNamesAreMadeOfSafeCharacters) {
    Fixture f;
    // A backslash is an ordinary character in a Linux file name, so the first name is one file and
    // not a path. The other two differ only in a space and an underscore, which become the same
    // character.
    for (const char* n : {"..\\..\\evil.dmp", "a b.dmp", "a_b.dmp"}) {
        write_sized(f.logs.file(n), 10);
        set_age(f.logs.file(n), 1h);
    }
    write_sized(f.logs.file("sessions/session_..\\..\\x.log"), 10);
    ArchiveOptions o = f.options();
    o.include_crash_files = true;
    const DiagnosticsArchive a = build_diagnostics_archive(preview(), o);
    std::vector<std::string> names;
    for (const auto& m : a.members) names.push_back(m.name);
    // A space sorts before an underscore, so "a b.dmp" comes first and gets the plain name
    // "a_b.dmp". The file really called that becomes "a_b-2.dmp", with the number put before the
    // extension.
    EXPECT_EQ(names, (std::vector<std::string>{"diagnostics.json", "logs/session_.__.__x.log", "crash_artifacts/_._.__evil.dmp",
                                               "crash_artifacts/a_b.dmp", "crash_artifacts/a_b-2.dmp",
                                               "crash_artifacts.json"}));
    std::vector<std::string> summaries;
    for (const auto& s : a.crash_artifacts_included) summaries.push_back(s.filename);
    // The summaries use the names given in the archive and not those on disk, so each can be
    // matched to its member.
    EXPECT_EQ(summaries, (std::vector<std::string>{"_._.__evil.dmp", "a_b.dmp", "a_b-2.dmp"}));
    a.cleanup();
}

TEST(DiagnosticsArchiveBuild, MemberLeavesFromAnyFileName) {
    // A dot is kept unless it comes first or follows a dot already kept: in "a...dmp" the first
    // stays, the second becomes "_" and the third stays. Other characters are replaced byte by
    // byte, so two accented letters of two bytes each give four underscores. The length is cut at
    // 128, which can take the extension with it, and an empty name becomes "unnamed". The split
    // literal keeps the "e" from being read as another hex digit.
    const struct {
        std::string name;
        std::string leaf;
    } cases[] = {
        {"kelvara-2027.dmp", "kelvara-2027.dmp"},
        {"..\\..\\evil.dmp", "_._.__evil.dmp"},
        {"../../evil.dmp", "_._.__evil.dmp"},
        {"..", "_."},
        {".hidden.crash", "_hidden.crash"},
        {"a...dmp", "a._.dmp"},
        {"C:evil.dmp", "C_evil.dmp"},
        {"Gr\xC3\xB6\xC3\x9F" "e.dmp", "Gr____e.dmp"},
        {"", "unnamed"},
        {std::string(300, 'x') + ".dmp", std::string(128, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(archive_member_leaf(c.name), c.leaf) << c.name;
}

TEST(DiagnosticsArchiveBuild, FailuresLeaveNoTemporaryFile) {
    Fixture f;
    // An archive over 25 MiB: crash files that do not compress.
    std::string noise(20 * 1048576, '\0');
    // The seed of this xorshift generator must not be zero, because zero would repeat for ever and
    // the file would compress to almost nothing. A fixed seed makes the same bytes on each run.
    std::uint32_t x = 2463534242u;
    for (char& c : noise) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    for (const char* n : {"a.dmp", "b.dmp"}) {
        // The temporary stream is closed at the end of this statement, so the data is written out
        // before the age is set on the next line. Two files of 20 MiB pass the crash-file limits,
        // so it is the finished archive that goes over its own limit.
        std::ofstream(f.logs.file(n), std::ios::binary) << noise;
        set_age(f.logs.file(n), 1h);
    }
    ArchiveOptions o = f.options();
    o.include_crash_files = true;
    // Written as a try block because the message is checked too. The explicit failure covers the
    // case where the build returns normally.
    try {
        build_diagnostics_archive(preview(), o);
        ADD_FAILURE() << "built";
    } catch (const DiagnosticsArchiveError& e) {
        EXPECT_THAT(e.what(), ::testing::MatchesRegex(
                                  "the diagnostics archive came out to [0-9]+ bytes, over the 26214400-byte limit"));
    }
    EXPECT_EQ(f.temp_files(), 0u);

    // An unreadable log fails before anything is created.
    Fixture g;
    fs::create_directories(g.logs.file("kelvara.log"));  // a folder where the log should be
    EXPECT_THROW(build_diagnostics_archive(preview(), g.options()), DiagnosticsArchiveError);
    EXPECT_EQ(g.temp_files(), 0u);

    // A temporary folder that does not exist: a file-system failure, passed on.
    ArchiveOptions missing = g.options();
    // The folder posing as a log has to go first, or the build would stop at it again and never
    // reach the missing temporary folder.
    fs::remove_all(g.logs.file("kelvara.log"));
    missing.temp_folder = g.temp.file("gone");
    EXPECT_THROW(build_diagnostics_archive(preview(), missing), std::system_error);
}

}  // namespace
}  // namespace kelvara::diagnostics
