/*
 * Brings worker threads to an end at close: each slot is found by kind, cancelled where its step
 * says so, waited for, and handed to deferred deletion if it outlives the wait.
 */
#include "ui/main_window/operation_workers.h"

#include <QDeadlineTimer>

namespace kelvara::ui {

OperationWorker& WorkerHandles::at(WorkerKind kind) {
    switch (kind) {
        case WorkerKind::ProbeScan: return probe_scan;
        case WorkerKind::Stop: return stop;
        case WorkerKind::Reset: return reset;
        case WorkerKind::TargetInfo: return target_info;
        case WorkerKind::Flash: return flash;
        case WorkerKind::Compare: return compare;
        case WorkerKind::PackInstall: break;
    }
    return pack_install;
}

bool wait_on_thread(QThread& thread, int timeout_ms) {
    if (timeout_ms < 0) return thread.wait();
    return thread.wait(QDeadlineTimer(timeout_ms));
}

void wait_for_workers(WorkerHandles& workers, const ThreadWaiter& waiter) {
    for (const CloseWait& step : CLOSE_WAITS) {
        OperationWorker& worker = workers.at(step.kind);
        if (!worker.running()) continue;
        if (step.cancel_first) worker.cancel->store(true);
        // The slot is tested again after a failed wait, because the thread may have ended, or its
        // object gone, just after the time-out.
        if (!waiter(*worker.thread, step.timeout_ms) && worker.thread && worker.thread->isRunning()) {
            abandon_thread(worker.thread);
        }
    }
}

void abandon_thread(QThread* thread) {
    if (!thread) return;
    thread->setParent(nullptr);
    // Both the finished delivery and the check below run on the thread
    // object's own (main) thread, so a plain shared flag keeps the deletion single.
    auto done = std::make_shared<bool>(false);
    auto release = [thread, done] {
        if (*done) return;
        *done = true;
        // finished is emitted just before the thread really ends; wait() covers that gap before
        // the deletion.
        thread->wait();
        thread->deleteLater();
    };
    QObject::connect(thread, &QThread::finished, thread, release, Qt::QueuedConnection);
    // A thread that finished before the connect sends no further signal, so it is released here.
    if (thread->isFinished()) release();
}

}  // namespace kelvara::ui
