#pragma once
// Where a Digital Plot's rows go when the user moves them: the selected rows
// a place up or down, or a dragged row onto another. A plain member moves on
// its own and passes a whole bus at once; a bus member moves only among the
// members of its bus. Works on the member order and the buses and returns
// the new order; the widget applies it.
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ui/dashboard/widgets/digital_plot/digital_plot_layout.h"

namespace kelvara::ui {

class DigitalRowSetup;

class DigitalRowMoves {
public:
    // `order` is the members in instrument order.
    DigitalRowMoves(const std::vector<std::string>& order, const DigitalRowSetup& setup);

    // The order with every selected row moved one place (delta -1 up, 1
    // down) past an unselected one; absent when nothing can move.
    std::optional<std::vector<std::string>> step(const std::set<std::string>& selected, int delta) const;
    // Where row `dragged` would land with the pointer at content y of the
    // displayed `rows`: (row id, after it), or nowhere.
    std::optional<std::pair<std::string, bool>> drop_target(const std::vector<RowPlacement>& rows,
                                                            const std::string& dragged, double y) const;
    // The order with `dragged` placed before or after `target` (a row id as
    // drop_target gives); absent when it cannot land there.
    std::optional<std::vector<std::string>> drop(const std::string& dragged, const std::string& target,
                                                 bool after) const;

private:
    // What moves as one: a plain member alone, a bus's members together (in
    // the bus's order) where the first of them is reached.
    using Unit = std::vector<std::string>;
    std::vector<Unit> units() const;
    bool is_member(const std::string& id) const { return members_.contains(id); }
    bool in_bus(const std::string& id) const;

    const std::vector<std::string>& order_;
    const DigitalRowSetup& setup_;
    std::unordered_set<std::string> members_;
};

}  // namespace kelvara::ui
