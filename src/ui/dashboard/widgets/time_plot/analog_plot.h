#pragma once
// The time plot instrument: curves of one or more channels against time,
// following the newest sample while live. Members are keyed by channel id;
// samples go into one retained buffer per member and a 33 ms render tick
// draws the visible window, decimated, with run breaks as gaps, and fits the
// value axis to the visible data. The plot also draws the shared analysis
// selection when it names one of its members, and takes channel and symbol
// drops, re-emitting them for the main window. The widget assembles its
// parts and routes between them: the legend, the hover read-out, the
// measurement cursors, the statistics overlays, the marks across the time
// axis and the follow state (analog_plot_*.h).
#include "processing/analysis/cursors.h"
#include "processing/analysis/statistics/overlay_resolve.h"
#include "shared/records/plot_style.h"
#include "ui/chrome/cursor_tools_provider.h"
#include "ui/dashboard/widgets/common/live_view_box.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_axes.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_cursors.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_follow.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_hover.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_legend.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_marks.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_member.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_overlays.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_palette.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_review_track.h"
#include "ui/plot/plot_fwd.h"

#include <QPointF>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class QEvent;
class QMenu;
class QToolButton;

namespace kelvara::analysis {
class AnalysisContext;
}

namespace kelvara::ui {

class TimeAxis;
class ValueAxis;

class AnalogPlotWidget : public InstrumentBase,
                         public MemberQueries,
                         public RowOrder,
                         public ChannelVisibility,
                         public UnavailableMarking,
                         public PlotAppearance,
                         public LiveDataControl,
                         public FollowControl,
                         public HistorySource,
                         public HistoryBackfill,
                         public HistoryReplace,
                         public HistoryWindow,
                         public TimeRangeControl,
                         public ReviewDisplay,
                         public ReviewTimeAxis,
                         public ExactSampleTarget,
                         public ReviewDetailTarget,
                         public ZoomControl,
                         public TimeSeriesExport,
                         public TimelineSync,
                         public ImageExport,
                         public CursorToolsProvider {
    Q_OBJECT
public:
    // Without a context the plot follows the process-wide one.
    explicit AnalogPlotWidget(QWidget* parent = nullptr, analysis::AnalysisContext* context = nullptr);
    ~AnalogPlotWidget() override;

    // ---- contract --------------------------------------------------------
    void add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) override;
    void update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) override;
    void remove_channel(const QString& channel_id) override;
    // Appends a chunk (acquisition-clock seconds) to a member's buffer, made
    // relative to the first sample this plot received; draws nothing.
    void on_samples(const QString& channel_id, const Samples& timestamps, const Samples& values) override;
    void exit_review() override;

    // Whether `id` is a member (no list built, no conversion).
    bool has_member(QAnyStringView id) const { return members_.contains(id); }
    std::optional<ViewStyle> member_style(const QString& channel_id) const override;
    QStringList ordered_ids() const override { return legend_order_; }
    bool is_channel_visible(const QString& channel_id) const override;
    void set_channel_visible(const QString& channel_id, bool visible) override;

    void clear_data() override;
    void mark_break() override;
    // The legend and the statistics overlays of the workspace record.
    void save_record(WorkspaceView& out) const override;
    void load_record(const WorkspaceView& stored, RecordStage stage) override;
    // Follows the newest sample over that width (absent or <= 0: the whole run)
    // and fits the value axis again.
    void begin_follow(std::optional<double> window_seconds) override;
    std::optional<ChannelHistory> channel_history(const QString& channel_id) const override;
    void backfill_history(const QString& channel_id, const ChannelHistory& history) override;
    void set_history_seconds(double seconds) override;
    std::pair<double, double> x_range() const override;
    void set_x_range(double lo, double hi) override;

    // ---- review --------------------------------------------------------
    // The first call enters review: live scrolling stops and every live
    // curve, buffer and marker goes. Each call adds or replaces one curve and
    // fits the view to all visible data.
    void show_static(const QString& channel_id, const QString& label, const ViewStyle& style, const Samples& times,
                     const Samples& values,
                     const std::optional<review::ReviewSeriesMeta>& meta = std::nullopt) override;
    bool is_reviewing() const override { return review_; }
    std::vector<std::pair<QString, ViewStyle>> review_styles() const override;
    QString review_label(const QString& channel_id) const override;
    std::optional<review::ReviewSeriesMeta> review_meta(const QString& channel_id) const override {
        return member_meta(channel_id);
    }
    // The same by any spelling of the id (measurements ask it per recompute).
    std::optional<review::ReviewSeriesMeta> member_meta(QAnyStringView channel_id) const;
    void apply_review_detail(const QString& channel_id, double t_start, double t_end, const Samples& times,
                             const Samples& values) override;
    // The window of the detail read drawn for a curve (absent: the overview).
    std::optional<std::pair<double, double>> detail_window(const QString& channel_id) const;
    // Single shot: runs the detail decision after the view moved in review.
    const QTimer& detail_timer() const { return detail_timer_; }
    // Empties the plot: every curve and what is kept for it, the capture
    // boundaries and the selection marker. Keeps the legend order and
    // settings, the exact provider, the time origin and the follow state.
    void clear_all();
    // Frames all visible data on both axes (review: the drawn review series)
    // and stops following; with nothing to frame nothing changes.
    void zoom_to_fit() override;

    // ---- live data and accessors ----------------------------------------
    // Replaces a member's samples from the first new time on; older samples
    // and breaks stay.
    void replace_history(const QString& channel_id, const Samples& timestamps, const Samples& values) override;
    // The buffer's arrays (plot seconds, raw values): views valid until the
    // next append; in review the drawn series, valid until it is replaced.
    // Absent for a non-member.
    std::optional<std::pair<std::span<const double>, std::span<const double>>> analysis_series(
        QAnyStringView channel_id) const;
    // The member's (offset, scale); (0, 1) for a non-member.
    std::pair<double, double> curve_transform(QAnyStringView channel_id) const;
    std::pair<double, double> visible_x_range() const override { return x_range(); }
    std::optional<double> time_origin() const override { return wall_origin_; }
    std::optional<double> live_time_base() const override { return t0_; }
    std::optional<std::pair<double, double>> series_span() const override;
    QString channel_label(const QString& channel_id) const;
    // Samples a measurement must use: while reviewing a bounded (decimated)
    // recording, the exact reader's; otherwise analysis_series.
    std::optional<AnalysisSeries> analysis_series_exact(QAnyStringView channel_id,
                                                        std::optional<double> t_start = std::nullopt,
                                                        std::optional<double> t_end = std::nullopt) const;
    // Installs (or with an empty function removes) the exact-sample reader.
    void set_exact_provider(ExactSeriesReader reader) override { exact_provider_ = std::move(reader); }
    const std::vector<double>& break_times(const QString& channel_id) const;
    // Brings the range into view (never re-centres a range already shown);
    // stops following and the value fit. Returns whether the view moved.
    bool reveal_range(double start, double end);

    // ---- time origin, boundaries, preferences ----------------------------
    void set_time_origin(std::optional<double> wall_epoch) override;
    void set_capture_boundaries(const std::vector<double>& times) override;
    void set_zoom_factor(double factor) override { view_box()->set_zoom_factor(factor); }
    QWidget* cursor_tools() override { return cursors_->bar(); }
    // Rewrites the legend rows (values follow the current number format).
    void refresh_number_format();

    // ---- legend ----------------------------------------------------------
    const LegendSettings& legend_settings() const { return legend_->settings(); }
    // Applies the user's choice and emits legend_changed; equal settings do nothing.
    void set_legend_settings(const LegendSettings& settings);
    // Restores saved settings (tolerant), emitting nothing.
    void load_legend_settings(const JsonValue& data);
    // The member's label in the legend's name mode (computed once per label
    // and settings); empty for a non-member.
    QString legend_name(const QString& channel_id) const;
    plot::LegendItem* legend() const;
    // The legend's own menu: "Names", "Curves" and "Cursor" sections.
    QMenu* legend_menu() const { return legend_->menu(); }
    // Its rows, names and notes.
    const AnalogLegend& legend_rows() const { return *legend_; }

    // ---- appearance ------------------------------------------------------
    PlotTheme theme() const override { return theme_; }
    // Colours, grid, legend box, time format and value scale in one pass.
    void apply_theme(const PlotTheme& theme) override;
    void apply_app_theme(const PlotTheme& theme) override;
    bool follows_app_theme() const override { return follows_app_theme_; }
    void set_follows_app_theme(bool follows) override { follows_app_theme_ = follows; }
    // Unknown keys read as "seconds" / "linear"; an unchanged value does nothing.
    void set_time_format(const std::string& format);
    void set_y_scale(const std::string& scale);
    void set_channels_unavailable(const QStringList& channel_ids) override;
    QToolButton* log_button() const { return axes_->log_button(); }
    bool log_y() const { return log_y_; }
    // The axis menus of the time axis and the value axis, popped at a global point.
    void show_time_axis_menu(const QPoint& global_pos) { axes_->show_time_menu(global_pos, x_range()); }
    void show_value_axis_menu(const QPoint& global_pos) { axes_->show_value_menu(global_pos, log_y_); }

    // ---- statistics overlays ---------------------------------------------
    // Edits through it redraw and emit overlays_changed.
    analysis::StatisticsVisualizationConfig& overlay_config() { return overlays_->config(); }
    const analysis::StatisticsVisualizationConfig& overlay_config() const { return overlays_->config(); }
    AnalogOverlays& overlays() { return *overlays_; }
    const AnalogOverlays& overlays() const { return *overlays_; }
    // Keeps the measurements and draws what the configuration switches on.
    using OverlayMeasurements = AnalogOverlays::Measurements;
    void show_statistics_overlays(const OverlayMeasurements& measurements);
    void clear_statistics_overlays();
    bool is_overlay_drawn(const QString& channel_id, analysis::OverlayKind kind) const {
        return overlays_->is_drawn(channel_id, kind);
    }
    void set_overlay_drawn(const QString& channel_id, analysis::OverlayKind kind, bool drawn) {
        overlays_->set_drawn(channel_id, kind, drawn);
    }
    const std::vector<analysis::OverlayItem>& overlay_items() const { return overlays_->items(); }
    // The same statistics curve again clears the highlight; a member's
    // highlight moves to it.
    void toggle_overlay_highlight(const analysis::OverlayKey& key);

    // ---- shared analysis selection and capture boundaries ----------------
    const AnalogTimeMarks& time_marks() const { return *marks_; }

    // ---- render tick -----------------------------------------------------
    // One frame: picks the window, draws every visible member, follows and fits.
    void refresh();
    bool following() const { return follow_.following(); }
    std::optional<double> follow_window() const { return follow_.window(); }
    bool auto_fit_y() const { return follow_.auto_fit_y(); }
    const QTimer& render_timer() const { return refresh_timer(); }
    // Pending return to following after a click in open space.
    const QTimer& relock_timer() const { return relock_timer_; }

    // ---- hover read-out ----------------------------------------------------
    // Draws the read-out at x: the line, a circle on the drawn point of each
    // curve nearest in time, the time row and (with values on) each curve's
    // value. Announces nothing.
    void show_hover_at(double x);
    // Hides the read-out; the export position stays.
    void clear_hover();
    // Draws the read-out again after the view or the data changed: at the
    // time now under a resting pointer (announced when it moved), else where
    // it was.
    void follow_hover_pointer();
    void set_synced_cursor(std::optional<double> time) override;
    std::optional<double> hover_position() const { return hover_->position(); }
    const AnalogHoverReadout& hover() const { return *hover_; }
    // The legend's time row as written now.
    QString time_row_text() const;

    // ---- highlight and clicks --------------------------------------------
    std::optional<QString> highlighted() const { return highlighted_; }
    // The same member again clears the highlight; another takes it over.
    void toggle_highlight(const QString& channel_id);
    // The visible member with a drawn point nearest to a view pixel, closer
    // than CURVE_SELECT_RADIUS_PX.
    std::optional<QString> curve_near(QPointF px) const;

    // ---- measurement cursors ----------------------------------------------
    analysis::CursorInterval measurement_interval() const { return cursors_->interval(); }
    std::optional<std::pair<double, double>> cursor_interval() const override { return cursors_->interval().bounds(); }
    // One placement step: A (a fresh pair), then B (which disarms placement).
    analysis::CursorId place_next_cursor(double t) { return cursors_->place_next(t); }
    AnalogCursorTools& cursors() { return *cursors_; }
    const AnalogCursorTools& cursors() const { return *cursors_; }

    // ---- image export and timeline ----------------------------------------
    void save_image() override;
    void set_file_chooser(SaveFileChooser chooser) override { choose_file_ = std::move(chooser); }
    void set_synchronized(bool synchronized) override;
    bool is_timeline_synced() const override { return synchronized_; }
    int natural_timeline_left() const override;
    void set_timeline_origin(int origin_px) override;
    // The plot's margin left of its value axis, in pixels.
    int plot_left_margin() const;

    plot::PlotWidget* plot() const { return plot_; }
    LiveViewBox* view_box() const;
    // The member's curve (null for a non-member).
    plot::CurveItem* curve(const QString& channel_id) const;

signals:
    void cursors_changed();
    void overlays_changed();
    void legend_changed();
    void y_scale_changed();
    void time_format_changed();
    // A press on the legend's menu glyph, at this global position.
    void legend_menu_requested(QPoint global_pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void refresh_tick() override { refresh(); }
    // Keeps the order the window asked for and lists the rows again, moved or not.
    void members_reordered(const QStringList& asked, bool moved) override;

private:
    void build_canvas();
    void build_parts();
    void connect_canvas();
    void create_curve(AnalogMember& m, bool visible);
    void take_in(AnalogMember& m, std::span<const double> times, std::span<const double> values);
    void start_time_base(double first_time);
    void draw_member(AnalogMember& m, double x_min, double x_max);
    void fit_value_axis(double x_min, double x_max);
    // Redraws the selection marker; on a context change (`reveal`) a new
    // window is brought into view.
    void redraw_selection(bool reveal);
    // Review: drawing a curve from its series and the debounced decision for
    // finer reads.
    void draw_review_curve(AnalogMember& m);
    void on_view_x_range_changed();
    void decide_review_detail();
    // Navigation: the user took the view over; a plain left click and a left
    // double click on the canvas; the re-lock after an open-space click.
    void on_interacted();
    void on_canvas_click(QPointF data, QPointF px);
    void on_canvas_double_click(QPointF data, QPointF px);
    void relock();
    void on_pointer_moved(QPointF px);
    bool legend_press(QEvent* event);
    void apply_highlight_pen(AnalogMember& m);
    void apply_y_scale(bool log);
    // Statistics overlays: a redraw from the last measurements, with the legend.
    void redraw_overlays();
    void on_cursors_changed();
    // The dashboard's timeline alignment, when the plot sits in one.
    void realign_timeline();

    AnalogMembers members_;
    QStringList legend_order_;
    AnalogPalette palette_;
    PlotTheme theme_;
    bool log_y_ = false;
    double history_seconds_ = 0.0;
    bool review_ = false;
    bool follows_app_theme_ = true;

    plot::PlotWidget* plot_ = nullptr;
    TimeAxis* time_axis_ = nullptr;
    ValueAxis* value_axis_ = nullptr;

    std::unique_ptr<AnalogOverlays> overlays_;
    std::unique_ptr<AnalogHoverReadout> hover_;
    // Where the pointer rests over the canvas while the read-out follows it
    // (absent for a time pushed by a linked plot): a view that moves under a
    // still pointer moves the read-out to the time now under it.
    std::optional<QPointF> hover_pointer_;
    std::unique_ptr<AnalogCursorTools> cursors_;
    std::unique_ptr<AnalogAxisControls> axes_;
    std::unique_ptr<AnalogTimeMarks> marks_;
    std::unique_ptr<AnalogLegend> legend_;

    std::optional<double> t0_;
    std::optional<double> wall_origin_;
    AnalogFollow follow_;
    QTimer relock_timer_;

    analysis::AnalysisContext* context_ = nullptr;
    ExactSeriesReader exact_provider_;
    QTimer detail_timer_;
    std::optional<QString> highlighted_;

    SaveFileChooser choose_file_;
    bool synchronized_ = false;
};

}  // namespace kelvara::ui
