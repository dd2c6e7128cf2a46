#pragma once
// The time plot instrument: curves of one or more channels against time,
// following the newest sample while live. Members are keyed by channel id;
// samples go into one retained buffer per member and a 33 ms render tick
// draws the visible window, decimated, with run breaks as gaps, and fits the
// value axis to the visible data.
#include "shared/plot_style.h"
#include "ui/dashboard/widgets/channel_buffer.h"
#include "ui/dashboard/widgets/display_decimation.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/live_curve_points.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

class QToolButton;

namespace kelvara::plot {
class CurveItem;
class InfiniteLine;
class PlotWidget;
class ViewBox;
}  // namespace kelvara::plot

namespace kelvara::ui {

class CompactLegend;
class TimeAxis;
class ValueAxis;

class AnalogPlotWidget : public QWidget,
                         public InstrumentWidget,
                         public MemberQueries,
                         public RowOrder,
                         public ChannelVisibility,
                         public LiveDataControl,
                         public BreakMarker,
                         public FollowControl,
                         public HistorySource,
                         public HistoryBackfill,
                         public HistoryWindow,
                         public TimeRangeControl {
    Q_OBJECT
public:
    // The fallback curve palette.
    static constexpr std::array<std::string_view, 8> COLORS{"#1D9E75", "#534AB7", "#D85A30", "#BA7517",
                                                            "#E24B4A", "#5DCAA5", "#AFA9EC", "#F0997B"};

    explicit AnalogPlotWidget(QWidget* parent = nullptr);
    ~AnalogPlotWidget() override;

    // ---- contract --------------------------------------------------------
    QWidget* widget() override { return this; }
    void add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) override;
    void update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) override;
    void remove_channel(const QString& channel_id) override;
    // Appends a chunk (acquisition-clock seconds) to a member's buffer, made
    // relative to the first sample this plot received; draws nothing.
    void on_samples(const QString& channel_id, const Samples& timestamps, const Samples& values) override;
    void exit_review() override;
    void set_order(const QStringList& channel_ids) override;

    QStringList channel_ids() const override;
    std::optional<ViewStyle> member_style(const QString& channel_id) const override;
    QStringList ordered_ids() const override { return legend_order_; }
    bool is_channel_visible(const QString& channel_id) const override;
    void set_channel_visible(const QString& channel_id, bool visible) override;

    void clear_data() override;
    void mark_break() override;
    // Follows the newest sample over that width (absent or <= 0: the whole run)
    // and fits the value axis again.
    void begin_follow(std::optional<double> window_seconds) override;
    std::optional<ChannelHistory> channel_history(const QString& channel_id) const override;
    void backfill_history(const QString& channel_id, const ChannelHistory& history) override;
    void set_history_seconds(double seconds) override;
    std::pair<double, double> x_range() const override;
    void set_x_range(double lo, double hi) override;

    // ---- live data and accessors ----------------------------------------
    // Replaces a member's samples from the first new time on; older samples
    // and breaks stay.
    void replace_history(const QString& channel_id, const Samples& timestamps, const Samples& values);
    // The buffer's arrays (plot seconds, raw values): views valid until the
    // next append. Absent for a non-member.
    std::optional<std::pair<std::span<const double>, std::span<const double>>> analysis_series(
        const QString& channel_id) const;
    // The member's (offset, scale); (0, 1) for a non-member.
    std::pair<double, double> curve_transform(const QString& channel_id) const;
    std::pair<double, double> visible_x_range() const { return x_range(); }
    std::optional<double> time_origin() const { return wall_origin_; }
    std::optional<double> live_time_base() const { return t0_; }
    QString channel_label(const QString& channel_id) const;
    const std::vector<double>& break_times(const QString& channel_id) const;
    // Brings the range into view (never re-centres a range already shown);
    // stops following and the value fit. Returns whether the view moved.
    bool reveal_range(double start, double end);

    // ---- time origin, boundaries, preferences ----------------------------
    void set_time_origin(std::optional<double> wall_epoch);
    void set_capture_boundaries(const std::vector<double>& times);
    void set_zoom_factor(double factor);
    QWidget* cursor_tools() const { return cursor_tools_; }

    // ---- display mapping -------------------------------------------------
    bool log_y() const { return log_y_; }
    double to_display_value(double v) const;
    double from_display_value(double v) const;

    // ---- render tick -----------------------------------------------------
    // One frame: picks the window, draws every visible member, follows and fits.
    void refresh();
    bool following() const { return following_; }
    std::optional<double> follow_window() const { return follow_window_; }
    bool auto_fit_y() const { return auto_fit_y_; }
    const QTimer& render_timer() const { return timer_; }

    plot::PlotWidget* plot() const { return plot_; }
    plot::ViewBox* view_box() const;
    // The member's curve (null for a non-member).
    plot::CurveItem* curve(const QString& channel_id) const;

signals:
    void channels_dropped(const QStringList& channel_ids);
    void symbols_dropped(const QStringList& names);
    void x_range_changed(double x_min, double x_max);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Member;
    Member* find(const QString& id) const;
    void build_canvas();
    void build_cursor_tools();
    void create_curve(Member& m, bool visible);
    QColor next_color();
    void take_in(Member& m, std::span<const double> times, std::span<const double> values);
    void start_time_base(double first_time);
    void draw_member(Member& m, double x_min, double x_max);
    void fit_value_axis(double x_min, double x_max);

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

    std::optional<double> t0_;
    std::optional<double> wall_origin_;
    QTimer timer_;
    bool following_ = true;
    std::optional<double> follow_window_;
    bool auto_fit_y_ = true;
};

}  // namespace kelvara::ui
