#pragma once
// Colour arithmetic shared by the colour schemes and the control style:
// channel blending, black-or-white contrast text and the WCAG 2 luminance,
// contrast ratio and "readable on" rules. Every rounding to an 8-bit channel
// goes to the nearest integer with halves to even.
#include <QColor>

namespace kelvara::ui {

// Minimum contrast ratio a text colour must reach against its background.
inline constexpr double MIN_TEXT_CONTRAST = 4.5;
// Minimum contrast ratio of a line that marks an edge (a window's frame).
inline constexpr double MIN_EDGE_CONTRAST = 3.0;

// Nearest integer with halves to even, clamped to 0..255.
int round_channel(double value);

// Each channel becomes round(fg * factor + bg * (1 - factor)); factor 1.0
// gives `fg`, 0.0 gives `bg`. The result is opaque.
QColor blend(const QColor& fg, const QColor& bg, double factor);

// Black when the fill's perceived luminance (0.299 R + 0.587 G + 0.114 B)/255
// is above 0.55, white otherwise.
QColor contrast_text(const QColor& fill);

// WCAG 2 relative luminance of an 8-bit colour, 0..1.
double relative_luminance(const QColor& color);

// WCAG 2 contrast ratio of two colours, (L1 + 0.05) / (L2 + 0.05), L1 the larger.
double contrast_ratio(const QColor& a, const QColor& b);

// `color` turned into a text colour that reads on `background`: unchanged when
// it already reaches `min_ratio`; otherwise mixed in twentieths toward black
// (light background, luminance above 0.4) or white until it does; the target
// itself when no mix does.
QColor readable_on(const QColor& color, const QColor& background, double min_ratio = MIN_TEXT_CONTRAST);

}  // namespace kelvara::ui
