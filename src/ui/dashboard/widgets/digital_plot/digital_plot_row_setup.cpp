/*
 * Keeps the rows' display settings, value names and bus groups, and turns sample values into the
 * text shown for them. load records which rows the saved data named, so a later start_row leaves
 * those alone and applies its config to the others; settings uses both records to decide which
 * default rows still need an entry. set_buses rebuilds the groups, and sort_buses then reorders
 * the members inside them in place.
 */
#include "ui/dashboard/widgets/digital_plot/digital_plot_row_setup.h"

#include <algorithm>

#include "shared/text/value_base.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_reduce.h"

namespace kelvara::ui {

void DigitalRowSetup::forget(const std::string& id) {
    aliases_.erase(id);
    presentation_.remove(id);
    loaded_rows_.erase(id);
    starts_.erase(id);
}

void DigitalRowSetup::forget_all() {
    aliases_.clear();
    presentation_.clear();
    loaded_rows_.clear();
    starts_.clear();
}

void DigitalRowSetup::load(const JsonValue& data) {
    presentation_.load(data);
    // Cleared before the type check, so data that is not an object leaves no names from an earlier
    // load.
    loaded_rows_.clear();
    if (!data.is_object()) return;
    for (const auto& [key, value] : data.as_object()) {
        // The unfolded buses share the object with the row ids but are not a row.
        if (key != BUS_UNFOLDED_KEY) loaded_rows_.insert(key);
    }
}

void DigitalRowSetup::start_row(const std::string& id, const DigitalMemberConfig& config) {
    // Remembered for a loaded row too, because settings compares against the start.
    starts_.insert_or_assign(id, config);
    if (!loaded_rows_.contains(id)) presentation_.set_config(id, config);
}

JsonValue::Object DigitalRowSetup::settings(const std::vector<std::string>& members) const {
    JsonValue::Object out = presentation_.to_dict();
    // The unfolded buses stay last.
    std::optional<JsonValue> unfolded;
    if (const JsonValue* found = out.find(std::string(BUS_UNFOLDED_KEY))) {
        // Copied before the erase, which removes the value found points to.
        unfolded = *found;
        out.erase(std::string(BUS_UNFOLDED_KEY));
    }
    for (const std::string& id : members) {
        if (!presentation_.config_for(id).is_default()) continue;
        // A row at the plain default that starts otherwise, or that the
        // loaded record named with no start known (a copy), is written empty.
        const auto start = starts_.find(id);
        // A row that starts with a non-default config and was set back to the default gets an
        // empty entry. The next load then names it, and start_row does not bring the start config
        // back.
        const bool kept = start != starts_.end() ? !start->second.is_default() : loaded_rows_.contains(id);
        if (kept) out.insert_or_assign(id, JsonValue(JsonValue::Object{}));
    }
    if (unfolded) out.insert_or_assign(std::string(BUS_UNFOLDED_KEY), std::move(*unfolded));
    return out;
}

void DigitalRowSetup::set_buses(const std::vector<DigitalBusGroup>& groups) {
    buses_.clear();
    member_bus_.clear();
    std::vector<std::string> parents;
    for (const DigitalBusGroup& group : groups) {
        for (const std::string& id : group.member_ids) member_bus_[id] = group.parent_name;
        parents.push_back(group.parent_name);
        buses_[group.parent_name] = group;
    }
    presentation_.prune_buses(parents);
}

// The result points into buses_, so it must not be kept across set_buses.
const DigitalBusGroup* DigitalRowSetup::bus_of(const std::string& id) const {
    const auto bus = member_bus_.find(id);
    if (bus == member_bus_.end()) return nullptr;
    const auto group = buses_.find(bus->second);
    return group == buses_.end() ? nullptr : &group->second;
}

QString DigitalRowSetup::bus_label(const std::string& parent) const {
    const auto group = buses_.find(parent);
    return qtext(group == buses_.end() ? parent : group->second.label);
}

void DigitalRowSetup::sort_buses(const std::vector<std::string>& order) {
    std::unordered_map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < order.size(); ++i) place.emplace(order[i], i);
    for (auto& [parent, group] : buses_) {
        const std::size_t n = group.member_ids.size();
        std::vector<std::size_t> idx(n);
        // Indices are sorted instead of the ids, so that one permutation can serve both member_ids
        // and member_bits, which pair by position. Ids b, a, x under the order a, b give idx 1, 0,
        // 2.
        for (std::size_t i = 0; i < n; ++i) idx[i] = i;
        std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
            const auto pa = place.find(group.member_ids[a]);
            const auto pb = place.find(group.member_ids[b]);
            // Ids that left sort after every member, keeping their relative place.
            if (pa == place.end() || pb == place.end()) return pa != place.end() && pb == place.end();
            return pa->second < pb->second;
        });
        std::vector<std::string> ids;
        ids.reserve(n);
        for (std::size_t i : idx) ids.push_back(group.member_ids[i]);
        // Bits are reordered only when there is one pair per id; with fewer, the indices could run
        // past their end.
        if (group.member_bits && group.member_bits->size() == n) {
            std::vector<std::pair<int, int>> bits;
            bits.reserve(n);
            for (std::size_t i : idx) bits.push_back((*group.member_bits)[i]);
            group.member_bits = std::move(bits);
        }
        // Replaced last, since the sort and the copy above read the old positions.
        group.member_ids = std::move(ids);
    }
}

QString DigitalRowSetup::segment_text(const std::string& id, double value, std::string_view base) const {
    const DigitalDisplayMode mode = presentation_.config_for(id).display_mode;
    if (mode == DigitalDisplayMode::NONE) return {};
    const QString number = qtext(format_value(value, base));
    if (mode == DigitalDisplayMode::NUMERIC) return number;
    std::string alias;
    // The name is found by the nearest integer, so 2.5 takes the name of 2 while the number is
    // still formatted from 2.5. A non-finite value has no key and shows as the number alone.
    if (const auto k = alias_key(value)) {
        if (const auto found = aliases_.find(id); found != aliases_.end()) {
            if (const auto a = found->second.find(*k); a != found->second.end()) alias = a->second;
        }
    }
    if (alias.empty()) return number;
    if (mode == DigitalDisplayMode::TEXT) return qtext(alias);
    return number + QStringLiteral(" (") + qtext(alias) + QLatin1Char(')');
}

QString DigitalRowSetup::value_text(const std::string& id, double value, std::string_view base) const {
    // segment_text returns nothing in this mode, so the number is formatted here and the value
    // stays readable.
    if (presentation_.config_for(id).display_mode == DigitalDisplayMode::NONE) return qtext(format_value(value, base));
    return segment_text(id, value, base);
}

}  // namespace kelvara::ui
