#pragma once
// The histogram's binning settings and their controls: the Bins mode and bar
// count in the settings row, and the span panel (Auto, or Manual bounds) that
// the Configure dialog borrows. A user's edit changes the configuration here
// and is reported through a hook; a stored configuration is taken silently.
#include "processing/analysis/histogram/histogram_config.h"

#include <QObject>

#include <functional>
#include <optional>

class QBoxLayout;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QWidget;

namespace kelvara::ui {

class HistogramBinning : public QObject {
    Q_OBJECT
public:
    // The span the bars last covered; either bound may be unknown.
    struct UsedSpan {
        std::optional<double> low;
        std::optional<double> high;
    };
    struct Hooks {
        std::function<UsedSpan()> used_span;
        // After a user's edit changed the configuration.
        std::function<void()> edited;
    };

    // Adds the Bins controls to `row` (laid out on `row_widget`); the span
    // panel is a hidden child of `owner`.
    HistogramBinning(QWidget* owner, QWidget* row_widget, QBoxLayout* row, Hooks hooks);

    const analysis::HistogramConfig& config() const { return config_; }
    // Takes a stored configuration without reporting it; sync() shows it.
    void set_config(const analysis::HistogramConfig& config) { config_ = config; }
    // Shows the configuration in the controls. The span boxes show the
    // manual bounds in Manual and the span last used in Auto, each bound
    // falling back to the other.
    void sync();
    // The bar count auto binning chose, shown read-only when the list lacks it.
    void show_auto_bin_count(int count);

    // Lends the span panel (shown) and takes it back (hidden, under the owner again).
    QWidget* lend_panel();
    void return_panel();

    QComboBox* binning_combo() const { return binning_combo_; }
    QComboBox* bins_combo() const { return bins_combo_; }
    QComboBox* span_combo() const { return span_combo_; }
    QDoubleSpinBox* span_min() const { return span_min_; }
    QDoubleSpinBox* span_max() const { return span_max_; }

private:
    void build_span_panel();
    void on_binning_changed(int index);
    void on_bin_count_changed(int index);
    void on_span_mode_changed(int index);
    void on_span_bound_changed();

    QWidget* owner_;
    Hooks hooks_;
    analysis::HistogramConfig config_;
    // While sync writes the span boxes.
    bool syncing_ = false;

    QComboBox* binning_combo_ = nullptr;
    QComboBox* bins_combo_ = nullptr;
    QGroupBox* span_panel_ = nullptr;
    QComboBox* span_combo_ = nullptr;
    QDoubleSpinBox* span_min_ = nullptr;
    QDoubleSpinBox* span_max_ = nullptr;
};

}  // namespace kelvara::ui
