/*
 * Turns a press into a drag once the pointer has travelled far enough vertically; move_to sets an
 * application-wide cursor when that happens, and end, which release also runs, takes it back.
 */
#include "ui/dashboard/widgets/digital_plot/digital_plot_row_drag.h"

#include <QApplication>
#include <cmath>

namespace kelvara::ui {

void DigitalRowDrag::press(const std::string& id, double y) {
    row_ = std::pair{id, y};
    active_ = false;
}

bool DigitalRowDrag::move_to(double y) {
    // row_ is read unchecked, so press must come first.
    if (!active_ && std::abs(y - row_->second) >= QApplication::startDragDistance()) {
        active_ = true;
        QApplication::setOverrideCursor(Qt::ClosedHandCursor);
        cursor_ = true;
    }
    if (active_) y_ = y;
    return active_;
}

std::optional<DigitalRowDrag::Drop> DigitalRowDrag::release() {
    std::optional<Drop> out;
    // Copied out before end clears row_ and place_.
    if (active_ && place_) out = Drop{row_->first, *place_};
    end();
    return out;
}

void DigitalRowDrag::end() {
    if (cursor_) QApplication::restoreOverrideCursor();
    cursor_ = false;
    row_.reset();
    active_ = false;
    place_.reset();
}

}  // namespace kelvara::ui
