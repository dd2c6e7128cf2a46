#pragma once
// The XY plot instrument: variables drawn against one another. The first
// member supplies x (the X source, which has no curve); every other member is
// a Y curve of points paired with the X source on identical acquisition
// timestamps. Live members keep every sample of the run; reviewed members the
// recorded series. A 33 ms timer redraws the curves whose pairs or view
// changed, within a point budget per curve (fewer while things move, more
// once settled). The legend lists the curves and the regression fit curves
// the Analysis panel hands over; the fit definitions belong to this plot.
#include "processing/analysis/regression/regression_config.h"
#include "processing/analysis/regression/regression_fit.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/member_settings.h"
#include "ui/dashboard/widgets/xy_plot/xy_analysis_target.h"
#include "ui/dashboard/widgets/xy_plot/xy_plot_legend.h"
#include "ui/dashboard/xy_pairing.h"
#include "ui/plot/plot_fwd.h"

#include <QSet>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class QMenu;

namespace kelvara::ui {

class ChannelBuffer;
class CompactLegend;
class InlineLabelAxis;
class LiveViewBox;
class MenuAxis;
class XYFitCurves;

inline constexpr std::int64_t MAX_SCATTER_PTS = 50000;
inline constexpr std::int64_t LIVE_SCATTER_PTS = 20000;
inline constexpr const char* DEFAULT_XY_MARKER = "circle";
inline constexpr int DEFAULT_XY_MARKER_SIZE = 3;
inline constexpr const char* DEFAULT_XY_LINE_STYLE = "none";
inline constexpr const char* NO_X_TITLE = "(no X variable)";

class XYPlotWidget : public InstrumentBase,
                     public InstrumentFlags,
                     public MemberQueries,
                     public ChannelVisibility,
                     public DefaultStyleProvider,
                     public UnavailableMarking,
                     public PlotAppearance,
                     public LiveDataControl,
                     public HistorySource,
                     public HistoryBackfill,
                     public ReviewDisplay,
                     public ZoomControl,
                     public ImageExport,
                     public XYAxisSettings,
                     public XYAnalysisTarget {
    Q_OBJECT
public:
    // Added to marker size and line width of the highlighted curve.
    static constexpr int HIGHLIGHT_SIZE_EXTRA = 3;
    static constexpr int HIGHLIGHT_WIDTH_EXTRA = 2;

    explicit XYPlotWidget(QWidget* parent = nullptr);
    ~XYPlotWidget() override;

    // ---- contract ---------------------------------------------------------
    bool needs_exact_review() const override { return true; }
    void add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) override;
    void update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) override;
    void remove_channel(const QString& channel_id) override;
    void on_samples(const QString& channel_id, const Samples& timestamps, const Samples& values) override;
    void exit_review() override;
    // Every member in membership order, the X source included.
    QStringList channel_ids() const override { return members_.ids(); }
    std::optional<ViewStyle> member_style(const QString& channel_id) const override;
    bool is_channel_visible(const QString& channel_id) const override;
    void set_channel_visible(const QString& channel_id, bool visible) override;
    ViewStyle default_style() const override;
    void set_channels_unavailable(const QStringList& channel_ids) override;
    void clear_data() override;
    void clear_all();
    std::optional<ChannelHistory> channel_history(const QString& channel_id) const override;
    void backfill_history(const QString& channel_id, const ChannelHistory& history) override;
    QString channel_label(const QString& channel_id) const override;

    // ---- review -----------------------------------------------------------
    void show_static(const QString& channel_id, const QString& label, const ViewStyle& style, const Samples& times,
                     const Samples& values,
                     const std::optional<review::ReviewSeriesMeta>& meta = std::nullopt) override;
    bool is_reviewing() const override { return reviewing_; }
    std::vector<std::pair<QString, ViewStyle>> review_styles() const override;
    QString review_label(const QString& channel_id) const override;

    // ---- X source, mode and scale ------------------------------------------
    QString x_channel() const override { return x_channel_; }
    void set_x_channel(const QString& channel_id) override;
    QString render_mode() const { return render_mode_; }
    void set_render_mode(const QString& mode);
    bool equal_scale() const override { return equal_scale_; }
    void set_equal_scale(bool on) override;

    // ---- pairs and view ----------------------------------------------------
    // Paired (xs, ys) of any two members, undecimated; views valid until the
    // next append or the next pairing of that combination. Absent without
    // pairs or for a non-member.
    std::optional<PairedSpans> pair_series(const QString& x_id, const QString& y_id) override;
    // (x0, x1, y0, y1) of the view in data units, also while autoranging.
    ViewRect visible_rect() const override;
    void zoom_to_fit() override;
    void set_zoom_factor(double factor) override;
    // One pass of the drawing timer (tests call it directly).
    void tick();
    // Points handed to a curve in its last drawn frame.
    std::size_t drawn_points(const QString& channel_id) const;
    // Curve ids in curve order.
    QStringList curve_ids() const { return curves_.ids(); }

    // ---- look and export ---------------------------------------------------
    PlotTheme theme() const override { return theme_; }
    void apply_theme(const PlotTheme& theme) override;
    void apply_app_theme(const PlotTheme& theme) override;
    bool follows_app_theme() const override { return follows_app_theme_; }
    void set_follows_app_theme(bool follows) override { follows_app_theme_ = follows; }
    void save_image() override { _save_png(); }
    void _save_png();
    void set_file_chooser(SaveFileChooser chooser) override { choose_file_ = std::move(chooser); }

    // ---- legend ------------------------------------------------------------
    const LegendSettings& legend_settings() const { return legend_->settings(); }
    void set_legend_settings(const LegendSettings& settings);
    void load_legend_settings(const JsonValue& data);
    QString legend_name(const QString& channel_id) const;
    const std::optional<QString>& highlighted() const { return highlighted_; }
    void set_highlight(const std::optional<QString>& channel_id);
    QMenu* legend_menu() const { return legend_->menu(); }
    // The canvas menu, built afresh (the caller owns it).
    std::unique_ptr<QMenu> make_context_menu();
    QString x_axis_title() const;

    // ---- fits ---------------------------------------------------------------
    analysis::RegressionConfig& regression_config() override { return regressions_; }
    const analysis::RegressionConfig& regression_config() const { return regressions_; }
    JsonValue::Object regressions_record() const;
    void load_regression_config(const JsonValue& data);
    void show_regression_curves(const std::vector<analysis::RegressionCurve>& curves) override;
    void clear_regression_curves() override;
    // The drawn fit item of a fit id, or null.
    plot::CurveItem* fit_item(const QString& fit_id) const;
    // How many times the legend was rebuilt (tests).
    int legend_rebuilds() const { return legend_->rebuilds(); }

    // ---- child widgets -------------------------------------------------------
    plot::PlotWidget* plot() const { return plot_; }
    LiveViewBox* view_box() const { return view_; }
    CompactLegend* legend() const { return legend_->box(); }
    plot::CurveItem* curve_item(const QString& channel_id) const;

    // ---- workspace record ----------------------------------------------------
    void save_record(WorkspaceView& out) const override;
    void load_record(const WorkspaceView& stored, RecordStage stage) override;

signals:
    void legend_changed();
    void xy_config_changed();
    void regressions_changed();
    void view_range_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void refresh_tick() override;
    // The window's order is the curves' order; ids it names ahead of their
    // curve keep their place in the legend.
    void members_reordered(const QStringList& asked, bool moved) override;

private:
    struct Member {
        Member(QString id, QString label, ViewStyle style);
        QString id;
        QString label;
        ViewStyle style;
        std::unique_ptr<ChannelBuffer> live;
        std::vector<double> rec_times;
        std::vector<double> rec_values;
        bool recorded = false;
        mutable std::optional<QString> legend_name;
        ~Member();
    };
    struct DrawKey {
        std::int64_t n = 0;
        std::optional<ViewRect> rect;
        bool operator==(const DrawKey&) const = default;
    };
    struct Curve {
        QString id;
        plot::CurveItem* item = nullptr;
        bool visible = true;
        SamplePairer pairer;
        ViewSampler sampler;
        std::optional<DrawKey> drawn;
        bool refined = false;
        std::size_t points = 0;
    };

    void build_canvas();
    void build_legend();

    ViewStyle resolve_style(ViewStyle style);
    // Adds a member, its style resolved.
    Member& add_member(const QString& id, const QString& label, const ViewStyle& style);
    QString next_color();
    // (times, values) of a member in the current mode, or absent.
    std::optional<std::pair<std::span<const double>, std::span<const double>>> series(const Member& m) const;

    void create_curve(const QString& id);
    void drop_curve(const QString& id);
    void rebuild_curve(Curve& c);
    void style_curve(Curve& c);
    void draw_curve(Curve& c);
    void draw_all();
    void reset_pairings();
    void update_axis_title();
    void apply_equal_scale();

    // Legend.
    void forget_legend_names();
    void rebuild_legend();
    bool legend_press(QMouseEvent* event);
    void toggle_fit_visible(const QString& fit_id);
    void show_x_axis_menu(const QPoint& global_pos);
    void show_y_axis_menu(const QPoint& global_pos);

    MemberList<Member> members_;
    MemberList<Curve> curves_;
    std::map<std::pair<QString, QString>, SamplePairer> aux_pairers_;
    QString x_channel_;
    QString render_mode_ = QStringLiteral("scatter");
    bool equal_scale_ = false;
    std::optional<double> time_base_;
    bool reviewing_ = false;
    int color_index_ = 0;
    PlotTheme theme_;
    bool follows_app_theme_ = true;
    // The order the window last asked for; the legend lists curves in it first.
    QStringList legend_order_;
    QSet<QString> unavailable_;
    std::optional<QString> highlighted_;
    analysis::RegressionConfig regressions_;
    bool enforcing_scale_ = false;

    SaveFileChooser choose_file_;
    plot::PlotWidget* plot_ = nullptr;
    LiveViewBox* view_ = nullptr;
    InlineLabelAxis* x_axis_ = nullptr;
    MenuAxis* y_axis_ = nullptr;
    std::unique_ptr<XYLegend> legend_;
    std::unique_ptr<XYFitCurves> fits_;
};

}  // namespace kelvara::ui
