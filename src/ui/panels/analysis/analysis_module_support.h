#pragma once
// Small pieces the instrument-reading analysis modules share: the colour
// swatch of a variable, the grouped count text and connecting to an
// instrument's signal found by its name.
#include <QColor>
#include <QIcon>
#include <QMetaObject>
#include <QString>

#include <cstdint>

class QObject;

namespace kelvara::ui {

inline constexpr int SWATCH_SIZE = 10;
inline constexpr const char* NO_COLOR = "#888888";

// A 10 x 10 square in the colour, grey for a missing or invalid colour.
QIcon color_swatch(const QColor& color);
// An integer with a comma between groups of three digits (1,234,567).
QString grouped_integer(std::uint64_t value);
// Connects the source's signal of that name (whatever its arguments) to the
// receiver's slot of that name taking no arguments; an invalid connection
// when the source has no such signal.
QMetaObject::Connection connect_by_name(QObject* source, const char* signal_name, QObject* receiver,
                                        const char* slot_name);

}  // namespace kelvara::ui
