/*
 * Runs a function on a new thread under its full name, kept in thread-local storage, and passes an
 * exception that escapes it to one process-wide hook. The thread and its NamedThread share a
 * State: the thread sets done there as its last step before signalling, and the owner reads done
 * to choose between joining and detaching. A joinable handle has to be joined or detached before
 * the owner drops its State, because destroying a joinable std::thread terminates the program.
 */
#include "shared/threading/named_thread.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"
#include "shared/threading/synchronized.h"

#include <QThread>

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace kelvara {
namespace {

thread_local std::string t_thread_name;

// Never deleted, so a detached thread that fails during process exit still finds the hook.
Synchronized<ThreadExceptionHook>& hook_slot() {
    static auto* hook = new Synchronized<ThreadExceptionHook>;
    return *hook;
}

void default_hook(const std::string& name, std::exception_ptr error) {
    log::get_logger("thread." + (name.empty() ? std::string("unknown") : name))
        .log_exception(log::Level::Critical, "Unhandled exception in thread '" + name + "'",
                       describe_error_chain(error));
}

// The OS name of the process's first thread, which threads it starts inherit.
std::string main_thread_os_name() {
    std::string name;
    std::ifstream comm("/proc/self/comm");
    std::getline(comm, name);
    return name;
}

}  // namespace

bool is_main_thread() { return ::gettid() == ::getpid(); }

std::string describe_current_thread() {
    if (!t_thread_name.empty()) return t_thread_name;
    // A thread Qt did not start gets an adopted QThread with no name here.
    if (QThread* thread = QThread::currentThread(); thread && !thread->objectName().isEmpty())
        return thread->objectName().toStdString();
    char buffer[64] = {};
    if (::pthread_getname_np(::pthread_self(), buffer, sizeof buffer) == 0 && buffer[0] != '\0') {
        const std::string os_name = buffer;
        // The system keeps 15 characters, so the program name is cut to match:
        // "measurement-server" is compared as "measurement-ser". This catches a name inherited
        // before the main thread was renamed.
        const std::string program = std::string(program_invocation_short_name).substr(0, 15);
        if (os_name != main_thread_os_name() && os_name != program) return os_name;
    }
    return "thread " + std::to_string(::gettid());
}

void set_thread_exception_hook(ThreadExceptionHook hook) { *hook_slot().lock() = std::move(hook); }

// Returns a copy, so the hook runs without the lock held and may itself install another hook.
ThreadExceptionHook thread_exception_hook() {
    const auto hook = hook_slot().lock();
    return *hook ? *hook : ThreadExceptionHook(default_hook);
}

std::string current_thread_name() { return t_thread_name; }

void set_current_thread_name(const std::string& name) {
    // The full name stays here; pthread_setname_np refuses a longer name instead of cutting it,
    // hence the substr below.
    t_thread_name = name;
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

struct NamedThread::State {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
};

NamedThread::NamedThread(std::string name, std::function<void()> fn)
    : name_(std::move(name)), state_(std::make_shared<State>()) {
    auto state = state_;
    // The thread holds its own reference to the state: it may outlive this
    // object when detached.
    std::lock_guard lock(state->mutex);
    state->thread = std::thread([state, name = name_, fn = std::move(fn)] {
        set_current_thread_name(name);
        try {
            fn();
        } catch (const ThreadExit&) {
        } catch (...) {
            // A throwing hook is swallowed: an exception leaving the thread's function would call
            // std::terminate.
            try {
                thread_exception_hook()(name, std::current_exception());
            } catch (...) {
            }
        }
        {
            // Set under the mutex, so a waiter in join_for cannot test done, miss the notification
            // and then sleep.
            std::lock_guard done_lock(state->mutex);
            state->done = true;
        }
        state->cv.notify_all();
    });
}

NamedThread::NamedThread(NamedThread&&) noexcept = default;

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
    if (this != &other) {
        // The old thread is let go before its state is replaced; joining only a finished one keeps
        // the assignment from waiting on running work.
        if (state_ && state_->thread.joinable()) {
            if (finished()) state_->thread.join();
            else state_->thread.detach();
        }
        name_ = std::move(other.name_);
        state_ = std::move(other.state_);
    }
    return *this;
}

NamedThread::~NamedThread() {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    if (!state_->thread.joinable()) return;
    const bool done = state_->done;
    lock.unlock();
    if (done) state_->thread.join();
    else state_->thread.detach();
}

bool NamedThread::finished() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

bool NamedThread::join_for(std::chrono::milliseconds timeout) {
    if (!state_) return true;
    std::unique_lock lock(state_->mutex);
    // The predicate is tested before sleeping, so a zero timeout just polls. After false the
    // thread is still joinable and the call can be repeated.
    if (!state_->cv.wait_for(lock, timeout, [&] { return state_->done; })) return false;
    lock.unlock();
    if (state_->thread.joinable()) state_->thread.join();
    return true;
}

void NamedThread::join() {
    if (state_ && state_->thread.joinable()) state_->thread.join();
}

// The thread goes on updating the shared state, so finished() and join_for() still report its end
// afterwards.
void NamedThread::detach() {
    if (state_ && state_->thread.joinable()) state_->thread.detach();
}

}  // namespace kelvara
