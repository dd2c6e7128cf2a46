/*
 * Checks how the program finds its folders: the per-user data folder, the build tree an executable
 * belongs to, and the resource, data and examples roots that follow from them. The UserDataDir and
 * LocateRoots tests fill a RootInputs by hand, with the environment, home folder and writability
 * answer faked, so their results do not depend on the machine's own settings. Folders and marker
 * files that have to exist are made in a TempDir. The ProcessRoots tests ask about the running
 * test program instead, and so expect it to sit in the tests folder of its build tree.
 */
#include "shared/program/resources.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace kelvara;
using kelvara::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The lambda keeps its own copy of the map, so the lookup still works after the caller's temporary
// is gone. A missing variable gives nullopt while one set to nothing gives an empty string, which
// lets the cases tell unset from empty.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(UserDataDir, PlatformBaseFolders) {
    struct Case {
        const char* what;
        bool windows;
        std::map<std::string, std::string> env;
        fs::path expected;
    };
    const fs::path home = "/home/ada";
    // An empty variable counts as unset. The windows flag decides which variable is read: with it
    // on, XDG_DATA_HOME=/xdg is passed over and the result is /home/ada/Kelvara, without the
    // .local/share that the other branch puts in between.
    const std::vector<Case> cases{
        {"XDG_DATA_HOME set", false, {{"XDG_DATA_HOME", "/xdg"}}, "/xdg/Kelvara"},
        {"XDG_DATA_HOME unset", false, {}, "/home/ada/.local/share/Kelvara"},
        {"XDG_DATA_HOME empty", false, {{"XDG_DATA_HOME", ""}}, "/home/ada/.local/share/Kelvara"},
        {"LOCALAPPDATA ignored off Windows", false, {{"LOCALAPPDATA", "/w"}}, "/home/ada/.local/share/Kelvara"},
        {"LOCALAPPDATA set", true, {{"LOCALAPPDATA", "/appdata/local"}}, "/appdata/local/Kelvara"},
        {"LOCALAPPDATA unset: home", true, {{"XDG_DATA_HOME", "/xdg"}}, "/home/ada/Kelvara"},
        {"LOCALAPPDATA empty: home", true, {{"LOCALAPPDATA", ""}}, "/home/ada/Kelvara"},
    };
    for (const auto& c : cases) {
        RootInputs in;
        in.windows = c.windows;
        in.home = home;
        in.env = env_of(c.env);
        EXPECT_EQ(user_data_dir(in), c.expected) << c.what;
    }
}

// The parent folders come first because an ofstream does not create them. Binary mode keeps the
// line ends exactly as given, which the CRLF case needs, and the temporary stream closes at the
// end of the statement, so the text is written out before anyone reads it.
void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

TEST(FindBuildTree, TheNearestFileTheBuildWroteNamesTheSourceTree) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // folder, content
        std::string exe;
        std::optional<std::string> build;  // absent: not a build tree
        std::string source;
    };
    const std::string non_ascii = "/work/kl\u00f6n 2/src";
    // Folders are relative to the case's TempDir. A file counts only if it holds one absolute
    // path, with or without a line end. In the last case outer/build holds just a line end, and
    // the search gives up there instead of going on to outer, which names /a.
    const std::vector<Case> cases{
        {"the executable's own folder", {{"build", "/work/src\n"}}, "build", "build", "/work/src"},
        {"a folder above (the tests)", {{"build", "/work/src\n"}}, "build/tests", "build", "/work/src"},
        {"the nearest of two", {{"outer", "/a\n"}, {"outer/build", "/b\n"}}, "outer/build/tests", "outer/build", "/b"},
        {"spaces, non-ASCII and a CRLF ending", {{"build", non_ascii + "\r\n"}}, "build", "build", non_ascii},
        {"no line end", {{"build", "/work/src"}}, "build", "build", "/work/src"},
        {"none: an installed build", {}, "usr/bin", std::nullopt, ""},
        {"empty", {{"build", ""}}, "build", std::nullopt, ""},
        {"a relative path", {{"build", "src\n"}}, "build", std::nullopt, ""},
        {"two lines", {{"build", "/a\n/b\n"}}, "build", std::nullopt, ""},
        {"a bad nearest file hides the one above", {{"outer", "/a\n"}, {"outer/build", "\n"}}, "outer/build",
         std::nullopt, ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& [folder, text] : c.files) write_text(dir.file(folder) / SOURCE_TREE_FILE, text);
        // Makes the folder asked about, which write_text has not made where the marker file lies
        // higher up, as with build/tests.
        fs::create_directories(dir.file(c.exe));
        const std::optional<BuildTree> tree = find_build_tree(dir.file(c.exe));
        // Stops the test on a mismatch, so past this point a missing tree means the case expected
        // none, and c.build has a value wherever it is read below.
        ASSERT_EQ(tree.has_value(), c.build.has_value()) << c.what;
        if (!tree) continue;
        EXPECT_EQ(tree->build_tree, dir.file(*c.build)) << c.what;
        // Goes through u8string so that the expected bytes are read as UTF-8; a path made from a
        // plain string uses the platform's native encoding, which could spell the non-ASCII name
        // differently.
        EXPECT_EQ(tree->source_tree, fs::path(std::u8string(c.source.begin(), c.source.end()))) << c.what;
    }
    EXPECT_FALSE(find_build_tree("relative/folder"));
    EXPECT_FALSE(find_build_tree({}));
}

TEST(LocateRoots, BuildTreeRunUsesTheSourceTreeAndTheBuildRecordOfTheBuild) {
    TempDir dir;
    fs::create_directories(dir.file("src"));
    fs::create_directories(dir.file("src/build/test/tests"));
    RootInputs in;
    in.source_tree = dir.file("src");
    in.build_tree = dir.file("src/build/test");
    in.executable_dir = dir.file("src/build/test/tests");
    // Even with nothing writable the data root below stays in the source tree, so a run from the
    // build tree does not fall back to the user's folder.
    in.is_writable = [](const fs::path&) { return false; };
    const Roots r = locate_roots(in);
    EXPECT_TRUE(r.from_build_tree);
    EXPECT_EQ(r.resource_root, dir.file("src"));
    EXPECT_EQ(r.data_root, dir.file("src"));
    EXPECT_EQ(r.examples_dir, dir.file("src/build/test/examples"));
    EXPECT_EQ(r.build_info_file, dir.file("src/build/test/build_info.json"));
}

TEST(LocateRoots, InstalledLayouts) {
    TempDir dir;
    fs::create_directories(dir.file("portable"));
    fs::create_directories(dir.file("usr/bin"));
    fs::create_directories(dir.file("usr/share/kelvara"));
    fs::create_directories(dir.file("opt/bin"));  // a bin folder without a share folder
    fs::create_directories(dir.file("src"));
    fs::create_directories(dir.file("build"));
    struct Case {
        const char* what;
        fs::path exe;
        bool writable;
        bool with_tree;
        bool tree_removed;
        fs::path resource, data, examples;
    };
    const fs::path user = dir.file("xdg/Kelvara");
    // Data stays beside the executable only when that folder is writable, otherwise it goes to the
    // user's folder. From usr/bin the resources are found in usr/share/kelvara, while opt/bin has
    // no such folder and serves as its own resource root. A known build tree changes nothing for
    // the portable executable, which lies outside it.
    const std::vector<Case> cases{
        {"portable, writable", dir.file("portable"), true, false, false, dir.file("portable"), dir.file("portable"),
         dir.file("portable/examples")},
        {"portable, read-only", dir.file("portable"), false, false, false, dir.file("portable"), user,
         dir.file("portable/examples")},
        {"prefix layout", dir.file("usr/bin"), false, false, false, dir.file("usr/share/kelvara"), user,
         dir.file("usr/bin/examples")},
        {"bin without share", dir.file("opt/bin"), true, false, false, dir.file("opt/bin"), dir.file("opt/bin"),
         dir.file("opt/bin/examples")},
        {"built elsewhere, installed here", dir.file("portable"), false, true, false, dir.file("portable"), user,
         dir.file("portable/examples")},
        {"source tree removed", dir.file("build"), false, true, true, dir.file("build"), user,
         dir.file("build/examples")},
    };
    for (const auto& c : cases) {
        RootInputs in;
        in.executable_dir = c.exe;
        if (c.with_tree) {
            // The src-gone folder is never created, so an executable in its own build folder still
            // gets the installed layout once the source tree has disappeared.
            in.source_tree = c.tree_removed ? dir.file("src-gone") : dir.file("src");
            in.build_tree = dir.file("build");
        }
        in.home = dir.file("home");
        in.env = env_of({{"XDG_DATA_HOME", dir.file("xdg").string()}});
        fs::path asked;
        // Keeps the folder it was asked about as well as answering. If it is never called, asked
        // stays empty and the last check of the loop fails.
        in.is_writable = [&, w = c.writable](const fs::path& p) {
            asked = p;
            return w;
        };
        const Roots r = locate_roots(in);
        EXPECT_FALSE(r.from_build_tree) << c.what;
        EXPECT_EQ(r.resource_root, c.resource) << c.what;
        EXPECT_EQ(r.data_root, c.data) << c.what;
        EXPECT_EQ(r.examples_dir, c.examples) << c.what;
        EXPECT_EQ(r.build_info_file, c.resource / "build_info.json") << c.what;
        EXPECT_EQ(asked, c.exe) << c.what << ": writability is asked of the executable's folder";
    }
}

TEST(ProcessRoots, FromTheExecutableNeverTheWorkingDirectory) {
    const fs::path before = resource_root();
    EXPECT_EQ(before, kelvara::testing::source_dir());
    EXPECT_EQ(data_root(), kelvara::testing::source_dir());
    EXPECT_EQ(examples_path({"workspaces", "demo.json"}), kelvara::testing::binary_dir() / "examples/workspaces/demo.json");
    EXPECT_EQ(data_path({"logs", "sessions"}), kelvara::testing::source_dir() / "logs/sessions");
    EXPECT_EQ(resource_path({"legal"}), kelvara::testing::source_dir() / "legal");
    EXPECT_EQ(resource_path(), before);

    TempDir elsewhere;
    const fs::path cwd = fs::current_path();
    // The working directory belongs to the whole process, so it is put back before the temporary
    // folder goes away and other tests run. The checks in between are EXPECTs, which carry on
    // after a failure and so still reach that step.
    fs::current_path(elsewhere.path());
    EXPECT_EQ(resource_root(), before);
    EXPECT_EQ(data_root(), kelvara::testing::source_dir());
    fs::current_path(cwd);

    // Compares the folders themselves rather than their spelling, so a symbolic link on the way
    // does not matter.
    EXPECT_TRUE(fs::equivalent(executable_dir(), kelvara::testing::binary_dir() / "tests")) << executable_dir();
    // Found through the file the build wrote into the build folder.
    const RootInputs in = process_root_inputs();
    // Both values are dereferenced below, so the test has to stop here if either is absent.
    ASSERT_TRUE(in.build_tree && in.source_tree);
    EXPECT_TRUE(fs::equivalent(*in.build_tree, kelvara::testing::binary_dir())) << *in.build_tree;
    EXPECT_TRUE(fs::equivalent(*in.source_tree, kelvara::testing::source_dir())) << *in.source_tree;
}

TEST(ProcessRoots, WritabilityCheckCanBeReplaced) {
    // The replacement outlives this call and shows up in the inputs made afterwards; setting an
    // empty function further down brings the default back for later tests.
    set_writable_check([](const fs::path&) { return false; });
    auto in = process_root_inputs();
    ASSERT_TRUE(in.is_writable);
    EXPECT_FALSE(in.is_writable("/tmp"));
    set_writable_check({});
    EXPECT_FALSE(process_root_inputs().is_writable);  // the default check
}

}  // namespace
