#pragma once
// The histogram instrument: how often each value of one or more variables
// occurs over one analysis range of a time plot. It keeps no samples: the
// members are read through a scope over the chosen source plot, binned by
// its engine into one shared set of bars (large requests on the global
// thread pool, superseded results dropped) and drawn as filled bars,
// outline bars or a step line on a linear or logarithmic count axis. Each
// member's legend row shows and hides it; hovering a bar writes the bin onto
// the rows.
#include "processing/analysis/engine_pass.h"
#include "processing/analysis/histogram/histogram_engine.h"
#include "processing/analysis/scope.h"
#include "shared/records/plot_style.h"
#include "ui/dashboard/widgets/common/scope_binding.h"
#include "ui/dashboard/widgets/histogram/histogram_plot_bars.h"
#include "ui/dashboard/widgets/histogram/histogram_plot_binning.h"
#include "ui/dashboard/widgets/histogram/histogram_plot_constants.h"
#include "ui/dashboard/widgets/histogram/histogram_plot_legend.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/spectral_capabilities.h"
#include "ui/plot/plot_fwd.h"

#include <QColor>
#include <QHash>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace kelvara::ui {

class HistogramViewBox;
class InlineLabelAxis;
class ValueAxis;

class HistogramPlotWidget : public InstrumentBase,
                            public MemberQueries,
                            public ChannelVisibility,
                            public DefaultStyleProvider,
                            public UnavailableMarking,
                            public PlotAppearance,
                            public LiveDataControl,
                            public RecomputeControl,
                            public ScopeSourceTarget,
                            public ZoomControl,
                            public ImageExport,
                            public DistributionListing {
    Q_OBJECT
public:
    explicit HistogramPlotWidget(QWidget* parent = nullptr);
    ~HistogramPlotWidget() override;

    // ---- contract ---------------------------------------------------------
    void add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) override;
    void update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) override;
    void remove_channel(const QString& channel_id) override;
    // A chunk of a member only schedules a recompute; the samples stay with the plots.
    void on_samples(const QString& channel_id, const Samples& timestamps, const Samples& values) override;
    void exit_review() override;
    void clear_all();
    std::optional<ViewStyle> member_style(const QString& channel_id) const override;
    QString channel_label(const QString& channel_id) const;
    bool is_channel_visible(const QString& channel_id) const override;
    void set_channel_visible(const QString& channel_id, bool visible) override;
    ViewStyle default_style() const override { return {}; }
    void set_channels_unavailable(const QStringList& channel_ids) override;
    // A recorded variable under review is added like a live one.
    void show_static(const QString& channel_id, const QString& label, const ViewStyle& style);
    void clear_data() override;
    void mark_break() override;

    // ---- scope ------------------------------------------------------------
    void set_scope_sources(const std::vector<ScopeSourceEntry>& sources) override;
    void set_scope_source_id(const QString& instrument_id) { binding_->set_source_id(instrument_id); }
    analysis::AnalysisScope scope() const { return binding_->scope(); }
    analysis::AnalysisRange scope_kind() const { return binding_->kind(); }
    const QString& scope_source_id() const { return binding_->source_id(); }
    ScopeBinding& binding() const { return *binding_; }
    void schedule_recompute() override;
    void recompute();
    // Requests of this many samples or more go to the pool (tests lower it).
    void set_pool_threshold(std::size_t samples);

    // ---- binning ----------------------------------------------------------
    const analysis::HistogramConfig& config() const { return binning_->config(); }
    const analysis::HistogramEngine& engine() const { return engine_; }
    analysis::HistogramPtr histogram(const QString& channel_id) const;
    // Whether a pool run has not come back yet.
    bool computing() const { return pass_->in_flight(); }
    analysis::PassMode last_pass_mode() const { return last_mode_; }

    // ---- draw styles ------------------------------------------------------
    // One member's style (or the default without an id); unknown styles read "filled".
    void set_histogram_style(const QString& style, const std::optional<QString>& channel_id = std::nullopt);
    // Every member's effective draw style, in member order.
    std::vector<std::pair<QString, QString>> histogram_styles() const;
    QString draw_style(const QString& channel_id) const;
    const QString& default_draw_style() const { return default_draw_style_; }

    // ---- look -------------------------------------------------------------
    PlotTheme theme() const override { return theme_; }
    void apply_theme(const PlotTheme& theme) override;
    void apply_app_theme(const PlotTheme& theme) override;
    bool follows_app_theme() const override { return follows_app_theme_; }
    void set_follows_app_theme(bool follows) override { follows_app_theme_ = follows; }
    // "linear" or "log" (anything else reads "linear"); emits nothing.
    void set_y_scale(const std::string& scale);
    bool log_y() const { return log_; }
    bool autoscale() const { return autoscale_; }
    void set_zoom_factor(double factor) override;
    void zoom_to_fit() override;
    // A count as the count axis shows it.
    double display_count(double count) const;
    QColor member_color(const QString& channel_id) const;
    // The colour a member without one of its own is drawn in at this
    // position of the member order: the scheme's curve palette in rotation.
    static QColor palette_color(int position);

    // ---- legend, selection and hover --------------------------------------
    const LegendSettings& legend_settings() const { return legend_->settings(); }
    void set_legend_settings(const LegendSettings& settings);
    void load_legend_settings(const JsonValue& data);
    bool show_bin_range() const { return legend_->show_bin_range(); }
    // The member's legend name as the name mode writes it.
    QString legend_name(const QString& channel_id) const;
    const std::optional<QString>& selected() const { return selected_; }
    void select_curve(const std::optional<QString>& channel_id);
    // The hover readout at a view pixel of the canvas.
    void hover_at(QPointF px);
    void clear_hover();
    const QHash<QString, QString>& readouts() const { return legend_->readouts(); }
    QMenu* legend_menu() const { return legend_->menu(); }
    // The canvas menu, built afresh (the caller owns it).
    std::unique_ptr<QMenu> make_context_menu();
    void show_value_axis_menu(const QPoint& global_pos);
    void show_count_axis_menu(const QPoint& global_pos);

    // ---- export, persistence and the Distribution view --------------------
    void save_image() override;
    void set_file_chooser(SaveFileChooser chooser) override { choose_file_ = std::move(chooser); }
    JsonValue::Object histogram_settings() const;
    void load_histogram_settings(const JsonValue& record);
    void save_record(WorkspaceView& out) const override;
    void load_record(const WorkspaceView& stored, RecordStage stage) override;
    std::vector<DistributionRow> distribution_rows() const override;
    QString metadata_text() const override;
    QString message_text() const;
    bool showing_message() const;

    // The lent span panel: settings_panel() hands it out, return_settings_panel() takes it back hidden.
    QWidget* settings_panel();
    void return_settings_panel();

    // ---- child widgets (tests and the main window) --------------------------
    plot::PlotWidget* plot() const { return plot_; }
    HistogramViewBox* view_box() const { return view_; }
    CompactLegend* legend() const { return legend_->box(); }
    QToolButton* log_button() const { return log_btn_; }
    QComboBox* range_combo() const { return binding_->range_combo(); }
    QComboBox* source_combo() const { return binding_->source_combo(); }
    QComboBox* binning_combo() const { return binning_->binning_combo(); }
    QComboBox* bins_combo() const { return binning_->bins_combo(); }
    QComboBox* span_combo() const { return binning_->span_combo(); }
    QDoubleSpinBox* span_min() const { return binning_->span_min(); }
    QDoubleSpinBox* span_max() const { return binning_->span_max(); }
    plot::BarItem* hover_bar() const { return hover_bar_; }
    // The member's canvas item: a bar item or a step curve, or null.
    plot::PlotItem* item(const QString& channel_id) const;

signals:
    void histogram_config_changed();
    void y_scale_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Draws the members in their new order.
    void members_reordered(const QStringList& asked, bool moved) override;

private:
    struct Member {
        QString id;
        QString label;
        ViewStyle style;
    };

    void build_settings_row();
    void build_canvas();
    void build_legend();

    ScopeBinding* make_binding();
    // Refills the source selector and follows the chosen plot after a change of members.
    void rebind_scope();

    // Shows the configuration, the range entry and the legend menu's checks.
    void sync_controls();
    // A binning or span control changed the configuration.
    void config_edited();
    // The span the first member's bars last covered.
    HistogramBinning::UsedSpan used_span() const;

    // Results and drawing.
    // The member ids as the engine names them, in member order.
    std::vector<std::string> engine_ids() const;
    void take_results(const analysis::HistogramEngine::Answer& answer);
    void redraw();
    // The empty-state message, and whether it is the every-member-hidden one.
    std::optional<std::pair<QString, bool>> empty_message() const;
    QStringList drawn_members() const;
    void draw_member(const QString& channel_id, const analysis::Histogram& histogram, bool overlapping);
    void frame_view();
    void apply_y_scale(bool log);
    bool is_usable(const QString& channel_id) const;

    // Legend.
    std::vector<std::string> member_labels() const;
    void rebuild_legend();
    bool legend_press(QMouseEvent* event);
    void on_canvas_clicked(QPointF view_pos, Qt::MouseButton button);
    void toggle_selection(const QString& channel_id);

    MemberList<Member> members_;
    // Hidden members and members' own draw styles, by id: a stored record
    // names them before the members are added.
    QSet<QString> hidden_;
    QSet<QString> unavailable_;
    std::optional<QString> selected_;
    QString default_draw_style_ = QString::fromLatin1(STYLE_FILLED);
    QHash<QString, QString> member_draw_styles_;

    ScopeBinding* binding_ = nullptr;
    std::unique_ptr<HistogramBinning> binning_;
    std::unique_ptr<HistogramLegend> legend_;
    std::unique_ptr<HistogramBars> bars_;

    analysis::HistogramEngine engine_;
    std::unique_ptr<analysis::EnginePass<analysis::HistogramEngine>> pass_;
    std::size_t pool_threshold_ = ASYNC_SAMPLE_THRESHOLD;
    analysis::PassMode last_mode_ = analysis::PassMode::Nothing;
    QHash<QString, analysis::HistogramPtr> histograms_;

    PlotTheme theme_;
    bool follows_app_theme_ = true;
    bool autoscale_ = true;
    bool log_ = false;
    bool loading_ = false;

    SaveFileChooser choose_file_;

    QStackedWidget* stack_ = nullptr;
    QWidget* canvas_page_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* hidden_message_ = nullptr;
    plot::PlotWidget* plot_ = nullptr;
    HistogramViewBox* view_ = nullptr;
    InlineLabelAxis* value_axis_ = nullptr;
    ValueAxis* count_axis_ = nullptr;
    QToolButton* log_btn_ = nullptr;
    plot::BarItem* hover_bar_ = nullptr;
};

}  // namespace kelvara::ui
