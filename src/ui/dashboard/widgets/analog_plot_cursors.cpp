// The time plot's measurement cursors A and B: placement steps, the lines
// drawn from the cursor model (dragging writes back into it), the pointer
// shape over the canvas and the Place and Clear buttons.
#include "ui/dashboard/widgets/analog_plot.h"
#include "ui/dashboard/widgets/analog_plot_constants.h"
#include "ui/dashboard/widgets/live_view_box.h"
#include "ui/dashboard/widgets/measurement_cursor_line.h"
#include "ui/dashboard/widgets/plot_theme_colors.h"
#include "ui/plot/legend_item.h"
#include "ui/plot/plot_widget.h"

#include <QScopeGuard>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

using analysis::CursorId;

// The model cursors_ holds the positions, and everything drawn is derived from it. Placing,
// clearing and dragging write to the model; on_cursors_changed then brings lines, time row, Clear
// button and pointer shape into step and tells listeners last. placement_stage_ says which cursor
// the next placement sets: 0 for A, 1 for B.
analysis::CursorInterval AnalogPlotWidget::measurement_interval() const { return cursors_.interval(); }

std::optional<std::pair<double, double>> AnalogPlotWidget::cursor_interval() const {
    return cursors_.interval().bounds();
}

// Two calls make a pair: times 5 and then 2 put A at 5 and B at 2, with no sorting here. The
// second call also ends placement mode.
CursorId AnalogPlotWidget::place_next_cursor(double t) {
    if (placement_stage_ == 0) {
        // A fresh pair: the old one goes in the same change.
        cursors_.restart(t);
        placement_stage_ = 1;
        return CursorId::A;
    }
    cursors_.set(CursorId::B, t);
    // Reset here because disarming alone does not touch the stage.
    placement_stage_ = 0;
    set_cursor_placement(false);
    return CursorId::B;
}

void AnalogPlotWidget::clear_cursors() {
    placement_stage_ = 0;
    cursors_.clear();
}

void AnalogPlotWidget::set_cursor_placement(bool armed) {
    // Arming halfway through a pair starts over, so the next placement is A again.
    if (armed) placement_stage_ = 0;
    placement_armed_ = armed;
    if (cursor_btn_ && cursor_btn_->isChecked() != armed) {
        // Without the blocker, setChecked would emit toggled for a change that came from code.
        const QSignalBlocker quiet(cursor_btn_);
        cursor_btn_->setChecked(armed);
    }
    update_pointer_shape();
}

MeasurementCursorLine* AnalogPlotWidget::cursor_line(CursorId id) const {
    for (const auto& [line_id, line] : cursor_lines_) {
        if (line_id == id) return line;
    }
    return nullptr;
}

void AnalogPlotWidget::on_cursors_changed() {
    // Lines come first, since update_pointer_shape walks them. The legend is resized only after
    // the time row has its new text.
    sync_cursor_lines();
    write_time_row();
    if (plot_->legend()) plot_->legend()->update_size();
    if (clear_cursors_btn_) clear_cursors_btn_->setEnabled(!cursors_.is_empty());
    update_pointer_shape();
    emit cursors_changed();
}

void AnalogPlotWidget::sync_cursor_lines() {
    const auto placed = cursors_.positions();
    for (auto it = cursor_lines_.begin(); it != cursor_lines_.end();) {
        if (placed.count(it->first) == 0) {
            plot_->remove_item(it->second);
            it = cursor_lines_.erase(it);
        } else {
            ++it;
        }
    }
    // Moving a line from the model would otherwise be reported as a drag and written back. The
    // guard clears the flag on every way out.
    syncing_cursors_ = true;
    const auto done = qScopeGuard([this] { syncing_cursors_ = false; });
    const QColor plate = theme_color(theme_.legend_bg).value_or(QColor(Qt::black));
    for (const auto& [id, t] : placed) {
        if (MeasurementCursorLine* line = cursor_line(id)) {
            // A dragged line already stands at the model's time and is not moved again.
            if (line->pos() != t) line->set_pos(t);
            continue;
        }
        auto* line = new MeasurementCursorLine(id, t, plate, [this] { update_pointer_shape(); });
        connect(line, &plot::InfiniteLine::position_changed, this, [this, id](double pos) {
            if (!syncing_cursors_) cursors_.move(id, pos);
        });
        plot_->add_item(line, true);
        cursor_lines_.emplace_back(id, line);
    }
}

void AnalogPlotWidget::update_pointer_shape() {
    plot::ViewBox* view = view_box();
    // A grabbed line outranks armed placement when the shape is chosen.
    const bool grabbed =
        std::any_of(cursor_lines_.begin(), cursor_lines_.end(), [](const auto& l) { return l.second->grabbed(); });
    if (grabbed) view->setCursor(Qt::SizeHorCursor);
    else if (placement_armed_) view->setCursor(Qt::CrossCursor);
    else view->unsetCursor();
}

}  // namespace kelvara::ui
