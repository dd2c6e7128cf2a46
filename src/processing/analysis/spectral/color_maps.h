#pragma once
// The published colour tables behind the spectrogram's colour-map names.

#include <optional>
#include <span>
#include <string_view>

namespace kelvara::analysis {

struct Rgb {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
};

// The 256 entries of a named map, from low to high; absent for an unknown name.
std::optional<std::span<const Rgb>> color_map_table(std::string_view name);

// The named map, or the default map ("viridis") for a name it does not know.
std::span<const Rgb> color_map_or_default(std::string_view name);

// The colour at a position from 0 to 1 (clamped; NaN reads as 0), by linear
// interpolation between neighbouring entries.
Rgb color_at(std::span<const Rgb> table, double position);

namespace detail {
struct ColorMapTable {
    std::string_view name;
    const Rgb* entries;
};
extern const ColorMapTable kColorMapTables[];
extern const int kColorMapTableCount;
}  // namespace detail

}  // namespace kelvara::analysis
