#pragma once
// The rows a Digital Plot shows, top to bottom: one per member in instrument
// order, except that the members of a bus are placed under one header row
// where the first of them is reached (and only while the bus is unfolded).
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/dashboard/digital_bus.h"
#include "ui/dashboard/digital_config.h"

namespace kelvara::ui {

// One displayed row: a member's channel id or BUS_ROW_PREFIX + a bus parent
// name; top in content coordinates (0 at the first row, before scrolling).
struct RowPlacement {
    std::string id;
    int top = 0;
    int height = 0;
    friend bool operator==(const RowPlacement&, const RowPlacement&) = default;
};

// The row plan of members `order` (instrument order). `member_bus` maps a
// member id to its bus parent name and `buses` a parent name to its group;
// heights and fold state come from `config`. Bus ids that are no longer
// members are skipped.
std::vector<RowPlacement> digital_row_plan(const std::vector<std::string>& order,
                                           const std::unordered_map<std::string, std::string>& member_bus,
                                           const std::unordered_map<std::string, DigitalBusGroup>& buses,
                                           const DigitalPresentationConfig& config);

// The header row id of a bus; whether a row id is a bus header's, and the
// bus parent name a header row id holds.
std::string bus_row_id(const std::string& parent_name);
bool is_bus_row(std::string_view row_id);
std::string_view bus_of_row(std::string_view row_id);

}  // namespace kelvara::ui
