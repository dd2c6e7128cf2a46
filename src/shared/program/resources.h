#pragma once
// Where the program's files are: the read-only resources that come with the
// installation, the writable data folder and the shipped examples. None of
// them is ever derived from the current working directory.
//
//                 installed build                       run from the build tree
// resource root   <prefix>/share/kelvara when the        the source tree
//                 executable is in <prefix>/bin and that
//                 folder exists, else the executable's
//                 folder
// data root       the executable's folder when writable, the source tree
//                 else the per-user data folder
// examples        <executable folder>/examples           <source tree>/examples
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara {

// Whether the program may write into a folder.
using WritableCheck = std::function<bool(const std::filesystem::path&)>;
// Reads one environment variable; absent when unset.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// Everything the roots are decided from, so that the decision can be tested.
struct RootInputs {
    std::filesystem::path executable_dir;
    // Set when the executable lies in a build folder (find_build_tree): the
    // source tree it was built from and that folder. A run counts as from the
    // build tree when the executable lies inside the build folder and the
    // source tree still exists.
    std::optional<std::filesystem::path> source_tree;
    std::optional<std::filesystem::path> build_tree;
    bool windows = false;
    std::filesystem::path home;
    EnvLookup env;
    WritableCheck is_writable;
};

struct Roots {
    std::filesystem::path resource_root;
    std::filesystem::path data_root;
    std::filesystem::path examples_dir;
    // Where the build record lies: under the resource root when installed, in
    // the build folder when run from the build tree.
    std::filesystem::path build_info_file;
    bool from_build_tree = false;
};

// The file a build writes into its build folder: the source tree it was
// configured from, as one line of UTF-8 text (cmake/BuildInfo.cmake). An
// installed build has none.
inline constexpr const char* SOURCE_TREE_FILE = "kelvara_source_tree.txt";

struct BuildTree {
    std::filesystem::path source_tree;
    std::filesystem::path build_tree;
};

// The build folder an executable lies in: the nearest folder, from
// `executable_dir` upwards, that holds SOURCE_TREE_FILE, with the source tree
// the file names. Absent without such a file, or when the nearest one does
// not name an absolute path.
std::optional<BuildTree> find_build_tree(const std::filesystem::path& executable_dir);

// "Kelvara" under LOCALAPPDATA (home when unset or empty) on Windows, under
// XDG_DATA_HOME (home/.local/share when unset or empty) elsewhere.
std::filesystem::path user_data_dir(const RootInputs& in);
Roots locate_roots(const RootInputs& in);

// The inputs of this process: the running executable's own folder, the
// build folder it lies in with the source tree of that build (looked up once),
// the real environment and the current writability check.
RootInputs process_root_inputs();
// Replaces the writability check (tests: CI runs as root, where every folder
// tests writable). An empty function restores the default (access(W_OK)).
void set_writable_check(WritableCheck check);

std::filesystem::path resource_root();
std::filesystem::path data_root();
std::filesystem::path examples_root();
// Folder of the running executable (from the operating system, never argv[0]
// or the working directory).
std::filesystem::path executable_dir();

// Paths under each root, joined from the given parts.
std::filesystem::path resource_path(std::initializer_list<std::string_view> parts = {});
std::filesystem::path data_path(std::initializer_list<std::string_view> parts = {});
std::filesystem::path examples_path(std::initializer_list<std::string_view> parts = {});

}  // namespace kelvara
