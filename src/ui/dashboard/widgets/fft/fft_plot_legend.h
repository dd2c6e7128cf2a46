#pragma once
// The FFT's legend, which doubles as its hover readout: a frequency row (the
// pointer's frequency and, with two cursors, their distance) and one row per
// shown curve that reads the curve's value at the bin under the pointer,
// with the hover line and rings on the canvas. A press on the frequency
// row's swatch opens the legend's settings menu; on a curve's swatch it hides
// the curve, on its label it highlights it.
#include "shared/json/json_value.h"
#include "shared/records/plot_style.h"
#include "ui/plot/plot_fwd.h"

#include <QColor>
#include <QPointF>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace kelvara::analysis {
class FrequencyCursorManager;
}

namespace kelvara::ui {

class CompactLegend;
class FftCurves;
class FftSpectra;

class FftLegend {
public:
    struct Hooks {
        // A press on a curve's swatch.
        std::function<void(const std::string& id)> toggle_hidden;
        // A press on a curve's label: the id to highlight, or none.
        std::function<void(const std::optional<std::string>& id)> select;
        // A choice in the settings menu.
        std::function<void(const LegendSettings& settings)> settings_chosen;
    };

    FftLegend(plot::PlotWidget& plot, const FftSpectra& spectra, const FftCurves& curves,
              const analysis::FrequencyCursorManager& cursors, Hooks hooks);

    const LegendSettings& settings() const { return settings_; }
    // False when `settings` are the ones in use.
    bool set_settings(const LegendSettings& settings);
    void load_settings(const JsonValue& data);

    // Rows again for the shown curves (names per the settings).
    void rebuild();
    void update_frequency_row();
    // Reads the curves at a frequency (none clears the readout).
    void hover_at(std::optional<double> frequency);
    std::optional<double> hover() const { return hover_; }
    // Clears the readout, or reads again where the pointer rests.
    void refresh_hover();
    QStringList texts() const;
    // Shows the highlight moving from `previous` to `current` on the labels.
    void show_highlight(const std::optional<std::string>& previous, const std::optional<std::string>& current);
    // Routes a left press at a canvas pixel; true when it hit the legend.
    bool press(QPointF px, QWidget* menu_parent);

    void set_colors(const QColor& background, const QColor& axis, const QColor& text);

private:
    void open_settings_menu(QPointF px, QWidget* menu_parent);
    // The label a row shows without a reading: its curve's name.
    QString row_name(const std::string& id) const;

    plot::PlotWidget& plot_;
    const FftSpectra& spectra_;
    const FftCurves& curves_;
    const analysis::FrequencyCursorManager& cursors_;
    Hooks hooks_;
    CompactLegend* legend_ = nullptr;
    plot::InfiniteLine* hover_line_ = nullptr;
    plot::ScatterItem* hover_rings_ = nullptr;
    LegendSettings settings_;
    std::vector<std::pair<std::string, std::size_t>> rows_;  // id -> legend row
    std::optional<double> hover_;
};

}  // namespace kelvara::ui
