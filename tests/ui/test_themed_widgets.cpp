// Real widgets, grabbed off-screen after a scheme switch, show the themed
// separators and indicators at known pixels.
#include "support/isolated_settings.h"
#include "support/pixel_check.h"
#include "ui/theme/theme_manager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QStyleOption>
#include <QToolBar>

namespace kelvara::ui {
namespace {

using kelvara::testing::grab_image;
using kelvara::testing::pixel_near;

// Switches a theme manager into a scheme, grabs a menu, a toolbar and a check box as images, and
// compares single pixels with the colours expected for that scheme. SchemeLook is the test
// parameter: the fixture reads its name to make the switch, and the tests read their expected
// colours from it. The widgets are built in the test bodies, so the switch has already happened
// when they are created and painted.
struct SchemeLook {
    const char* scheme;
    QColor menu_separator, toolbar_separator, contour, unchecked_body;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in SchemeLook's namespace.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const SchemeLook& look, std::ostream* os) {
    *os << look.scheme;
}

class ThemedWidgets : public ::testing::TestWithParam<SchemeLook> {
protected:
    void SetUp() override {
        // Start from the other scheme so the switch itself is exercised.
        manager_.set_theme(QString(GetParam().scheme) == "Dark" ? "Light" : "Dark");
        manager_.set_theme(GetParam().scheme);
        // A fatal failure in SetUp skips the test body, so no pixel is compared under the wrong
        // scheme.
        ASSERT_EQ(manager_.current_name(), GetParam().scheme);
    }

    // Declared before manager_, so it is constructed first and destroyed last: the manager lives
    // wholly within it.
    kelvara::testing::IsolatedSettings fresh_;
    ThemeManager manager_;
};

TEST_P(ThemedWidgets, MenuSeparatorIsAHairlineWithMargins) {
    QMenu menu;
    menu.addAction("Open");
    QAction* separator = menu.addSeparator();
    menu.addAction("Close");
    menu.resize(menu.sizeHint());
    const QRect r = menu.actionGeometry(separator);
    const QImage image = grab_image(menu);
    const int y = r.center().y();
    EXPECT_TRUE(pixel_near(image, {r.center().x(), y}, GetParam().menu_separator));
    // The line starts exactly 5 px in from the left: offset 5 has its colour, offset 4 does not.
    // The row above the centre must be free of it too.
    EXPECT_TRUE(pixel_near(image, {r.left() + 5, y}, GetParam().menu_separator));
    EXPECT_FALSE(pixel_near(image, {r.left() + 4, y}, GetParam().menu_separator));
    EXPECT_FALSE(pixel_near(image, {r.center().x(), y - 1}, GetParam().menu_separator));
}

TEST_P(ThemedWidgets, ToolbarSeparatorIsAVerticalHairline) {
    QToolBar toolbar;
    toolbar.addAction("Start");
    QAction* separator = toolbar.addSeparator();
    toolbar.addAction("Stop");
    toolbar.resize(toolbar.sizeHint());
    const QImage image = grab_image(toolbar);
    // A toolbar gives a separator a widget of its own. Its geometry is in toolbar coordinates,
    // which are also those of the grabbed image.
    const QRect r = toolbar.widgetForAction(separator)->geometry();
    const int x = r.center().x();
    EXPECT_TRUE(pixel_near(image, {x, r.center().y()}, GetParam().toolbar_separator));
    EXPECT_TRUE(pixel_near(image, {x, r.top() + 6}, GetParam().toolbar_separator));
    EXPECT_FALSE(pixel_near(image, {x, r.top() + 5}, GetParam().toolbar_separator));
    EXPECT_FALSE(pixel_near(image, {x + 1, r.center().y()}, GetParam().toolbar_separator));
}

TEST_P(ThemedWidgets, CheckBoxIndicatorContourAndBody) {
    QCheckBox box("Verify");
    box.resize(box.sizeHint());
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect r = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    ASSERT_GE(r.width(), 8);
    const QImage image = grab_image(box);
    // The square is the indicator's shorter side centred and inset by 1.5 px:
    // its outline wholly covers the column one pixel in from the left.
    const int side = std::min(r.width(), r.height());
    // An indicator of 18 x 16 gives side 16 and a square starting 1 px right of r.left().
    const int left = r.left() + (r.width() - side) / 2;
    const int mid_y = r.top() + r.height() / 2;
    EXPECT_TRUE(pixel_near(image, {left + 1, mid_y}, GetParam().contour));
    EXPECT_TRUE(pixel_near(image, {left + side / 2, mid_y}, GetParam().unchecked_body));

    box.setChecked(true);
    const QImage checked = grab_image(box);
    const QColor accent = manager_.color(u"accent_selected");
    // Checking recolours both the outline and the body. With side 18 the second sample lies 6 px
    // in and 6 px down.
    EXPECT_TRUE(pixel_near(checked, {left + 1, mid_y}, accent));
    EXPECT_TRUE(pixel_near(checked, {left + side / 3, r.top() + side / 3}, accent));
}

INSTANTIATE_TEST_SUITE_P(
    BothSchemes, ThemedWidgets,
    ::testing::Values(SchemeLook{"Light", QColor(191, 190, 190), QColor(191, 190, 190), QColor(125, 125, 124),
                                 QColor(239, 238, 237)},
                      SchemeLook{"Dark", QColor(90, 92, 96), QColor(98, 102, 108), QColor(147, 148, 151),
                                 QColor(49, 52, 57)}),
    [](const auto& info) { return std::string(info.param.scheme); });

}  // namespace
}  // namespace kelvara::ui
