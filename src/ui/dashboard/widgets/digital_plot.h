#pragma once
// The Digital Plot instrument: variables as logic-style timelines on one
// self-painted surface. Booleans draw as two-level step lines, states and
// numbers as value segments, and the sibling fields of a struct can fold into
// one bus row. A name column and a value column sit left of one time axis.
//
// Samples are kept as runs (DigitalRunBuffer): every transition and the held
// value at any time survive, and nothing is ever summarised by minimum and
// maximum, so a state visited once is never hidden. In review the widget asks
// for the exact recorded series.
//
// Every state change only marks the widget dirty; a 33 ms tick repaints when
// it is, so bursts of samples cost one repaint.
#include "shared/plot_style.h"
#include "ui/dashboard/digital_bus.h"
#include "ui/dashboard/digital_config.h"
#include "ui/dashboard/widgets/digital_plot_layout.h"
#include "ui/dashboard/widgets/digital_plot_reduce.h"
#include "ui/dashboard/widgets/digital_run_buffer.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/member_settings.h"
#include "ui/dashboard/widgets/prepared_text.h"

#include <QBrush>
#include <QLineF>
#include <QPen>
#include <QPointF>
#include <QScrollBar>
#include <QVector>
#include <QWidget>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QMenu;

namespace kelvara::ui {

class OutsidePressGuard;

// The row scrollbar: a wheel event it handled is always consumed, so a notch
// at either end never reaches the plot's zoom.
class DigitalRowScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit DigitalRowScrollBar(QWidget* parent);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

class DigitalPlotWidget : public InstrumentBase,
                          public InstrumentFlags,
                          public MemberQueries,
                          public RowOrder,
                          public PlotAppearance,
                          public ValueAliasTarget,
                          public LiveDataControl,
                          public FollowControl,
                          public HistorySource,
                          public HistoryBackfill,
                          public TimeRangeControl,
                          public TimelineSync,
                          public ReviewDisplay,
                          public ReviewTimeAxis,
                          public ZoomControl,
                          public DigitalRowConfig,
                          public DigitalBusTarget {
    Q_OBJECT
public:
    explicit DigitalPlotWidget(QWidget* parent = nullptr);
    ~DigitalPlotWidget() override;

    QSize sizeHint() const override { return {480, 220}; }
    QSize minimumSizeHint() const override { return {200, 80}; }

    // ---- flags -------------------------------------------------------------
    bool needs_exact_review() const override { return true; }
    bool keeps_analysis_target() const override { return true; }

    // ---- membership ----------------------------------------------------------
    void add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) override;
    void update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) override;
    void remove_channel(const QString& channel_id) override;
    void clear_all();
    void set_order(const QStringList& ordered_ids) override;
    QStringList ordered_ids() const override { return channel_ids(); }
    QStringList channel_ids() const override;
    std::optional<ViewStyle> member_style(const QString& channel_id) const override;
    QString label_of(const QString& channel_id) const;

    // ---- samples -------------------------------------------------------------
    void on_samples(const QString& channel_id, const Samples& timestamps, const Samples& values) override;
    void on_sample(const QString& channel_id, double timestamp, double value);
    void clear_data() override;
    std::optional<ChannelHistory> channel_history(const QString& channel_id) const override;
    // The rows keep only the samples where a value changed.
    bool keeps_every_sample() const override { return false; }
    void backfill_history(const QString& channel_id, const ChannelHistory& history) override;
    // The member's kept samples (runs of equal values collapsed), or null.
    const DigitalRunBuffer* buffer(const QString& channel_id) const;

    // ---- review --------------------------------------------------------------
    void show_static(const QString& channel_id, const QString& label, const ViewStyle& style, const Samples& times,
                     const Samples& values,
                     const std::optional<review::ReviewSeriesMeta>& meta = std::nullopt) override;
    void exit_review() override;
    bool is_reviewing() const override { return review_; }
    std::vector<std::pair<QString, ViewStyle>> review_styles() const override;
    QString review_label(const QString& channel_id) const override;
    void set_time_origin(std::optional<double> wall_epoch) override;
    void set_capture_boundaries(const std::vector<double>& times) override;
    const std::vector<double>& capture_boundaries() const { return capture_boundaries_; }

    // ---- row configuration and buses -------------------------------------------
    DigitalMemberConfig digital_config_for(const QString& channel_id) const override;
    void set_digital_config(const QString& channel_id, const DigitalMemberConfig& config) override;
    JsonValue::Object digital_settings() const;
    void load_digital_settings(const JsonValue& data);
    void set_bus_groups(const std::vector<DigitalBusGroup>& groups) override;
    const std::unordered_map<std::string, DigitalBusGroup>& bus_groups() const { return bus_groups_; }
    const DigitalPresentationConfig& presentation() const { return digital_; }
    void set_value_aliases(const QString& channel_id, const std::map<std::int64_t, std::string>& aliases) override;

    // ---- look ------------------------------------------------------------------
    PlotTheme theme() const override;
    void apply_theme(const PlotTheme& theme) override;
    void apply_app_theme(const PlotTheme&) override {}
    bool follows_app_theme() const override { return follows_app_theme_; }
    void set_follows_app_theme(bool follows) override { follows_app_theme_ = follows; }
    const std::string& time_format() const { return time_format_; }
    const LegendSettings& legend_settings() const { return legend_settings_; }
    void set_legend_settings(const LegendSettings& settings);
    void load_legend_settings(const JsonValue& data);

    // ---- workspace record --------------------------------------------------------
    void save_record(WorkspaceView& out) const override;
    void load_record(const WorkspaceView& stored, RecordStage stage) override;

    // ---- time range, follow and hover -------------------------------------------
    std::pair<double, double> x_range() const override { return x_range_; }
    void set_x_range(double x_min, double x_max) override;
    void begin_follow(std::optional<double> window_seconds) override;
    bool following() const { return following_; }
    std::optional<double> follow_window() const { return follow_window_; }
    void set_synchronized(bool synchronized) override;
    bool is_timeline_synced() const override { return synchronized_; }
    void zoom_to_fit() override;
    void set_zoom_factor(double factor) override;
    double zoom_factor() const { return zoom_factor_; }
    double pixel_to_x(double px) const;
    void set_synced_cursor(std::optional<double> time) override;
    std::optional<double> hover_time() const { return hover_x_; }
    // Opens the time-axis menu at a global point (right-click on the axis strip).
    void show_time_axis_menu(const QPoint& global_pos);

    // ---- layout ------------------------------------------------------------------
    const std::vector<RowPlacement>& row_geometry() const;
    int name_area_width() const;
    int value_area_width() const;
    int natural_timeline_left() const override;
    void set_timeline_origin(int origin_px) override;
    int timeline_left() const;
    int timeline_width() const;
    double x_to_pixel(double t) const;
    const std::vector<AxisTick>& time_axis_ticks() const;
    QString time_axis_unit() const;
    // Top of the time-axis strip: under the rows, or pinned to the bottom.
    double axis_top() const;
    // (times, values) of the visible window, step-reduced; empty for a non-member.
    StepSeries visible_samples(const QString& channel_id) const;
    // The same unreduced, strided to at most MAX_DIGITAL_MARKERS samples.
    StepSeries visible_samples_raw(const QString& channel_id) const;
    QString segment_text(const std::string& channel_id, double value) const;
    // The member's value held at time t (last sample at or before it), absent
    // outside its samples.
    std::optional<double> value_at(const std::string& channel_id, double t) const;
    // The value column's text of a displayed row.
    QString painted_value_text(const std::string& row_id) const;
    QScrollBar* row_scrollbar() const { return row_scrollbar_; }
    double row_scroll() const { return row_scroll_px_; }

    // ---- rows: selection, menu, moves ------------------------------------------------
    void clear_selection();
    const std::set<std::string>& selected() const { return selected_; }
    // The rows' context menu, built afresh for the current selection (the caller owns it).
    QMenu* make_row_menu();
    void move_selected(int delta);
    // The displayed row under a widget y, or empty.
    std::optional<std::string> row_at(double y) const;
    // (row id, place after it) a dragged row would land on at widget y.
    std::optional<std::pair<std::string, bool>> drop_target(const std::string& dragged, double y) const;
    const std::optional<std::pair<std::string, bool>>& drop_hint() const { return drop_hint_; }
    bool row_drag_active() const { return row_drag_active_; }
    // Paint requests since construction (tests count them).
    int repaint_requests() const { return repaint_requests_; }
    bool dirty() const { return dirty_; }
    // One tick of the repaint timer, run at once (tests).
    void tick();
    // Paints every row under its own clip and every step line segment by
    // segment, as the fast paths must look (tests compare the two).
    void set_plain_painting(bool plain);

signals:
    void time_format_changed();
    void legend_changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void refresh_tick() override;

private:
    // How a member's style paints.
    struct RowInk {
        QPen line;
        QPen marker_pen;
        QBrush marker_brush;
        QBrush busy_fill;
    };
    struct Member {
        ViewStyle style;
        QString label;
        DigitalRunBuffer buffer;
        // The label in the name mode; rebuilt after a layout change.
        mutable std::optional<QString> legend;
        // Paint caches, dropped with the layout caches: the name elided to a
        // width, the texts of values on segments and in the value column,
        // and the pens and brushes of the style.
        mutable std::optional<std::pair<double, PreparedText>> elided;
        mutable ValueTextCache value_texts;
        mutable std::optional<RowInk> ink;
    };
    // Paint-time buffers, reused from frame to frame.
    struct PaintScratch {
        StepSeries reduced;
        StepSeries raw;
        std::vector<double> xs;
        std::vector<double> levels;
        std::vector<LineSegment> segments;
        QVector<QLineF> lines;
        std::vector<std::size_t> stride;
        std::vector<MemberSeries> bus_series;
        std::vector<StepSeries> bus_reduced;
        std::vector<std::pair<int, int>> bits;
        BusMergeScratch merge;
        StepSeries merged;
        std::vector<LineSegment> collapsed;
        StepCollapseScratch collapse;
        std::string key;
    };

    Member* member(const std::string& id);
    const Member* member(const std::string& id) const;
    const std::string& lookup_key(const QString& channel_id) const;
    QString next_color();
    ViewStyle resolved_style(const ViewStyle& style, const Member* previous);
    void mark_dirty();
    void layout_changed();
    void realign();
    void enter_review();
    void resort_bus_members();
    std::optional<std::pair<double, double>> data_extent() const;
    void advance_follow();
    void fit_review_range();
    void set_hover(std::optional<double> t);
    QString number_text(const std::string& id, double value) const;
    QString member_value_text(const std::string& id, std::optional<double> value) const;
    double sizing_width(const std::string& row_id) const;
    QString legend_label(const std::string& id) const;
    void visible_into(const std::string& id, StepSeries& out) const;
    void visible_raw_into(const std::string& id, StepSeries& out, std::vector<std::size_t>& stride) const;
    void map_pixels(std::span<const double> times, std::vector<double>& xs) const;
    std::optional<std::pair<double, double>> drawn_span(const DigitalRunBuffer& buffer) const;

    // painting (digital_plot_paint.cpp)
    double update_row_scrollbar(double content_height, double viewport_height);
    void paint_row(QPainter& p, const RowPlacement& row);
    void paint_member_waveform(QPainter& p, const std::string& id, double top, double bottom);
    void paint_bus_waveform(QPainter& p, const std::string& parent, double top, double bottom);
    // Value segments of a member (member_id) or of a bus (bus_parent).
    void paint_bus_segments(QPainter& p, std::span<const double> xs, std::span<const double> values, double left,
                            double right, double top, double bottom, const RowInk& ink, const std::string* member_id,
                            const std::string* bus_parent);
    void paint_boundaries(QPainter& p, double y0, double y1);
    void paint_time_axis(QPainter& p, double top);
    void paint_drag(QPainter& p);
    const RowInk& ink_for(const ViewStyle& style, std::optional<RowInk>& slot) const;
    std::optional<double> bus_value_at(const std::string& parent, double t) const;
    // The prepared texts of a member's value and of a bus's combined value.
    const PreparedText& member_text(const std::string& id, double value) const;
    const PreparedText& bus_text(const std::string& parent, double value) const;
    // The value column's text of a displayed row, or null.
    const PreparedText* painted_value(const std::string& row_id) const;
    bool row_needs_clip(const RowPlacement& row) const;
    const QPen& palette_pen(QPen& slot, const QColor& color, Qt::PenStyle style = Qt::SolidLine,
                            double width = 1.0) const;
    void drop_text_caches();

    // rows (digital_plot_rows.cpp)
    std::vector<std::string> displayed_members() const;
    void select_row(const std::string& id, Qt::KeyboardModifiers modifiers);
    void select_only(const std::string& id);
    void set_selected(std::set<std::string> ids);
    QStringList selected_ids() const;
    void on_name_mode(LegendNameMode mode);
    void remove_selected();
    void commit_order(std::vector<std::string> order);
    std::vector<std::vector<std::string>> units() const;
    void move_row(const std::string& dragged, const std::string& target, bool after);
    bool press_left_columns(QMouseEvent* event);
    bool move_row_drag(QMouseEvent* event);
    bool release_row_drag(QMouseEvent* event);
    void end_row_drag();
    const DigitalBusGroup* bus_of(const std::string& id) const;

    std::vector<std::string> order_;
    std::unordered_map<std::string, Member> members_;
    std::unordered_map<std::string, std::map<std::int64_t, std::string>> aliases_;
    DigitalPresentationConfig digital_;
    std::unordered_map<std::string, DigitalBusGroup> bus_groups_;
    std::unordered_map<std::string, std::string> member_bus_;
    bool review_ = false;
    std::vector<double> capture_boundaries_;
    std::optional<double> wall_origin_;
    std::string time_format_{"seconds"};
    bool follows_app_theme_ = true;
    LegendSettings legend_settings_ = DEFAULT_LEGEND_SETTINGS;
    int color_idx_ = 0;
    std::pair<double, double> x_range_{0.0, 1.0};
    bool synchronized_ = false;
    bool following_ = true;
    std::optional<double> follow_window_;
    double zoom_factor_ = 1.2;
    std::optional<double> pan_anchor_px_;
    std::pair<double, double> pan_anchor_range_{0.0, 1.0};
    std::optional<double> hover_x_;
    int timeline_origin_ = 0;
    double row_scroll_px_ = 0.0;
    bool sb_reserved_ = false;
    DigitalRowScrollBar* row_scrollbar_ = nullptr;
    std::set<std::string> selected_;
    std::optional<std::string> select_anchor_;
    OutsidePressGuard* select_guard_ = nullptr;
    std::optional<std::pair<std::string, double>> row_drag_;
    bool row_drag_active_ = false;
    bool row_drag_cursor_ = false;
    std::optional<std::pair<std::string, bool>> drop_hint_;
    double drag_y_ = 0.0;
    bool dirty_ = true;
    int repaint_requests_ = 0;

    // Layout caches: rebuilt when membership, labels, configuration, fold
    // state or buses change (row plan, name column) or samples arrive (value column).
    mutable bool plan_valid_ = false;
    mutable std::vector<RowPlacement> plan_;
    mutable std::optional<int> name_width_;
    mutable std::optional<int> value_width_;
    mutable PaintScratch scratch_;
    mutable std::vector<AxisTick> ticks_;
    mutable std::tuple<double, double, double, std::string, std::optional<double>> ticks_key_;
    mutable bool ticks_valid_ = false;
    // Texts and pens of the frame that stay from frame to frame.
    mutable LabelTextCache axis_texts_;
    mutable std::unordered_map<std::string, ValueTextCache> bus_texts_;
    mutable std::unordered_map<std::string, PreparedText> bus_labels_;
    mutable QPen text_pen_;
    mutable QPen mid_pen_;
    mutable QPen highlight_pen_;
    mutable QPen boundary_pen_;
    mutable QPen hover_pen_;
    mutable QBrush text_brush_;
    mutable std::optional<RowInk> bus_ink_;
    bool plain_painting_ = false;
    mutable std::string lookup_;
};

}  // namespace kelvara::ui
