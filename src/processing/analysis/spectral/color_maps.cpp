/*
 * Looks colour tables up by exact name and blends neighbouring entries for a position between 0
 * and 1.
 */
#include "processing/analysis/spectral/color_maps.h"

#include <algorithm>
#include <cmath>

namespace kelvara::analysis {

std::optional<std::span<const Rgb>> color_map_table(std::string_view name) {
    for (int i = 0; i < detail::kColorMapTableCount; ++i) {
        if (detail::kColorMapTables[i].name == name)
            return std::span<const Rgb>(detail::kColorMapTables[i].entries, 256);
    }
    return std::nullopt;
}

std::span<const Rgb> color_map_or_default(std::string_view name) {
    if (const auto table = color_map_table(name)) return *table;
    // The lookup is dereferenced unchecked, so the tables must keep an entry named "viridis".
    return *color_map_table("viridis");
}

Rgb color_at(std::span<const Rgb> table, double position) {
    if (table.empty()) return {};
    // clamp would let NaN through, and converting NaN to an index is undefined.
    const double p = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, 1.0);
    const double x = p * static_cast<double>(table.size() - 1);
    const auto i = std::min(static_cast<std::size_t>(x), table.size() - 1);
    if (i + 1 >= table.size()) return table.back();
    // With 256 entries, position 0.5 gives x = 127.5, so i = 127 and f = 0.5: halfway between
    // entries 127 and 128.
    const double f = x - static_cast<double>(i);
    const Rgb& a = table[i];
    const Rgb& b = table[i + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

}  // namespace kelvara::analysis
