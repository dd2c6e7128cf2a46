/*
 * Stacks a Digital Plot's rows from the top down and translates between bus names and header row
 * ids. digital_row_plan walks the instrument order once, and a running top offset gives a row its
 * position from the heights placed before it. Headers get ids from bus_row_id, which is_bus_row
 * and bus_of_row later read back.
 */
#include "ui/dashboard/widgets/digital_plot/digital_plot_layout.h"

#include <unordered_set>

#include "ui/dashboard/widgets/digital_plot/digital_plot_constants.h"

namespace kelvara::ui {

std::string bus_row_id(const std::string& parent_name) { return std::string(BUS_ROW_PREFIX) + parent_name; }

bool is_bus_row(std::string_view row_id) { return row_id.starts_with(BUS_ROW_PREFIX); }

// The id must be a bus header's: the prefix length is cut off without a check, so "bus:data" gives
// "data". The result points into the caller's characters and must not outlive them.
std::string_view bus_of_row(std::string_view row_id) { return row_id.substr(BUS_ROW_PREFIX.size()); }

std::vector<RowPlacement> digital_row_plan(const std::vector<std::string>& order,
                                           const std::unordered_map<std::string, std::string>& member_bus,
                                           const std::unordered_map<std::string, DigitalBusGroup>& buses,
                                           const DigitalPresentationConfig& config) {
    std::vector<RowPlacement> rows;
    rows.reserve(order.size());
    const std::unordered_set<std::string> members(order.begin(), order.end());
    std::unordered_set<std::string> emitted;
    int top = 0;
    const auto place = [&](const std::string& id, int height) {
        rows.push_back({id, top, height});
        top += height;
    };
    for (const std::string& id : order) {
        const auto bus = member_bus.find(id);
        // A member without a bus and a member whose bus name has no group both end here, and both
        // become plain rows.
        const auto group = bus == member_bus.end() ? buses.end() : buses.find(bus->second);
        if (group == buses.end()) {
            place(id, config.config_for(id).row_height);
            continue;
        }
        const std::string& parent = group->first;
        if (!emitted.insert(parent).second) continue;  // placed with its bus
        // With order a, b, c, d and an unfolded bus B of b and d, the rows are a, bus:B, b, d, c.
        place(bus_row_id(parent), DEFAULT_ROW_HEIGHT);
        if (config.bus_folded(parent)) continue;
        for (const std::string& member : group->second.member_ids) {
            if (members.contains(member)) place(member, config.config_for(member).row_height);
        }
    }
    return rows;
}

}  // namespace kelvara::ui
