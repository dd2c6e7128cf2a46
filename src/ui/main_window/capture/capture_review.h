#pragma once
// Capture review: recorded captures drawn on the window's instruments in
// place of live data. This part holds the Capture menu's open and reload
// commands, the load on a thread of its own behind a progress dialog that
// can cancel it, drawing what the load brought back (the capture's own
// variables entered into the registry first), leaving review, re-reading the
// reviewed files, and every read after a load: the detail reads a zoomed-in
// plot asks for, the exact samples behind a measurement, and a variable
// dragged onto an instrument while reviewing. All of it goes through one
// reader and one data source, released in an order that never lets a read
// outlive its file. It logs as "ui.main_window", with the rest of the window.
#include "core/storage/capture_reader.h"
#include "shared/json/ordered_map.h"
#include "shared/threading/shared_array.h"
#include "ui/dashboard/view.h"
#include "ui/main_window/capture/capture_review_seams.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QProgressDialog;

namespace kelvara {
class ChannelRegistry;
struct Channel;
struct UlveroImport;
struct Workspace;
}  // namespace kelvara

namespace kelvara::review {
struct RecordedCurveSpec;
struct ReviewLoad;
class ReviewDataSource;
class ReviewDetailSignals;
}  // namespace kelvara::review

namespace kelvara::ui {

class ActionRegistry;
class InstrumentWidget;

// What capture review needs of the main window.
class CaptureReviewHost {
public:
    virtual ~CaptureReviewHost() = default;
    virtual QWidget* dialog_parent() = 0;
    // The registry of core 0, or null when none exists yet.
    virtual ChannelRegistry* registry() = 0;
    // The registry of core 0, created when needed.
    virtual ChannelRegistry& ensure_registry() = 0;
    // The instruments: their records (members in order) and widgets.
    virtual const OrderedMap<std::string, View>& instruments() const = 0;
    // Runs programmatic edits that must not mark the workspace modified.
    virtual void run_quietly(const std::function<void()>& edits) = 0;
    // Variables were entered from a capture: the Variables dock takes the
    // registry, then the change is announced and the registry state pushed
    // without marking the workspace modified.
    virtual void capture_variables_added(ChannelRegistry& registry) = 0;
    // Asks Save / Discard / Cancel before a capture's workspace replaces an
    // unsaved one; false when the command must not go on.
    virtual bool confirm_replace_workspace() = 0;
    // Makes a capture's embedded workspace the window's document, unsaved;
    // a capture that carries a project of the earlier tool names it after
    // `capture_path` and reports the import. Throws when it cannot be applied.
    virtual void apply_capture_workspace(const Workspace& workspace, const QString& capture_path,
                                         const UlveroImport* project) = 0;
    // Judges anew which variables can be shown.
    virtual void recompute_dependencies() = 0;
    virtual void update_title() = 0;
    // Where the open dialog starts.
    virtual QString capture_browse_dir() const = 0;
    // Reload while live (recomputes from the last run's capture).
    virtual void reload_live() = 0;
    // The samples under the instruments were replaced wholesale: measurements
    // made of the old ones go.
    virtual void samples_replaced() {}
};

class CaptureReview : public QObject {
    Q_OBJECT
public:
    CaptureReview(CaptureReviewHost& host, CaptureReviewSeams seams, QObject* parent = nullptr);
    // Stops a running load and releases the reader (the source first).
    ~CaptureReview() override;
    CaptureReview(const CaptureReview&) = delete;
    CaptureReview& operator=(const CaptureReview&) = delete;

    void on_open_capture();
    void on_open_capture_ws();
    // Re-reads the reviewed files, or recomputes from the last run's capture while live.
    void on_reload_capture();

    // True while a recorded capture is shown in place of live data.
    bool is_reviewing() const { return context_.has_value(); }
    // The files under review in the order they were chosen; empty while live.
    QStringList reviewed_paths() const;
    // A load is running.
    bool loading() const { return load_ != nullptr; }
    // The review holds its capture open.
    bool holds_reader() const { return reader_ != nullptr; }

    // Leaves review: every instrument back to its live members.
    void enter_live_plot();
    // Re-reads the reviewed capture into the instruments a just-opened
    // workspace built; nothing while live.
    void redraw_for_new_workspace();
    // Passes an instrument's detail requests to the review when its widget
    // asks for them (a child of the widget, so it goes with it).
    void connect_detail(const std::string& instrument_id);
    // The source every review read goes through, reopening the reviewed
    // files when they were released; null while live or when they cannot be
    // opened.
    review::ReviewDataSource* data_source();
    // While reviewing: whether the reviewed capture recorded a variable of a
    // qualified name (either spelling of anonymous members). Empty while live
    // or when the capture cannot be opened; valid until the review changes.
    std::function<bool(const std::string&)> recorded_name_check();
    // A variable dragged onto an instrument while reviewing, read from the
    // capture at `budget` points (review::REVIEW_POINT_BUDGET, or 0 for every
    // sample); absent when the capture holds nothing for it.
    std::optional<storage::Series> read_recorded_channel(const Channel& channel, std::int64_t budget);
    // Draws a variable the user just put on an instrument from the reviewed
    // capture: every sample for a widget that needs exact samples, else the
    // review's point budget; a capture without the variable gives an empty
    // curve (logged), which comes alive when acquisition resumes. A widget
    // that draws no recording (a table) is handed the last finite recorded
    // value. False while live.
    bool show_recorded_member(QWidget* widget, const Channel& channel, const QString& label, const ViewStyle& style);
    // At close: a load in progress is stopped (its thread waited for), the
    // detail reads end and the file is released.
    void shut_down();

    // Binds the commands this part carries out to their entries.
    void attach_commands(ActionRegistry& actions);

private:
    // What a successful load leaves behind: the window is reviewing exactly
    // while one exists.
    struct Context {
        QStringList paths;  // in the order the user chose them
        double t0 = 0.0;    // absolute wall-clock seconds of the review axis's zero
        storage::GapMode gap_mode = storage::GAP_REAL;
        std::vector<double> boundaries;  // review-axis seconds of glued joins
    };
    struct Load;

    // ---- opening (capture_review.cpp)
    QStringList ask_capture_files();
    std::unique_ptr<storage::AbstractReader> make_reader(const QStringList& paths,
                                                         std::optional<storage::GapMode> gap_mode = {});
    // A reader over the chosen files, or null after saying why.
    std::unique_ptr<storage::AbstractReader> open_chosen_captures(const QStringList& paths);
    // Applies the capture's embedded workspace, if any; false when the user
    // chose to keep the window's unsaved workspace (the command ends).
    bool apply_embedded_workspace(const storage::AbstractReader& reader, const QStringList& paths,
                                  std::optional<Workspace>& parsed);
    std::vector<review::RecordedCurveSpec> specs_from_current(const storage::AbstractReader& reader) const;
    std::vector<review::RecordedCurveSpec> specs_from_workspace(const Workspace& workspace,
                                                                const storage::AbstractReader& reader) const;
    void reload_review(std::optional<storage::GapMode> gap_mode = {}, const QString& log_message = {});
    void show_box(int icon, const QString& title, const QString& text);

    // ---- the load on its thread (capture_review_load.cpp)
    void display_capture(std::unique_ptr<storage::AbstractReader> reader, std::vector<review::RecordedCurveSpec> specs,
                         const QStringList& paths);
    void on_capture_progress(int done, int total, const QString& label);
    void on_capture_loaded(const std::shared_ptr<const review::ReviewLoad>& load);
    void on_capture_load_error(const QString& message);
    void end_capture_load();
    // Cancels a running load and waits for its thread; a thread that does
    // not end in time is abandoned together with the reader it reads.
    void stop_load();

    // ---- drawing (capture_review_draw.cpp)
    void ingest_capture_variables(const storage::AbstractReader& reader);
    void draw_capture_series(const review::ReviewLoad& load, QProgressDialog* progress);
    void apply_review_origin(QWidget* widget);
    void apply_review_boundaries();

    // ---- reads after a load (capture_review_reads.cpp)
    storage::AbstractReader* open_review_reader();
    void begin_review_reads(double t0);
    std::optional<storage::Series> exact_review_series(const QString& channel_id, std::optional<double> t_start,
                                                       std::optional<double> t_end);
    void close_detail_reads();
    void close_review_reader();
    void on_review_detail_requested(const QString& instrument_id, const QString& channel_id, double t_start,
                                    double t_end, int budget);
    void on_review_detail_ready(const QString& instrument_id, const QString& channel_id, double t_start, double t_end,
                                const storage::Series& series);

    CaptureReviewHost& host_;
    CaptureReviewSeams seams_;
    std::optional<Context> context_;
    std::unique_ptr<Load> load_;
    // The paths of the load most recently launched.
    QStringList launched_paths_;
    // Declared before the source, which reads it: the source goes first.
    std::unique_ptr<storage::AbstractReader> reader_;
    std::unique_ptr<review::ReviewDataSource> source_;
    // Carries detail answers from the source's pool back to this thread.
    QPointer<review::ReviewDetailSignals> detail_signals_;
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
