#pragma once
// A child process started with posix_spawn, waited for with a deadline and
// killed on demand. Every child is spawned by one long-lived thread of this
// process ("ProcSpawner"): Linux sends a child's parent-death signal when the
// thread that created it ends, not the process, so children that ask for
// that signal (arm_parent_death_signal) must never be created by a thread
// that may end before the program does.

#include "shared/program/errors.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvara {

class ProcessError : public Error {
public:
    using Error::Error;
};

struct ExitStatus {
    bool exited = false;  // ended by exit(): code holds the status
    int code = 0;
    int signal = 0;       // ended by a signal: its number

    bool ok() const { return exited && code == 0; }
};

class ChildProcess {
public:
    // Starts executable with argv (argv[0] is the name the child sees).
    // Throws ProcessError when it cannot be started.
    static ChildProcess start(const std::filesystem::path& executable, const std::vector<std::string>& argv);

    ChildProcess();
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    // A child still running is killed and reaped (waiting at most 2 s).
    ~ChildProcess();

    pid_t pid() const;
    bool running();
    // Waits up to timeout for the child to end; its status, or absent when it
    // still runs. Safe to call again after it ended.
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
    // SIGKILL; does nothing once the child was reaped.
    void kill();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Called first by a child that must not outlive its parent: asks for SIGKILL
// when the parent's creating thread ends, then ends at once when the parent
// (parent_pid) is already gone.
void arm_parent_death_signal(pid_t parent_pid);

}  // namespace kelvara
