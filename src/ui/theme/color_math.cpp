/*
 * Mixes colours channel by channel, measures their luminance and contrast, and searches for a
 * variant that is readable on a given background. Alpha plays no part in the sums.
 */
#include "ui/theme/color_math.h"

#include <algorithm>
#include <cmath>

namespace kelvara::ui {
namespace {

double linear_channel(int channel) {
    const double v = channel / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

int mix_channel(int c, int target, double t) {
    return round_channel(c + (target - c) * t);
}

}  // namespace

int round_channel(double value) {
    // nearbyint honours the default rounding mode: to nearest, halves to even.
    return static_cast<int>(std::clamp(std::nearbyint(value), 0.0, 255.0));
}

QColor blend(const QColor& fg, const QColor& bg, double factor) {
    // Factor 1 gives `fg` and 0 gives `bg`; 255 over 0 at 0.5 is 127.5, rounded to the even 128.
    const auto mix = [factor](int f, int b) { return round_channel(f * factor + b * (1.0 - factor)); };
    return QColor(mix(fg.red(), bg.red()), mix(fg.green(), bg.green()), mix(fg.blue(), bg.blue()));
}

QColor contrast_text(const QColor& fill) {
    const double perceived = (0.299 * fill.red() + 0.587 * fill.green() + 0.114 * fill.blue()) / 255.0;
    // The weights add up to 1, so a grey of 140 scores 0.549 and gets white text, while 141 scores
    // 0.553 and gets black.
    return perceived > 0.55 ? QColor(0, 0, 0) : QColor(255, 255, 255);
}

double relative_luminance(const QColor& color) {
    return 0.2126 * linear_channel(color.red()) + 0.7152 * linear_channel(color.green()) +
           0.0722 * linear_channel(color.blue());
}

double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    // Lighter over darker makes the argument order irrelevant; white and black give 1.05 / 0.05 =
    // 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readable_on(const QColor& color, const QColor& background, double min_ratio) {
    if (contrast_ratio(color, background) >= min_ratio) return color;
    const QColor target = relative_luminance(background) > 0.4 ? QColor(0, 0, 0) : QColor(255, 255, 255);
    // Moves 5 % at a time and stops at the first step that passes, to stay close to the original
    // colour. Step 20 is the target itself, so leaving the loop means even that misses
    // `min_ratio`.
    for (int step = 1; step <= 20; ++step) {
        const double t = step / 20.0;
        const QColor mixed(mix_channel(color.red(), target.red(), t), mix_channel(color.green(), target.green(), t),
                           mix_channel(color.blue(), target.blue(), t));
        if (contrast_ratio(mixed, background) >= min_ratio) return mixed;
    }
    return target;
}

}  // namespace kelvara::ui
