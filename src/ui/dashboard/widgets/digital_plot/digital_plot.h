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
#include <QScrollBar>
#include <QWidget>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shared/records/plot_style.h"
#include "ui/dashboard/digital_bus.h"
#include "ui/dashboard/digital_config.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_layout.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_member.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_navigation.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_painter.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_reduce.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_row_drag.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_row_scroll.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_row_setup.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_selection.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_texts.h"
#include "ui/dashboard/widgets/digital_plot/digital_run_buffer.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/member_settings.h"

class QMenu;

namespace kelvara::ui {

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
    QStringList ordered_ids() const override { return channel_ids(); }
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
    void start_digital_row(const QString& channel_id, const DigitalMemberConfig& config) override;
    JsonValue::Object digital_settings() const;
    void load_digital_settings(const JsonValue& data);
    void set_bus_groups(const std::vector<DigitalBusGroup>& groups) override;
    const std::unordered_map<std::string, DigitalBusGroup>& bus_groups() const { return setup_.buses(); }
    const DigitalPresentationConfig& presentation() const { return setup_.presentation(); }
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
    std::pair<double, double> x_range() const override { return nav_.range(); }
    void set_x_range(double x_min, double x_max) override { nav_.set_range({x_min, x_max}); }
    // Live the rows count seconds of the acquisition clock; in review, seconds
    // from the review's origin.
    std::optional<double> time_origin() const override;
    void begin_follow(std::optional<double> window_seconds) override;
    bool following() const { return nav_.following(); }
    std::optional<double> follow_window() const { return nav_.follow_window(); }
    void set_synchronized(bool synchronized) override;
    bool is_timeline_synced() const override { return nav_.synchronized(); }
    void zoom_to_fit() override { nav_.zoom_to_fit(); }
    void set_zoom_factor(double factor) override { nav_.set_zoom_factor(factor); }
    double zoom_factor() const { return nav_.zoom_factor(); }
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
    QScrollBar* row_scrollbar() const { return scroller_.bar(); }
    double row_scroll() const { return scroller_.offset(); }

    // ---- rows: selection, menu, moves ------------------------------------------------
    void clear_selection();
    const std::set<std::string>& selected() const { return selection_.ids(); }
    // The rows' context menu, built afresh for the current selection (the caller owns it).
    QMenu* make_row_menu();
    void move_selected(int delta);
    // The displayed row under a widget y, or empty.
    std::optional<std::string> row_at(double y) const;
    // (row id, place after it) a dragged row would land on at widget y.
    std::optional<std::pair<std::string, bool>> drop_target(const std::string& dragged, double y) const;
    const std::optional<std::pair<std::string, bool>>& drop_hint() const { return drag_.place(); }
    bool row_drag_active() const { return drag_.active(); }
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
    // Bus members follow the new order and the rows are laid out again,
    // whether or not anything moved.
    void members_reordered(const QStringList& asked, bool moved) override;

private:
    QString next_color();
    ViewStyle resolved_style(const ViewStyle& style, const DigitalMember* previous);
    void mark_dirty() { dirty_ = true; }
    // Membership, labels, configuration, fold state, buses or font changed:
    // the row plan, the columns and every kept text are made again.
    void layout_changed();
    void realign();
    // The members leave, with the selection and any row drag.
    void drop_members();
    void enter_review();
    std::optional<TimeRange> data_extent() const;
    void set_hover(std::optional<double> t);
    std::vector<std::string> member_order() const;
    TimelineMap timeline() const { return {nav_.range(), double(timeline_left()), double(timeline_width())}; }
    // Fits the row scrollbar to the rows; returns their scroll offset.
    double fit_row_scroll(double content, double viewport);

    // rows (digital_plot_rows.cpp)
    std::vector<std::string> displayed_members() const;
    QStringList selected_ids() const;
    void on_name_mode(LegendNameMode mode);
    void remove_selected();
    void commit_order(const std::vector<std::string>& order);
    void move_row(const std::string& dragged, const std::string& target, bool after);
    bool press_left_columns(QMouseEvent* event);
    void move_row_drag(QMouseEvent* event);
    void release_row_drag(QMouseEvent* event);
    void end_row_drag();

    DigitalMembers members_;
    DigitalRowSetup setup_;
    LegendSettings legend_settings_ = DEFAULT_LEGEND_SETTINGS;
    mutable DigitalRowTexts texts_{members_, setup_, legend_settings_};
    DigitalPlotPainter painter_;
    DigitalTimeNavigator nav_;
    DigitalRowScroller scroller_;
    DigitalRowSelection selection_;
    DigitalRowDrag drag_;
    bool review_ = false;
    std::vector<double> capture_boundaries_;
    std::optional<double> wall_origin_;
    std::string time_format_{"seconds"};
    bool follows_app_theme_ = true;
    int color_idx_ = 0;
    std::optional<double> hover_x_;
    int timeline_origin_ = 0;
    // The natural left edge of the time area when the dashboard was last aligned.
    int aligned_left_ = -1;
    bool dirty_ = true;
    int repaint_requests_ = 0;
    bool plain_painting_ = false;
    // Rebuilt when membership, configuration, fold state or buses change.
    mutable std::optional<std::vector<RowPlacement>> plan_;
    mutable TimeAxisTickCache ticks_;
};

}  // namespace kelvara::ui
