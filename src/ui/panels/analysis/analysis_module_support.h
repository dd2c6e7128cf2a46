#pragma once
// Small pieces the instrument-reading analysis modules share: the colour
// swatch of a variable and the grouped count text.
#include <QColor>
#include <QIcon>
#include <QString>

#include <cstdint>

namespace kelvara::ui {

inline constexpr int SWATCH_SIZE = 10;
inline constexpr const char* NO_COLOR = "#888888";

// A 10 x 10 square in the colour, grey for a missing or invalid colour.
QIcon color_swatch(const QColor& color);
// An integer with a comma between groups of three digits (1,234,567).
QString grouped_integer(std::uint64_t value);

}  // namespace kelvara::ui
