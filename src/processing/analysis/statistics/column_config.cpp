/*
 * Edits, repairs and stores the column arrangement. The two fields are public and may hold gaps,
 * duplicates or unknown keys, so visible_keys(), move() and to_dict() work from a normalized()
 * copy, while is_visible() and the setters touch the fields as they stand. Loading runs the other
 * way: from_json() parses, from_dict() lays the stored lists over the defaults, and normalized()
 * has the last word.
 */
#include "processing/analysis/statistics/column_config.h"

#include "processing/analysis/statistics/columns.h"
#include "shared/json/json_read.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>

namespace kelvara::analysis {

namespace {

bool contains(const std::vector<std::string>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// False for an unknown key as well, so callers that must reject those test column() or the order
// separately.
bool is_fixed(std::string_view key) {
    const StatColumn* c = column(key);
    return c != nullptr && c->fixed;
}

std::set<std::string> default_visible() {
    std::set<std::string> out;
    for (const auto& c : COLUMNS()) {
        if (c.default_visible) out.insert(c.key);
    }
    return out;
}

// The strings of a JSON array that name a column.
std::vector<std::string> known_keys(const rapidjson::Value& list) {
    std::vector<std::string> out;
    for (const auto& item : list.GetArray()) {
        // Duplicates pass through here; normalized() drops them from the order, and the set drops
        // them from the visible keys.
        if (item.IsString() && column(item.GetString()) != nullptr) out.emplace_back(item.GetString());
    }
    return out;
}

}  // namespace

ColumnConfig ColumnConfig::defaults() {
    ColumnConfig config;
    config.order = COLUMN_KEYS();
    config.visible = default_visible();
    return config;
}

ColumnConfig ColumnConfig::normalized() const {
    std::vector<std::string> kept;
    for (const auto& key : order) {
        if (column(key) != nullptr && !is_fixed(key) && !contains(kept, key)) kept.push_back(key);
    }
    const auto& catalogue = COLUMN_KEYS();
    // Walking in catalogue order lets a column just inserted anchor the next one. With an order of
    // rms, mean: count has only fixed columns before it and goes to the front, stddev lands after
    // mean, sem after stddev, and integral after rms, giving count, rms, integral, mean, stddev,
    // sem before the later columns follow integral.
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const std::string& key = catalogue[i];
        if (is_fixed(key) || contains(kept, key)) continue;
        auto at = kept.begin();
        for (std::size_t j = i; j-- > 0;) {
            const auto anchor = std::find(kept.begin(), kept.end(), catalogue[j]);
            if (anchor != kept.end()) {
                at = anchor + 1;
                break;
            }
        }
        kept.insert(at, key);
    }

    ColumnConfig out;
    out.order = FIXED_KEYS();
    out.order.insert(out.order.end(), kept.begin(), kept.end());
    for (const auto& key : visible) {
        if (column(key) != nullptr) out.visible.insert(key);
    }
    for (const auto& c : COLUMNS()) {
        // A column found in neither stored field is new to this arrangement and takes its default.
        // One that is listed in the order but not visible was hidden on purpose and stays hidden.
        // The test reads the original order, since kept holds every movable column by now.
        const bool mentioned = contains(order, c.key) || visible.contains(c.key);
        if ((!mentioned && c.default_visible) || c.fixed) out.visible.insert(c.key);
    }
    return out;
}

std::vector<std::string> ColumnConfig::visible_keys() const {
    const ColumnConfig n = normalized();
    std::vector<std::string> out;
    for (const auto& key : n.order) {
        if (n.visible.contains(key)) out.push_back(key);
    }
    return out;
}

bool ColumnConfig::is_visible(std::string_view key) const {
    return is_fixed(key) || visible.contains(std::string(key));
}

void ColumnConfig::set_visible(std::string_view key, bool shown) {
    if (column(key) == nullptr || is_fixed(key)) return;
    if (shown) {
        visible.insert(std::string(key));
    } else {
        visible.erase(std::string(key));
    }
}

void ColumnConfig::set_order(const std::vector<std::string>& keys) {
    order.clear();
    for (const auto& key : keys) {
        if (column(key) != nullptr) order.push_back(key);
    }
}

void ColumnConfig::move(std::string_view key, int offset) {
    const ColumnConfig n = normalized();
    if (is_fixed(key) || !contains(n.order, key)) return;
    // normalized() puts the whole fixed block first, so skipping that many keys leaves just the
    // movable columns.
    std::vector<std::string> movable(n.order.begin() + static_cast<std::ptrdiff_t>(FIXED_KEYS().size()),
                                     n.order.end());
    const auto i = static_cast<long>(std::find(movable.begin(), movable.end(), key) - movable.begin());
    const long last = static_cast<long>(movable.size()) - 1;
    // Index j is the final position, whichever way the column goes, because it is erased before it
    // is inserted. Moving count by 2 in count, mean, stddev gives mean, stddev, count; an offset
    // beyond either end stops at that end.
    const long j = std::clamp(i + static_cast<long>(offset), 0L, last);
    if (j == i) return;
    std::string moved = movable[static_cast<std::size_t>(i)];
    movable.erase(movable.begin() + i);
    movable.insert(movable.begin() + j, std::move(moved));
    order = FIXED_KEYS();
    order.insert(order.end(), movable.begin(), movable.end());
    // The repaired visible set must be stored along with the full order. Otherwise a default
    // column missing from both fields would now be listed but not visible, and the next
    // normalized() would take it for hidden.
    visible = n.visible;
}

rapidjson::Value ColumnConfig::to_dict(rapidjson::Document::AllocatorType& allocator) const {
    const ColumnConfig n = normalized();
    rapidjson::Value order_list(rapidjson::kArrayType);
    // The allocator makes the value copy the text, which has to outlive the local n.
    for (const auto& key : n.order) order_list.PushBack(rapidjson::Value(key.c_str(), allocator), allocator);
    rapidjson::Value visible_list(rapidjson::kArrayType);
    for (const auto& key : n.visible) {  // std::set: sorted by code point
        visible_list.PushBack(rapidjson::Value(key.c_str(), allocator), allocator);
    }
    rapidjson::Value out(rapidjson::kObjectType);
    out.AddMember("order", order_list, allocator);
    out.AddMember("visible", visible_list, allocator);
    return out;
}

std::string ColumnConfig::to_json() const {
    rapidjson::Document doc;
    rapidjson::Value dict = to_dict(doc.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    dict.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

ColumnConfig ColumnConfig::from_dict(const rapidjson::Value& data) {
    if (!data.IsObject()) return defaults();
    // A member that is missing or not an array keeps its default. An empty visible array is a
    // valid choice, though: with the default order it hides all but the fixed columns.
    ColumnConfig config = defaults();
    const auto order_it = data.FindMember("order");
    if (order_it != data.MemberEnd() && order_it->value.IsArray()) config.order = known_keys(order_it->value);
    const auto visible_it = data.FindMember("visible");
    if (visible_it != data.MemberEnd() && visible_it->value.IsArray()) {
        const auto keys = known_keys(visible_it->value);
        config.visible = std::set<std::string>(keys.begin(), keys.end());
    }
    return config.normalized();
}

ColumnConfig ColumnConfig::from_json(std::string_view text) {
    rapidjson::Document doc;
    if (parse_json_document(doc, text).IsError()) return defaults();
    return from_dict(doc);
}

}  // namespace kelvara::analysis
