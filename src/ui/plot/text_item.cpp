/*
 * Measures and draws text plates, and lets a plot item place one at a data position. TextItem
 * converts its position to view units and then to pixels, and leaves the drawing to draw_plate().
 */
#include "ui/plot/text_item.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace kelvara::plot {

QRectF plate_rect(const TextPlate& plate, QPointF at, const QFont& font) {
    const QFontMetricsF fm(font);
    const QSizeF size(fm.horizontalAdvance(plate.text) + 2 * plate.padding, fm.height() + 2 * plate.padding);
    // With a 40 x 16 text, padding 2 and anchor (0.5, 0.5) at (100, 50), the plate is 44 x 20 with
    // its corner at (78, 40).
    return {at.x() - plate.anchor.x() * size.width(), at.y() - plate.anchor.y() * size.height(), size.width(),
            size.height()};
}

void draw_plate(QPainter& painter, const TextPlate& plate, QPointF at) {
    if (plate.text.isEmpty()) return;
    const QRectF r = plate_rect(plate, at, painter.font());
    painter.save();
    painter.setPen(plate.border ? QPen(*plate.border, 1) : QPen(Qt::NoPen));
    painter.setBrush(plate.fill ? QBrush(*plate.fill) : QBrush(Qt::NoBrush));
    // The half-pixel inset keeps the one-pixel border inside the plate.
    if (plate.fill || plate.border) painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(plate.color);
    painter.drawText(r, Qt::AlignCenter, plate.text);
    painter.restore();
}

TextItem::TextItem(const TextPlate& plate, QObject* parent) : PlotItem(parent), plate_(plate) {}

void TextItem::set_plate(const TextPlate& plate) {
    plate_ = plate;
    emit changed();
}

void TextItem::set_text(const QString& text) {
    plate_.text = text;
    emit changed();
}

void TextItem::set_pos(QPointF pos) {
    pos_ = pos;
    emit changed();
}

void TextItem::paint(QPainter& painter, const ViewTransform& t) {
    const LogMode lm = log_mode();
    const double x = to_view(pos_.x(), lm.x);
    const double y = to_view(pos_.y(), lm.y);
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    painter.save();
    // Multiplying keeps an opacity already set on the painter: 0.5 and 0.5 give 0.25.
    painter.setOpacity(painter.opacity() * opacity());
    draw_plate(painter, plate_, QPointF(t.map_x(x), t.map_y(y)));
    painter.restore();
}

}  // namespace kelvara::plot
