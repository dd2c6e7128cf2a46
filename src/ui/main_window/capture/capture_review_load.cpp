// Capture review, the load: the worker reads the chosen curves on a thread of
// its own while a window-modal progress dialog shows each curve and can
// cancel the read; a finished load becomes the review (its reader kept for
// later reads) and is drawn. A load still running when the review goes away
// is cancelled and waited for, and abandoned with its reader when it does
// not end in time.
#include "ui/main_window/capture/capture_review.h"

#include "core/variables/channel_registry.h"
#include "services/review/capture_loader.h"
#include "services/review/recorded_reads.h"
#include "shared/program/log.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/common/themed_progress_dialog.h"

#include <QDeadlineTimer>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressDialog>
#include <QThread>

namespace kelvara::ui {

namespace {
const auto capture_review_load_log = kelvara::log::get_logger("ui.main_window");

// How long the window waits for a load thread at close before abandoning it.
constexpr int LOAD_STOP_WAIT_MS = 10000;

}  // namespace

// A load in progress. The worker reads `reader` on `thread`.
struct CaptureReview::Load {
    QPointer<QThread> thread;
    QPointer<review::CaptureReadWorker> worker;
    QPointer<QProgressDialog> dialog;
    std::unique_ptr<storage::AbstractReader> reader;
    QMetaObject::Connection cancel_wiring;

    // Disconnects the dialog's Cancel from the worker and removes the
    // button; once only.
    void detach_cancel() {
        if (!cancel_wiring) return;
        QObject::disconnect(cancel_wiring);
        cancel_wiring = {};
        if (dialog) dialog->setCancelButton(nullptr);
    }
};

// Both here, where a load's record is complete.
CaptureReview::CaptureReview(CaptureReviewHost& host, CaptureReviewSeams seams, QObject* parent)
    : QObject(parent), host_(host), seams_(std::move(seams)) {}

CaptureReview::~CaptureReview() {
    stop_load();
    if (source_) source_->close();
    source_.reset();
    if (!reader_) return;
    try {
        reader_->close();
    } catch (const std::exception& e) {
        capture_review_load_log.error(e, "Failed to close reviewed capture");
    }
}

void CaptureReview::display_capture(std::unique_ptr<storage::AbstractReader> reader,
                                    std::vector<review::RecordedCurveSpec> specs, const QStringList& paths) {
    if (load_) {
        review::close_quietly(*reader);
        return;
    }
    context_.reset();
    close_review_reader();
    launched_paths_ = paths;
    ingest_capture_variables(*reader);

    ChannelRegistry* registry = host_.registry();
    std::vector<review::CalcCurveSpec> calc_specs;
    bool derived_member = false;
    for (const std::string& id : plotted_channel_ids(host_.instruments())) {
        const ChannelPtr channel = registry ? registry->channel(id) : nullptr;
        if (!channel || !channel->is_derived()) continue;
        derived_member = true;
        if (channel->is_calculated()) calc_specs.push_back({id, channel->display_name(), channel->color, *channel});
    }
    std::vector<std::string> listed;
    try {
        listed = reader->list_channels();
    } catch (const std::exception& e) {
        capture_review_load_log.error(e, "Failed to list the capture's channels");
    }
    if (specs.empty() && !derived_member && listed.empty()) {
        review::close_quietly(*reader);
        host_.update_title();
        show_box(QMessageBox::Information, QStringLiteral("Nothing to show"),
                 QStringLiteral("This capture holds no recorded channels."));
        return;
    }

    const auto curves = static_cast<std::int64_t>(specs.size() + calc_specs.size());
    auto* dialog = new ThemedProgressDialog(QStringLiteral("Reading capture…"), QStringLiteral("Cancel"), 0,
                                            static_cast<int>(curves), host_.dialog_parent());
    dialog->setObjectName(QStringLiteral("capture_load_progress"));
    dialog->setWindowTitle(QStringLiteral("Loading capture"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);

    auto load = std::make_unique<Load>();
    auto* thread = new QThread();
    thread->setObjectName(QStringLiteral("CaptureLoad"));
    auto* worker = new review::CaptureReadWorker(*reader, std::move(specs), std::move(calc_specs), registry,
                                                 review::plan_review_budget(curves));
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &review::CaptureReadWorker::run);
    connect(worker, &review::CaptureReadWorker::progress, this, &CaptureReview::on_capture_progress);
    connect(worker, &review::CaptureReadWorker::finished, this, &CaptureReview::on_capture_loaded);
    connect(worker, &review::CaptureReadWorker::error, this, &CaptureReview::on_capture_load_error);
    connect(worker, &review::CaptureReadWorker::finished, thread, &QThread::quit, Qt::DirectConnection);
    connect(worker, &review::CaptureReadWorker::error, thread, &QThread::quit, Qt::DirectConnection);
    // Cancel sets the worker's flag at once: the worker's own thread is busy
    // reading and would see a queued call only after the load.
    QPointer<review::CaptureReadWorker> target(worker);
    load->cancel_wiring = connect(dialog, &QProgressDialog::canceled, dialog, [target] {
        if (target) target->cancel();
    });
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    load->thread = thread;
    load->worker = worker;
    load->dialog = dialog;
    load->reader = std::move(reader);
    load_ = std::move(load);
    dialog->setValue(0);
    dialog->show();
    thread->start();
}

void CaptureReview::on_capture_progress(int done, int total, const QString& label) {
    if (!load_) return;
    QProgressDialog* dialog = load_->dialog;
    if (!dialog) return;
    if (!label.isEmpty())
        dialog->setLabelText(QStringLiteral("Reading %1  (%2/%3)").arg(label).arg(done).arg(total));
    dialog->setMaximum(total);
    // Last: on a modal dialog this runs the event loop, which may end the load.
    dialog->setValue(done);
}

void CaptureReview::on_capture_loaded(const std::shared_ptr<const review::ReviewLoad>& load) {
    if (!load_) return;
    load_->detach_cancel();
    if (!load || !load->series) {
        capture_review_load_log.info("Capture load cancelled");
        end_capture_load();
        return;
    }
    std::unique_ptr<storage::AbstractReader> reader = std::move(load_->reader);
    Context context;
    context.paths = launched_paths_;
    context.t0 = load->t0;
    context.gap_mode = reader->gap_mode().value_or(storage::GAP_REAL);
    if (context.gap_mode == storage::GAP_GLUED) {
        if (const auto joins = reader->boundaries()) {
            for (double at : *joins) context.boundaries.push_back(at - load->t0);
        }
    }
    context_ = std::move(context);
    reader_ = std::move(reader);
    begin_review_reads(load->t0);
    host_.update_title();
    draw_capture_series(*load, load_ ? load_->dialog.data() : nullptr);
    apply_review_boundaries();
    end_capture_load();
}

void CaptureReview::on_capture_load_error(const QString& message) {
    if (!load_) return;
    load_->detach_cancel();
    end_capture_load();
    capture_review_load_log.error("Capture load failed: {}", message.toStdString());
    show_box(QMessageBox::Critical, QStringLiteral("Load capture failed"), message);
}

// Last step of every load: the dialog closed, a reader not taken over by the
// review closed, the load gone, availability judged anew.
void CaptureReview::end_capture_load() {
    if (!load_) return;
    std::unique_ptr<Load> load = std::move(load_);
    if (load->dialog) {
        load->dialog->close();
        load->dialog->deleteLater();
    }
    if (load->reader) review::close_quietly(*load->reader);
    host_.recompute_dependencies();
    host_.update_title();
}

void CaptureReview::stop_load() {
    if (!load_) return;
    std::unique_ptr<Load> ending = std::move(load_);
    ending->detach_cancel();
    if (ending->worker) ending->worker->cancel();
    if (ending->dialog) ending->dialog->deleteLater();
    QThread* thread = ending->thread.data();
    if (!thread) return;
    // Nothing the worker still says reaches the review; its thread ends as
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
    capture_review_load_log.error("Capture load did not stop in time; it is left to finish on its own");
    QObject::disconnect(thread, nullptr, nullptr, nullptr);
    std::shared_ptr<storage::AbstractReader> reader(std::move(ending->reader));
    QPointer<review::CaptureReadWorker> worker = ending->worker;
    QObject::connect(thread, &QThread::finished, thread, [thread, worker, reader]() mutable {
        delete worker.data();
        reader.reset();
        thread->deleteLater();
    });
}

}  // namespace kelvara::ui
