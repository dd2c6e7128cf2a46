#pragma once
// How one Digital Plot presents one of its members: the row's shape (a
// boolean waveform, named states or numbers), the text written beside it and
// the row's height. A plain value; no widgets involved.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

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
