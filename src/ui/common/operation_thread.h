#pragma once
// One blocking operation on a thread of its own, for the main window and the
// dialogs alike: the job runs once, may report progress and ask whether it
// should stop, and every ending (a result or any failure) becomes exactly one
// `done` carrying the operation's outcome record. No exception leaves the
// thread.
//
// The thread object is created on the main thread, either owned by a parent
// (the window keeps its own) or handed to start_detached_worker(); its
// signals are emitted from the worker thread and so reach receivers on the
// main thread queued. Qt's signals cannot be templates, so OperationThread
// carries them with the outcome in a QVariant, and Worker<T> puts the
// outcome's type back: a job returns a T, a failure handler makes a T of the
// failure, and on_done hands receivers a T.
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

namespace kelvara::ui {

// Passes a progress report on only when its whole percent (truncated
// towards zero) differs from the last one passed; the first always passes.
class PercentGate {
public:
    std::optional<int> pass(double percent);

private:
    int last_ = -1;
};

// A stop request shared between the thread and whoever may ask it to stop
// (the window's worker handle, which the close also uses).
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class OperationThread : public QThread {
    Q_OBJECT
public:
    using Body = std::function<QVariant(OperationThread& thread)>;
    // Called inside the catch of a failed body: turns the failure into the
    // outcome and logs it.
    using Failure = std::function<QVariant(std::exception_ptr failure)>;

    // `name` is the thread's object name; a null flag gives the thread its own.
    OperationThread(const QString& name, Body body, Failure failure, QObject* parent, CancelFlag cancel_flag = nullptr);

    // Asks the job to stop at its next check; callable from any thread at any time.
    void cancel() { cancel_->store(true); }
    bool cancel_requested() const { return cancel_->load(); }

    // For the job, on the worker thread: a progress report passes only when
    // its whole percent changed; a stage text always passes.
    void report_progress(double percent, const QString& stage);
    void report_stage(const QString& text);

signals:
    void progress(int percent, const QString& stage);
    void stage(const QString& text);
    // Once per run, whatever happened.
    void done(const QVariant& outcome);

protected:
    void run() override;

private:
    Body body_;
    Failure failure_;
    CancelFlag cancel_;
    PercentGate gate_;
};

template <typename Outcome>
class Worker final : public OperationThread {
public:
    using Job = std::function<Outcome(OperationThread& thread)>;
    using Failure = std::function<Outcome(std::exception_ptr failure)>;

    Worker(const QString& name, Job job, Failure failure, QObject* parent, CancelFlag cancel_flag = nullptr)
        : OperationThread(
              name, [job = std::move(job)](OperationThread& thread) { return QVariant::fromValue(job(thread)); },
              [failure = std::move(failure)](std::exception_ptr e) { return QVariant::fromValue(failure(e)); },
              parent, std::move(cancel_flag)) {}

    // The outcome a `done` carried.
    static Outcome outcome(const QVariant& carried) { return carried.value<Outcome>(); }

    // Calls `handler` with the outcome (or with nothing, for a handler that
    // takes nothing) on `receiver`'s thread.
    template <typename Handler>
    QMetaObject::Connection on_done(const QObject* receiver, Handler handler) {
        return connect(this, &OperationThread::done, receiver, [handler = std::move(handler)](const QVariant& v) {
            if constexpr (std::is_invocable_v<Handler&, const Outcome&>) {
                handler(outcome(v));
            } else {
                handler();
            }
        });
    }
};

// Workers no window owns, such as a dialog's request that may outlive its
// dialog. Starts `worker` (which has no parent) and keeps it in one
// process-wide list while it runs; it leaves the list and is deleted once it
// has finished. The application's teardown waits for those still running, up
// to DETACHED_TEARDOWN_WAIT_MS each (their own time-outs bound the wait), so
// none is cut off under a vanishing application; one that still runs then is
// left alone, never destroyed while it runs. UI thread only.
inline constexpr int DETACHED_TEARDOWN_WAIT_MS = 15000;
void start_detached_worker(OperationThread* worker);
// The detached workers that have not finished yet (UI thread only).
const std::set<OperationThread*>& running_detached_workers();

}  // namespace kelvara::ui
