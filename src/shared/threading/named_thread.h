#pragma once
// Threads that carry a logical name. Linux keeps at most 15 characters of a
// thread's name ("ProcessingThread" is 16), so the full name is recorded here
// and is what logs and exception reports use.
//
// An exception that escapes the thread's function ends the thread and is
// handed to the thread exception hook (installed by the logging set-up; the
// default logs it at CRITICAL). Throwing ThreadExit ends a thread quietly.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace kelvara {

// The ordinary way for a thread's function to end itself early.
struct ThreadExit {};

// Called on the dying thread with its logical name and the exception.
using ThreadExceptionHook = std::function<void(const std::string& thread_name, std::exception_ptr error)>;

void set_thread_exception_hook(ThreadExceptionHook hook);
ThreadExceptionHook thread_exception_hook();

// The logical name of the calling thread: the name given to its NamedThread,
// or one set with set_current_thread_name; empty when it has none.
std::string current_thread_name();
// Whether the calling thread is the process's first thread.
bool is_main_thread();
// A name for the calling thread fit for a report: its logical name; else the
// object name of its QThread; else its OS name when one was given to it (not
// one inherited from the thread that started it); else "thread <OS id>".
std::string describe_current_thread();
// Records the calling thread's logical name and sets its OS name (cut to 15
// characters).
void set_current_thread_name(const std::string& name);

class NamedThread {
public:
    NamedThread() = default;
    // Starts fn on a new thread named name.
    NamedThread(std::string name, std::function<void()> fn);
    NamedThread(NamedThread&&) noexcept;
    NamedThread& operator=(NamedThread&&) noexcept;
    // Joins a finished thread; a thread still running is detached (its owner
    // should have stopped it), never terminating the program.
    ~NamedThread();

    const std::string& name() const { return name_; }
    bool started() const { return state_ != nullptr; }
    // True once the thread's function has returned or thrown.
    bool finished() const;
    // Waits up to timeout for the function to end; true when it did (the
    // thread is then joined).
    bool join_for(std::chrono::milliseconds timeout);
    void join();
    // Leaves a thread running on its own.
    void detach();

private:
    struct State;
    std::string name_;
    std::shared_ptr<State> state_;
};

}  // namespace kelvara
