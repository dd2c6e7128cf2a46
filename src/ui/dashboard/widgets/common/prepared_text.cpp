/*
 * Splits text drawing into a costly step and a cheap one: prepare_text lays out and measures, and
 * draw_prepared does arithmetic on the stored width, height and line_top. value_key turns a number
 * into a key for keeping the result.
 */
#include "ui/dashboard/widgets/common/prepared_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>

#include <bit>
#include <cmath>

namespace kelvara::ui {

PreparedText prepare_text(const QString& text, const QFont& font) {
    PreparedText out;
    out.text.setText(text);
    // The default format guesses at rich text; plain text keeps markup characters literal.
    out.text.setTextFormat(Qt::PlainText);
    out.text.prepare(QTransform(), font);
    const QFontMetricsF metrics(font);
    out.width = metrics.horizontalAdvance(text);
    // drawText puts its first line on whole pixels below the leading.
    out.line_top = std::ceil(metrics.leading());
    out.height = out.line_top + metrics.ascent() + metrics.descent();
    return out;
}

void draw_prepared(QPainter& painter, const QRectF& rect, int flags, const PreparedText& text) {
    if (text.empty()) return;
    double x = rect.left();
    if (flags & Qt::AlignRight) {
        x = rect.right() - text.width;
    } else if (flags & Qt::AlignHCenter) {
        x = rect.left() + (rect.width() - text.width) / 2.0;
    }
    double y = rect.top();
    if (flags & Qt::AlignBottom) {
        y = rect.bottom() - text.height;
    } else if (flags & Qt::AlignVCenter) {
        // A text 14 high in a rect 20 high starts 3 below its top; line_top is added afterwards.
        y = rect.top() + (rect.height() - text.height) / 2.0;
    }
    painter.drawStaticText(QPointF(x, y + text.line_top), text.text);
}

// Keying on bits also lets a NaN be found again, which a double key could not, as NaN never equals
// itself.
std::uint64_t value_key(double value) { return value == 0.0 ? 0 : std::bit_cast<std::uint64_t>(value); }

}  // namespace kelvara::ui
