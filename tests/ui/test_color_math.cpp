/*
 * Pins the theme's colour arithmetic to exact results: mixing two colours, picking black or white
 * text, measuring contrast, and shifting a colour until it can be read on a background. Each test
 * feeds literal colours to free functions and compares the answer, with no state carried between
 * tests. The tables lean on each other, since a mix expected in one row serves as an input
 * elsewhere.
 */
#include "ui/theme/color_math.h"

#include <gtest/gtest.h>

namespace kelvara::ui {
namespace {

struct BlendCase {
    QColor fg, bg;
    double factor;
    QColor expected;
};

TEST(ColorMath, BlendRoundsHalvesToEven) {
    // The factor is the weight of fg, so 1.0 returns fg and 0.0 returns bg. Mixing (1, 3, 5) with
    // black at 0.5 gives 0.5, 1.5 and 2.5, which round to 0, 2 and 2.
    const BlendCase cases[] = {
        // 232*0.25 + 46*0.75 = 92.5 goes to 92, not 93.
        {QColor("#e8e8e8"), QColor("#2b2e33"), 0.25, QColor(90, 92, 96)},
        {QColor("#e8e8e8"), QColor("#2b2e33"), 0.55, QColor(147, 148, 151)},
        {QColor(147, 148, 151), QColor("#2b2e33"), 0.06, QColor(49, 52, 57)},
        // 223*0.7 + 148*0.3 = 200.5 goes to 200.
        {QColor("#32dff0"), QColor(147, 148, 151), 0.7, QColor(79, 200, 213)},
        {QColor(1, 3, 5), QColor(0, 0, 0), 0.5, QColor(0, 2, 2)},
        {QColor(10, 20, 30), QColor(200, 100, 0), 1.0, QColor(10, 20, 30)},
        {QColor(10, 20, 30), QColor(200, 100, 0), 0.0, QColor(200, 100, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blend(c.fg, c.bg, c.factor), c.expected)
            << c.fg.name().toStdString() << " over " << c.bg.name().toStdString() << " at " << c.factor;
    }
}

TEST(ColorMath, ContrastTextSwitchesAbovePerceivedLuminance055) {
    struct Case {
        QColor fill;
        QColor expected;
    };
    const Case cases[] = {
        {QColor("#32dff0"), Qt::black},   // perceived 0.68
        {QColor("#33d17a"), Qt::black},   // perceived 0.60
        {QColor(140, 140, 140), Qt::white},  // 0.549
        {QColor(141, 141, 141), Qt::black},  // 0.553
        {QColor(0, 0, 0), Qt::white},
        {QColor(255, 255, 255), Qt::black},
    };
    for (const auto& c : cases) EXPECT_EQ(contrast_text(c.fill), QColor(c.expected)) << c.fill.name().toStdString();
}

TEST(ColorMath, ContrastRatioFollowsWcag) {
    // Reference values computed independently from the WCAG 2 formulas.
    EXPECT_DOUBLE_EQ(contrast_ratio(Qt::white, Qt::black), 21.0);
    EXPECT_DOUBLE_EQ(contrast_ratio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(contrast_ratio(QColor(90, 90, 90), QColor(90, 90, 90)), 1.0);
    EXPECT_NEAR(contrast_ratio(QColor("#32dff0"), QColor("#363b42")), 6.957649609968585, 1e-12);
    EXPECT_NEAR(contrast_ratio(QColor("#8ff0a4"), QColor("#f6f5f4")), 1.2714808302020604, 1e-12);
    // This is the mix readable_on() must return for #8ff0a4 at ratio 4.5: 4.72 clears it, while
    // the unmixed colour above reaches only 1.27.
    EXPECT_NEAR(contrast_ratio(QColor(72, 120, 82), QColor("#f6f5f4")), 4.7223302002458025, 1e-12);
    // The low segment of the transfer curve (v <= 0.03928).
    EXPECT_NEAR(relative_luminance(QColor(10, 10, 10)), (10 / 255.0) / 12.92, 1e-15);
}

TEST(ColorMath, ReadableOnKeepsMixesOrFallsBackToTarget) {
    struct Case {
        const char* what;
        QColor colour, background;
        double ratio;
        QColor expected;
    };
    // Keeping 60 % of #33d17a, or (51, 209, 122), gives (30.6, 125.4, 73.2), hence (31, 125, 73).
    // Contrast cannot exceed 21, so no mix meets 22 and plain black comes back.
    const Case cases[] = {
        {"already readable", QColor("#32dff0"), QColor("#363b42"), 4.5, QColor("#32dff0")},
        {"halfway to black", QColor("#8ff0a4"), QColor("#f6f5f4"), 4.5, QColor(72, 120, 82)},
        {"40% to black", QColor("#33d17a"), QColor("#f6f5f4"), 4.5, QColor(31, 125, 73)},
        {"dark background mixes to white", QColor(40, 40, 40), QColor(30, 30, 30), 4.5, QColor(137, 137, 137)},
        {"unreachable ratio gives the target", QColor(128, 128, 128), QColor(255, 255, 255), 22.0, Qt::black},
    };
    for (const auto& c : cases) EXPECT_EQ(readable_on(c.colour, c.background, c.ratio), c.expected) << c.what;
}

}  // namespace
}  // namespace kelvara::ui
