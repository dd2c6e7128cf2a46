#pragma once
// How one Digital Plot presents one of its members: the row's shape (a
// boolean waveform, named states or numbers), the text written beside it and
// the row's height, and the per-plot container of those records with the fold
// state of its buses. Plain values; no widgets involved.
#include "shared/json/json_value.h"
#include "shared/json/ordered_map.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::ui {

enum class DigitalRepresentation { BOOLEAN, STATE, NUMERIC };
enum class DigitalDisplayMode { NONE, NUMERIC, TEXT, NUMERIC_TEXT };

// Stored value text and shown label of one enumeration member.
struct DigitalChoice {
    std::string_view value;
    std::string_view label;
};

// Members in enumeration order.
inline constexpr std::array<DigitalChoice, 3> DIGITAL_REPRESENTATIONS{{
    {"boolean", "Boolean"},
    {"state", "State"},
    {"numeric", "Numeric"},
}};
inline constexpr std::array<DigitalChoice, 4> DIGITAL_DISPLAY_MODES{{
    {"none", "None"},
    {"numeric", "Numeric"},
    {"text", "Text"},
    {"numeric_text", "Numeric + Text"},
}};

inline constexpr int DEFAULT_ROW_HEIGHT = 24;
inline constexpr int MIN_ROW_HEIGHT = 8;

struct DigitalMemberConfig {
    DigitalRepresentation representation = DigitalRepresentation::BOOLEAN;
    DigitalDisplayMode display_mode = DigitalDisplayMode::NONE;
    int row_height = DEFAULT_ROW_HEIGHT;

    bool is_default() const { return *this == DigitalMemberConfig{}; }
    friend bool operator==(const DigitalMemberConfig&, const DigitalMemberConfig&) = default;

    // Only the fields that differ from the default; the default record
    // writes the empty object.
    JsonValue::Object to_dict() const;
    // Never fails: a value that is not an object, and every missing or
    // unreadable field, reads as the default (see digital_config.cpp).
    static DigitalMemberConfig from_dict(const JsonValue& data);
};

// The starting row of a variable a user puts on a Digital Plot: named states
// for an enumeration, a boolean waveform for a single bit, numbers for
// anything else (an absent width included).
DigitalMemberConfig default_member_config(std::optional<std::int64_t> bit_width, bool is_enum = false);

// Key of the workspace record that lists the unfolded buses.
inline constexpr std::string_view BUS_UNFOLDED_KEY = "bus_unfolded";

// How one Digital Plot presents its members: a record for each member that
// is not at its default (in insertion order) and the set of buses the user
// unfolded (a bus is folded unless named here).
class DigitalPresentationConfig {
public:
    // The stored record, or the default one; never creates an entry.
    DigitalMemberConfig config_for(const std::string& channel_id) const;
    std::vector<std::string> configured_channel_ids() const;
    // A default record removes the entry instead of storing it.
    void set_config(const std::string& channel_id, const DigitalMemberConfig& config);
    void remove(const std::string& channel_id);

    bool bus_folded(const std::string& parent_name) const;
    void set_bus_folded(const std::string& parent_name, bool folded);
    // Forgets the unfolded buses that are not among `live_parent_names`.
    void prune_buses(const std::vector<std::string>& live_parent_names);
    const std::set<std::string>& unfolded_buses() const { return unfolded_; }

    void clear();
    // Number of member entries.
    std::size_t size() const { return entries_.size(); }

    // The workspace record: member entries in insertion order, then
    // "bus_unfolded" (sorted) when any bus is unfolded.
    JsonValue::Object to_dict() const;
    // Replaces the whole content with what from_dict builds.
    void load(const JsonValue& data);
    // Tolerant reading: never fails, anything unreadable is left out.
    static DigitalPresentationConfig from_dict(const JsonValue& data);

    friend bool operator==(const DigitalPresentationConfig& a, const DigitalPresentationConfig& b);

private:
    OrderedMap<std::string, DigitalMemberConfig> entries_;
    std::set<std::string> unfolded_;
};

inline std::string_view label_of(DigitalRepresentation r) {
    return DIGITAL_REPRESENTATIONS[static_cast<std::size_t>(r)].label;
}
inline std::string_view label_of(DigitalDisplayMode m) {
    return DIGITAL_DISPLAY_MODES[static_cast<std::size_t>(m)].label;
}

// The member a shown label names; absent for any other text.
inline std::optional<DigitalRepresentation> representation_from_label(std::string_view label) {
    for (std::size_t i = 0; i < DIGITAL_REPRESENTATIONS.size(); ++i) {
        if (DIGITAL_REPRESENTATIONS[i].label == label) return static_cast<DigitalRepresentation>(i);
    }
    return std::nullopt;
}
inline std::optional<DigitalDisplayMode> display_mode_from_label(std::string_view label) {
    for (std::size_t i = 0; i < DIGITAL_DISPLAY_MODES.size(); ++i) {
        if (DIGITAL_DISPLAY_MODES[i].label == label) return static_cast<DigitalDisplayMode>(i);
    }
    return std::nullopt;
}

}  // namespace kelvara::ui
