#pragma once
// A measurement cursor drawn on a plot: a draggable vertical line in the
// cursor's colour with its letter on a plate, thicker while the pointer is
// over it. Shared by the plots that carry cursors A and B.
#include "processing/analysis/cursors.h"
#include "ui/plot/line_items.h"

#include <QColor>

#include <functional>

namespace kelvara::ui {

// Where the letter sits along the visible line, from its lower end: near
// the top on a time plot; near the foot on a spectrum, whose top-left corner
// holds the legend and whose strongest peaks rise to the top.
inline constexpr double CURSOR_LABEL_POSITION = 0.94;
inline constexpr double FREQUENCY_CURSOR_LABEL_POSITION = 0.04;
inline constexpr double CURSOR_Z = 120;

// The fixed colour of a cursor, the same for every theme.
QColor cursor_color(analysis::CursorId id);

class MeasurementCursorLine : public plot::InfiniteLine {
    Q_OBJECT
public:
    // `on_grab_change` runs after every change of the hover state and after
    // a drag ends.
    MeasurementCursorLine(analysis::CursorId id, double pos, const QColor& plate_fill,
                          std::function<void()> on_grab_change, double label_position = CURSOR_LABEL_POSITION);

    analysis::CursorId id() const { return id_; }
    // The pointer is over the line or the line is being dragged (hover alone
    // reads false during a drag: no hover is reported while a button is down).
    bool grabbed() const { return hovered() || dragging(); }
    void set_plate_fill(const QColor& fill);

    void set_hovered(bool hovered) override;
    void drag_start(QPointF px, const plot::ViewTransform& t) override;
    void drag_end() override;

private:
    analysis::CursorId id_;
    double label_position_;
    std::function<void()> on_grab_change_;
};

}  // namespace kelvara::ui
