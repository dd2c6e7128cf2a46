#pragma once
// Marker symbols of curves and scatter items: "o" circle, "s" square,
// "t" triangle, "d" diamond, "+" plus, "x" cross; empty for none.
#include <QPainterPath>
#include <QString>

class QPainter;

namespace kelvara::plot {

// The outline of a symbol of `size` pixels centred on the origin (empty for
// an unknown or empty symbol).
QPainterPath symbol_path(const QString& symbol, double size);
bool is_symbol(const QString& symbol);

}  // namespace kelvara::plot
