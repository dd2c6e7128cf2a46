/*
 * Runs a job on its own thread, turns its result or exception into one final signal, and keeps the
 * workers started detached. Such a worker sits in one list from its start; either its finished
 * handler or the teardown takes it out, and whichever does so deletes it. The list has no lock, so
 * it belongs to the UI thread.
 */
#include "ui/common/operation_thread.h"

#include "shared/program/log.h"
#include "ui/app/app_teardown.h"

#include <QDeadlineTimer>

#include <cmath>

namespace kelvara::ui {
namespace {

std::set<OperationThread*>& detached() {
    static std::set<OperationThread*> running;
    return running;
}

// Once per application: its teardown waits for the detached workers still
// running and deletes each that ended.
void wait_for_detached_at_teardown() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    at_application_teardown([] {
        // Cleared so that a later application in the same process registers its own teardown.
        registered = false;
        for (auto it = detached().begin(); it != detached().end();) {
            OperationThread* worker = *it;
            // Destroying a QThread that still runs aborts the process, so a worker that times out
            // stays in the list undeleted.
            if (!worker->wait(QDeadlineTimer(DETACHED_TEARDOWN_WAIT_MS))) {
                ++it;
                continue;
            }
            it = detached().erase(it);
            delete worker;
        }
    });
}

}  // namespace

// For example, 41.2 passes as 41, a following 41.9 is held back, and 42.0 passes.
std::optional<int> PercentGate::pass(double percent) {
    const int whole = static_cast<int>(std::trunc(percent));
    if (whole == last_) return std::nullopt;
    last_ = whole;
    return whole;
}

OperationThread::OperationThread(const QString& name, Body body, Failure failure, QObject* parent,
                                 CancelFlag cancel_flag)
    : QThread(parent),
      body_(std::move(body)),
      failure_(std::move(failure)),
      cancel_(cancel_flag ? std::move(cancel_flag) : std::make_shared<std::atomic<bool>>(false)) {
    setObjectName(name);
}

void OperationThread::report_progress(double percent, const QString& stage) {
    if (const auto whole = gate_.pass(percent)) emit progress(*whole, stage);
}

void OperationThread::report_stage(const QString& text) { emit stage(text); }

void OperationThread::run() {
    QVariant outcome;
    try {
        outcome = body_(*this);
    } catch (...) {
        try {
            outcome = failure_(std::current_exception());
        } catch (...) {
            // The outcome stays empty: the receiver sees a default record.
            log::get_logger("ui.main_window")
                .error("{}: the failure could not be described", objectName().toStdString());
        }
    }
    // Placed after both try blocks, so a result, a described failure and an undescribed one all
    // end here.
    emit done(outcome);
}

const std::set<OperationThread*>& running_detached_workers() { return detached(); }

void start_detached_worker(OperationThread* worker) {
    wait_for_detached_at_teardown();
    detached().insert(worker);
    // Delivered on the UI thread, where the worker object lives.
    QObject::connect(worker, &QThread::finished, worker, [worker] {
        if (detached().erase(worker) == 0) return;
        // The signal is emitted from the thread shortly before it ends, so its real end is awaited
        // before deletion.
        worker->wait();
        worker->deleteLater();
    });
    worker->start();
}

}  // namespace kelvara::ui
