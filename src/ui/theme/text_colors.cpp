/*
 * Sends coloured text through the contrast rule at its default minimum; the role versions first
 * look their colours up in the theme.
 */
#include "ui/theme/text_colors.h"

#include "ui/theme/color_math.h"
#include "ui/theme/theme.h"

namespace kelvara::ui {

QColor role_text(const Theme& theme, QStringView role, const QColor& ground) {
    return readable_on(theme.color(role), ground);
}

QColor role_text(const Theme& theme, QStringView role, QStringView ground_role) {
    return role_text(theme, role, theme.color(ground_role));
}

QColor colour_text(const QColor& color, const QColor& ground) {
    return readable_on(color, ground);
}

}  // namespace kelvara::ui
