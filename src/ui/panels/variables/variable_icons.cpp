/*
 * Draws the icons stroke by stroke from coordinates given as fractions of the square, with the
 * origin at the top left and y growing downwards. make_variable_icon prepares pixmap, painter and
 * a default pen, then one case of its switch adds the strokes through the small helpers. The
 * helpers share the painter's state: lines take the current pen, and plus_badge leaves the bold
 * one set, so it comes last in its cases. The colour is fixed in the pixels, so a new colour needs
 * a new icon.
 */
#include "ui/panels/variables/variable_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <initializer_list>
#include <utility>

namespace kelvara::ui {
namespace {

// Scales fractions to pixels, 0.5 becoming 32. It has to equal the pixmap's edge, which is written
// out as 64 in make_variable_icon.
constexpr double S = 64.0;

using Pt = std::pair<double, double>;

QPointF at(Pt p) { return {p.first * S, p.second * S}; }

void line(QPainter& p, Pt a, Pt b) { p.drawLine(at(a), at(b)); }

// Needs at least one point, as the first is read unconditionally. The path is also filled if a
// brush is set; with the painter's default of no brush it stays a line.
void polyline(QPainter& p, std::initializer_list<Pt> points) {
    QPainterPath path(at(*points.begin()));
    for (auto it = points.begin() + 1; it != points.end(); ++it) path.lineTo(at(*it));
    p.drawPath(path);
}

// The size is a fraction of the edge, cut to whole pixels: 0.46 gives 29.44 and so 29. The box, by
// contrast, is already in pixels.
void glyph(QPainter& p, const QString& text, double size, bool italic, QRectF box = QRectF(0, 0, S, S)) {
    QFont font = p.font();
    font.setBold(true);
    font.setItalic(italic);
    font.setPixelSize(static_cast<int>(size * S));
    p.setFont(font);
    p.drawText(box, Qt::AlignCenter, text);
}

// A plus centred at (0.78, 0.22) with arms of 0.14, reaching from 0.64 to 0.92 across and from
// 0.08 to 0.36 down.
void plus_badge(QPainter& p, const QPen& bold) {
    p.setPen(bold);
    line(p, {0.78 - 0.14, 0.22}, {0.78 + 0.14, 0.22});
    line(p, {0.78, 0.22 - 0.14}, {0.78, 0.22 + 0.14});
}

// The outline is drawn without a brush, since a filled one would hide the pupil. The brush is
// cleared again for whatever follows.
void eye(QPainter& p, const QColor& color) {
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(0.12 * S, 0.3 * S, 0.76 * S, 0.4 * S));
    p.setBrush(color);
    p.drawEllipse(at({0.5, 0.5}), 0.11 * S, 0.11 * S);
    p.setBrush(Qt::NoBrush);
}

}  // namespace

QIcon make_variable_icon(VariableIcon which, const QColor& color) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QPen pen(color, 0.085 * S, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen bold(color, 0.11 * S, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // Centres the glyph at (0.41, 0.56) rather than in the middle, moving it left and down to make
    // room for the plus at the top right.
    const QRectF badge_box(0, 0.06 * S, 0.82 * S, S);
    switch (which) {
        case VariableIcon::Case: glyph(p, QStringLiteral("Aa"), 0.5, false); break;
        case VariableIcon::All:
            for (double y : {0.32, 0.5, 0.68}) line(p, {0.22, y}, {0.78, y});
            break;
        case VariableIcon::Acquired:
            line(p, {0.5, 0.16}, {0.5, 0.56});
            line(p, {0.33, 0.41}, {0.5, 0.58});
            line(p, {0.67, 0.41}, {0.5, 0.58});
            polyline(p, {{0.24, 0.68}, {0.24, 0.8}, {0.76, 0.8}, {0.76, 0.68}});
            break;
        case VariableIcon::Calculated: glyph(p, QStringLiteral("fx"), 0.46, true); break;
        case VariableIcon::Constant: glyph(p, QStringLiteral("π"), 0.62, false); break;
        case VariableIcon::Eye: eye(p, color); break;
        case VariableIcon::EyeSlash:
            eye(p, color);
            line(p, {0.18, 0.82}, {0.82, 0.18});
            break;
        case VariableIcon::Signal:
            polyline(p, {{0.12, 0.7}, {0.3, 0.7}, {0.3, 0.3}, {0.52, 0.3}, {0.52, 0.7}, {0.74, 0.7}, {0.74, 0.3},
                         {0.88, 0.3}});
            break;
        case VariableIcon::Tree:
            p.setPen(QPen(color, 0.075 * S, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            line(p, {0.5, 0.3}, {0.5, 0.45});
            line(p, {0.19, 0.45}, {0.81, 0.45});
            line(p, {0.19, 0.45}, {0.19, 0.6});
            line(p, {0.81, 0.45}, {0.81, 0.6});
            // Each corner starts a box 0.3 wide and 0.2 high that meets the lines above: the top
            // box ends at 0.3, where the trunk begins, and the lower two start at 0.6, centred on
            // 0.19 and 0.81.
            for (Pt corner : {Pt{0.35, 0.1}, Pt{0.04, 0.6}, Pt{0.66, 0.6}}) {
                p.fillRect(QRectF(corner.first * S, corner.second * S, 0.3 * S, 0.2 * S), color);
            }
            break;
        case VariableIcon::NewCalc:
            glyph(p, QStringLiteral("fx"), 0.42, true, badge_box);
            plus_badge(p, bold);
            break;
        case VariableIcon::NewConstant:
            glyph(p, QStringLiteral("π"), 0.56, false, badge_box);
            plus_badge(p, bold);
            break;
        case VariableIcon::NewMemory:
            p.drawRect(QRectF(0.16 * S, 0.34 * S, 0.5 * S, 0.34 * S));
            line(p, {0.33, 0.34}, {0.33, 0.68});
            line(p, {0.49, 0.34}, {0.49, 0.68});
            plus_badge(p, bold);
            break;
        case VariableIcon::Minus:
            p.setPen(bold);
            line(p, {0.24, 0.5}, {0.76, 0.5});
            break;
        case VariableIcon::Trash:
            line(p, {0.42, 0.23}, {0.58, 0.23});
            line(p, {0.2, 0.31}, {0.8, 0.31});
            line(p, {0.29, 0.31}, {0.34, 0.8});
            line(p, {0.71, 0.31}, {0.66, 0.8});
            line(p, {0.34, 0.8}, {0.66, 0.8});
            line(p, {0.44, 0.4}, {0.45, 0.71});
            line(p, {0.56, 0.4}, {0.55, 0.71});
            break;
        case VariableIcon::Broom:
            line(p, {0.78, 0.14}, {0.42, 0.56});
            // The first point is repeated at the end to close the triangle.
            polyline(p, {{0.42, 0.56}, {0.18, 0.86}, {0.6, 0.68}, {0.42, 0.56}});
            line(p, {0.28, 0.76}, {0.46, 0.64});
            line(p, {0.23, 0.81}, {0.4, 0.7});
            // Without a pen the dot keeps its radius of about 2 pixels; the 5.44 pixel stroke
            // would swell it.
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(at({0.87, 0.86}), 0.03 * S, 0.03 * S);
            break;
    }
    // Painting has to be finished before the pixmap is handed to the icon.
    p.end();
    return QIcon(pixmap);
}

}  // namespace kelvara::ui
