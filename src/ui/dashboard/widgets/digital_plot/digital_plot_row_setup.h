#pragma once
// How a Digital Plot's rows are set up: each member's presentation (shape,
// text, height), the names its values go by, the buses members fold into and
// whether each bus is folded; and what follows from them alone: the text of
// a value, a bus's combined value and the row plan. Plain values; the widget
// owns one and tells it when members leave or change order.
#include <QString>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "shared/json/json_value.h"
#include "ui/dashboard/digital_bus.h"
#include "ui/dashboard/digital_config.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_layout.h"

namespace kelvara::ui {

class DigitalRowSetup {
public:
    using Aliases = std::map<std::int64_t, std::string>;

    // ---- presentation ----------------------------------------------------
    const DigitalPresentationConfig& presentation() const { return presentation_; }
    DigitalMemberConfig config_for(const std::string& id) const { return presentation_.config_for(id); }
    void set_config(const std::string& id, const DigitalMemberConfig& config) { presentation_.set_config(id, config); }
    // Replaces the presentation with a workspace record; the rows it names
    // keep what it says of them (start_row leaves them be).
    void load(const JsonValue& data);
    // The row a member starts with, from its variable: taken unless the
    // loaded record holds settings for the row. Remembered, so that a row set
    // back to the plain default is saved as such rather than started afresh.
    void start_row(const std::string& id, const DigitalMemberConfig& config);
    // The workspace record: the presentation's, plus an empty entry for every
    // member of `members` at the plain default that would start otherwise.
    JsonValue::Object settings(const std::vector<std::string>& members) const;
    bool folded(const std::string& parent) const { return presentation_.bus_folded(parent); }
    void toggle_fold(const std::string& parent) { presentation_.set_bus_folded(parent, !folded(parent)); }
    void set_aliases(const std::string& id, const Aliases& aliases) { aliases_[id] = aliases; }

    // A member left: its presentation and value names go with it.
    void forget(const std::string& id);
    // Every member left; the buses stay until they are set again.
    void forget_all();

    // ---- buses -----------------------------------------------------------
    // Replaces the buses; the fold state of buses that are gone is dropped.
    void set_buses(const std::vector<DigitalBusGroup>& groups);
    const std::unordered_map<std::string, DigitalBusGroup>& buses() const { return buses_; }
    // The bus a member belongs to, or null.
    const DigitalBusGroup* bus_of(const std::string& id) const;
    // The label a bus header shows (its parent name when there is no such bus).
    QString bus_label(const std::string& parent) const;
    // Lists each bus's members (and their bit places) in the member order
    // `order`; ids that are not members go last, in their relative place.
    void sort_buses(const std::vector<std::string>& order);
    // The combined value of bus `parent` from its members' values
    // (value_of(id) gives a member's value or nothing): each value cut to its
    // width and placed at its bit offset (bus_member_share), summed; absent
    // when the members do not combine into one number or none has a value.
    template <typename ValueOf>
    std::optional<double> bus_value(const std::string& parent, ValueOf&& value_of) const;

    // The rows of the members `order` (instrument order), top to bottom.
    std::vector<RowPlacement> row_plan(const std::vector<std::string>& order) const {
        return digital_row_plan(order, member_bus_, buses_, presentation_);
    }

    // ---- texts -----------------------------------------------------------
    // The text on a member's segment for `value`, in its number base and
    // display mode (empty in the mode that shows none).
    QString segment_text(const std::string& id, double value, std::string_view base) const;
    // The member's text in the value column: its segment text, or the
    // number where segments show none.
    QString value_text(const std::string& id, double value, std::string_view base) const;

private:
    DigitalPresentationConfig presentation_;
    // Rows the loaded workspace record named, and each started row's start.
    std::unordered_set<std::string> loaded_rows_;
    std::unordered_map<std::string, DigitalMemberConfig> starts_;
    std::unordered_map<std::string, Aliases> aliases_;
    std::unordered_map<std::string, DigitalBusGroup> buses_;
    std::unordered_map<std::string, std::string> member_bus_;
};

template <typename ValueOf>
std::optional<double> DigitalRowSetup::bus_value(const std::string& parent, ValueOf&& value_of) const {
    const auto group = buses_.find(parent);
    if (group == buses_.end() || !group->second.member_bits) return std::nullopt;
    const auto& ids = group->second.member_ids;
    const auto& bits = *group->second.member_bits;
    double sum = 0.0;
    bool any = false;
    for (std::size_t i = 0; i < ids.size() && i < bits.size(); ++i) {
        if (const std::optional<double> v = value_of(ids[i])) {
            sum += bus_member_share(*v, bits[i].first, bits[i].second);
            any = true;
        }
    }
    return any ? std::optional<double>(sum) : std::nullopt;
}

}  // namespace kelvara::ui
