/*
 * Builds marker outlines around the origin, so a caller can move one to a point by translation
 * alone.
 */
#include "ui/plot/symbols.h"

namespace kelvara::plot {

bool is_symbol(const QString& s) {
    return s == u"o" || s == u"s" || s == u"t" || s == u"d" || s == u"+" || s == u"x";
}

QPainterPath symbol_path(const QString& s, double size) {
    QPainterPath p;
    // Half the size is the reach from the centre: size 10 gives a triangle with corners (0, -5),
    // (5, 5) and (-5, 5), its tip upwards on screen.
    const double h = size / 2.0;
    if (s == u"o") {
        p.addEllipse(QPointF(0, 0), h, h);
    } else if (s == u"s") {
        p.addRect(-h, -h, size, size);
    } else if (s == u"t") {
        p.moveTo(0, -h);
        p.lineTo(h, h);
        p.lineTo(-h, h);
        p.closeSubpath();
    } else if (s == u"d") {
        p.moveTo(0, -h);
        p.lineTo(h, 0);
        p.lineTo(0, h);
        p.lineTo(-h, 0);
        p.closeSubpath();
    } else if (s == u"+") {
        // Open strokes enclose no area, so they need a pen to show.
        p.moveTo(-h, 0);
        p.lineTo(h, 0);
        p.moveTo(0, -h);
        p.lineTo(0, h);
    } else if (s == u"x") {
        p.moveTo(-h, -h);
        p.lineTo(h, h);
        p.moveTo(-h, h);
        p.lineTo(h, -h);
    }
    return p;
}

}  // namespace kelvara::plot
