/*
 * Deals out curve colours in rotation: each call reads the current theme's palette anew, so after
 * a theme change the running index simply carries on in the new list.
 */
#include "ui/dashboard/widgets/time_plot/analog_plot_palette.h"

#include "ui/theme/theme_manager.h"

#include <QStringList>

namespace kelvara::ui {

QColor AnalogPalette::next() {
    const QStringList& palette = current_theme().curve_palette;
    const int size = palette.isEmpty() ? static_cast<int>(FALLBACK.size()) : static_cast<int>(palette.size());
    const int at = index_ % size;
    ++index_;
    if (!palette.isEmpty()) return QColor(palette[at]);
    const auto text = FALLBACK[static_cast<std::size_t>(at)];
    return QColor(QString::fromLatin1(text.data(), static_cast<int>(text.size())));
}

}  // namespace kelvara::ui
