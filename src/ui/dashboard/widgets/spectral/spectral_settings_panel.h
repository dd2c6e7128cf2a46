#pragma once
// The settings panel the FFT and the spectrogram lend to Configure: a hidden
// child of the instrument holding the "Transform" group (window, size, mean
// removal and, for the spectrogram, the overlap), the "Sample rate" group and
// whatever groups the kind adds below them. The panel writes the transform
// fields both configurations share straight into the kind's configuration
// and tells the kind through its hooks; a restore shows a configuration
// without announcing anything.
#include "processing/analysis/spectral/spectrogram_config.h"
#include "processing/analysis/spectral/spectrum_config.h"
#include "ui/dashboard/widgets/spectral/spectral_controls.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <span>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QMenu;
class QVBoxLayout;
class QWidget;

namespace kelvara::ui {

class SpectralSettingsPanel {
public:
    struct Options {
        // Object names start with it ("fft", "spectrogram").
        QString prefix;
        // The transform sizes offered.
        std::span<const int> sizes;
        QString size_tooltip;
        QString mean_tooltip;
        // Offers the frame overlap beside the window.
        bool overlap = false;
    };
    struct Hooks {
        // A transform field changed (the configuration holds the new value).
        std::function<void()> transform_changed;
        // The rate mode changed; the controls still show the old one.
        std::function<void()> rate_mode_changed;
        // The rate measured for what is on screen, which Manual starts from.
        std::function<std::optional<double>()> measured_rate;
        // While true, edits of the rate box are not taken (a restore sets it).
        std::function<bool()> restoring;
    };

    // Builds the panel as a hidden child of `owner`.
    SpectralSettingsPanel(QWidget* owner, const Options& options);

    QWidget* panel() const { return panel_.data(); }
    // Takes the panel back from a borrower: hidden, a child of the owner again.
    void give_back();
    // Adds a group below the sample rate.
    void add_group(QWidget* group);

    // Makes the controls edit `config`, which must outlive the panel.
    template <typename Config>
    void bind(Config& config, Hooks hooks) {
        Editors edit;
        edit.window = [&config](analysis::WindowType w) { config.window = w; };
        edit.size = [&config](int size) { config.fft_size = size; };
        edit.mean = [&config](analysis::MeanRemoval m) { config.mean_removal = m; };
        edit.manual_rate = [&config](double rate) { config.manual_sample_rate = rate; };
        edit.rate_mode = [&config, measured = hooks.measured_rate](analysis::SampleRateMode mode) {
            if (mode == config.sample_rate_mode) return false;
            config.sample_rate_mode = mode;
            if (mode == analysis::SampleRateMode::Manual) {
                config.manual_sample_rate = spectral::manual_rate_for(config.manual_sample_rate, measured());
            }
            return true;
        };
        if constexpr (requires { config.overlap; }) {
            edit.overlap = [&config](analysis::Overlap o) { config.overlap = o; };
        }
        connect_controls(std::move(edit), std::move(hooks));
    }

    // Selects the entries `config` names, announcing nothing.
    template <typename Config>
    void show(const Config& config) {
        std::optional<int> overlap;
        if constexpr (requires { config.overlap; }) overlap = analysis::value(config.overlap);
        show_values(config.window, config.resolved_fft_size(), config.mean_removal, config.sample_rate_mode, overlap);
    }
    // Enables the transform controls, and the rate box when the mode is Manual too.
    void set_editable(bool editable, bool manual_mode);
    // The rate box: see spectral::show_rate.
    void show_rate(bool manual_mode, const std::optional<double>& manual, const std::optional<double>& measured);

    // The transform entries of a context menu: window, size, overlap, mean
    // removal and rate mode.
    void add_menu_entries(QMenu& menu, bool exclusive) const;

private:
    struct Editors {
        std::function<void(analysis::WindowType)> window;
        std::function<void(int)> size;
        std::function<void(analysis::MeanRemoval)> mean;
        std::function<void(double)> manual_rate;
        // False when the mode did not change.
        std::function<bool(analysis::SampleRateMode)> rate_mode;
        std::function<void(analysis::Overlap)> overlap;
    };
    void connect_controls(Editors edit, Hooks hooks);
    void show_values(analysis::WindowType window, int size, analysis::MeanRemoval mean, analysis::SampleRateMode mode,
                     std::optional<int> overlap);

    QWidget* owner_ = nullptr;
    QPointer<QWidget> panel_;
    QVBoxLayout* outer_ = nullptr;
    QComboBox* window_combo_ = nullptr;
    QComboBox* size_combo_ = nullptr;
    QComboBox* overlap_combo_ = nullptr;
    QCheckBox* mean_check_ = nullptr;
    QComboBox* rate_mode_combo_ = nullptr;
    QDoubleSpinBox* rate_box_ = nullptr;
};

}  // namespace kelvara::ui
