#pragma once
// The FFT instrument: frequency spectra of its members, read from the samples
// a time plot holds over a chosen range (scope_binding.h) and computed by the
// spectrum engine on the UI thread. Draws one curve per member in the chosen
// quantity, marks the peaks, carries two frequency cursors, and reads values
// under the pointer into its legend. Holds no samples itself. What it shows
// is kept in FftSpectra; the curves, the legend, the peaks, the cursors and
// the Spectrogram range are classes of their own (fft_plot_*.h).
#include "processing/analysis/spectral/frequency_cursors.h"
#include "processing/analysis/spectral/spectrum_engine.h"
#include "ui/dashboard/widgets/fft/fft_plot_cursors.h"
#include "ui/dashboard/widgets/fft/fft_plot_curves.h"
#include "ui/dashboard/widgets/fft/fft_plot_legend.h"
#include "ui/dashboard/widgets/fft/fft_plot_peaks.h"
#include "ui/dashboard/widgets/fft/fft_plot_spectra.h"
#include "ui/dashboard/widgets/fft/fft_plot_spectrogram.h"
#include "ui/dashboard/widgets/spectral/spectral_instrument.h"
#include "ui/dashboard/widgets/spectral/spectral_settings_panel.h"

#include <memory>

class QImage;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kelvara::ui {

class ValueAxis;

inline constexpr int FFT_RECOMPUTE_DEBOUNCE_MS = 250;
// The range entry of the spectrogram range (beside the three range kinds).
inline constexpr int SPECTROGRAM_RANGE_DATA = 100;

class FFTPlotWidget : public SpectralInstrument, public PeakListing {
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
    QStringList channel_ids() const override { return spectra_.member_ids(); }
    std::optional<ViewStyle> member_style(const QString& channel_id) const override;
    QString channel_label(const QString& channel_id) const override { return spectra_.label(channel_id); }
    bool is_channel_visible(const QString& channel_id) const override;
    void clear_data() override;
    void recompute();
    void set_scope_source_id(const QString& instrument_id) { binding().set_source_id(instrument_id); }
    // The spectrogram instruments it may read in its spectrogram range.
    void set_spectrogram_sources(const std::vector<ScopeSourceEntry>& sources);
    // Enters or leaves the spectrogram range.
    void set_from_spectrogram(bool enabled);
    bool from_spectrogram() const { return link_->enabled(); }
    const QString& spectrogram_id() const { return link_->chosen_id(); }
    analysis::AnalysisScope scope() const { return binding().scope(); }

    // ---- settings --------------------------------------------------------
    const analysis::SpectrumConfig& config() const { return config_; }
    analysis::SpectrumQuantity quantity() const { return spectra_.quantity(); }
    void set_quantity(analysis::SpectrumQuantity quantity);
    QWidget* settings_panel() override { return settings_.panel(); }
    void return_settings_panel() override { settings_.give_back(); }
    // The configuration transforms use: the spectrogram's transform settings
    // in the Spectrogram range, else the own.
    analysis::SpectrumConfig effective_config() const { return link_->effective(config_); }
    // The followed spectrogram's variable when it is not a member, or empty.
    const std::string& borrowed_id() const { return spectra_.borrowed(); }
    JsonValue::Object fft_settings() const;
    void load_fft_settings(const JsonValue& data);
    void save_record(WorkspaceView& out) const override;
    void load_record(const WorkspaceView& stored, RecordStage stage) override;

    // ---- results ---------------------------------------------------------
    // The displayed spectrum of an id (the empty spectrum when none).
    const analysis::SpectrumPtr& displayed(const std::string& channel_id) const {
        return spectra_.displayed(channel_id);
    }
    // The message shown in place of the canvas, or empty while the canvas shows.
    QString empty_text() const { return empty_text_; }
    QString footer_text() const;
    int recompute_count() const { return recompute_count_; }

    // ---- peaks and cursors ------------------------------------------------
    std::vector<analysis::PeakGroup> peak_groups() const override { return peaks_->groups(); }
    void set_peaks_analysed(const QString& channel_id, bool analysed) override;
    std::int64_t max_peaks() const override { return config_.max_peaks; }
    void set_max_peaks(std::int64_t count) override;
    void select_peak(const std::optional<PeakId>& peak, bool move_cursor = true) override;
    std::optional<PeakId> selected_peak_index() const override { return peaks_->selected(); }
    // Per placed cursor ("A", "B"): its frequency and the displayed value of
    // every displayed id at the nearest bin.
    using CursorReading = FrequencyCursorReading;
    std::map<std::string, CursorReading> cursor_values() const override;
    analysis::FrequencyCursorManager& cursor_model() { return cursors_->model(); }
    void place_next_cursor(double frequency) { cursors_->place_next(frequency); }
    QWidget* cursor_tools() override { return cursors_->bar(); }

    // ---- view ------------------------------------------------------------
    PlotTheme theme() const override { return theme_; }
    void apply_theme(const PlotTheme& theme) override;
    void apply_app_theme(const PlotTheme& theme) override;
    const LegendSettings& legend_settings() const { return legend_->settings(); }
    void set_legend_settings(const LegendSettings& settings) { legend_->set_settings(settings); }
    void load_legend_settings(const JsonValue& data) { legend_->load_settings(data); }
    void set_zoom_factor(double factor) override;
    void zoom_to_fit() override;
    // Sets the value scale ("linear" or "log"; anything else reads linear).
    void set_y_scale(const std::string& scale);
    bool log_y() const { return spectra_.log_y(); }
    void select_curve(const std::optional<std::string>& channel_id);
    std::optional<std::string> highlighted() const { return spectra_.highlight(); }
    // Hover readout at a frequency (none clears it).
    void hover_at(std::optional<double> frequency) { legend_->hover_at(frequency); }
    std::optional<double> hover_frequency() const { return legend_->hover(); }
    // The legend's frequency row and member rows, as shown.
    QStringList legend_texts() const { return legend_->texts(); }
    plot::PlotWidget* canvas() const { return plot_; }
    plot::CurveItem* curve(const std::string& channel_id) const { return curves_->find(channel_id); }
    // Routes a left click / double click at a canvas pixel (viewport coordinates).
    void click_at(QPointF px);
    void double_click_at(QPointF px);

signals:
    void fft_config_changed();
    void y_scale_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void members_reordered(const QStringList& asked, bool moved) override;

private:
    // construction and membership (fft_plot.cpp)
    void build_scope_bar(QVBoxLayout* layout);
    void build_canvas();
    void make_collaborators();
    void announce();
    void after_members_changed();

    // settings and the spectrogram range (fft_plot_settings.cpp)
    void sync_controls();
    // Shows the followed spectrogram's variable and recomputes.
    void follow_spectrogram();
    void sync_spectrogram_mode();

    // recompute and render (fft_plot_render.cpp)
    std::optional<EmptyReason> result_reason() const;
    void render();
    void render_peaks();
    void update_footer();

    // view (fft_plot_view.cpp)
    void on_context_menu(QPoint global);
    void apply_y_scale();
    void on_canvas_moved(QPointF px);
    void toggle_hidden(const std::string& id);

    FftSpectra spectra_;
    analysis::SpectrumConfig config_;
    analysis::SpectrumEngine engine_;
    SpectralSettingsPanel settings_;
    std::unique_ptr<FftSpectrogramLink> link_;
    std::unique_ptr<FftCurves> curves_;
    std::unique_ptr<FftCursors> cursors_;
    std::unique_ptr<FftLegend> legend_;
    std::unique_ptr<FftPeaks> peaks_;
    bool restoring_ = false;
    PlotTheme theme_;
    QString empty_text_;
    int recompute_count_ = 0;
    // The ids a recompute asks for, kept between recomputes with their storage.
    std::vector<std::string> recompute_ids_;
    // A recompute's spectra in the order of its jobs, kept for its room.
    std::vector<analysis::SpectrumPtr> recompute_results_;
    // What the footer was last written from: an unchanged footer is not
    // formatted again.
    std::optional<analysis::SpectrumMetadata> footer_meta_;

    // widgets
    QComboBox* quantity_combo_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* empty_label_ = nullptr;
    QLabel* footer_ = nullptr;
    plot::PlotWidget* plot_ = nullptr;
    ValueAxis* value_axis_ = nullptr;
    QToolButton* log_button_ = nullptr;
};

}  // namespace kelvara::ui
