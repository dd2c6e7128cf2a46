#pragma once
// The main window's operation threads as the close sees them: one slot per
// kind of operation, each holding at most one running thread, the order and
// time limits of the wait at close, and the rule that a thread which outlives
// its wait is abandoned (never destroyed while it runs).
#include <QPointer>
#include <QThread>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace kelvara::ui {

// One operation thread and its cancel request (read by the worker).
struct OperationWorker {
    QPointer<QThread> thread;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

    bool running() const { return thread && thread->isRunning(); }
};

enum class WorkerKind { ProbeScan, Stop, Reset, TargetInfo, Flash, Compare, PackInstall };

struct WorkerHandles {
    OperationWorker probe_scan, stop, reset, target_info, flash, compare, pack_install;

    OperationWorker& at(WorkerKind kind);
};

// A close-time wait step: which worker, how long (-1: until it ends) and
// whether it is asked to cancel first.
struct CloseWait {
    WorkerKind kind;
    int timeout_ms;
    bool cancel_first;
};

// Probe scan 2 s, stop, reset and target information 5 s each, flashing until
// it ends, comparison cancelled then 5 s, pack installation until it ends.
inline constexpr std::array<CloseWait, 7> CLOSE_WAITS{{
    {WorkerKind::ProbeScan, 2000, false},
    {WorkerKind::Stop, 5000, false},
    {WorkerKind::Reset, 5000, false},
    {WorkerKind::TargetInfo, 5000, false},
    {WorkerKind::Flash, -1, false},
    {WorkerKind::Compare, 5000, true},
    {WorkerKind::PackInstall, -1, false},
}};

// Waits for `thread` up to `timeout_ms` (-1: no limit); true when it ended.
using ThreadWaiter = std::function<bool(QThread& thread, int timeout_ms)>;
bool wait_on_thread(QThread& thread, int timeout_ms);

// Runs the close-time waits over every running worker in CLOSE_WAITS order.
// A worker still running afterwards is abandoned.
void wait_for_workers(WorkerHandles& workers, const ThreadWaiter& waiter = wait_on_thread);

// Takes a still-running thread out of its parent's ownership and deletes it
// once it has finished, so no owner's destruction can destroy it while it runs.
void abandon_thread(QThread* thread);

}  // namespace kelvara::ui
