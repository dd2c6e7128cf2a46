#pragma once
// The legend box of every plot instrument, without the stock legend's dead
// space: rows as tall as their text, a 3 px inset and 14 px swatches; plus
// the three-line glyph that heads a legend and opens its menu.
#include "ui/plot/legend_item.h"

#include <QColor>
#include <QImage>

#include <functional>
#include <optional>

namespace kelvara::ui {

inline constexpr double LEGEND_SAMPLE_HEIGHT = 14.0;
inline constexpr double STOCK_SAMPLE_SIZE = 20.0;

// Removes a row label's inner text margin.
void compact_label(plot::LegendLabel& label);

// The crossed-out eye drawn for hidden curves (14 x 14), looked up once;
// absent when the plotting layer has none.
std::optional<QImage> invisible_eye_icon();

class CompactLegend : public plot::LegendItem {
    Q_OBJECT
public:
    static constexpr double MARGIN = 3.0;
    explicit CompactLegend(QPointF offset = {10, 10}, QObject* parent = nullptr);
    void add_item(std::unique_ptr<plot::LegendSample> sample, const QString& name) override;
};

// The swatch of one curve, 20 x 14: the stock drawing centred in the row,
// or the crossed-out eye while the curve is hidden.
class CurveSample : public plot::LegendSample {
public:
    explicit CurveSample(plot::PlotItem* item) : plot::LegendSample(item) {}
    QRectF bounding_rect() const override { return {0, 0, STOCK_SAMPLE_SIZE, LEGEND_SAMPLE_HEIGHT}; }
    void paint(QPainter& painter) override;
};

// Three short lines in the legend's text colour; heads the legend.
class LegendMenuSample : public CurveSample {
public:
    static constexpr double WIDTH = 13.0;
    static constexpr int LINES = 3;
    static constexpr double GAP = 3.0;
    explicit LegendMenuSample(std::function<QColor()> color) : CurveSample(nullptr), color_(std::move(color)) {}
    QRectF bounding_rect() const override { return {0, 0, WIDTH, LEGEND_SAMPLE_HEIGHT}; }
    void paint(QPainter& painter) override;

private:
    std::function<QColor()> color_;
};

}  // namespace kelvara::ui
