#pragma once
// How the histogram writes counts and values in its legend readout and its
// Distribution line.
#include <QString>

#include <cstdint>
#include <optional>

namespace kelvara::ui {

// A count with its thousands grouped by commas ("12,345").
QString histogram_count_text(std::int64_t value);
// A bound or width in the shortest form that keeps it; "--" when unknown or not finite.
QString histogram_value_text(std::optional<double> value);

}  // namespace kelvara::ui
