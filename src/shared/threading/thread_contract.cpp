#include "shared/threading/thread_contract.h"

#include "shared/threading/named_thread.h"

#include <QCoreApplication>
#include <QThread>

#include <fmt/format.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace kelvara {
namespace {

// The user-interface thread's id, learnt from the first check that passes on
// it (only the report uses it).
std::atomic<long> g_ui_tid{0};

long current_tid() {
    thread_local const long tid = static_cast<long>(::gettid());
    return tid;
}

// The name the system holds for a thread of this process (15 characters at
// most); empty once the thread has ended.
std::string os_thread_name(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::string describe_thread(long tid, std::string name) {
    if (name.empty()) name = os_thread_name(tid);
    if (name.empty()) return fmt::format("tid {} (ended)", tid);
    return fmt::format("'{}' (tid {})", name, tid);
}

std::string describe_ui_thread() {
    long tid = g_ui_tid.load(std::memory_order_relaxed);
    // The application object is made on the main thread, whose id is the
    // process id, before any check could pass.
    if (tid == 0) tid = static_cast<long>(::getpid());
    return describe_thread(tid, {}) + ", the user-interface thread";
}

}  // namespace

bool on_ui_thread() {
    bool on_it;
    if (const QCoreApplication* app = QCoreApplication::instance()) {
        on_it = app->thread() == QThread::currentThread();
    } else {
        on_it = current_tid() == static_cast<long>(::getpid());
    }
    if (on_it && g_ui_tid.load(std::memory_order_relaxed) == 0) g_ui_tid.store(current_tid(), std::memory_order_relaxed);
    return on_it;
}

void thread_contract_broken(const char* contract, long owner_tid, const std::source_location& where) {
    // Written straight to stderr: the failing call may hold a lock of the
    // logging, and the report must come out before the abort.
    const std::string report = fmt::format(
        "thread contract broken: {}\n"
        "  in {} ({}:{})\n"
        "  called on {}\n"
        "  owner is  {}\n",
        contract, where.function_name(), where.file_name(), where.line(),
        describe_thread(current_tid(), current_thread_name()),
        owner_tid == 0 ? describe_ui_thread() : describe_thread(owner_tid, {}));
    std::fputs(report.c_str(), stderr);
    std::fflush(stderr);
    std::abort();
}

#ifdef KELVARA_THREAD_CHECKS
void ThreadOwner::check(const std::source_location& where) const {
    const long me = current_tid();
    long owner = owner_tid_.load(std::memory_order_acquire);
    if (owner == me) return;
    // Unbound: the first caller takes it; a caller that loses the race to
    // another thread is exactly the fault this reports.
    if (owner == 0 && owner_tid_.compare_exchange_strong(owner, me, std::memory_order_acq_rel)) return;
    const std::string contract = fmt::format("{} is used from one thread only", what_);
    thread_contract_broken(contract.c_str(), owner, where);
}
#endif

}  // namespace kelvara
