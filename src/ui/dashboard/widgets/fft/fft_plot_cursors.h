#pragma once
// The FFT's frequency cursors: the cursor model, the bar the Cursors toolbar
// borrows (mode, snapping, placement and clearing), one draggable line per
// placed cursor (a drag snaps like a placement) and the pointer shape over
// the canvas while a line is grabbed or placement is armed.
#include "processing/analysis/spectral/frequency_cursors.h"
#include "shared/json/json_value.h"
#include "ui/plot/plot_fwd.h"

#include <QColor>
#include <QObject>
#include <QPointF>

#include <functional>
#include <map>
#include <vector>

class QComboBox;
class QMenu;
class QToolButton;
class QWidget;

namespace kelvara::ui {

class MeasurementCursorLine;

inline constexpr double FFT_CURSOR_GRAB_RADIUS_PX = 6.0;

// A QObject so that its connections end with it.
class FftCursors : public QObject {
public:
    struct Hooks {
        // The peaks placements and drags snap to.
        std::function<std::vector<analysis::SpectrumPeak>()> snap_peaks;
        // A cursor was placed, moved or cleared (the lines show it already).
        std::function<void()> moved;
        // The mode or the snapping was chosen on the bar.
        std::function<void()> settings_chosen;
    };

    // Builds the bar as a hidden child of `host`; the lines go on `plot`.
    FftCursors(QWidget* host, plot::PlotWidget& plot, Hooks hooks);

    analysis::FrequencyCursorManager& model() { return model_; }
    const analysis::FrequencyCursorManager& model() const { return model_; }
    QWidget* bar() const { return bar_; }

    // One click of the placement gesture; disarms placement once every cursor is placed.
    void place_next(double frequency);
    bool armed() const { return armed_; }
    // Whether `px` (viewport pixels) is within grabbing distance of a line.
    bool near_line(QPointF px) const;
    void update_pointer_shape();
    // The fill behind the cursors' letters (the legend's background).
    void set_plate_fill(const QColor& fill);

    // Selects the mode and snapping on the bar, announcing nothing.
    void show_settings();
    // The "Cursors" and "Snap to peaks" entries of a context menu.
    void add_menu_entries(QMenu& menu) const;
    // The record's "cursor_mode" and "peak_snap".
    void save(JsonValue::Object& record) const;
    void load(const JsonValue::Object& record);

private:
    void build_bar();
    void sync_lines();
    void on_line_moved(analysis::CursorId id, double pos);

    plot::PlotWidget& plot_;
    Hooks hooks_;
    analysis::FrequencyCursorManager model_;
    std::map<analysis::CursorId, MeasurementCursorLine*> lines_;
    QColor plate_fill_ = Qt::black;
    bool armed_ = false;
    bool syncing_lines_ = false;
    QWidget* bar_ = nullptr;
    QComboBox* mode_combo_ = nullptr;
    QComboBox* snap_combo_ = nullptr;
    QToolButton* place_button_ = nullptr;
    QToolButton* clear_button_ = nullptr;
};

}  // namespace kelvara::ui
