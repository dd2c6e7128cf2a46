/*
 * Trims the plotting layer's stock legend and paints its swatches. CompactLegend sets a factory
 * that makes a CurveSample for a plot item, and strips the label margin of each row as it is
 * added. When painted, a CurveSample checks its item's visibility and picks the shared eye image
 * or the stock drawing, while LegendMenuSample has no item and takes its colour from a callback.
 */
#include "ui/dashboard/widgets/common/compact_legend.h"

#include "shared/program/log.h"
#include "ui/plot/icons.h"
#include "ui/plot/plot_item.h"

#include <QPainter>

namespace kelvara::ui {

void compact_label(plot::LegendLabel& label) {
    if (label.margin != 0.0) label.margin = 0.0;
}

std::optional<QImage> invisible_eye_icon() {
    // An absent result is kept too, so a missing icon is looked up and logged once, not at every
    // paint.
    static const std::optional<QImage> icon = []() -> std::optional<QImage> {
        QImage img = plot::invisible_eye_image(static_cast<int>(LEGEND_SAMPLE_HEIGHT), QColor(150, 150, 150));
        if (img.isNull()) {
            static const auto log = log::get_logger("ui.widgets.compact_legend");
            log.debug("No crossed-out eye icon; hidden curves use the stock swatch");
            return std::nullopt;
        }
        return img;
    }();
    return icon;
}

CompactLegend::CompactLegend(QPointF offset, QObject* parent) : plot::LegendItem(offset, parent) {
    set_margins(MARGIN);
    set_sample_factory([](plot::PlotItem* item) { return std::make_unique<CurveSample>(item); });
}

void CompactLegend::add_item(std::unique_ptr<plot::LegendSample> sample, const QString& name) {
    plot::LegendItem::add_item(std::move(sample), name);
    compact_label(row(row_count() - 1).label);
    // The margin goes only after the base class has added the row, so the size is updated once
    // more.
    update_size();
}

void CurveSample::paint(QPainter& painter) {
    const plot::PlotItem* curve = item();
    if (curve != nullptr && !curve->is_visible()) {
        if (const auto icon = invisible_eye_icon()) {
            painter.drawImage(QRectF(1, 0, LEGEND_SAMPLE_HEIGHT, LEGEND_SAMPLE_HEIGHT), *icon);
            return;
        }
    }
    painter.save();
    // (14 - 20) / 2 = -3: the taller stock drawing moves up by 3 to sit centred in the row.
    painter.translate(0, (LEGEND_SAMPLE_HEIGHT - STOCK_SAMPLE_SIZE) / 2.0);
    paint_stock(painter);
    painter.restore();
}

void LegendMenuSample::paint(QPainter& painter) {
    QColor color;
    try {
        if (!color_) return;
        color = color_();
    } catch (...) {
        return;
    }
    if (!color.isValid()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(color, 1));
    // Two gaps of 3 leave (14 - 6) / 2 = 4 above, so the lines fall at y = 4, 7 and 10.
    const double top = (LEGEND_SAMPLE_HEIGHT - (LINES - 1) * GAP) / 2.0;
    for (int i = 0; i < LINES; ++i) {
        const double y = top + i * GAP;
        painter.drawLine(QPointF(2, y), QPointF(WIDTH - 3, y));
    }
    painter.restore();
}

}  // namespace kelvara::ui
