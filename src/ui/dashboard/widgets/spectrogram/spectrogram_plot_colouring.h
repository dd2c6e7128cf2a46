#pragma once
// How the spectrogram colours its picture: the display settings (amplitude
// scale, colour map, automatic or pinned levels) with the "Colouring" group
// of the settings panel and the dB switch over the colour bar that edit them.
// A change only re-maps the result already held.
#include "processing/analysis/spectral/spectrogram_display.h"
#include "processing/analysis/spectral/spectrum_config.h"

#include <functional>
#include <optional>
#include <utility>

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QMenu;
class QToolButton;
class QWidget;

namespace kelvara::ui {

class SpectrogramColouring {
public:
    using Levels = std::pair<double, double>;
    struct Hooks {
        // The levels of the picture on screen, or none (pinning starts from them).
        std::function<std::optional<Levels>()> shown_levels;
        // The levels automatic colouring picks under `display`.
        std::function<Levels(const analysis::SpectrogramDisplay& display)> automatic_levels;
        // While true, edits of the limits are not taken (a restore sets it).
        std::function<bool()> restoring;
        // The colouring changed; `redraw` when the picture must be drawn again.
        std::function<void(bool redraw)> changed;
    };

    // Builds the group as a child of `host`, which also holds the
    // connections (a settings panel may take the group in).
    SpectrogramColouring(QWidget* host, Hooks hooks);

    QGroupBox* group() const { return group_; }
    // The dB switch (the same setting as the Amplitude selector), a child of `parent`.
    QToolButton* make_db_button(QWidget* parent);

    const analysis::SpectrogramDisplay& display() const { return display_; }
    // Takes restored settings, announcing nothing.
    void restore(const analysis::SpectrogramDisplay& display) { display_ = display; }
    // Pinned levels keep their picture: they are moved to the automatic
    // ones of the new scale.
    void set_scale(analysis::AmplitudeScale scale);
    // A new quantity: pinned levels described the old one and go.
    void unpin();
    // Shows the settings for `quantity` (units of the limits, the dB
    // switch only for the amplitude), announcing nothing.
    void show(analysis::SpectrumQuantity quantity);

    // The colouring entries of a context menu.
    void add_menu_entries(QMenu& menu) const;

private:
    void show_again() { show(quantity_); }
    void on_range_mode(int index);
    void on_limits();
    void on_color_map(int index);

    QWidget* host_ = nullptr;
    Hooks hooks_;
    analysis::SpectrogramDisplay display_;
    analysis::SpectrumQuantity quantity_ = analysis::SpectrumQuantity::Amplitude;
    QGroupBox* group_ = nullptr;
    QComboBox* scale_combo_ = nullptr;
    QComboBox* map_combo_ = nullptr;
    QComboBox* range_mode_combo_ = nullptr;
    QDoubleSpinBox* min_box_ = nullptr;
    QDoubleSpinBox* max_box_ = nullptr;
    QToolButton* db_button_ = nullptr;
};

}  // namespace kelvara::ui
