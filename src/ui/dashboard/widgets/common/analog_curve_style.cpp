/*
 * Translates the text keys and numbers of a view style into Qt pens and curve settings.
 * apply_curve_style builds the line pen through curve_pen, then sets symbol, symbol colours and
 * opacity on the curve. Out-of-range numbers are clamped and unknown line keys fall back to solid.
 */
#include "ui/dashboard/widgets/common/analog_curve_style.h"

#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/plot/curve_item.h"

#include <QColor>

#include <algorithm>

namespace kelvara::ui {

std::optional<Qt::PenStyle> listed_pen_style(const std::string& line_style) {
    if (line_style == "none") return Qt::NoPen;
    if (line_style == "solid") return Qt::SolidLine;
    if (line_style == "dash") return Qt::DashLine;
    if (line_style == "dot") return Qt::DotLine;
    if (line_style == "dashdot") return Qt::DashDotLine;
    if (line_style == "longdash") return Qt::CustomDashLine;
    return std::nullopt;
}

Qt::PenStyle pen_style_for(const std::string& line_style) {
    // Only an unlisted key falls back; "none" is listed and stays Qt::NoPen.
    return listed_pen_style(line_style).value_or(Qt::SolidLine);
}

void set_pen_style(QPen& pen, Qt::PenStyle style) {
    if (style == Qt::CustomDashLine) {
        // Setting a pattern also switches the pen to the custom style, whereas setStyle alone
        // would supply no dash lengths.
        pen.setDashPattern({LONG_DASH_ON, LONG_DASH_OFF});
    } else {
        pen.setStyle(style);
    }
}

QPen curve_pen(const ViewStyle& style) {
    QPen pen(QColor(QString::fromStdString(style.color)));
    pen.setWidth(std::max(1, style.width));
    // A cosmetic pen keeps its width in pixels when the plot is zoomed.
    pen.setCosmetic(true);
    set_pen_style(pen, pen_style_for(style.line_style));
    return pen;
}

void apply_curve_style(plot::CurveItem& curve, const ViewStyle& style) {
    curve.set_pen(curve_pen(style));
    QString symbol;
    for (const auto& [key, sym] : MARKERS) {
        if (key == style.marker) symbol = QString::fromUtf8(sym.data(), static_cast<int>(sym.size()));
    }
    const QColor color(QString::fromStdString(style.color));
    curve.set_symbol(symbol, style.marker_size);
    curve.set_symbol_pen(QPen(color));
    curve.set_symbol_brush(QBrush(color));
    // Percent to fraction: 40 gives 0.4 and 150 gives 1.0.
    curve.set_opacity(std::clamp(style.opacity, 0, 100) / 100.0);
}

}  // namespace kelvara::ui
