// Coloured text in every built-in scheme: each role the application draws
// text in reads (contrast 4.5 or more) on each ground it is drawn on, and a
// role that reads already is left as the scheme chose it.
#include "ui/theme/text_colors.h"

#include "ui/theme/color_math.h"
#include "ui/theme/theme.h"

#include <gtest/gtest.h>

namespace kelvara::ui {
namespace {

TEST(ColouredText, EveryRoleReadsOnEveryGroundInEveryBuiltInScheme) {
    for (const Theme& scheme : THEMES) {
        for (QStringView role : COLOURED_TEXT_ROLES) {
            for (QStringView ground : TEXT_GROUNDS) {
                SCOPED_TRACE(scheme.name.toStdString() + ": " + role.toString().toStdString() + " on " +
                             ground.toString().toStdString());
                const QColor drawn = role_text(scheme, role, ground);
                EXPECT_GE(contrast_ratio(drawn, scheme.color(ground)), MIN_TEXT_CONTRAST)
                    << drawn.name().toStdString();
                if (contrast_ratio(scheme.color(role), scheme.color(ground)) >= MIN_TEXT_CONTRAST) {
                    EXPECT_EQ(drawn, scheme.color(role)) << "a readable role keeps its colour";
                }
            }
        }
    }
}

// The faults that started it: Light's amber and red on Light's background.
TEST(ColouredText, LightsPaleRolesAreDarkened) {
    EXPECT_LT(contrast_ratio(LIGHT_THEME.color(u"warning"), LIGHT_THEME.color(u"surface")), 1.5);
    const QColor warning = role_text(LIGHT_THEME, u"warning", u"surface");
    EXPECT_GE(contrast_ratio(warning, LIGHT_THEME.color(u"surface")), MIN_TEXT_CONTRAST);
    EXPECT_LT(warning.lightness(), LIGHT_THEME.color(u"warning").lightness());
    EXPECT_EQ(colour_text(QColor("#ffffff"), QColor("#000000")), QColor("#ffffff"));
}

}  // namespace
}  // namespace kelvara::ui
