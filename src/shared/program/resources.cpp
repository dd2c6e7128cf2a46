/*
 * Decides where resources, data and examples lie by collecting facts about the process into a
 * RootInputs and passing it to locate_roots. The path helpers go through resource_root, data_root
 * or examples_root, which gather the inputs and decide again on every call. The executable's
 * folder and its build folder are kept in function-local statics after the first lookup, while the
 * home folder, environment and writability check are consulted afresh. A check installed by
 * set_writable_check therefore counts from the next call on.
 */
#include "shared/program/resources.h"

#include "shared/threading/synchronized.h"

#include <QDir>

#include <cstdlib>
#include <fstream>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace kelvara {
namespace {

// Holds an empty function until set_writable_check stores one; locate_roots takes empty to mean
// default_writable.
Synchronized<WritableCheck> g_writable_check;

bool default_writable(const fs::path& dir) {
#if defined(_WIN32)
    // Access rights on Windows are only known by trying: create and remove a probe file.
    const fs::path probe = dir / (".kelvara-write-test-" + std::to_string(GetCurrentProcessId()));
    // CREATE_NEW fails if the name already exists, so an existing file is not overwritten, and the
    // process id in the name keeps concurrent processes apart. Closing the handle also deletes the
    // probe.
    const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
#else
    // Also false for a folder that does not exist or an empty path, which sends the data root to
    // the per-user folder.
    return ::access(dir.c_str(), W_OK) == 0;
#endif
}

// Copies the value at once, because a later change to the environment may invalidate the pointer
// getenv returns.
std::optional<std::string> real_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// Resolves symbolic links in the part of the path that exists and tolerates a missing tail. On an
// error it falls back to tidying the text alone.
fs::path normal(const fs::path& p) {
    std::error_code ec;
    auto c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

// Compares whole path elements rather than characters, so /a/build2 is not inside /a/build. A
// folder counts as inside itself.
bool is_inside(const fs::path& child, const fs::path& parent) {
    const auto c = normal(child);
    const auto p = normal(parent);
    auto ci = c.begin();
    for (auto pi = p.begin(); pi != p.end(); ++pi, ++ci) {
        if (pi->empty()) continue;  // trailing separator
        if (ci == c.end() || *ci != *pi) return false;
    }
    return true;
}

fs::path find_executable_dir() {
#if defined(_WIN32)
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    buf.resize(n);
    return fs::path(buf).parent_path();
#elif defined(__APPLE__)
    uint32_t size = 0;
    // With a size of 0 this call fails but stores the needed buffer size in `size`; the second
    // call fills the buffer.
    _NSGetExecutablePath(nullptr, &size);
    std::string buf(size, '\0');
    _NSGetExecutablePath(buf.data(), &size);
    // c_str() ends the path at its terminator, dropping leftover zero bytes of the buffer. normal
    // resolves links, since the system may report the path of a link to the executable.
    return normal(fs::path(buf.c_str())).parent_path();
#else
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    // An empty path stands for failure. find_build_tree then finds nothing, because an empty path
    // is not absolute.
    return ec ? fs::path() : exe.parent_path();
#endif
}

// Appends with the path operator, so an absolute part replaces everything before it; parts should
// be relative.
fs::path join(fs::path base, std::initializer_list<std::string_view> parts) {
    for (auto part : parts) base /= fs::path(std::string(part));
    return base;
}

// The source tree a build's file names, or absent for anything but one
// absolute path on one line.
std::optional<fs::path> read_source_tree(const fs::path& file) {
    constexpr std::streamsize MAX_TEXT = 8192;
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(MAX_TEXT), '\0');
    in.read(text.data(), MAX_TEXT);
    // A file that cannot be opened gives a count of 0, hence empty text and an absent result
    // below.
    text.resize(static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty() || text.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    // Going through u8string makes the path read the bytes as UTF-8 instead of the platform's
    // narrow encoding, which matters on Windows.
    fs::path source(std::u8string(text.begin(), text.end()));
    if (!source.is_absolute()) return std::nullopt;
    return source;
}

}  // namespace

std::optional<BuildTree> find_build_tree(const fs::path& executable_dir) {
    // A relative start would be resolved against the working directory, which must not influence
    // the roots.
    if (!executable_dir.is_absolute()) return std::nullopt;
    std::error_code ec;
    for (fs::path dir = executable_dir;; dir = dir.parent_path()) {
        const fs::path file = dir / SOURCE_TREE_FILE;
        if (fs::is_regular_file(file, ec)) {
            const std::optional<fs::path> source = read_source_tree(file);
            // Stops at the nearest marker file even when it is unusable, rather than picking up an
            // unrelated build folder further up.
            if (!source) return std::nullopt;
            return BuildTree{*source, dir};
        }
        if (!dir.has_relative_path()) return std::nullopt;  // the root
    }
}

fs::path user_data_dir(const RootInputs& in) {
    auto get = [&](const char* name) -> std::string {
        // A missing lookup function is treated like an unset variable.
        auto v = in.env ? in.env(name) : std::nullopt;
        return v.value_or(std::string());
    };
    if (in.windows) {
        const auto base = get("LOCALAPPDATA");
        return (base.empty() ? in.home : fs::path(base)) / "Kelvara";
    }
    const auto base = get("XDG_DATA_HOME");
    return (base.empty() ? in.home / ".local" / "share" : fs::path(base)) / "Kelvara";
}

Roots locate_roots(const RootInputs& in) {
    Roots r;
    std::error_code ec;
    // If the source tree has since been removed, this fails and the run is treated as an installed
    // one. The error code keeps the folder test from throwing; an error counts as no folder.
    if (in.source_tree && in.build_tree && fs::is_directory(*in.source_tree, ec) &&
        is_inside(in.executable_dir, *in.build_tree)) {
        r.from_build_tree = true;
        r.resource_root = *in.source_tree;
        r.data_root = *in.source_tree;
        r.examples_dir = *in.build_tree / "examples";  // made by the build
        r.build_info_file = *in.build_tree / "build_info.json";
        return r;
    }
    const fs::path exe = in.executable_dir;
    r.resource_root = exe;
    // For example /opt/k/bin leads to /opt/k/share/kelvara; without that folder the resources stay
    // beside the executable.
    if (exe.filename() == "bin") {
        const auto shared = exe.parent_path() / "share" / "kelvara";
        if (fs::is_directory(shared, ec)) r.resource_root = shared;
    }
    const bool writable = in.is_writable ? in.is_writable(exe) : default_writable(exe);
    r.data_root = writable ? exe : user_data_dir(in);
    r.examples_dir = exe / "examples";
    r.build_info_file = r.resource_root / "build_info.json";
    return r;
}

fs::path executable_dir() {
    static const fs::path dir = find_executable_dir();
    return dir;
}

RootInputs process_root_inputs() {
    RootInputs in;
    in.executable_dir = executable_dir();
    static const std::optional<BuildTree> tree = find_build_tree(in.executable_dir);
    if (tree) {
        in.source_tree = tree->source_tree;
        in.build_tree = tree->build_tree;
    }
#if defined(_WIN32)
    in.windows = true;
#endif
    in.home = fs::path(QDir::homePath().toStdString());
    in.env = real_env;
    // Hands out a copy, so locate_roots calls its own function object rather than the shared one.
    in.is_writable = *g_writable_check.lock();
    return in;
}

void set_writable_check(WritableCheck check) { *g_writable_check.lock() = std::move(check); }

fs::path resource_root() { return locate_roots(process_root_inputs()).resource_root; }
fs::path data_root() { return locate_roots(process_root_inputs()).data_root; }
fs::path examples_root() { return locate_roots(process_root_inputs()).examples_dir; }

fs::path resource_path(std::initializer_list<std::string_view> parts) { return join(resource_root(), parts); }
fs::path data_path(std::initializer_list<std::string_view> parts) { return join(data_root(), parts); }
fs::path examples_path(std::initializer_list<std::string_view> parts) { return join(examples_root(), parts); }

}  // namespace kelvara
