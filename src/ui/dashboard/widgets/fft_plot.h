#pragma once
// The FFT instrument: frequency spectra of its members, read from the samples
// a time plot holds over a chosen range (scope_binding.h) and computed by the
// spectrum engine on the UI thread. Draws one curve per member in the chosen
// quantity, marks the peaks, carries two frequency cursors, and reads values
// under the pointer into its legend. Holds no samples itself.
#include "processing/analysis/frequency_cursors.h"
#include "processing/analysis/peaks.h"
#include "processing/analysis/spectrum_engine.h"
#include "shared/plot_style.h"
#include "ui/cursor_tools_provider.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/scope_binding.h"
#include "ui/dashboard/widgets/spectral_capabilities.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QImage;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace kelvara::plot {
class CurveItem;
class InfiniteLine;
class PlotWidget;
class ScatterItem;
class LabelSetItem;
}  // namespace kelvara::plot

namespace kelvara::ui {

class CompactLegend;
class SpectrogramPlotWidget;
class MeasurementCursorLine;
class ValueAxis;

inline constexpr int FFT_RECOMPUTE_DEBOUNCE_MS = 250;
inline constexpr double PEAK_LABEL_HEADROOM = 0.14;
inline constexpr double AUTO_LOG_DECADES = 4.0;
inline constexpr double PEAK_SELECT_RADIUS_PX = 14.0;
inline constexpr double FFT_CURSOR_GRAB_RADIUS_PX = 6.0;
inline constexpr double FFT_CURVE_SELECT_RADIUS_PX = 12.0;
inline constexpr int HIGHLIGHT_WIDTH_EXTRA = 3;
// The range entry of the spectrogram range (beside the three range kinds).
inline constexpr int SPECTROGRAM_RANGE_DATA = 100;

class FFTPlotWidget : public InstrumentBase,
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
                      public SettingsPanelLender,
                      public PeakListing,
                      public CursorToolsProvider {
    Q_OBJECT
public:
    explicit FFTPlotWidget(QWidget* parent = nullptr);
    ~FFTPlotWidget() override;

    // ---- contract --------------------------------------------------------
    void add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) override;
    void update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) override;
    void remove_channel(const QString& channel_id) override;
    void on_samples(const QString& channel_id, const Samples& timestamps, const Samples& values) override;
    void exit_review() override;
    void set_order(const QStringList& channel_ids) override;
    QStringList channel_ids() const override;
    std::optional<ViewStyle> member_style(const QString& channel_id) const override;
    QString channel_label(const QString& channel_id) const;
    bool is_channel_visible(const QString& channel_id) const override;
    void set_channel_visible(const QString&, bool) override {}
    ViewStyle default_style() const override { return ViewStyle{}; }
    void clear_data() override;
    void schedule_recompute() override;
    void recompute();
    void set_scope_sources(const std::vector<ScopeSourceEntry>& sources) override;
    void set_scope_source_id(const QString& instrument_id) { binding_->set_source_id(instrument_id); }
    // The spectrogram instruments it may read in its spectrogram range.
    void set_spectrogram_sources(const std::vector<ScopeSourceEntry>& sources);
    // Enters or leaves the spectrogram range.
    void set_from_spectrogram(bool enabled);
    bool from_spectrogram() const { return from_spectrogram_; }
    const QString& spectrogram_id() const { return spectrogram_id_; }
    analysis::AnalysisScope scope() const { return binding_->scope(); }
    ScopeBinding& binding() const { return *binding_; }

    // Review: the series is the source plot's; only the membership counts.
    void show_static(const QString& channel_id, const QString& label, const ViewStyle& style, const Samples& times,
                     const Samples& values, const std::optional<review::ReviewSeriesMeta>& meta) override;
    bool is_reviewing() const override { return false; }
    std::vector<std::pair<QString, ViewStyle>> review_styles() const override { return {}; }
    QString review_label(const QString& channel_id) const override { return channel_label(channel_id); }

    // ---- settings --------------------------------------------------------
    const analysis::SpectrumConfig& config() const { return config_; }
    analysis::SpectrumQuantity quantity() const { return quantity_; }
    void set_quantity(analysis::SpectrumQuantity quantity);
    QWidget* settings_panel() override;
    void return_settings_panel() override;
    // The configuration transforms use: the spectrogram's transform settings
    // in the Spectrogram range, else the own.
    analysis::SpectrumConfig effective_config() const;
    // The followed spectrogram's variable when it is not a member, or empty.
    const std::string& borrowed_id() const { return borrowed_id_; }
    JsonValue::Object fft_settings() const;
    void load_fft_settings(const JsonValue& data);
    void save_record(WorkspaceView& out) const override;
    void load_record(const WorkspaceView& stored, RecordStage stage) override;

    // ---- results ---------------------------------------------------------
    // The displayed spectrum of an id (the empty spectrum when none).
    const analysis::SpectrumPtr& displayed(const std::string& channel_id) const;
    // The message shown in place of the canvas, or empty while the canvas shows.
    QString empty_text() const;
    QString footer_text() const;
    int recompute_count() const { return recompute_count_; }

    // ---- peaks and cursors ------------------------------------------------
    std::vector<analysis::PeakGroup> peak_groups() const override;
    void set_peaks_analysed(const QString& channel_id, bool analysed) override;
    std::int64_t max_peaks() const override { return config_.max_peaks; }
    void set_max_peaks(std::int64_t count) override;
    void select_peak(const std::optional<PeakId>& peak, bool move_cursor = true) override;
    std::optional<PeakId> selected_peak_index() const override { return selected_peak_; }
    // Per placed cursor ("A", "B"): its frequency and the displayed value of
    // every displayed id at the nearest bin.
    using CursorReading = FrequencyCursorReading;
    std::map<std::string, CursorReading> cursor_values() const override;
    analysis::FrequencyCursorManager& cursor_model() { return *cursors_; }
    void place_next_cursor(double frequency);
    QWidget* cursor_tools() override { return cursor_bar_; }

    // ---- view ------------------------------------------------------------
    PlotTheme theme() const override { return theme_; }
    void apply_theme(const PlotTheme& theme) override;
    void apply_app_theme(const PlotTheme& theme) override;
    bool follows_app_theme() const override { return follows_app_theme_; }
    void set_follows_app_theme(bool follows) override { follows_app_theme_ = follows; }
    const LegendSettings& legend_settings() const { return legend_settings_; }
    void set_legend_settings(const LegendSettings& settings);
    void load_legend_settings(const JsonValue& data);
    void set_zoom_factor(double factor) override;
    void zoom_to_fit() override;
    void save_image() override;
    void set_file_chooser(SaveFileChooser chooser) override { chooser_ = std::move(chooser); }
    // Sets the value scale ("linear" or "log"; anything else reads linear).
    void set_y_scale(const std::string& scale);
    bool log_y() const { return log_y_; }
    void select_curve(const std::optional<std::string>& channel_id);
    std::optional<std::string> highlighted() const { return highlight_; }
    // Hover readout at a frequency (none clears it).
    void hover_at(std::optional<double> frequency);
    std::optional<double> hover_frequency() const { return hover_; }
    // The legend's frequency row and member rows, as shown.
    QStringList legend_texts() const;
    plot::PlotWidget* canvas() const { return plot_; }
    plot::CurveItem* curve(const std::string& channel_id) const;
    // Routes a left click / double click at a canvas pixel (viewport coordinates).
    void click_at(QPointF px);
    void double_click_at(QPointF px);
    // Renders the whole instrument into an image.
    QImage render_image();

signals:
    void fft_config_changed();
    void frequency_cursors_changed();
    void peak_selected(std::optional<analysis::SpectrumPeak> peak);
    void peaks_changed();
    void y_scale_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Member {
        std::string id;
        QString label;
        ViewStyle style;
    };

    // construction (fft_plot.cpp, fft_plot_settings.cpp, fft_plot_cursors.cpp)
    void build_canvas();
    void build_settings_panel();
    void build_cursor_bar();
    const Member* find(const std::string& id) const;
    void announce();
    void after_members_changed();
    // Rewrites the kept id list after members_ changed.
    void refresh_member_ids();

    // settings (fft_plot_settings.cpp)
    void sync_controls();
    void on_rate_mode(int index);
    std::optional<double> first_measured_rate() const;

    // spectrogram range (fft_plot_spectrogram.cpp)
    bool populate_spectrograms();
    bool choose_spectrogram(const QString& id);
    std::optional<EmptyReason> spectrogram_reason() const;
    SpectrogramPlotWidget* followed_spectrogram() const;
    void bind_spectrogram();
    void sync_spectrogram_mode();
    void recompute_from_spectrogram();

    // recompute and render (fft_plot_render.cpp)
    std::vector<std::string> shown_ids() const;
    // Calls `f` with each shown id in order, building no list.
    template <typename F>
    void for_each_shown(F&& f) const {
        if (from_spectrogram_ && !borrowed_id_.empty()) f(borrowed_id_);
        for (const Member& m : members_) f(m.id);
    }
    // The first shown id, or null when none is.
    const std::string* first_shown() const;
    // Where `id` stands among the shown ids (0 when it is not shown).
    std::size_t shown_position(const std::string& id) const;
    std::optional<EmptyReason> result_reason() const;
    void render();
    void update_footer();
    void draw_curves();
    std::vector<double> displayed_values(const analysis::Spectrum& s) const;

    // peaks and cursors (fft_plot_peaks.cpp, fft_plot_cursors.cpp)
    struct ListedPeak {
        PeakId id;
        analysis::SpectrumPeak peak;
    };
    std::vector<ListedPeak> all_peaks() const;
    std::vector<analysis::SpectrumPeak> snap_peaks() const;
    void render_peaks();
    void draw_selected_ring();
    std::optional<PeakId> peak_at(QPointF px) const;
    void on_cursors_changed();
    void on_line_moved(analysis::CursorId id, double pos);
    bool near_cursor_line(QPointF px) const;
    void update_pointer_shape();

    // view (fft_plot_view.cpp)
    QColor curve_color(const std::string& id) const;
    QPen curve_pen(const std::string& id) const;
    double curve_width(const std::string& id) const;
    void rebuild_legend();
    void update_frequency_row();
    void apply_y_scale();
    double display_y(double v) const;
    void on_canvas_moved(QPointF px);
    void on_context_menu(QPoint global);
    bool legend_press(QPointF px);
    void toggle_hidden(const std::string& id);
    void highlight_nearest(QPointF px);

    ScopeBinding* binding_ = nullptr;
    std::vector<Member> members_;
    // The members' ids in order, kept so that asking for them builds nothing.
    QStringList member_ids_;
    std::map<std::string, plot::CurveItem*> curves_;
    std::set<std::string> hidden_;
    analysis::SpectrumConfig config_;
    analysis::SpectrumQuantity quantity_ = analysis::SpectrumQuantity::Amplitude;
    analysis::SpectrumEngine engine_;
    std::map<std::string, analysis::SpectrumPtr> spectra_;
    std::set<std::string> peaks_off_;
    std::optional<PeakId> selected_peak_;
    std::unique_ptr<analysis::FrequencyCursorManager> cursors_;
    std::map<analysis::CursorId, MeasurementCursorLine*> cursor_lines_;
    bool placement_armed_ = false;
    bool syncing_lines_ = false;
    bool restoring_ = false;
    bool from_spectrogram_ = false;
    QString spectrogram_id_;
    std::vector<ScopeSourceEntry> spectrograms_;
    QPointer<SpectrogramPlotWidget> bound_spectrogram_;
    std::string borrowed_id_;
    QString borrowed_label_;
    std::optional<std::string> highlight_;
    LegendSettings legend_settings_;
    std::vector<std::pair<std::string, std::size_t>> legend_rows_;  // id -> legend row
    std::optional<double> hover_;
    PlotTheme theme_;
    bool follows_app_theme_ = true;
    bool log_y_ = false;
    bool rendered_empty_ = true;
    QString empty_text_;
    int recompute_count_ = 0;
    SaveFileChooser chooser_;

    // widgets
    QComboBox* quantity_combo_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* empty_label_ = nullptr;
    QLabel* footer_ = nullptr;
    plot::PlotWidget* plot_ = nullptr;
    ValueAxis* value_axis_ = nullptr;
    CompactLegend* legend_ = nullptr;
    QToolButton* log_button_ = nullptr;
    plot::InfiniteLine* hover_line_ = nullptr;
    plot::ScatterItem* hover_rings_ = nullptr;
    plot::ScatterItem* peak_markers_ = nullptr;
    plot::ScatterItem* selected_ring_ = nullptr;
    plot::LabelSetItem* peak_labels_ = nullptr;
    // The ids a recompute asks for, kept between recomputes with their storage.
    std::vector<std::string> recompute_ids_;
    // A recompute's spectra in the order of its jobs, kept for its room.
    std::vector<analysis::SpectrumPtr> recompute_results_;
    // What the footer was last written from: an unchanged footer is not
    // formatted again.
    std::optional<analysis::SpectrumMetadata> footer_meta_;
    QPointer<QWidget> settings_panel_;
    QComboBox* window_combo_ = nullptr;
    QComboBox* size_combo_ = nullptr;
    QCheckBox* mean_check_ = nullptr;
    QComboBox* rate_mode_combo_ = nullptr;
    QDoubleSpinBox* rate_box_ = nullptr;
    QWidget* cursor_bar_ = nullptr;
    QComboBox* cursor_mode_combo_ = nullptr;
    QComboBox* snap_combo_ = nullptr;
    QToolButton* place_button_ = nullptr;
    QToolButton* clear_button_ = nullptr;
};

}  // namespace kelvara::ui
