/*
 * Screens a capture by having a second process read it, so that a crash or endless loop in the
 * HDF5 library ends that process and not the caller. The parent side spawns its own executable
 * with the check argument and the path, collects standard output through a pipe until it closes or
 * time runs out, then turns the exit status into a return or a CaptureError. The child side
 * recognises the argument, reads the file and reports through status and text. Until the check is
 * enabled, the parent side returns at once.
 */
#include "core/storage/capture_check.h"

#include "core/storage/file_reader.h"
#include "core/storage/hdf5_util.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kelvara::storage {
namespace {

std::atomic<bool> check_enabled{false};

// Most of the child's output kept for the error text.
constexpr size_t MAX_CHILD_OUTPUT = 4096;

std::string trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

bool is_capture_check_invocation(int argc, char** argv) {
    return argc > 1 && argv[1] != nullptr && std::string_view(argv[1]) == CAPTURE_CHECK_ARGUMENT;
}

int capture_check_main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("no capture named\n", stdout);
        return 2;
    }
    // Only CaptureError becomes status 2 with its text; another exception leaves this function
    // uncaught.
    try {
        check_capture(argv[2]);
    } catch (const CaptureError& e) {
        std::fputs(e.what(), stdout);
        std::fflush(stdout);
        return 2;
    }
    return 0;
}

void enable_capture_check() { check_enabled.store(true); }
bool capture_check_enabled() { return check_enabled.load(); }

void check_capture(const std::filesystem::path& path) {
    FileReader reader(path);                     // the session group and every object's header
    const double last = reader.time_range().second;  // both end samples of every channel
    for (const auto& name : reader.list_channels()) reader.read_channel(name, last, last);  // a bisection
    reader.close();

    // Every dataset's chunk index, as slice reads walk it.
    quiet_hdf5_errors();
    const std::string what = "Cannot open capture " + path.string();
    H5Id file = checked(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), what);
    // Returning 0 lets the visit go on past groups and other objects; -1 stops it and makes
    // H5Ovisit fail, which raises the error below.
    auto walk = [](hid_t root, const char* name, const H5O_info_t* info, void*) -> herr_t {
        if (info->type != H5O_TYPE_DATASET) return 0;
        H5Id dataset(H5Dopen2(root, name, H5P_DEFAULT));
        if (!dataset) return -1;
        H5Dget_storage_size(dataset.get());
        return 0;
    };
    if (H5Ovisit(file.get(), H5_INDEX_NAME, H5_ITER_INC, walk, nullptr) < 0) throw_hdf5_error(what);
}

void check_capture_in_child(const std::filesystem::path& path) {
    if (!capture_check_enabled()) return;
    const std::string what = "Cannot open capture " + path.string();

    int out[2];
    // Both ends close on exec, so the child keeps only the copy that dup2 makes as its standard
    // output.
    if (::pipe2(out, O_CLOEXEC) != 0) throw CaptureError(what + ": cannot start the file check");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string exe = "/proc/self/exe";
    std::vector<std::string> args{exe, std::string(CAPTURE_CHECK_ARGUMENT), path.string()};
    // These pointers refer into the strings of args, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed next; while it stayed open, read would never report the end
    // of output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw CaptureError(what + ": cannot start the file check");
    }

    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + CAPTURE_CHECK_TIMEOUT;
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // Waits at most a second per turn: with 60000 ms left it waits 1000, with 250 left it
        // waits 250.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buffer[1024];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;  // the child closed its output: it has ended
        // Reading goes on past the limit and drops the excess, so a talkative child never blocks
        // on a full pipe.
        if (output.size() < MAX_CHILD_OUTPUT) output.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    // The kill comes before waitpid, which has no time limit of its own.
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) throw CaptureError(what + ": the file is damaged (reading it does not end)");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    // Status 2 carries a complete message from the child, so no prefix is added. A signal, another
    // status or status 2 without text falls through to the general error.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2 && !output.empty()) throw CaptureError(trim(output));
    throw CaptureError(what + ": the file is damaged (the HDF5 library fails on its contents)");
}

}  // namespace kelvara::storage
