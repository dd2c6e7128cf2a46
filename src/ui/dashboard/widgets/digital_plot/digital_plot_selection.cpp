/*
 * Keeps the set of selected rows and the anchor for Shift spans. Clicks build a new set and hand
 * it to set(), which arms the outside-press guard while rows are selected, disarms it otherwise
 * and then runs the callback. The guard calls clear(), which leaves the anchor in place.
 */
#include "ui/dashboard/widgets/digital_plot/digital_plot_selection.h"

#include <algorithm>

#include "ui/dashboard/widgets/common/outside_press_guard.h"

namespace kelvara::ui {

DigitalRowSelection::DigitalRowSelection(QWidget* plot, std::function<void()> on_change)
    : guard_(new OutsidePressGuard(plot, [this] { clear(); })), on_change_(std::move(on_change)) {}

void DigitalRowSelection::set(std::set<std::string> ids) {
    ids_ = std::move(ids);
    if (ids_.empty()) {
        guard_->disarm();
    } else {
        guard_->arm();
    }
    on_change_();
}

void DigitalRowSelection::clear() {
    if (!ids_.empty()) set({});
}

void DigitalRowSelection::reset() {
    set({});
    anchor_.reset();
}

void DigitalRowSelection::select_only(const std::string& id) {
    anchor_ = id;
    set({id});
}

void DigitalRowSelection::forget(const std::string& id) {
    if (ids_.contains(id)) {
        // A copy is edited so that the change goes through set() with its guard and callback.
        std::set<std::string> rest = ids_;
        rest.erase(id);
        set(std::move(rest));
    }
    if (anchor_ == id) anchor_.reset();
}

void DigitalRowSelection::click(const std::string& id, Qt::KeyboardModifiers modifiers,
                                const std::vector<std::string>& shown) {
    const auto at = [&](const std::string& x) { return std::find(shown.begin(), shown.end(), x); };
    if (modifiers & Qt::ShiftModifier && anchor_ && at(*anchor_) != shown.end() && at(id) != shown.end()) {
        auto a = at(*anchor_);
        auto b = at(id);
        if (a > b) std::swap(a, b);
        // The range end is exclusive, hence b + 1: with rows a, b, c, d, anchor c and a click on
        // a, the swap gives a to c inclusive.
        std::set<std::string> span(a, b + 1);
        if (modifiers & Qt::ControlModifier) span.insert(ids_.begin(), ids_.end());
        set(std::move(span));
        return;
    }
    if (modifiers & Qt::ControlModifier) {
        anchor_ = id;
        std::set<std::string> next = ids_;
        // erase returns 0 for an unselected id, which is then added.
        if (!next.erase(id)) next.insert(id);
        set(std::move(next));
        return;
    }
    if (!ids_.contains(id)) {
        select_only(id);
    } else {
        anchor_ = id;
    }
}

}  // namespace kelvara::ui
