#pragma once
// The spectrogram instrument: how the frequency content of one variable
// changes over time. Time runs along the picture, frequency up it, and each
// bin of a short-time transform is drawn as a colour. It keeps no samples:
// it reads what a time plot holds over a chosen range (scope_binding.h),
// hands it to the spectrogram engine (large requests on the thread pool)
// and draws the result through the display model. A change of colouring
// only re-maps the result already held. A click selects one transform frame
// and publishes it to the analysis context, with its spectrum as payload.
#include "processing/analysis/context.h"
#include "processing/analysis/engine_pass.h"
#include "processing/analysis/spectrogram_display.h"
#include "processing/analysis/spectrogram_engine.h"
#include "shared/plot_style.h"
#include "ui/cursor_tools_provider.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/scope_binding.h"
#include "ui/dashboard/widgets/spectral_capabilities.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QImage;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kelvara::plot {
class ColorBar;
class ImageItem;
class PlotWidget;
class RegionItem;
}  // namespace kelvara::plot

namespace kelvara::ui {

class TimeAxis;
class ValueAxis;

inline constexpr int SPECTROGRAM_RECOMPUTE_DEBOUNCE_MS = 300;
inline constexpr std::size_t SPECTROGRAM_ASYNC_SAMPLE_THRESHOLD = 50'000;
inline constexpr int SCALE_BUTTON_MARGIN = 2;
inline constexpr int VARIABLE_COMBO_MAX_WIDTH = 280;
inline constexpr int SPECTROGRAM_CANVAS_MIN_HEIGHT = 140;

// The lookup table a colour-map name draws with: the named map, else
// "viridis", else the built-in five-stop map.
std::vector<unsigned int> spectrogram_color_map(const std::string& name);
// Number texts of the canvas: "--" for none.
QString spectrogram_format_time(std::optional<double> seconds);
QString spectrogram_format_amplitude(std::optional<double> value);

class SpectrogramPlotWidget : public InstrumentBase,
                              public InstrumentFlags,
                              public MemberQueries,
                              public ChannelVisibility,
                              public DefaultStyleProvider,
                              public PlotAppearance,
                              public LiveDataControl,
                              public RecomputeControl,
                              public ScopeSourceTarget,
                              public ReviewDisplay,
                              public ZoomControl,
                              public ImageExport,
                              public InstrumentIdentity,
                              public SettingsPanelLender,
                              public CursorToolsProvider {
    Q_OBJECT
public:
    explicit SpectrogramPlotWidget(QWidget* parent = nullptr, analysis::AnalysisContext* context = nullptr);
    ~SpectrogramPlotWidget() override;

    // ---- contract --------------------------------------------------------
    bool keeps_analysis_target() const override { return true; }
    void add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) override;
    void update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) override;
    void remove_channel(const QString& channel_id) override;
    void on_samples(const QString& channel_id, const Samples& timestamps, const Samples& values) override;
    void exit_review() override;
    void set_order(const QStringList& channel_ids) override;
    QStringList channel_ids() const override;
    std::optional<ViewStyle> member_style(const QString& channel_id) const override;
    Q_INVOKABLE QString channel_label(const QString& channel_id) const;
    bool is_channel_visible(const QString& channel_id) const override;
    void set_channel_visible(const QString&, bool) override {}
    ViewStyle default_style() const override { return ViewStyle{}; }
    void clear_data() override;
    void clear_all();
    void schedule_recompute() override;
    void recompute();
    void set_scope_sources(const std::vector<ScopeSourceEntry>& sources) override;
    void set_instrument_identity(const QString& instrument_id, const QString& title) override;
    ScopeBinding& binding() const { return *binding_; }

    // Review: the series is the source plot's; only the membership counts.
    void show_static(const QString& channel_id, const QString& label, const ViewStyle& style, const Samples& times,
                     const Samples& values, const std::optional<review::ReviewSeriesMeta>& meta) override;
    bool is_reviewing() const override { return false; }
    std::vector<std::pair<QString, ViewStyle>> review_styles() const override { return {}; }
    QString review_label(const QString& channel_id) const override { return channel_label(channel_id); }

    // ---- the drawn variable and its result ---------------------------------
    Q_INVOKABLE QString signal_id() const { return QString::fromStdString(drawn_); }
    void select_signal(const QString& channel_id);
    const analysis::SpectrogramPtr& spectrogram() const { return spectrogram_; }
    // The levels of the picture on screen, or none.
    std::optional<std::pair<double, double>> picture_levels() const;
    // How many transforms were started (inline or on the pool).
    int transform_count() const { return transform_count_; }
    // Whether a pool transform has not come back yet.
    bool transform_in_flight() const { return pass_ && pass_->in_flight(); }
    // The message shown in place of the picture, or empty while it shows.
    QString empty_text() const { return empty_text_; }
    QString metadata_text() const;
    QString readout_text() const;
    QString readout_tooltip() const;
    // The rectangle the picture covers (time, frequency), or none.
    std::optional<QRectF> image_rect() const;
    // Requests of at least this many samples go to the thread pool.
    void set_pool_threshold(std::size_t samples);

    // ---- settings ----------------------------------------------------------
    const analysis::SpectrogramConfig& spectrogram_config() const { return config_; }
    const analysis::SpectrogramDisplay& display_settings() const { return display_; }
    analysis::SpectrumQuantity spectrum_quantity() const { return quantity_; }
    void set_spectrum_quantity(std::optional<analysis::SpectrumQuantity> quantity);
    void set_amplitude_scale(std::optional<analysis::AmplitudeScale> scale);
    QWidget* settings_panel() override;
    void return_settings_panel() override;
    JsonValue::Object spectrogram_settings() const;
    void load_spectrogram_settings(const JsonValue& data);
    void save_record(WorkspaceView& out) const override;
    void load_record(const WorkspaceView& stored, RecordStage stage) override;

    // ---- frame selection ---------------------------------------------------
    std::optional<std::int64_t> select_frame_at(double time);
    std::optional<std::int64_t> select_frame(std::optional<std::int64_t> frame);
    void clear_frame_selection();
    std::optional<std::int64_t> selected_frame() const { return selected_frame_; }
    Q_INVOKABLE std::optional<std::pair<double, double>> selected_frame_window() const;
    const std::string& publisher_token() const { return token_; }
    bool link_source() const { return link_; }
    void set_link_source(bool on);
    QString selection_text() const;
    QWidget* cursor_tools() override { return cursor_tools_; }

    // ---- view --------------------------------------------------------------
    PlotTheme theme() const override { return theme_; }
    void apply_theme(const PlotTheme& theme) override;
    void apply_app_theme(const PlotTheme& theme) override;
    bool follows_app_theme() const override { return follows_app_theme_; }
    void set_follows_app_theme(bool follows) override { follows_app_theme_ = follows; }
    void set_zoom_factor(double factor) override;
    double wheel_scale_factor() const;
    void zoom_to_fit() override;
    void save_image() override;
    void set_file_chooser(SaveFileChooser chooser) override { chooser_ = std::move(chooser); }
    // Hover at a plot position (time, frequency); none clears it.
    void hover_at(std::optional<QPointF> position);
    plot::PlotWidget* canvas() const { return plot_; }
    plot::ImageItem* image_item() const { return image_item_; }
    plot::ColorBar* color_bar() const { return color_bar_; }
    QToolButton* db_button() const { return db_button_; }
    // Routes a left click at a plot position (time, frequency).
    void click_at_plot(QPointF position);
    // Opens the picture's context menu (the seam runs it; tests inspect it).
    void open_context_menu(QPoint global);
    std::function<void(QMenu&, QPoint)> menu_runner;
    // Renders the whole instrument into an image.
    QImage render_image();

signals:
    void spectrogram_config_changed();
    void frame_selection_changed();
    void time_format_changed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Member {
        std::string id;
        QString label;
        ViewStyle style;
    };
    using Pass = analysis::EnginePass<analysis::SpectrogramEngine>;

    // construction and membership (spectrogram_plot.cpp)
    void build_scope_bar(QVBoxLayout* layout);
    void build_readout_bar(QVBoxLayout* layout);
    const Member* find(const std::string& id) const;
    void announce();
    void populate_variables();
    void on_results(const Pass::Request& request, const Pass::Results& results);

    // picture (spectrogram_plot_render.cpp)
    void render();
    std::optional<EmptyReason> empty_reason() const;
    void draw_image();
    void update_metadata();
    void update_readout();

    // settings (spectrogram_plot_settings.cpp)
    void build_settings_panel();
    void sync_transform_controls();
    // The rate box: the manual rate, or the one measured for the picture on screen.
    void show_sample_rate();
    void sync_colouring_controls();
    void on_rate_mode(int index);
    void on_range_mode(int index);
    void on_limits();
    void on_color_map(int index);
    void transform_changed();

    // canvas (spectrogram_plot_view.cpp)
    void build_canvas();
    void place_db_button();
    void on_canvas_moved(QPointF px);

    // frame selection (spectrogram_plot_selection.cpp)
    void build_cursor_tools();
    void refresh_selection();
    void publish_selection(bool force);
    void on_context_changed();
    void update_highlight();
    void sync_source_range();

    analysis::AnalysisContext* context_ = nullptr;
    ScopeBinding* binding_ = nullptr;
    std::vector<Member> members_;
    std::string drawn_;
    std::string preferred_;
    analysis::SpectrogramConfig config_;
    analysis::SpectrogramDisplay display_;
    analysis::SpectrumQuantity quantity_ = analysis::SpectrumQuantity::Amplitude;
    analysis::SpectrogramEngine engine_;
    std::unique_ptr<Pass> pass_;
    analysis::SpectrogramPtr spectrogram_;
    analysis::DisplayImagePtr image_;  // levels and unit of the picture on screen (its matrix is dropped once drawn)
    bool picture_shown_ = false;
    QString title_;
    bool restoring_ = false;
    int transform_count_ = 0;
    QString empty_text_;

    // selection
    std::optional<std::int64_t> selected_frame_;
    std::optional<double> selected_time_;
    bool carry_ = false;
    std::optional<std::pair<const analysis::Spectrogram*, std::int64_t>> published_;
    analysis::SpectrogramPtr published_spectrogram_;  // keeps the compared object alive
    std::string token_;
    bool link_ = false;
    plot::RegionItem* band_ = nullptr;

    // view
    std::optional<QPointF> hover_;
    PlotTheme theme_;
    bool follows_app_theme_ = true;
    bool destroying_ = false;
    SaveFileChooser chooser_;

    // widgets
    QComboBox* variable_combo_ = nullptr;
    QComboBox* quantity_combo_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* placeholder_ = nullptr;
    plot::PlotWidget* plot_ = nullptr;
    TimeAxis* time_axis_ = nullptr;
    ValueAxis* value_axis_ = nullptr;
    plot::ImageItem* image_item_ = nullptr;
    plot::ColorBar* color_bar_ = nullptr;
    QToolButton* db_button_ = nullptr;
    QLabel* metadata_ = nullptr;
    QLabel* readout_ = nullptr;
    QLabel* selection_label_ = nullptr;
    QToolButton* selection_clear_ = nullptr;
    QPointer<QWidget> settings_panel_;
    QComboBox* window_combo_ = nullptr;
    QComboBox* size_combo_ = nullptr;
    QComboBox* overlap_combo_ = nullptr;
    QCheckBox* mean_check_ = nullptr;
    QComboBox* rate_mode_combo_ = nullptr;
    QDoubleSpinBox* rate_box_ = nullptr;
    QComboBox* scale_combo_ = nullptr;
    QComboBox* map_combo_ = nullptr;
    QComboBox* range_mode_combo_ = nullptr;
    QDoubleSpinBox* min_box_ = nullptr;
    QDoubleSpinBox* max_box_ = nullptr;
    QWidget* cursor_tools_ = nullptr;
    QCheckBox* link_check_ = nullptr;
};

}  // namespace kelvara::ui
