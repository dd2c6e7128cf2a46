/*
 * Starts programs by handing each posix_spawn call to one detached thread and blocking the caller
 * on a future until the pid or the error comes back. The pid then sits in State, and running,
 * wait_for and kill all take the status lock and go through State::poll, which reaps with a
 * non-blocking waitpid and remembers the result. Once a child is reaped its pid is never waited
 * for or signalled again, since the kernel may have given it to another process. Moving a
 * ChildProcess leaves the source with a null state_, which the methods test for first.
 */
#include "shared/ipc/child_process.h"

#include "shared/threading/named_thread.h"
#include "shared/threading/synchronized.h"

#include <fmt/format.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <thread>

extern char** environ;

namespace kelvara {
namespace {

// One thread that lives as long as the program and performs every spawn.
class Spawner {
public:
    static Spawner& instance() {
        // Never destroyed: the thread must outlive every child.
        static Spawner* spawner = new Spawner;
        return *spawner;
    }

    pid_t spawn(const std::filesystem::path& executable, const std::vector<std::string>& argv) {
        // The lambda captures both parameters by reference, which holds only because this method
        // does not return before result.get() has seen the task finish. A ProcessError thrown in
        // do_spawn travels through the future and is rethrown here, in the caller's thread.
        std::packaged_task<pid_t()> task([&] { return do_spawn(executable, argv); });
        auto result = task.get_future();
        tasks_.lock()->push_back(std::move(task));
        cv_.notify_one();
        return result.get();
    }

private:
    Spawner() {
        thread_ = NamedThread("ProcSpawner", [this] { loop(); });
        thread_.detach();
    }

    void loop() {
        for (;;) {
            std::packaged_task<pid_t()> task;
            {
                auto tasks = tasks_.lock();
                cv_.wait(tasks.unique_lock(), [&] { return !tasks->empty(); });
                task = std::move(tasks->front());
                tasks->pop_front();
            }
            // Runs after the queue lock is released, so other callers can queue their spawns while
            // this one is in progress. Spawns happen one at a time, in the order they were queued.
            task();
        }
    }

    static pid_t do_spawn(const std::filesystem::path& executable, const std::vector<std::string>& argv) {
        if (argv.empty()) throw ProcessError("Cannot start a process without arguments");
        std::vector<char*> raw;
        raw.reserve(argv.size() + 1);
        for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
        raw.push_back(nullptr);
        pid_t pid = -1;
        // The executable is taken as a path, without a search through PATH, and the child inherits
        // this process's environment. posix_spawn returns the error number instead of setting
        // errno, hence strerror(rc) below.
        const int rc = ::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, raw.data(), environ);
        if (rc != 0)
            throw ProcessError(fmt::format("Cannot start {}: {}", executable.string(), std::strerror(rc)));
        return pid;
    }

    Synchronized<std::deque<std::packaged_task<pid_t()>>> tasks_;
    std::condition_variable cv_;
    NamedThread thread_;
};

// Turns a raw wait status into an ExitStatus: on Linux 0x0300 becomes exited with code 3, and 9
// becomes signal 9 with exited left false.
ExitStatus decode_status(int status) {
    ExitStatus s;
    if (WIFEXITED(status)) {
        s.exited = true;
        s.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        s.signal = WTERMSIG(status);
    }
    return s;
}

}  // namespace

struct ChildProcess::State {
    // Set before the process is shared, never changed after.
    pid_t pid = -1;
    Synchronized<std::optional<ExitStatus>> status;  // set once reaped

    // Reaps without waiting into the locked status; true when the child has ended.
    bool poll(std::optional<ExitStatus>& reaped) const {
        // A pid of 0 or below counts as ended. This keeps kill() from ever passing -1 to ::kill,
        // which would signal every process it may reach.
        if (reaped || pid <= 0) return true;
        int raw = 0;
        const pid_t r = ::waitpid(pid, &raw, WNOHANG);
        if (r == pid) {
            reaped = decode_status(raw);
            return true;
        }
        // No such child is left to wait for, so its real status is unknown. An empty status, for
        // which ok() is false, is stored so that waiters stop at once instead of polling until
        // their deadline.
        if (r < 0 && errno == ECHILD) {
            reaped = ExitStatus{};
            return true;
        }
        return false;
    }
};

ChildProcess ChildProcess::start(const std::filesystem::path& executable, const std::vector<std::string>& argv) {
    ChildProcess p;
    p.state_->pid = Spawner::instance().spawn(executable, argv);
    return p;
}

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (state_) {
            kill();
            wait_for(std::chrono::milliseconds(2000));
        }
        state_ = std::move(other.state_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (!state_) return;
    kill();
    // SIGKILL ends any process but one stuck in the kernel; never wait forever.
    wait_for(std::chrono::milliseconds(2000));
}

pid_t ChildProcess::pid() const { return state_ ? state_->pid : -1; }

bool ChildProcess::running() {
    if (!state_) return false;
    return !state_->poll(*state_->status.lock());
}

std::optional<ExitStatus> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    if (!state_ || state_->pid <= 0) return ExitStatus{};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            // The lock covers one poll and is released before the sleep, so another thread can
            // call kill() during a long wait. A zero timeout still polls once.
            auto status = state_->status.lock();
            if (state_->poll(*status)) return *status;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                                  std::chrono::milliseconds(5)));
    }
}

void ChildProcess::kill() {
    if (!state_) return;
    auto status = state_->status.lock();
    // Polling and signalling under the same lock means no other thread can reap the child in
    // between and free its pid for reuse.
    if (!state_->poll(*status)) ::kill(state_->pid, SIGKILL);
}

void arm_parent_death_signal(pid_t parent_pid) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Must come after prctl: a parent that died earlier sends no signal, but the child then has a
    // different parent pid, which this test notices.
    if (::getppid() != parent_pid) ::_exit(0);
}

}  // namespace kelvara
