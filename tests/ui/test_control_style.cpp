/*
 * Checks the themed Qt style mostly by painting single controls into small off-screen images and
 * reading pixels back. Helpers fill an image with a marker colour, describe the control in a
 * hand-built style option and let the style draw it; the tests then probe chosen points or compare
 * whole images. The palette travels in the option, which lets one style object serve light and
 * dark schemes. Colour functions and pixel metrics are queried directly, and the scroll bar is
 * grabbed from a real widget. Plain Fusion is the reference wherever the themed style should leave
 * the look alone.
 */
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <memory>

#include "support/pixel_check.h"
#include "ui/theme/control_style.h"
#include "ui/theme/theme.h"

namespace kelvara::ui {
namespace {

using kelvara::testing::any_pixel_near;
using kelvara::testing::pixel_near;

// Magenta does not occur among the expected colours, so a pixel that still shows it was not
// painted on.
constexpr QRgb kUntouched = 0xff00ff;

QImage blank(QSize size) {
    // QImage leaves its pixels uninitialised, so the fill is needed before whole images can be
    // compared. The format has no alpha, which leaves only colour to differ.
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(kUntouched));
    return image;
}

// The default side of 41 is odd, so the indicator has a true centre pixel at (20, 20).
QImage paint_primitive(const QStyle& style, QStyle::PrimitiveElement element, QStyle::State state,
                       const QPalette& palette, QSize size = {41, 41}) {
    QImage image = blank(size);
    QPainter painter(&image);
    QStyleOptionButton option;
    option.rect = QRect(QPoint(0, 0), size);
    option.state = state;
    option.palette = palette;
    // No widget is passed, so the style has to take size, state and colours from the option alone.
    style.drawPrimitive(element, &option, &painter, nullptr);
    return image;
}

TEST(ControlStyleColors, SeparatorAndIndicatorColoursOfBothSchemes) {
    struct Case {
        const Theme* theme;
        QColor menu_separator, toolbar_separator, contour;
    };
    // The dark values are mixes of #e8e8e8: 25 % over #2b2e33 gives (90, 92, 96) for menus, 55 %
    // gives the contour (147, 148, 151). For the toolbar, 25 % over #363b42 gives (98.5, 102.25,
    // 107.5), rounded half to even to (98, 102, 108).
    const Case cases[] = {
        {&LIGHT_THEME, QColor(191, 190, 190), QColor(191, 190, 190), QColor(125, 125, 124)},
        {&DARK_THEME, QColor(90, 92, 96), QColor(98, 102, 108), QColor(147, 148, 151)},
    };
    for (const auto& c : cases) {
        const QPalette p = c.theme->to_qpalette();
        const auto name = c.theme->name.toStdString();
        // The flag selects the menu separator when true and the toolbar one when false. They
        // differ in the dark scheme only.
        EXPECT_EQ(separator_color(p, true), c.menu_separator) << name;
        EXPECT_EQ(separator_color(p, false), c.toolbar_separator) << name;
        // The two flags stand for an enabled control and for one drawn on a selected row.
        const IndicatorColors normal = indicator_colors(p, true, false);
        EXPECT_EQ(normal.contour, c.contour) << name;
        EXPECT_EQ(normal.accent, QColor(c.theme->accent_selected)) << name;
        EXPECT_EQ(normal.on_accent, c.theme->on_accent()) << name;
        // On a selected row the roles swap: the row is already in the highlight colour, so the box
        // takes the on-accent colour and its mark the highlight.
        const IndicatorColors on_row = indicator_colors(p, true, true);
        EXPECT_EQ(on_row.contour, c.theme->on_accent()) << name;
        EXPECT_EQ(on_row.accent, c.theme->on_accent()) << name;
        EXPECT_EQ(on_row.on_accent, QColor(c.theme->accent_selected)) << name;
        // A disabled indicator gets the panel colour as its accent, so a checked one is not filled
        // with the highlight.
        EXPECT_EQ(indicator_colors(p, false, false).accent, QColor(c.theme->panel)) << name;
    }
}

// Pixels of a 41 x 41 indicator: the square runs from 1.5 to 39.5, so column 1
// lies wholly under the 1.4 px outline, (12, 12) inside the body away from any
// mark, (20, 20) on the partial dash and on a radio dot.
struct IndicatorCase {
    const char* what;
    const Theme* theme;
    QStyle::PrimitiveElement element;
    QStyle::State state;
    QPoint at;
    QColor expected;
};

TEST(ControlStyleIndicators, PaintsFromThePaletteAtPaintTime) {
    using S = QStyle;
    const S::State on = S::State_Enabled | S::State_On;
    const QColor dark_accent("#32dff0");
    // States without State_Enabled describe disabled controls. In the dark scheme the unchecked
    // body (49, 52, 57) is 6 % of the contour over #2b2e33, and the hovered or pressed outline
    // (79, 200, 213) is 70 % accent over the contour.
    const IndicatorCase cases[] = {
        {"dark unchecked body", &DARK_THEME, S::PE_IndicatorCheckBox, S::State_Enabled, {12, 12}, QColor(49, 52, 57)},
        {"dark unchecked outline",
         &DARK_THEME,
         S::PE_IndicatorCheckBox,
         S::State_Enabled,
         {1, 20},
         QColor(147, 148, 151)},
        {"dark hovered outline",
         &DARK_THEME,
         S::PE_IndicatorCheckBox,
         S::State_Enabled | S::State_MouseOver,
         {1, 20},
         QColor(79, 200, 213)},
        {"dark pressed outline",
         &DARK_THEME,
         S::PE_IndicatorCheckBox,
         S::State_Enabled | S::State_Sunken,
         {1, 20},
         QColor(79, 200, 213)},
        {"light unchecked body",
         &LIGHT_THEME,
         S::PE_IndicatorCheckBox,
         S::State_Enabled,
         {12, 12},
         QColor(239, 238, 237)},
        {"light unchecked outline",
         &LIGHT_THEME,
         S::PE_IndicatorCheckBox,
         S::State_Enabled,
         {1, 20},
         QColor(125, 125, 124)},
        {"checked body is the accent", &DARK_THEME, S::PE_IndicatorCheckBox, on, {12, 12}, dark_accent},
        {"checked outline is the accent", &DARK_THEME, S::PE_IndicatorCheckBox, on, {1, 20}, dark_accent},
        {"partial dash in on-accent",
         &DARK_THEME,
         S::PE_IndicatorCheckBox,
         S::State_Enabled | S::State_NoChange,
         {20, 20},
         Qt::black},
        {"partial wins over checked",
         &DARK_THEME,
         S::PE_IndicatorCheckBox,
         S::State_Enabled | S::State_NoChange | S::State_On,
         {20, 20},
         Qt::black},
        {"disabled checked box is not filled",
         &DARK_THEME,
         S::PE_IndicatorCheckBox,
         S::State_On,
         {12, 12},
         QColor(45, 49, 54)},
        {"disabled outline", &DARK_THEME, S::PE_IndicatorCheckBox, S::State_On, {1, 20}, QColor(84, 88, 93)},
        {"hover ignored when disabled",
         &LIGHT_THEME,
         S::PE_IndicatorCheckBox,
         S::State_MouseOver,
         {1, 20},
         QColor(199, 198, 198)},
        {"selected row body",
         &DARK_THEME,
         S::PE_IndicatorItemViewItemCheck,
         on | S::State_Selected,
         {12, 12},
         Qt::black},
        {"radio dot in on-accent", &DARK_THEME, S::PE_IndicatorRadioButton, on, {20, 20}, Qt::black},
        {"radio body is the accent", &DARK_THEME, S::PE_IndicatorRadioButton, on, {6, 20}, dark_accent},
        {"unchecked radio has no dot",
         &LIGHT_THEME,
         S::PE_IndicatorRadioButton,
         S::State_Enabled,
         {20, 20},
         QColor(239, 238, 237)},
        {"disabled checked radio dot in contour",
         &DARK_THEME,
         S::PE_IndicatorRadioButton,
         S::State_On,
         {20, 20},
         QColor(84, 88, 93)},
    };
    // One style object paints rows of both schemes in turn, so a colour kept from an earlier
    // palette would show up as a failure.
    ThemedControlStyle style;
    for (const auto& c : cases) {
        const QImage image = paint_primitive(style, c.element, c.state, c.theme->to_qpalette());
        EXPECT_TRUE(pixel_near(image, c.at, c.expected)) << c.what;
    }
}

TEST(ControlStyleIndicators, CheckMarkColourFollowsFillAndRow) {
    using S = QStyle;
    struct Case {
        const char* what;
        QStyle::PrimitiveElement element;
        QStyle::State state;
        QColor mark;
    };
    // The middle of the mark's long stroke, from (44 %, 74 %) to (80 %, 26 %).
    const QRect stroke(22, 18, 5, 5);
    const QColor dark_accent("#32dff0");
    const Case cases[] = {
        {"checked: on-accent", S::PE_IndicatorCheckBox, S::State_Enabled | S::State_On, Qt::black},
        {"selected row: highlight", S::PE_IndicatorItemViewItemCheck,
         S::State_Enabled | S::State_On | S::State_Selected, dark_accent},
        {"disabled: contour", S::PE_IndicatorCheckBox, S::State_On, QColor(84, 88, 93)},
    };
    ThemedControlStyle style;
    for (const auto& c : cases) {
        const QImage image = paint_primitive(style, c.element, c.state, DARK_THEME.to_qpalette());
        // The stroke's midpoint is at (62 %, 50 %), which on a square from 1.5 to 39.5 is about
        // (25.1, 20.5). The block covers columns 22 to 26 and rows 18 to 22, and one matching
        // pixel in it is enough.
        EXPECT_TRUE(any_pixel_near(image, stroke, c.mark)) << c.what;
    }
    // Unchecked: no mark anywhere on the stroke.
    const QImage unchecked =
        paint_primitive(style, S::PE_IndicatorCheckBox, S::State_Enabled, DARK_THEME.to_qpalette());
    // The margin of 20 makes this check for absence stricter, as even a shade close to the contour
    // would fail it.
    EXPECT_FALSE(any_pixel_near(unchecked, stroke, QColor(147, 148, 151), 20));
}

TEST(ControlStyleIndicators, TooSmallRectangleDrawsNothing) {
    ThemedControlStyle style;
    for (auto element : {QStyle::PE_IndicatorCheckBox, QStyle::PE_IndicatorRadioButton}) {
        const QImage image =
            paint_primitive(style, element, QStyle::State_Enabled | QStyle::State_On, DARK_THEME.to_qpalette(), {2, 2});
        // Comparing with a blank image proves that not a single pixel was touched, even though the
        // state asks for a checked indicator.
        EXPECT_EQ(image, blank({2, 2})) << element;
    }
}

TEST(ControlStyleSeparators, ToolbarHairlineFollowsOrientationWithMargins) {
    struct Case {
        const char* what;
        QStyle::State state;
        QSize size;
        QPoint on_line, in_margin;
    };
    // The state gives the toolbar's direction, and the line runs across it. In a 21 x 40 rectangle
    // the line sits in column 10; bottom is 39, so row 33 is its last pixel and row 34 is margin.
    // The vertical toolbar mirrors this, with column 6 as the first pixel and column 5 as margin.
    const Case cases[] = {
        {"horizontal toolbar: vertical line", QStyle::State_Horizontal, {21, 40}, {10, 20}, {10, 5}},
        {"horizontal toolbar: line reaches bottom - 6", QStyle::State_Horizontal, {21, 40}, {10, 33}, {10, 34}},
        {"vertical toolbar: horizontal line", QStyle::State_None, {40, 21}, {20, 10}, {5, 10}},
        {"vertical toolbar: line reaches left + 6", QStyle::State_None, {40, 21}, {6, 10}, {5, 10}},
    };
    ThemedControlStyle style;
    const QPalette palette = DARK_THEME.to_qpalette();
    for (const auto& c : cases) {
        const QImage image = paint_primitive(style, QStyle::PE_IndicatorToolBarSeparator,
                                             c.state | QStyle::State_Enabled, palette, c.size);
        EXPECT_TRUE(pixel_near(image, c.on_line, QColor(98, 102, 108))) << c.what;
        EXPECT_TRUE(pixel_near(image, c.in_margin, QColor(kUntouched))) << c.what;
    }
}

// The text decides between a bare hairline and a titled section. The height of 9 puts the line on
// the middle row, 4.
QImage paint_menu_separator(const QStyle& style, const QString& text, const QPalette& palette) {
    QImage image = blank({80, 9});
    QPainter painter(&image);
    QStyleOptionMenuItem option;
    option.rect = image.rect();
    option.state = QStyle::State_Enabled;
    option.palette = palette;
    option.menuItemType = QStyleOptionMenuItem::Separator;
    option.text = text;
    style.drawControl(QStyle::CE_MenuItem, &option, &painter, nullptr);
    return image;
}

TEST(ControlStyleSeparators, MenuHairlineOnlyWithoutTitle) {
    ThemedControlStyle style;
    const QPalette palette = LIGHT_THEME.to_qpalette();
    const QImage plain = paint_menu_separator(style, QString(), palette);
    // The line keeps 5 pixels free at each end: in a width of 80 it runs from column 5 to column
    // 74. Row 3 stays untouched, so it does not spread upwards.
    EXPECT_TRUE(pixel_near(plain, {5, 4}, QColor(191, 190, 190)));
    EXPECT_TRUE(pixel_near(plain, {74, 4}, QColor(191, 190, 190)));
    EXPECT_TRUE(pixel_near(plain, {4, 4}, QColor(kUntouched)));
    EXPECT_TRUE(pixel_near(plain, {75, 4}, QColor(kUntouched)));
    EXPECT_TRUE(pixel_near(plain, {40, 3}, QColor(kUntouched)));

    // QStyleFactory hands over ownership of the style it creates, hence the unique_ptr.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    const QImage titled = paint_menu_separator(style, "Section", palette);
    // A titled separator has to match Fusion pixel for pixel, which shows that the themed style
    // passes it on unchanged.
    EXPECT_EQ(titled, paint_menu_separator(*fusion, "Section", palette));
    EXPECT_NE(titled, plain);
}

TEST(ControlStyleMetrics, CompactValuesForDockAndMarkedTabBars) {
    ThemedControlStyle style;
    std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    // Parents are declared before their tab bars so that the bars are destroyed first; otherwise a
    // parent would delete children that live on the stack.
    QWidget plain_parent;
    QTabBar plain(&plain_parent);
    QTabBar marked(&plain_parent);
    // This property is the opt-in for tab bars outside a main window; the plain bar next to it has
    // the same parent and differs only in lacking it.
    marked.setProperty(SLIM_TAB_PROPERTY, true);
    QMainWindow window;
    // Qt makes the tab bars of tabbed docks children of the main window, so this parent is enough
    // to stand in for a docked one.
    QTabBar docked(&window);

    struct Case {
        QStyle::PixelMetric metric;
        int slim;
    };
    const Case cases[] = {
        {QStyle::PM_TabBarTabVSpace, SLIM_TAB_VSPACE},
        {QStyle::PM_TabBarTabShiftVertical, SLIM_TAB_SHIFT},
        {QStyle::PM_TabCloseIndicatorWidth, SLIM_TAB_CLOSE_PX},
        {QStyle::PM_TabCloseIndicatorHeight, SLIM_TAB_CLOSE_PX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(style.pixelMetric(c.metric, nullptr, &marked), c.slim) << c.metric;
        EXPECT_EQ(style.pixelMetric(c.metric, nullptr, &docked), c.slim) << c.metric;
        EXPECT_EQ(style.pixelMetric(c.metric, nullptr, &plain), fusion->pixelMetric(c.metric, nullptr, &plain))
            << c.metric;
    }
    EXPECT_EQ(SLIM_TAB_CLOSE_PX, 11);
    // If Fusion already used the slim spacing, the row for it above would prove nothing.
    EXPECT_NE(fusion->pixelMetric(QStyle::PM_TabBarTabVSpace), SLIM_TAB_VSPACE);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_DockWidgetSeparatorExtent), 4);
    // A metric the style does not override must come through from Fusion unchanged.
    EXPECT_EQ(style.pixelMetric(QStyle::PM_IndicatorWidth), fusion->pixelMetric(QStyle::PM_IndicatorWidth));
}

}  // namespace
}  // namespace kelvara::ui

namespace kelvara::ui {
namespace {

// The scroll bar's handle stands out of its groove in every built-in
// scheme; on a light scheme it is the darker of the two (Fusion's handle,
// lightened from near-white buttons, was lighter than its groove in Light).
TEST(ThemedControlStyleScrollBar, TheHandleStandsOutOfItsGrooveInEveryScheme) {
    // setStyle() does not take ownership, so the style is declared outside the loop and outlives
    // each scroll bar using it.
    ThemedControlStyle style;
    for (const Theme& scheme : THEMES) {
        SCOPED_TRACE(scheme.name.toStdString());
        QScrollBar bar(Qt::Vertical);
        bar.setStyle(&style);
        bar.setPalette(scheme.to_qpalette());
        bar.setRange(0, 100);
        bar.setPageStep(10);
        // At value 0 the handle sits at the top, which leaves the lower end of the groove free to
        // be sampled.
        bar.setValue(0);
        bar.resize(16, 240);
        const QImage image = bar.grab().toImage();
        QStyleOptionSlider option;
        // initFrom() copies only general widget state. The slider fields are filled in by hand and
        // must repeat the bar's own settings, or the rectangles would not match the grabbed image.
        option.initFrom(&bar);
        option.orientation = Qt::Vertical;
        option.minimum = 0;
        option.maximum = 100;
        option.pageStep = 10;
        option.sliderPosition = 0;
        option.sliderValue = 0;
        option.subControls = QStyle::SC_All;
        const QRect handle = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
        const QRect groove = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar);
        // An empty rectangle has no meaningful centre, so sampling it would compare some unrelated
        // pixel.
        ASSERT_FALSE(handle.isEmpty());
        const QColor handle_color = image.pixelColor(handle.center());
        // Four pixels above the groove's end is well away from the handle.
        const QColor groove_color = image.pixelColor(groove.center().x(), groove.bottom() - 4);
        EXPECT_GE(contrast_ratio(handle_color, groove_color), 2.5)
            << handle_color.name().toStdString() << " on " << groove_color.name().toStdString();
        // Only schemes with a bright background are held to a darker handle; the others need just
        // the contrast.
        if (relative_luminance(QColor(scheme.background)) > 0.4) {
            EXPECT_LT(handle_color.lightness(), groove_color.lightness()) << "a light scheme's handle is darker";
        }
    }
}

// A menu button draws the style's own arrow unless its label already ends in
// one: "Add stage \u25be" shows one arrow, "Options" keeps the style's.
TEST(ControlStyleMenuButtons, ALabelWithItsOwnArrowGetsNoSecond) {
    ThemedControlStyle style;
    // The images differ only in text and the HasMenu flag, so comparing two with equal text
    // isolates what that flag draws.
    const auto paint = [&style](const QString& text, bool menu) {
        QImage image = blank({120, 28});
        QPainter painter(&image);
        QStyleOptionButton option;
        option.rect = image.rect();
        option.state = QStyle::State_Enabled | QStyle::State_Raised;
        option.palette = LIGHT_THEME.to_qpalette();
        option.text = text;
        if (menu) option.features |= QStyleOptionButton::HasMenu;
        style.drawControl(QStyle::CE_PushButton, &option, &painter, nullptr);
        return image;
    };
    const QString arrowed = QStringLiteral("Add stage \u25be");
    // With the arrow already in the label, the flag must not change a single pixel.
    EXPECT_EQ(paint(arrowed, true), paint(arrowed, false));
    // The counter-check: for a plain label the flag does change the image, so the equality above
    // is not met simply because arrows are missing everywhere.
    EXPECT_NE(paint(QStringLiteral("Options"), true), paint(QStringLiteral("Options"), false));
}

}  // namespace
}  // namespace kelvara::ui
