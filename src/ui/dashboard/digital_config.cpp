/*
 * Converts a plot's presentation settings to and from their JSON record and keeps them in memory
 * in a sparse form. Only rows that differ from the default and buses that are unfolded are held,
 * so absence always means "default" or "folded". Reading runs from
 * DigitalPresentationConfig::from_dict through DigitalMemberConfig::from_dict to the small
 * helpers, each of which answers unreadable input with an absent value or a default. Writing takes
 * the reverse path and leaves out whatever reading would fill in again. The defaults used on both
 * sides must therefore stay the same.
 */
#include "ui/dashboard/digital_config.h"

#include "shared/text/int_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace kelvara::ui {

namespace {

// Both to_dict and from_dict use these keys; changing one makes the field in records already
// stored read as its default.
constexpr std::string_view REPRESENTATION_KEY = "representation";
constexpr std::string_view DISPLAY_MODE_KEY = "display_mode";
constexpr std::string_view ROW_HEIGHT_KEY = "row_height";

// The enumeration member whose stored value text is exactly `data` (case
// matters); absent for any other text and for anything that is not text.
template <typename E, std::size_t N>
std::optional<E> choice_from_value(const JsonValue* data, const std::array<DigitalChoice, N>& choices) {
    if (!data || !data->is_string()) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
        // The array position is the enumeration value, so the choice tables must keep the order of
        // their enums: "state" at index 1 becomes STATE.
        if (choices[i].value == data->as_string()) return static_cast<E>(i);
    }
    return std::nullopt;
}

// A stored height as a whole number: an integer as it is, a fractional
// number truncated toward zero, a text holding a whole decimal number.
// Absent for anything else, and for a number no row height can hold.
std::optional<std::int64_t> whole_number(const JsonValue& data) {
    if (data.is_int()) return data.as_int();
    // A stored true or false becomes 1 or 0, which row_height_from then rejects as below the
    // minimum.
    if (data.is_bool()) return data.as_bool() ? 1 : 0;
    if (data.kind() == JsonValue::Kind::Double) {
        const double v = std::trunc(data.as_double());
        // Checked before the cast, because converting a double outside the target's range is
        // undefined. 30.9 passes as 30; infinity and NaN are absent.
        if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<int>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(v);
    }
    if (data.is_string()) return parse_int_text(data.as_string());
    return std::nullopt;
}

int row_height_from(const JsonValue* data) {
    if (!data) return DEFAULT_ROW_HEIGHT;
    const std::optional<std::int64_t> v = whole_number(*data);
    // Heights out of range are not clamped: 7 gives the default 24, not the minimum 8. The upper
    // bound also protects the narrowing to int below.
    if (!v || *v < MIN_ROW_HEIGHT || *v > std::numeric_limits<int>::max()) return DEFAULT_ROW_HEIGHT;
    return static_cast<int>(*v);
}

// The text form of one listed bus name: text as it is, other plain values
// spelled out; lists and objects name no bus.
std::optional<std::string> bus_name_text(const JsonValue& item) {
    switch (item.kind()) {
        case JsonValue::Kind::String: return item.as_string();
        case JsonValue::Kind::Int: return std::to_string(item.as_int());
        // Capitalised, unlike JSON's own true and false; the bus name must match this exact text.
        case JsonValue::Kind::Bool: return std::string(item.as_bool() ? "True" : "False");
        case JsonValue::Kind::Null: return std::string("None");
        case JsonValue::Kind::Double: {
            char buf[64];
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // double, which fits easily in 64 characters, so the result needs no error check.
            const auto res = std::to_chars(buf, buf + sizeof buf, item.as_double());
            return std::string(buf, res.ptr);
        }
        default: return std::nullopt;
    }
}

}  // namespace

JsonValue::Object DigitalMemberConfig::to_dict() const {
    JsonValue::Object out;
    // A fresh default record is the yardstick; a field equal to it is omitted and comes back
    // through from_dict's fallback.
    const DigitalMemberConfig d;
    if (representation != d.representation) {
        out.insert_or_assign(std::string(REPRESENTATION_KEY),
                             std::string(DIGITAL_REPRESENTATIONS[static_cast<std::size_t>(representation)].value));
    }
    if (display_mode != d.display_mode) {
        out.insert_or_assign(std::string(DISPLAY_MODE_KEY),
                             std::string(DIGITAL_DISPLAY_MODES[static_cast<std::size_t>(display_mode)].value));
    }
    if (row_height != d.row_height) out.insert_or_assign(std::string(ROW_HEIGHT_KEY), row_height);
    return out;
}

// Each field is read on its own, so a bad one does not spoil the others: a row_height of 5 beside
// a display_mode of "text" gives height 24 and TEXT. The fallbacks must equal the struct's initial
// values, or fields omitted by to_dict would change on reload.
DigitalMemberConfig DigitalMemberConfig::from_dict(const JsonValue& data) {
    DigitalMemberConfig out;
    if (!data.is_object()) return out;
    const JsonValue::Object& obj = data.as_object();
    out.representation =
        choice_from_value<DigitalRepresentation>(obj.find(std::string(REPRESENTATION_KEY)), DIGITAL_REPRESENTATIONS)
            .value_or(DigitalRepresentation::BOOLEAN);
    out.display_mode =
        choice_from_value<DigitalDisplayMode>(obj.find(std::string(DISPLAY_MODE_KEY)), DIGITAL_DISPLAY_MODES)
            .value_or(DigitalDisplayMode::NONE);
    out.row_height = row_height_from(obj.find(std::string(ROW_HEIGHT_KEY)));
    return out;
}

DigitalMemberConfig default_member_config(std::optional<std::int64_t> bit_width, bool is_enum) {
    // Tested before the width, so a one-bit enumeration shows its states and not a boolean
    // waveform.
    if (is_enum) return {DigitalRepresentation::STATE, DigitalDisplayMode::TEXT, DEFAULT_ROW_HEIGHT};
    // This is the default record itself, so set_config will not store an entry for such a row.
    if (bit_width && *bit_width == 1) return {};
    return {DigitalRepresentation::NUMERIC, DigitalDisplayMode::NUMERIC, DEFAULT_ROW_HEIGHT};
}

DigitalMemberConfig DigitalPresentationConfig::config_for(const std::string& channel_id) const {
    const DigitalMemberConfig* found = entries_.find(channel_id);
    return found ? *found : DigitalMemberConfig{};
}

std::vector<std::string> DigitalPresentationConfig::configured_channel_ids() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& [id, config] : entries_) out.push_back(id);
    return out;
}

void DigitalPresentationConfig::set_config(const std::string& channel_id, const DigitalMemberConfig& config) {
    // Keeps the rule that entries_ holds no default record, on which size(), the id list and the
    // comparison rely.
    if (config.is_default()) {
        entries_.erase(channel_id);
    } else {
        entries_.insert_or_assign(channel_id, config);
    }
}

void DigitalPresentationConfig::remove(const std::string& channel_id) { entries_.erase(channel_id); }

bool DigitalPresentationConfig::bus_folded(const std::string& parent_name) const {
    return !unfolded_.contains(parent_name);
}

// The set stores the exception, so folding erases the name and unfolding inserts it. A bus seen
// for the first time needs no entry to be folded.
void DigitalPresentationConfig::set_bus_folded(const std::string& parent_name, bool folded) {
    if (folded) {
        unfolded_.erase(parent_name);
    } else {
        unfolded_.insert(parent_name);
    }
}

// Expects the complete list of current buses: an empty list forgets every unfolded one. A bus that
// disappears and later returns starts folded again.
void DigitalPresentationConfig::prune_buses(const std::vector<std::string>& live_parent_names) {
    std::erase_if(unfolded_, [&](const std::string& name) {
        return std::find(live_parent_names.begin(), live_parent_names.end(), name) == live_parent_names.end();
    });
}

void DigitalPresentationConfig::clear() {
    entries_ = {};
    unfolded_.clear();
}

JsonValue::Object DigitalPresentationConfig::to_dict() const {
    JsonValue::Object out;
    for (const auto& [id, config] : entries_) out.insert_or_assign(id, config.to_dict());
    if (!unfolded_.empty()) {
        // std::set keeps the names in ascending byte order.
        JsonValue::Array names;
        for (const std::string& name : unfolded_) names.emplace_back(name);
        // The name list shares one object with the member entries; from_dict tells it apart by
        // this key.
        out.insert_or_assign(std::string(BUS_UNFOLDED_KEY), std::move(names));
    }
    return out;
}

// The new content is built in full before it replaces the old, and data that is not an object
// leaves the configuration empty.
void DigitalPresentationConfig::load(const JsonValue& data) { *this = from_dict(data); }

DigitalPresentationConfig DigitalPresentationConfig::from_dict(const JsonValue& data) {
    DigitalPresentationConfig out;
    if (!data.is_object()) return out;
    for (const auto& [key, value] : data.as_object()) {
        if (key == BUS_UNFOLDED_KEY) {
            // A list of the wrong type is skipped without affecting the member entries.
            if (!value.is_array()) continue;
            for (const JsonValue& item : value.as_array()) {
                if (auto name = bus_name_text(item)) out.unfolded_.insert(std::move(*name));
            }
            continue;
        }
        // Going through set_config drops records that read as default, so an id stored with an
        // empty object leaves no entry.
        out.set_config(key, DigitalMemberConfig::from_dict(value));
    }
    return out;
}

bool operator==(const DigitalPresentationConfig& a, const DigitalPresentationConfig& b) {
    // The size check is needed because the loop only looks up a's entries in b and would miss
    // extra ones there. Lookup by id also makes insertion order irrelevant to equality, although
    // to_dict writes in that order.
    if (a.unfolded_ != b.unfolded_ || a.entries_.size() != b.entries_.size()) return false;
    for (const auto& [id, config] : a.entries_) {
        const DigitalMemberConfig* other = b.entries_.find(id);
        if (!other || !(*other == config)) return false;
    }
    return true;
}

}  // namespace kelvara::ui
