#pragma once
// The spectrogram instrument: how the frequency content of one variable
// changes over time. Time runs along the picture, frequency up it, and each
// bin of a short-time transform is drawn as a colour. It keeps no samples:
// it reads what a time plot holds over a chosen range (scope_binding.h),
// hands it to the spectrogram engine (large requests on the thread pool)
// and draws the result through the display model. A change of colouring
// only re-maps the result already held (spectrogram_plot_colouring.h). A
// click selects one transform frame and publishes it to the analysis
// context, with its spectrum as payload (spectrogram_plot_selection.h).
#include "processing/analysis/context.h"
#include "processing/analysis/engine_pass.h"
#include "processing/analysis/spectral/spectrogram_engine.h"
#include "ui/dashboard/widgets/spectral/spectral_instrument.h"
#include "ui/dashboard/widgets/spectral/spectral_members.h"
#include "ui/dashboard/widgets/spectral/spectral_settings_panel.h"
#include "ui/dashboard/widgets/spectrogram/spectrogram_plot_colouring.h"
#include "ui/dashboard/widgets/spectrogram/spectrogram_plot_selection.h"
#include "ui/plot/plot_fwd.h"

#include <functional>
#include <memory>

class QImage;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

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

class SpectrogramPlotWidget : public SpectralInstrument, public InstrumentFlags, public InstrumentIdentity {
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
    std::optional<ViewStyle> member_style(const QString& channel_id) const override;
    Q_INVOKABLE QString channel_label(const QString& channel_id) const override {
        return member_label_of(members_, channel_id);
    }
    bool is_channel_visible(const QString& channel_id) const override;
    void clear_data() override;
    void clear_all();
    void recompute();
    void set_instrument_identity(const QString&, const QString& title) override { selection_->set_title(title); }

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
    const analysis::SpectrogramDisplay& display_settings() const { return colouring_.display(); }
    analysis::SpectrumQuantity spectrum_quantity() const { return quantity_; }
    void set_spectrum_quantity(std::optional<analysis::SpectrumQuantity> quantity);
    void set_amplitude_scale(std::optional<analysis::AmplitudeScale> scale) {
        if (scale) colouring_.set_scale(*scale);
    }
    QWidget* settings_panel() override { return settings_.panel(); }
    void return_settings_panel() override { settings_.give_back(); }
    JsonValue::Object spectrogram_settings() const;
    void load_spectrogram_settings(const JsonValue& data);
    void save_record(WorkspaceView& out) const override;
    void load_record(const WorkspaceView& stored, RecordStage stage) override;

    // ---- frame selection ---------------------------------------------------
    std::optional<std::int64_t> select_frame_at(double time) { return selection_->select_at(time); }
    std::optional<std::int64_t> select_frame(std::optional<std::int64_t> frame) { return selection_->select(frame); }
    void clear_frame_selection() { selection_->clear(); }
    std::optional<std::int64_t> selected_frame() const { return selection_->frame(); }
    Q_INVOKABLE std::optional<std::pair<double, double>> selected_frame_window() const { return selection_->window(); }
    const std::string& publisher_token() const { return selection_->token(); }
    bool link_source() const { return selection_->link(); }
    void set_link_source(bool on) { selection_->set_link(on); }
    QString selection_text() const { return selection_->text(); }
    QWidget* cursor_tools() override { return cursor_tools_; }

    // ---- view --------------------------------------------------------------
    PlotTheme theme() const override { return theme_; }
    void apply_theme(const PlotTheme& theme) override;
    void apply_app_theme(const PlotTheme& theme) override;
    void set_zoom_factor(double factor) override;
    double wheel_scale_factor() const;
    void zoom_to_fit() override;
    // Hover at a plot position (time, frequency); none clears it.
    void hover_at(std::optional<QPointF> position);
    plot::PlotWidget* canvas() const { return plot_; }
    plot::ImageItem* image_item() const { return image_item_; }
    plot::ColorBar* color_bar() const { return color_bar_; }
    QToolButton* db_button() const { return db_button_; }
    // Routes a left click at a plot position (time, frequency).
    void click_at_plot(QPointF position) { select_frame_at(position.x()); }
    // Opens the picture's context menu (the seam runs it; tests inspect it).
    void open_context_menu(QPoint global);
    std::function<void(QMenu&, QPoint)> menu_runner;

signals:
    void spectrogram_config_changed();
    void frame_selection_changed();
    void time_format_changed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void members_reordered(const QStringList& asked, bool moved) override;

private:
    using Pass = analysis::EnginePass<analysis::SpectrogramEngine>;

    // construction and membership (spectrogram_plot.cpp)
    void build_scope_bar(QVBoxLayout* layout);
    void build_readout_bar(QVBoxLayout* layout);
    void announce();
    void populate_variables();
    // Draws `id` from now on: its picture is yet to come, the selection goes.
    void draw_variable(const std::string& id);
    // What follows every change of the members.
    void members_changed();
    void on_results(const Pass::Request& request, const Pass::Results& results);

    // picture (spectrogram_plot_render.cpp)
    void render();
    std::optional<EmptyReason> empty_reason() const;
    void draw_image();
    void update_metadata();
    void update_readout();

    // settings (spectrogram_plot_settings.cpp)
    void bind_settings();
    void sync_transform_controls();
    // The rate box: the manual rate, or the one measured for the picture on screen.
    void show_sample_rate();
    void sync_colouring_controls();

    // canvas (spectrogram_plot_view.cpp)
    void build_canvas();
    void place_db_button();
    void on_canvas_moved(QPointF px);

    analysis::AnalysisContext* context_ = nullptr;
    SpectralMembers members_;
    std::string drawn_;
    std::string preferred_;
    analysis::SpectrogramConfig config_;
    analysis::SpectrumQuantity quantity_ = analysis::SpectrumQuantity::Amplitude;
    analysis::SpectrogramEngine engine_;
    std::unique_ptr<Pass> pass_;
    analysis::SpectrogramPtr spectrogram_;
    analysis::DisplayImagePtr image_;  // levels and unit of the picture on screen (its matrix is dropped once drawn)
    bool picture_shown_ = false;
    bool restoring_ = false;
    int transform_count_ = 0;
    QString empty_text_;
    SpectralSettingsPanel settings_;
    SpectrogramColouring colouring_;
    std::unique_ptr<SpectrogramFrameSelection> selection_;

    // view
    std::optional<QPointF> hover_;
    PlotTheme theme_;
    bool destroying_ = false;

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
    QWidget* cursor_tools_ = nullptr;
};

}  // namespace kelvara::ui
