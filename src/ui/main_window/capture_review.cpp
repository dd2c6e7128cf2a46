// The review state's own housekeeping: ending a load that is still running
// and releasing the reader in a safe order when the window goes away.
#include "ui/main_window/capture_review.h"

#include "shared/log.h"
#include "ui/dashboard/widgets/instrument_widget.h"

#include <QDeadlineTimer>
#include <QProgressDialog>
#include <QThread>

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.main_window");

// How long the window waits for a load thread at close before abandoning it.
constexpr int LOAD_STOP_WAIT_MS = 10000;
}  // namespace

InstrumentWidget* instrument_widget_of(QWidget* widget) { return dynamic_cast<InstrumentWidget*>(widget); }

SharedArray<double> samples_as_doubles(const core::SampleArray& values) {
    if (const auto* doubles = std::get_if<SharedArray<double>>(&values)) return *doubles;
    return std::visit(
        [](const auto& array) {
            std::vector<double> out;
            if (array) out.assign(array->begin(), array->end());
            return make_shared_array(std::move(out));
        },
        values);
}

void CaptureLoad::detach_cancel() {
    if (!cancel_wiring) return;
    QObject::disconnect(cancel_wiring);
    cancel_wiring = {};
    if (dialog) dialog->setCancelButton(nullptr);
}

void CaptureReviewState::stop_load() {
    if (!load) return;
    std::unique_ptr<CaptureLoad> ending = std::move(load);
    ending->detach_cancel();
    if (ending->worker) ending->worker->cancel();
    if (ending->dialog) ending->dialog->deleteLater();
    QThread* thread = ending->thread.data();
    if (!thread) return;
    // Nothing the worker still says reaches the window; its thread ends as
    // soon as the worker returns (a quit before the loop starts holds).
    if (ending->worker) QObject::disconnect(ending->worker.data(), nullptr, nullptr, nullptr);
    thread->quit();
    if (thread->wait(QDeadlineTimer(LOAD_STOP_WAIT_MS))) {
        delete ending->worker.data();
        delete thread;
        if (ending->reader) ending->reader->close();
        return;
    }
    // The worker still reads: it keeps its reader until its thread ends.
    log.error("Capture load did not stop in time; it is left to finish on its own");
    QObject::disconnect(thread, nullptr, nullptr, nullptr);
    std::shared_ptr<storage::AbstractReader> reader(std::move(ending->reader));
    QPointer<review::CaptureReadWorker> worker = ending->worker;
    QObject::connect(thread, &QThread::finished, thread, [thread, worker, reader]() mutable {
        delete worker.data();
        reader.reset();
        thread->deleteLater();
    });
}

CaptureReviewState::~CaptureReviewState() {
    stop_load();
    if (source) source->close();
    source.reset();
    if (reader) {
        try {
            reader->close();
        } catch (const std::exception& e) {
            log.error("Failed to close reviewed capture: {}", e.what());
        }
    }
}

void CaptureReviewStateDeleter::operator()(CaptureReviewState* state) const { delete state; }

ReviewDetailRelay::ReviewDetailRelay(QString instrument_id, Handler handler, QObject* parent)
    : QObject(parent), instrument_id_(std::move(instrument_id)), handler_(std::move(handler)) {}

void ReviewDetailRelay::forward(const QString& channel_id, double t_start, double t_end, int budget) {
    if (handler_) handler_(instrument_id_, channel_id, t_start, t_end, budget);
}

}  // namespace kelvara::ui
