/*
 * Runs one operation's body on its own thread, turns an exception into an outcome through the
 * failure callback, and emits done on either path, while progress passes through a gate that drops
 * repeats.
 */
#include "ui/main_window/operation_thread.h"

#include "shared/log.h"

#include <cmath>

namespace kelvara::ui {

std::optional<int> PercentGate::pass(double percent) {
    const int whole = static_cast<int>(std::trunc(percent));
    // Fractions are cut before comparing, so 41.2, 41.9, 42.0 yields 41, nothing, 42; a fall in
    // percent also passes.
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
    // Emitted from inside run(), so the thread is still running when done goes out.
    emit done(outcome);
}

}  // namespace kelvara::ui
