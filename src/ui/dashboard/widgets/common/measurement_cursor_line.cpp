/*
 * Builds a draggable vertical cursor line and tells its owner when the pointer takes hold of it or
 * lets go. The cursor id fixes the colour of the line, its hover pen and its letter plate; only
 * the plate's fill can be changed later. The hover and drag overrides let the base class act first
 * and then run the callback, so the owner is called after the line has handled the change.
 */
#include "ui/dashboard/widgets/common/measurement_cursor_line.h"

#include "ui/dashboard/widgets/common/analog_plot_constants.h"

namespace kelvara::ui {

namespace {

QColor color_of(std::string_view text) {
    // The size is passed along because a string_view need not end in a null character.
    return QColor(QString::fromLatin1(text.data(), static_cast<int>(text.size())));
}

QPen cursor_pen(const QColor& color, int width) {
    QPen pen(color, width);
    // A cosmetic pen keeps its width in pixels whatever the painter's scale, so zooming does not
    // thicken the line.
    pen.setCosmetic(true);
    return pen;
}

}  // namespace

QColor cursor_color(analysis::CursorId id) {
    return color_of(id == analysis::CursorId::A ? CURSOR_COLOR_A : CURSOR_COLOR_B);
}

MeasurementCursorLine::MeasurementCursorLine(analysis::CursorId id, double pos, const QColor& plate_fill,
                                             std::function<void()> on_grab_change, double label_position)
    : plot::InfiniteLine(plot::Orientation::Vertical, pos),
      id_(id),
      label_position_(label_position),
      on_grab_change_(std::move(on_grab_change)) {
    const QColor color = cursor_color(id);
    set_movable(true);
    set_pen(cursor_pen(color, MEASUREMENT_CURSOR_WIDTH));
    set_hover_pen(cursor_pen(color, MEASUREMENT_CURSOR_WIDTH + 2));
    set_z(CURSOR_Z);
    set_plate_fill(plate_fill);
}

void MeasurementCursorLine::set_plate_fill(const QColor& fill) {
    // The label is set as a whole, so a new fill means building the text, colours and anchor
    // again.
    plot::TextPlate plate;
    plate.text = QString::fromLatin1(analysis::label(id_).data());
    plate.color = cursor_color(id_);
    plate.border = cursor_color(id_);
    plate.fill = fill;
    plate.anchor = QPointF(0.5, 0.5);
    set_label(plate, label_position_);
}

void MeasurementCursorLine::set_hovered(bool hovered) {
    // The old state must be read before the base call overwrites it; repeated reports of the same
    // state then stay silent.
    const bool before = this->hovered();
    plot::InfiniteLine::set_hovered(hovered);
    if (before != hovered && on_grab_change_) on_grab_change_();
}

void MeasurementCursorLine::drag_start(QPointF px, const plot::ViewTransform& t) {
    plot::InfiniteLine::drag_start(px, t);
    // The callback also runs when a drag starts, with no check for a change, and may be empty.
    if (on_grab_change_) on_grab_change_();
}

void MeasurementCursorLine::drag_end() {
    plot::InfiniteLine::drag_end();
    if (on_grab_change_) on_grab_change_();
}

}  // namespace kelvara::ui
