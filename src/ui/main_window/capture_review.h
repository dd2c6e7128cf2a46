#pragma once
// The window's capture-review state: the review context of a successful
// load, the load in progress (thread, worker, dialog, reader), the reader and
// data source every later read goes through, and the small objects that
// carry detail requests and answers between widgets, the detail pool and
// the window.
#include "ui/capture_loader.h"
#include "ui/main_window/capture_review_seams.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QProgressDialog;
class QThread;
class QWidget;

namespace kelvara::ui {

class InstrumentWidget;

// The instrument widget behind a window widget, or null (a placeholder).
InstrumentWidget* instrument_widget_of(QWidget* widget);
// Values of any element type as doubles (shared as they are when already so).
SharedArray<double> samples_as_doubles(const core::SampleArray& values);

// What a successful load leaves behind: the window is reviewing exactly
// while one exists.
struct ReviewContext {
    QStringList paths;  // in the order the user chose them
    double t0 = 0.0;    // absolute wall-clock seconds of the review axis's zero
    storage::GapMode gap_mode = storage::GAP_REAL;
    std::vector<double> boundaries;  // review-axis seconds of glued joins
};

// A load in progress. The worker reads `reader` on `thread`.
struct CaptureLoad {
    QPointer<QThread> thread;
    QPointer<review::CaptureReadWorker> worker;
    QPointer<QProgressDialog> dialog;
    std::unique_ptr<storage::AbstractReader> reader;
    QMetaObject::Connection cancel_wiring;

    // Disconnects the dialog's Cancel from the worker and removes the
    // button; once only.
    void detach_cancel();
};

struct CaptureReviewState {
    CaptureReviewState() = default;
    // Stops a running load and releases the reader (the source first).
    ~CaptureReviewState();
    CaptureReviewState(const CaptureReviewState&) = delete;
    CaptureReviewState& operator=(const CaptureReviewState&) = delete;

    // Cancels a running load and waits for its thread; a thread that does
    // not end in time is abandoned together with the reader it reads.
    void stop_load();

    std::optional<ReviewContext> context;
    std::unique_ptr<CaptureLoad> load;
    // The paths of the load most recently launched.
    QStringList launched_paths;
    // Declared before the source, which reads it: the source goes first.
    std::unique_ptr<storage::AbstractReader> reader;
    std::unique_ptr<review::ReviewDataSource> source;
    // Carries detail answers to the window; parented to the window.
    QPointer<review::ReviewDetailSignals> detail_signals;
};

// Forwards one instrument widget's detail requests with the instrument's id
// bound in; a child of the widget, so it goes with it.
class ReviewDetailRelay : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QString& instrument_id, const QString& channel_id, double t_start,
                                       double t_end, int budget)>;
    ReviewDetailRelay(QString instrument_id, Handler handler, QObject* parent);

public slots:
    void forward(const QString& channel_id, double t_start, double t_end, int budget);

private:
    QString instrument_id_;
    Handler handler_;
};

}  // namespace kelvara::ui
