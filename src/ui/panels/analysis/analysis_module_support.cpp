/*
 * Draws colour swatches and formats large counts for the analysis tables.
 */
#include "ui/panels/analysis/analysis_module_support.h"

#include <QPixmap>

namespace kelvara::ui {

QIcon color_swatch(const QColor& color) {
    QPixmap pixmap(SWATCH_SIZE, SWATCH_SIZE);
    pixmap.fill(color.isValid() ? color : QColor(QString::fromLatin1(NO_COLOR)));
    return QIcon(pixmap);
}

QString grouped_integer(std::uint64_t value) {
    QString text = QString::number(value);
    // Inserting from the right keeps the remaining positions valid: 1234567 gets commas at 4, then
    // 1.
    for (auto i = text.size() - 3; i > 0; i -= 3) text.insert(i, QLatin1Char(','));
    return text;
}

}  // namespace kelvara::ui
