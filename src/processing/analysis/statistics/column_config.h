#pragma once
// The user's arrangement of the statistics table's columns: their order and
// which are shown. The three fixed columns always lead, in catalogue order,
// and are always shown. A stored arrangement from an older or newer column
// catalogue is repaired by normalized().
//
// Persisted as a JSON object {"order": [...], "visible": [...]} ("visible"
// sorted by code point).

#include <rapidjson/document.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::analysis {

class ColumnConfig {
public:
    std::vector<std::string> order;
    std::set<std::string> visible;

    // Catalogue order, the default-visible columns shown.
    static ColumnConfig defaults();

    // A repaired copy: unknown and duplicate keys dropped, columns missing
    // from the order inserted after their nearest catalogue predecessor, the
    // fixed keys first and always visible.
    ColumnConfig normalized() const;
    // The columns the table shows, in display order.
    std::vector<std::string> visible_keys() const;
    bool is_visible(std::string_view key) const;
    // Ignored for unknown and fixed keys.
    void set_visible(std::string_view key, bool shown);
    // The known keys of `keys`, in their order.
    void set_order(const std::vector<std::string>& keys);
    // Shifts a non-fixed column by `offset` places within the movable block
    // (hidden columns included); the fixed block is never entered.
    void move(std::string_view key, int offset);

    // The persisted object, normalised.
    rapidjson::Value to_dict(rapidjson::Document::AllocatorType& allocator) const;
    std::string to_json() const;
    // Anything that is not an object gives the defaults; entries that are not
    // column keys are ignored, whatever their type.
    static ColumnConfig from_dict(const rapidjson::Value& data);
    // Malformed or empty text gives the defaults.
    static ColumnConfig from_json(std::string_view text);

    bool operator==(const ColumnConfig&) const = default;
};

}  // namespace kelvara::analysis
