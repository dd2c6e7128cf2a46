/*
 * Keeps the measurement cursors in one model and derives the lines, the Clear button and the
 * pointer shape from it. A new time enters through place_next() and a drag through the line's
 * position signal; both write to the model, whose listener brings the rest up to date and calls
 * the owner's callback last. Stage 0 means that the next cursor placed is A, stage 1 that it is B.
 * While sync_lines() runs, a flag stops its own moves from being written back.
 */
#include "ui/dashboard/widgets/time_plot/analog_plot_cursors.h"

#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/common/measurement_cursor_line.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"

#include <QHBoxLayout>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

using analysis::CursorId;

AnalogCursorTools::AnalogCursorTools(QWidget& owner, plot::PlotWidget& plot, const QColor& plate,
                                     std::function<void()> changed)
    : plot_(plot), plate_(plate), changed_(std::move(changed)) {
    bar_ = new QWidget(&owner);
    bar_->hide();
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    auto* place = place_btn_ = new QToolButton(bar_);
    place->setObjectName(QStringLiteral("cursor_btn"));
    place->setText(QStringLiteral("↔ Place"));
    place->setToolTip(
        QStringLiteral("Measurement cursors — click the plot to place A, then B (or double-click it; "
                       "existing cursors can always be dragged)"));
    place->setCheckable(true);
    place->setAutoRaise(true);
    auto* clear = clear_btn_ = new QToolButton(bar_);
    clear->setObjectName(QStringLiteral("clear_cursors_btn"));
    clear->setText(QStringLiteral("⨯ Clear"));
    clear->setToolTip(QStringLiteral("Clear measurement cursors"));
    clear->setAutoRaise(true);
    clear->setEnabled(false);
    row->addWidget(place);
    row->addWidget(clear);
    row->addStretch(1);
    connect(place, &QToolButton::toggled, this, &AnalogCursorTools::set_placement);
    connect(clear, &QToolButton::clicked, this, &AnalogCursorTools::clear);
    // Registered once the buttons exist, because on_model_changed() uses the Clear button.
    model_.add_listener([this](analysis::CursorManager&) { on_model_changed(); });
}

// Called with 1.5 and then 4.0, it puts A at 1.5 and moves to stage 1, then puts B at 4.0, returns
// to stage 0 and disarms. No order is enforced here, so B may lie before A.
CursorId AnalogCursorTools::place_next(double t) {
    if (stage_ == 0) {
        // A fresh pair: the old one goes in the same change.
        model_.restart(t);
        stage_ = 1;
        return CursorId::A;
    }
    model_.set(CursorId::B, t);
    stage_ = 0;
    set_placement(false);
    return CursorId::B;
}

void AnalogCursorTools::clear() {
    // Without this reset, clearing after A alone would make the next step place B without an A.
    // Placement stays armed if it was.
    stage_ = 0;
    model_.clear();
}

void AnalogCursorTools::set_placement(bool armed) {
    // Arming starts again at A even if a pair was half placed; disarming leaves the stage as it
    // is.
    if (armed) stage_ = 0;
    armed_ = armed;
    if (place_btn_->isChecked() != armed) {
        // The button differs only when the call came from code, as a click has already toggled it.
        // Blocking its signals keeps toggled from calling this method again.
        const QSignalBlocker quiet(place_btn_);
        place_btn_->setChecked(armed);
    }
    update_pointer_shape();
}

MeasurementCursorLine* AnalogCursorTools::line(CursorId id) const {
    for (const auto& [line_id, line] : lines_) {
        if (line_id == id) return line;
    }
    return nullptr;
}

bool AnalogCursorTools::within_grab(double px_x) const {
    const plot::ViewBox* view = plot_.view_box();
    for (const auto& [id, t] : model_.positions()) {
        // The distance is measured in pixels after mapping, so the grab zone stays equally wide at
        // any zoom. Only x counts, hence the arbitrary 0 for the value.
        if (std::abs(view->map_to_view(QPointF(t, 0)).x() - px_x) <= CURSOR_GRAB_RADIUS_PX) return true;
    }
    return false;
}

void AnalogCursorTools::set_plate(const QColor& plate) {
    // Kept for lines created later; the loop recolours those that exist.
    plate_ = plate;
    for (const auto& [id, line] : lines_) line->set_plate_fill(plate);
}

void AnalogCursorTools::on_model_changed() {
    // The lines come first, since the pointer shape is read from them and the callback should find
    // everything up to date.
    sync_lines();
    clear_btn_->setEnabled(!model_.is_empty());
    update_pointer_shape();
    changed_();
}

void AnalogCursorTools::sync_lines() {
    const auto placed = model_.positions();
    for (auto it = lines_.begin(); it != lines_.end();) {
        if (placed.count(it->first) == 0) {
            plot_.remove_item(it->second);
            it = lines_.erase(it);
        } else {
            ++it;
        }
    }
    // Without the flag, a move made by set_pos() below could return through position_changed and
    // change the model again in the middle of the update.
    syncing_ = true;
    const auto done = qScopeGuard([this] { syncing_ = false; });
    for (const auto& [id, t] : placed) {
        if (MeasurementCursorLine* line = this->line(id)) {
            // A dragged line already stands where the model has just been told to put it, so it is
            // not moved again.
            if (line->pos() != t) line->set_pos(t);
            continue;
        }
        auto* line = new MeasurementCursorLine(id, t, plate_, [this] { update_pointer_shape(); });
        connect(line, &plot::InfiniteLine::position_changed, this, [this, id](double pos) {
            if (!syncing_) model_.move(id, pos);
        });
        plot_.add_item(line, true);
        lines_.emplace_back(id, line);
    }
}

void AnalogCursorTools::update_pointer_shape() {
    plot::ViewBox* view = plot_.view_box();
    // A grabbed line wins over armed placement, so a drag shows the resize pointer even while
    // Place is on.
    const bool grabbed = std::any_of(lines_.begin(), lines_.end(), [](const auto& l) { return l.second->grabbed(); });
    if (grabbed)
        view->setCursor(Qt::SizeHorCursor);
    else if (armed_)
        view->setCursor(Qt::CrossCursor);
    else
        view->unsetCursor();
}

}  // namespace kelvara::ui
