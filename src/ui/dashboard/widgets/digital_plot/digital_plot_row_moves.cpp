/*
 * Computes new member orders by grouping the current order into units, rearranging those and
 * flattening them again. step and drop both start from units(), while drop_target only turns a
 * pointer position into a row id and a side, which drop then takes as its target. Nothing here
 * changes the order or the buses: both are held by reference and must outlive the object. The
 * member set is copied at construction, so the object fits only the order it was built from.
 */
#include "ui/dashboard/widgets/digital_plot/digital_plot_row_moves.h"

#include <algorithm>

#include "ui/dashboard/widgets/digital_plot/digital_plot_row_setup.h"

namespace kelvara::ui {

namespace {

std::vector<std::string> flatten(const std::vector<std::vector<std::string>>& units) {
    std::vector<std::string> out;
    for (const auto& unit : units) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// Moves each selected entry one place in `direction`, past unselected ones;
// returns whether anything moved.
template <typename T, typename Selected>
bool bubble(std::vector<T>& items, int direction, Selected is_selected) {
    bool swapped = false;
    const int n = static_cast<int>(items.size());
    for (int k = 0; k < n; ++k) {
        // The scan starts at the end the entries move towards, so a selected block shifts together
        // and no entry moves twice. With direction -1 and B, C selected, a B C becomes B a C at k
        // = 1 and B C a at k = 2.
        const int i = direction < 0 ? k : n - 1 - k;
        const int j = i + direction;
        if (j < 0 || j >= n) continue;
        // A selected neighbour blocks the swap, so a block already at the edge keeps its own
        // order.
        if (is_selected(items[static_cast<std::size_t>(i)]) && !is_selected(items[static_cast<std::size_t>(j)])) {
            std::swap(items[static_cast<std::size_t>(i)], items[static_cast<std::size_t>(j)]);
            swapped = true;
        }
    }
    return swapped;
}

}  // namespace

DigitalRowMoves::DigitalRowMoves(const std::vector<std::string>& order, const DigitalRowSetup& setup)
    : order_(order), setup_(setup), members_(order.begin(), order.end()) {}

bool DigitalRowMoves::in_bus(const std::string& id) const { return setup_.bus_of(id) != nullptr; }

std::vector<DigitalRowMoves::Unit> DigitalRowMoves::units() const {
    std::vector<Unit> out;
    std::set<std::string> buses_done;
    for (const std::string& id : order_) {
        const DigitalBusGroup* bus = setup_.bus_of(id);
        if (!bus) {
            out.push_back({id});
            continue;
        }
        // Later members of a bus already emitted are skipped, or they would appear twice after
        // flattening.
        if (!buses_done.insert(bus->parent_name).second) continue;
        Unit unit;
        for (const std::string& m : bus->member_ids) {
            // A bus may list ids that are not in the order; leaving them out keeps them from
            // entering the result.
            if (is_member(m)) unit.push_back(m);
        }
        out.push_back(std::move(unit));
    }
    return out;
}

std::optional<std::vector<std::string>> DigitalRowMoves::step(const std::set<std::string>& selected, int delta) const {
    auto all = units();
    // A bus as a whole never counts as selected: only its members move inside it.
    bool moved = bubble(all, delta, [&](const Unit& unit) {
        // A bus with a single member also has size 1, so the in_bus test is what keeps it from
        // moving as a plain row.
        return unit.size() == 1 && !in_bus(unit.front()) && selected.contains(unit.front());
    });
    for (Unit& unit : all) {
        if (unit.empty() || !in_bus(unit.front())) continue;
        // bubble stands left of the || so that it runs for each bus; the other way round, an
        // earlier move would short-circuit it.
        moved = bubble(unit, delta, [&](const std::string& id) { return selected.contains(id); }) || moved;
    }
    if (!moved) return std::nullopt;
    return flatten(all);
}

std::optional<std::pair<std::string, bool>> DigitalRowMoves::drop_target(const std::vector<RowPlacement>& rows,
                                                                         const std::string& dragged, double y) const {
    if (rows.empty()) return std::nullopt;
    std::pair<std::string, bool> hit;
    if (y < rows.front().top) {
        hit = {rows.front().id, false};
    } else if (y >= rows.back().top + rows.back().height) {
        hit = {rows.back().id, true};
    } else {
        for (const RowPlacement& row : rows) {
            if (y >= row.top && y < row.top + row.height) {
                // The middle of the row decides the side: with top 40 and height 20, y 49 lands
                // before the row and y 50 after it.
                hit = {row.id, y >= row.top + row.height / 2.0};
                break;
            }
        }
    }
    const DigitalBusGroup* own_bus = setup_.bus_of(dragged);
    if (is_bus_row(hit.first)) {
        // Onto a bus header: a plain row lands there, a member of that bus
        // before its first member.
        if (!own_bus) return hit;
        if (own_bus->parent_name != bus_of_row(hit.first)) return std::nullopt;
        for (const std::string& m : own_bus->member_ids) {
            if (!is_member(m)) continue;
            // The dragged row already is the first member, so there is nothing to move.
            if (m == dragged) return std::nullopt;
            return std::pair{m, false};
        }
        return std::nullopt;
    }
    const DigitalBusGroup* target_bus = setup_.bus_of(hit.first);
    if (own_bus) {
        if (!target_bus || target_bus->parent_name != own_bus->parent_name || hit.first == dragged) return std::nullopt;
        return hit;
    }
    // A plain row cannot split a bus, so a hit on a member becomes a hit on the bus row with the
    // same side; drop matches that id to the whole unit.
    if (target_bus) return std::pair{bus_row_id(target_bus->parent_name), hit.second};
    if (hit.first == dragged) return std::nullopt;
    return hit;
}

std::optional<std::vector<std::string>> DigitalRowMoves::drop(const std::string& dragged, const std::string& target,
                                                              bool after) const {
    if (!is_member(dragged)) return std::nullopt;
    auto all = units();
    if (in_bus(dragged)) {
        for (Unit& unit : all) {
            const auto own = std::find(unit.begin(), unit.end(), dragged);
            if (own == unit.end()) continue;
            // Removed before the target is looked up, so the iterator used for the insert stays
            // valid and a drop onto the row itself finds no target.
            unit.erase(own);
            const auto at = std::find(unit.begin(), unit.end(), target);
            if (at == unit.end()) return std::nullopt;
            unit.insert(after ? at + 1 : at, dragged);
            return flatten(all);
        }
        return std::nullopt;
    }
    const auto own = std::find_if(all.begin(), all.end(),
                                  [&](const Unit& unit) { return unit.size() == 1 && unit.front() == dragged; });
    if (own == all.end()) return std::nullopt;
    // Copied first, because the erase invalidates own.
    const Unit moving = *own;
    all.erase(own);
    const auto holds_target = [&](const Unit& unit) {
        if (unit.empty()) return false;
        if (is_bus_row(target)) {
            // Units carry no bus name, so the bus is recognised through the unit's first member.
            const DigitalBusGroup* bus = setup_.bus_of(unit.front());
            return bus && bus->parent_name == bus_of_row(target);
        }
        return std::find(unit.begin(), unit.end(), target) != unit.end();
    };
    const auto at = std::find_if(all.begin(), all.end(), holds_target);
    if (at == all.end()) return std::nullopt;
    // With units a, (b1 b2), c, dropping c before the bus gives a c b1 b2.
    all.insert(after ? at + 1 : at, moving);
    return flatten(all);
}

}  // namespace kelvara::ui
