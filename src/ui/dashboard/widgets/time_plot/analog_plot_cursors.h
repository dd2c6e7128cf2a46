#pragma once
// The time plot's measurement cursors A and B: the cursor model, placement
// in steps (A, then B, which disarms placement), the lines drawn from the
// model (dragging one writes back into it), the pointer shape over the
// canvas, and the bar with the Place and Clear buttons.
#include "processing/analysis/cursors.h"
#include "ui/plot/plot_fwd.h"

#include <QColor>
#include <QObject>

#include <functional>
#include <utility>
#include <vector>

class QToolButton;
class QWidget;

namespace kelvara::ui {

class MeasurementCursorLine;

class AnalogCursorTools : public QObject {
public:
    // The bar is built hidden as a child of `owner`; `changed` runs after
    // every change of the cursors, once the lines and buttons follow it.
    AnalogCursorTools(QWidget& owner, plot::PlotWidget& plot, const QColor& plate, std::function<void()> changed);

    QWidget* bar() const { return bar_; }
    QToolButton* place_button() const { return place_btn_; }
    QToolButton* clear_button() const { return clear_btn_; }

    const analysis::CursorManager& model() const { return model_; }
    analysis::CursorInterval interval() const { return model_.interval(); }
    // One placement step: A (a fresh pair), then B (which disarms placement).
    analysis::CursorId place_next(double t);
    void clear();
    void set_placement(bool armed);
    bool placement_armed() const { return armed_; }
    int placement_stage() const { return stage_; }
    MeasurementCursorLine* line(analysis::CursorId id) const;
    // Whether a placed cursor's line is within grabbing distance of a pixel
    // column of the canvas.
    bool within_grab(double px_x) const;
    // The fill of the lines' letter plates.
    void set_plate(const QColor& plate);

private:
    void on_model_changed();
    void sync_lines();
    void update_pointer_shape();

    plot::PlotWidget& plot_;
    QColor plate_;
    std::function<void()> changed_;
    analysis::CursorManager model_;
    std::vector<std::pair<analysis::CursorId, MeasurementCursorLine*>> lines_;
    QWidget* bar_ = nullptr;
    QToolButton* place_btn_ = nullptr;
    QToolButton* clear_btn_ = nullptr;
    bool armed_ = false;
    int stage_ = 0;
    bool syncing_ = false;
};

}  // namespace kelvara::ui
