#pragma once
// The time plot instrument: curves of one or more channels against time,
// following the newest sample while live. Members are keyed by channel id;
// samples go into one retained buffer per member and a 33 ms render tick
// draws the visible window, decimated, with run breaks as gaps, and fits the
// value axis to the visible data. The plot also draws the shared analysis
// selection when it names one of its members, and takes channel and symbol
// drops, re-emitting them for the main window.
#include "shared/plot_style.h"
#include "ui/cursor_tools_provider.h"
#include "ui/dashboard/widgets/channel_buffer.h"
#include "ui/dashboard/widgets/display_decimation.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/live_curve_points.h"
#include "ui/dashboard/widgets/live_view_box.h"
#include "processing/analysis/cursors.h"
#include "processing/analysis/overlay_resolve.h"

#include <QColor>
#include <QPen>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class QToolButton;
class QEvent;
class QMenu;
class QActionGroup;

namespace kelvara::analysis {
class AnalysisContext;
}

namespace kelvara::plot {
class CurveItem;
class InfiniteLine;
class LegendItem;
class PlotWidget;
class RegionItem;
class ScatterItem;
class ViewBox;
}  // namespace kelvara::plot

namespace kelvara::ui {

class CompactLegend;
class MeasurementCursorLine;
class StatisticsOverlayRenderer;
class TimeAxis;
class ValueAxis;

// A member's series for analysis: views into storage that `owner` keeps
// alive and unchanged while held (the live buffer's snapshot, a recorded
// series). Recorded series also name the immutable arrays the views cover
// whole.
struct AnalysisSeries {
    std::span<const double> times;
    std::span<const double> values;
    std::shared_ptr<const void> owner;
    Samples shared_times = nullptr;
    Samples shared_values = nullptr;
};

// A recorded series on the review axis; both arrays are never null and of
// equal length.
struct ReviewSeries {
    Samples times;
    Samples values;
};

// The reader's answer, or `fallback` when it has none or fails (logged as
// "exact review read failed for <id>" with the error).
AnalysisSeries read_exact_series(const ExactSeriesReader& reader, const QString& channel_id,
                                 std::optional<double> t_start, std::optional<double> t_end,
                                 AnalysisSeries fallback);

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
    // The fallback curve palette.
    static constexpr std::array<std::string_view, 8> COLORS{"#1D9E75", "#534AB7", "#D85A30", "#BA7517",
                                                            "#E24B4A", "#5DCAA5", "#AFA9EC", "#F0997B"};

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
    void set_order(const QStringList& channel_ids) override;

    QStringList channel_ids() const override;
    // Whether `id` is a member (no list built, no conversion).
    bool has_member(QAnyStringView id) const;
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
    std::optional<review::ReviewSeriesMeta> review_meta(const QString& channel_id) const override;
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
    void set_zoom_factor(double factor) override;
    QWidget* cursor_tools() override { return cursor_tools_; }
    QWidget* cursor_tools() const { return cursor_tools_; }
    // Rewrites the legend rows (values follow the current number format).
    void refresh_number_format();

    // ---- legend ----------------------------------------------------------
    const LegendSettings& legend_settings() const { return legend_settings_; }
    // Applies the user's choice and emits legend_changed; equal settings do nothing.
    void set_legend_settings(const LegendSettings& settings);
    // Restores saved settings (tolerant), emitting nothing.
    void load_legend_settings(const JsonValue& data);
    // The member's label in the legend's name mode (computed once per label
    // and settings); empty for a non-member.
    QString legend_name(const QString& channel_id) const;
    plot::LegendItem* legend() const;

    // The legend's own menu: "Names", "Curves" and "Cursor" sections.
    QMenu* legend_menu() const { return legend_menu_; }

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
    const QStringList& unavailable_channels() const { return unavailable_; }
    // Members whose drawn data on a logarithmic axis has no finite value.
    bool is_offscale(const QString& channel_id) const;
    // The note a member's row shows in place of its value, and its colour.
    std::optional<std::pair<QString, QColor>> row_note(const QString& channel_id) const;
    QToolButton* log_button() const { return log_y_btn_; }
    // The axis menus of the time axis and the value axis, popped at a global point.
    void show_time_axis_menu(const QPoint& global_pos);
    void show_value_axis_menu(const QPoint& global_pos);

    // ---- statistics overlays ---------------------------------------------
    // Edits through it redraw and emit overlays_changed.
    analysis::StatisticsVisualizationConfig& overlay_config() { return *overlay_config_; }
    const analysis::StatisticsVisualizationConfig& overlay_config() const { return *overlay_config_; }
    // Replaces the configuration from its workspace form (one notification).
    void load_overlay_config(const JsonValue& data);
    JsonValue::Object overlay_record() const;
    using OverlayMeasurements = std::unordered_map<std::string, analysis::OverlayMeasurement>;
    // Keeps the measurements and draws what the configuration switches on.
    void show_statistics_overlays(const OverlayMeasurements& measurements);
    void clear_statistics_overlays();
    bool is_overlay_drawn(const QString& channel_id, analysis::OverlayKind kind) const;
    void set_overlay_drawn(const QString& channel_id, analysis::OverlayKind kind, bool drawn);
    StatisticsOverlayRenderer* overlay_renderer() const { return overlay_renderer_.get(); }
    const std::vector<analysis::OverlayItem>& overlay_items() const { return overlay_items_; }
    // The legend row of an overlay (absent when not listed).
    std::optional<std::size_t> overlay_row(const analysis::OverlayKey& key) const;
    // The same statistics curve again clears the highlight; a member's
    // highlight moves to it.
    void toggle_overlay_highlight(const analysis::OverlayKey& key);

    // ---- shared analysis selection ---------------------------------------
    // The selection's window on this plot's axis, when it names a member.
    std::optional<std::pair<double, double>> selection_range() const { return selection_range_; }
    plot::RegionItem* selection_region() const { return selection_region_; }
    plot::InfiniteLine* selection_line() const { return selection_line_; }

    // ---- display mapping -------------------------------------------------
    bool log_y() const { return log_y_; }
    std::vector<double> to_display(std::span<const double> values) const;
    double to_display_value(double v) const;
    double from_display_value(double v) const;

    // ---- render tick -----------------------------------------------------
    // One frame: picks the window, draws every visible member, follows and fits.
    void refresh();
    bool following() const { return following_; }
    std::optional<double> follow_window() const { return follow_window_; }
    bool auto_fit_y() const { return auto_fit_y_; }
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
    void set_synced_cursor(std::optional<double> time) override;
    std::optional<double> hover_position() const { return hover_pos_; }
    std::optional<double> export_cursor_position() const { return export_cursor_pos_; }
    plot::InfiniteLine* hover_line() const { return hover_line_; }
    plot::ScatterItem* hover_circles() const { return hover_circles_; }
    // The value the member's legend row shows, when it shows one.
    std::optional<double> cursor_value(const QString& channel_id) const;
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
    analysis::CursorInterval measurement_interval() const;
    std::optional<std::pair<double, double>> cursor_interval() const override;
    // One placement step: A (a fresh pair), then B (which disarms placement).
    analysis::CursorId place_next_cursor(double t);
    void clear_cursors();
    void set_cursor_placement(bool armed);
    bool cursor_placement_armed() const { return placement_armed_; }
    int placement_stage() const { return placement_stage_; }
    const analysis::CursorManager& cursor_model() const { return cursors_; }
    MeasurementCursorLine* cursor_line(analysis::CursorId id) const;
    QToolButton* place_button() const { return cursor_btn_; }
    QToolButton* clear_cursors_button() const { return clear_cursors_btn_; }

    // ---- image export and timeline ----------------------------------------
    void save_image() override;
    void set_file_chooser(SaveFileChooser chooser) override { choose_file_ = std::move(chooser); }
    void set_synchronized(bool synchronized) override;
    bool is_timeline_synced() const override { return synchronized_; }
    int natural_timeline_left() const override;
    void set_timeline_origin(int origin_px) override;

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

private:
    struct Member;
    Member* find(QAnyStringView id) const;
    void build_canvas();
    void build_cursor_tools();
    void create_curve(Member& m, bool visible);
    QColor next_color();
    void take_in(Member& m, std::span<const double> times, std::span<const double> values);
    void start_time_base(double first_time);
    void draw_member(Member& m, double x_min, double x_max);
    void fit_value_axis(double x_min, double x_max);
    void rebuild_legend();
    QString legend_name_of(Member& m) const;
    // The legend names of every member, computed together so that names
    // reading the same tell their members apart; curves take them as names.
    void refresh_legend_names() const;
    // The members or their labels changed: every legend name is computed again.
    void invalidate_legend_names();
    // Redraws the selection marker; on a context change (`reveal`) a new
    // window is brought into view.
    void redraw_selection(bool reveal);
    void draw_selection_marker(std::optional<double> instant);
    // Review: timer and view wiring, drawing a curve from its series, the
    // debounced decision for finer reads and putting an overview back.
    void init_review();
    void draw_review_curve(Member& m);
    void on_view_x_range_changed();
    void decide_review_detail();
    void restore_overview(Member& m);
    // Navigation: the user took the view over; a plain left click and a left
    // double click on the canvas; the re-lock after an open-space click.
    void on_interacted();
    void on_canvas_click(QPointF data, QPointF px);
    void on_canvas_double_click(QPointF data, QPointF px);
    void relock();
    // Hover and legend rows.
    void build_hover();
    void on_pointer_moved(QPointF px);
    void on_pointer_left();
    void write_time_row();
    void write_member_row(const Member& m);
    std::optional<std::size_t> legend_row_of(const Member& m) const;
    bool legend_press(QEvent* event);
    void apply_highlight_pen(Member& m);
    // Appearance: the legend menu, the log button, the value scale and the
    // off-scale flags, the axis menus.
    void build_appearance();
    // The pen of the capture-boundary lines, in the theme's axis colour.
    QPen boundary_pen() const;
    void apply_y_scale(bool log);
    void derive_offscale();
    QColor warning_color() const;
    // Statistics overlays: a redraw from the last measurements, the legend
    // brought in line with the items, overlay rows rewritten in place.
    void redraw_overlays();
    void sync_overlay_legend(std::vector<analysis::OverlayItem> items);
    void add_overlay_rows(const Member& m);
    void write_overlay_rows();
    QString overlay_row_text(const analysis::OverlayItem& item) const;
    // The drawn statistics curve nearest a view pixel, within the selection radius.
    std::optional<analysis::OverlayKey> overlay_curve_near(QPointF px) const;
    // Measurement cursors.
    void on_cursors_changed();
    void sync_cursor_lines();
    void update_pointer_shape();
    // The dashboard's timeline alignment, when the plot sits in one.
    void realign_timeline();
    // The series zoom_to_fit frames for a member: the drawn review series, or
    // the live buffer.
    std::pair<std::span<const double>, std::span<const double>> fit_series(const Member& m) const;

    std::vector<std::unique_ptr<Member>> members_;
    QStringList legend_order_;
    int color_idx_ = 0;
    PlotTheme theme_;
    bool log_y_ = false;
    double history_seconds_ = 0.0;
    bool review_ = false;

    plot::PlotWidget* plot_ = nullptr;
    TimeAxis* time_axis_ = nullptr;
    ValueAxis* value_axis_ = nullptr;
    CompactLegend* legend_ = nullptr;
    std::vector<plot::InfiniteLine*> boundary_lines_;
    QWidget* cursor_tools_ = nullptr;
    QToolButton* cursor_btn_ = nullptr;
    QToolButton* clear_cursors_btn_ = nullptr;
    LegendSettings legend_settings_;
    bool follows_app_theme_ = true;
    QStringList unavailable_;
    QStringList offscale_;
    QToolButton* log_y_btn_ = nullptr;
    QMenu* legend_menu_ = nullptr;
    std::vector<QActionGroup*> legend_actions_;

    std::unique_ptr<analysis::StatisticsVisualizationConfig> overlay_config_;
    OverlayMeasurements overlay_measurements_;
    std::unique_ptr<StatisticsOverlayRenderer> overlay_renderer_;
    std::vector<analysis::OverlayItem> overlay_items_;
    // Listed overlay rows in legend order.
    std::vector<std::pair<analysis::OverlayKey, std::size_t>> overlay_rows_;

    std::optional<double> t0_;
    std::optional<double> wall_origin_;
    QTimer relock_timer_;
    bool following_ = true;
    std::optional<double> follow_window_;
    bool auto_fit_y_ = true;

    analysis::AnalysisContext* context_ = nullptr;
    plot::RegionItem* selection_region_ = nullptr;
    plot::InfiniteLine* selection_line_ = nullptr;
    std::optional<std::pair<double, double>> selection_range_;
    ExactSeriesReader exact_provider_;
    QTimer detail_timer_;

    plot::InfiniteLine* hover_line_ = nullptr;
    plot::ScatterItem* hover_circles_ = nullptr;
    std::optional<double> hover_pos_;
    std::optional<double> export_cursor_pos_;
    std::vector<std::pair<QString, std::optional<double>>> cursor_values_;
    std::optional<QString> highlighted_;

    analysis::CursorManager cursors_;
    std::vector<std::pair<analysis::CursorId, MeasurementCursorLine*>> cursor_lines_;
    bool placement_armed_ = false;
    int placement_stage_ = 0;
    bool syncing_cursors_ = false;

    SaveFileChooser choose_file_;
    bool synchronized_ = false;
};

}  // namespace kelvara::ui
