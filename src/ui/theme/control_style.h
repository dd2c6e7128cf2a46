#pragma once
// The application's one style: a proxy over Fusion that paints check boxes,
// radio buttons, item-view checks and separators from the palette at paint
// time (so they read on any colour scheme), shows only the active instrument's
// tab as selected, and gives tab bars and docks compact metrics.
#include "ui/theme/color_math.h"

#include <QPalette>
#include <QProxyStyle>

#include <optional>

class QTabBar;

namespace kelvara::ui {

inline constexpr double CONTOUR_MIX = 0.55;           // share of the text colour in an indicator contour
inline constexpr double CONTOUR_MIX_SELECTED = 1.0;   // contour share on a selected item-view row
inline constexpr double FILL_MIX = 0.06;              // share of the contour in an unfilled indicator's body
inline constexpr double SEPARATOR_MIX = 0.25;         // share of the text colour in a separator
inline constexpr int SEPARATOR_MENU_MARGIN = 5;       // px free at each end of a menu separator
inline constexpr int SEPARATOR_TOOLBAR_MARGIN = 6;    // px free at each end of a toolbar separator
// Widget property the dashboard layer sets on its dock tab bars.
inline constexpr char SLIM_TAB_PROPERTY[] = "_kv_slim_tabs";
inline constexpr int DOCK_SEPARATOR_PX = 4;           // dock separator extent
inline constexpr int SLIM_TAB_VSPACE = 1;             // tab vertical space
inline constexpr int SLIM_TAB_SHIFT = 0;              // vertical shift of the selected tab
inline constexpr int SLIM_TAB_CLOSE_PX = 11;          // width and height of a tab close indicator
inline constexpr double INACTIVE_CLOSE_OPACITY = 0.35;  // close button of a tab that is not the active instrument's

inline constexpr double SCROLL_GROOVE_MIX = 0.06;       // share of the text colour in a scroll bar's groove
inline constexpr double SCROLL_HANDLE_MIX = 0.5;        // share of the text colour in a scroll bar's handle
inline constexpr double SCROLL_HANDLE_HOT_MIX = 0.65;   // the same under the pointer or while dragged
inline constexpr int SCROLL_HANDLE_INSET = 2;           // px between the handle and the groove's edges

struct IndicatorColors {
    QColor contour;
    QColor accent;
    QColor on_accent;
};

// Contour, accent and on-accent of a check or radio indicator. The colour
// group is the active one when enabled, the disabled one otherwise; on a
// selected item-view row (whose background is Highlight) the contour and
// accent are HighlightedText and the on-accent is Highlight.
IndicatorColors indicator_colors(const QPalette& palette, bool enabled, bool selected);

struct ScrollBarColors {
    QColor groove;
    QColor handle;
};

// A scroll bar's groove and handle: the window colour with a little of the
// window text in it, and the handle halfway to the text colour (more under
// the pointer), so the handle stands out of its groove in every scheme.
ScrollBarColors scroll_bar_colors(const QPalette& palette, bool hot);

// Hairline colour of a separator: in a menu the text blended toward the base
// colour, elsewhere the window text blended toward the window colour, both
// from the palette's current colour group.
QColor separator_color(const QPalette& palette, bool in_menu);

// The title of the selected instrument, absent when none is selected.
std::optional<QString> active_instrument_title();
// Stores the title and repaints every tab bar when it differs from the stored one.
void set_active_instrument_title(const std::optional<QString>& title);

// Whether the tab bar belongs to an instrument: its parent is exactly a
// DashboardArea or an InstrumentDock (not a class derived from them).
bool is_instrument_tab_bar(const QWidget* tab_bar);

class ThemedControlStyle : public QProxyStyle {
    Q_OBJECT
public:
    ThemedControlStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

}  // namespace kelvara::ui
