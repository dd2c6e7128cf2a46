/*
 * Paints check boxes, radio buttons, separators and scroll bars from the option's palette and
 * leaves the rest of the drawing to Fusion. The draw methods either finish an element themselves
 * and return, or hand it to QProxyStyle, at times with an altered copy of the option. One stored
 * instrument title decides which instrument tab looks selected: the setter changes it and
 * schedules repaints, and the tab drawing reads it back on the next paint. The size metrics follow
 * a separate test, which asks whether the widget belongs to a compact tab bar.
 */
#include "ui/theme/control_style.h"

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QTabBar>
#include <algorithm>
#include <cstring>

namespace kelvara::ui {
namespace {

// Share of the accent in the contour of an indicator under the pointer.
constexpr double kHoverMix = 0.7;
// Pixels taken off each side of the indicator's square. Half the outline, 0.7 px, falls outside
// the path, so an inset of 1.5 keeps the stroke within the option's rectangle.
constexpr double kSquareInset = 1.5;
constexpr double kOutlineWidth = 1.4;
constexpr double kCheckRadius = 2.5;
constexpr double kMarkWidth = 1.9;
// Shares of the square's side from here on, so the marks scale with the indicator. An inset of
// 0.28 on both sides leaves a dot 0.44 of the side wide.
constexpr double kRadioDotInset = 0.28;
constexpr double kDashFrom = 0.25;
constexpr double kDashTo = 0.75;
// Corners of the tick as (x, y) shares with y growing downward: in from the left, down to the low
// point, then up to the right.
constexpr QPointF kCheckMark[3] = {{0.22, 0.52}, {0.44, 0.74}, {0.80, 0.26}};

// Holds the one title shared by the whole process. An empty optional means no instrument is
// selected, which is distinct from an empty title. The reference lets the setter write in place.
std::optional<QString>& active_title_slot() {
    static std::optional<QString> title;
    return title;
}

// The unqualified class name of `object`'s exact class.
const char* plain_class_name(const QObject* object) {
    // The name comes with its namespaces, so `last` moves past each "::" in turn: "a::b::Dock"
    // ends at "Dock". The result points into the meta-object's own string and must not be freed.
    const char* name = object->metaObject()->className();
    const char* last = name;
    for (const char* p = name; *p; ++p) {
        if (p[0] == ':' && p[1] == ':') last = p + 2;
    }
    return last;
}

// With no stored title the answer is true, so no instrument tab then looks selected. Tabs are told
// apart by text alone: two with the same title both count as the active one.
bool differs_from_active_title(const QString& text) {
    const auto& title = active_title_slot();
    return !title || *title != text;
}

// The tab bar a metric or primitive is asked for: the widget itself or, for a
// tab's close button, its parent.
const QTabBar* owning_tab_bar(const QWidget* widget) {
    if (!widget) return nullptr;
    if (const auto* bar = qobject_cast<const QTabBar*>(widget)) return bar;
    return qobject_cast<const QTabBar*>(widget->parentWidget());
}

// Tab bars that get the compact metrics: the dashboard layer's marked bars,
// instrument bars and Qt's own dock-area bars (parented by a main window or a
// dock widget).
bool is_slim_tab_bar(const QTabBar* bar) {
    if (!bar) return false;
    // A bar without the property yields an invalid QVariant, which reads as false.
    if (bar->property(SLIM_TAB_PROPERTY).toBool()) return true;
    if (is_instrument_tab_bar(bar)) return true;
    const QWidget* parent = bar->parentWidget();
    return parent && (qobject_cast<const QMainWindow*>(parent) || qobject_cast<const QDockWidget*>(parent));
}

// Settles the colours first, then the square, then paints outline and body together and the mark
// on top. Check boxes and item-view checks share the rounded square; only the radio button takes
// the ellipse.
void draw_indicator(QStyle::PrimitiveElement element, const QStyleOption& option, QPainter& painter) {
    const QStyle::State state = option.state;
    const bool enabled = state & QStyle::State_Enabled;
    const bool checked = state & QStyle::State_On;
    const bool partial = state & QStyle::State_NoChange;
    // A pressed indicator counts as hovered, and a disabled one does not react to the pointer.
    const bool hovered = (state & (QStyle::State_MouseOver | QStyle::State_Sunken)) && enabled;
    const bool selected = state & QStyle::State_Selected;

    IndicatorColors colors = indicator_colors(option.palette, enabled, selected);
    // Must come before the body colour is mixed: an unfilled body takes its tint from the contour,
    // so hovering colours both.
    if (hovered) colors.contour = blend(colors.accent, colors.contour, kHoverMix);

    // A disabled indicator stays unfilled even when checked; its mark is then drawn in the contour
    // colour, which shows on the faint body.
    const bool filled = (checked || partial) && enabled;
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    const QColor background = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
    // An unfilled body is its background with a trace of contour: contour 100 on background 200
    // gives 100 * 0.06 + 200 * 0.94 = 194.
    const QColor body = filled ? colors.accent : blend(colors.contour, background, FILL_MIX);
    const QColor mark = filled ? colors.on_accent : colors.contour;

    const QRectF rect(option.rect);
    // The largest centred square that fits. A 20 x 14 rectangle gives side 14, and 11 after the
    // inset.
    const double side = std::min(rect.width(), rect.height());
    QRectF square(0, 0, side, side);
    square.moveCenter(rect.center());
    square.adjust(kSquareInset, kSquareInset, -kSquareInset, -kSquareInset);
    // A side of 3 px or less leaves nothing after the inset. Returning ahead of save() keeps save
    // and restore paired.
    if (square.width() <= 0 || square.height() <= 0) return;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(filled ? colors.accent : colors.contour, kOutlineWidth));
    painter.setBrush(body);
    const double w = square.width();
    const double h = square.height();
    if (element == QStyle::PE_IndicatorRadioButton) {
        painter.drawEllipse(square);
        // With a square of 11 px the dot is inset by 3.08 and is 4.84 px across.
        if (checked) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(mark);
            painter.drawEllipse(
                square.adjusted(w * kRadioDotInset, h * kRadioDotInset, -w * kRadioDotInset, -h * kRadioDotInset));
        }
    } else {
        painter.drawRoundedRect(square, kCheckRadius, kCheckRadius);
        QPen mark_pen(mark, kMarkWidth);
        mark_pen.setCapStyle(Qt::RoundCap);
        mark_pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(mark_pen);
        painter.setBrush(Qt::NoBrush);
        // Turns a share of the square into painter coordinates.
        const auto at = [&square, w, h](QPointF share) {
            return QPointF(square.left() + w * share.x(), square.top() + h * share.y());
        };
        // Partial is tested first, so an indicator carrying both flags shows the dash and not the
        // tick. On an 11 px square the dash runs from 2.75 to 8.25.
        if (partial) {
            const double y = square.center().y();
            painter.drawLine(QPointF(square.left() + w * kDashFrom, y), QPointF(square.left() + w * kDashTo, y));
        } else if (checked) {
            const QPointF points[3] = {at(kCheckMark[0]), at(kCheckMark[1]), at(kCheckMark[2])};
            painter.drawPolyline(points, 3);
        }
    }
    painter.restore();
}

void draw_hairline(QPainter& painter, const QColor& colour, QPoint from, QPoint to) {
    painter.save();
    // Without antialiasing the one-pixel line fills a single row or column instead of spreading
    // faintly over two.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(colour, 1));
    painter.drawLine(from, to);
    painter.restore();
}

}  // namespace

IndicatorColors indicator_colors(const QPalette& palette, bool enabled, bool selected) {
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    const QColor highlight = palette.color(group, QPalette::Highlight);
    const QColor highlighted_text = palette.color(group, QPalette::HighlightedText);
    // On a selected row the contour share is 1.0, so the blend returns the highlighted text colour
    // unchanged and Base adds nothing.
    if (selected) {
        return {blend(highlighted_text, palette.color(group, QPalette::Base), CONTOUR_MIX_SELECTED), highlighted_text,
                highlight};
    }
    // With a text channel of 26 on a base of 246 the contour is 26 * 0.55 + 246 * 0.45 = 125.
    return {blend(palette.color(group, QPalette::Text), palette.color(group, QPalette::Base), CONTOUR_MIX), highlight,
            highlighted_text};
}

// The same 26 on 246 gives 191 here, a much fainter line than an indicator's contour.
QColor separator_color(const QPalette& palette, bool in_menu) {
    if (in_menu) return blend(palette.color(QPalette::Text), palette.color(QPalette::Base), SEPARATOR_MIX);
    return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), SEPARATOR_MIX);
}

std::optional<QString> active_instrument_title() { return active_title_slot(); }

void set_active_instrument_title(const std::optional<QString>& title) {
    auto& stored = active_title_slot();
    // Two absent titles are equal as well, so clearing twice causes no repaint.
    if (stored == title) return;
    stored = title;
    // The title affects tabs in several bars at once: the old active tab loses its look and the
    // new one gains it. update() only queues the paint, which then reads the title stored above.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (qobject_cast<QTabBar*>(widget)) widget->update();
    }
}

bool is_instrument_tab_bar(const QWidget* tab_bar) {
    if (!tab_bar) return false;
    const QWidget* parent = tab_bar->parentWidget();
    if (!parent) return false;
    // The comparison uses class names, so renaming either class breaks the match without a compile
    // error. A subclass with its own Q_OBJECT reports its own name and is not matched.
    const char* name = plain_class_name(parent);
    return std::strcmp(name, "DashboardArea") == 0 || std::strcmp(name, "InstrumentDock") == 0;
}

// Naming the base style fixes it to Fusion, whatever style the platform would pick by default.
ThemedControlStyle::ThemedControlStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

// A case that returns has drawn the element completely; one that breaks leaves it to Fusion at the
// end.
void ThemedControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const {
    if (!option || !painter) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    switch (element) {
        case PE_IndicatorCheckBox:
        case PE_IndicatorItemViewItemCheck:
        case PE_IndicatorRadioButton:
            draw_indicator(element, *option, *painter);
            return;
        case PE_IndicatorToolBarSeparator: {
            const QColor colour = separator_color(option->palette, false);
            const QRect r = option->rect;
            // The flag describes the toolbar, so a horizontal toolbar gets a vertical line. For a
            // rectangle from top 0 to bottom 29 the line runs from 6 to 23.
            if (option->state & State_Horizontal) {
                const int x = r.center().x();
                draw_hairline(*painter, colour, {x, r.top() + SEPARATOR_TOOLBAR_MARGIN},
                              {x, r.bottom() - SEPARATOR_TOOLBAR_MARGIN});
            } else {
                const int y = r.center().y();
                draw_hairline(*painter, colour, {r.left() + SEPARATOR_TOOLBAR_MARGIN, y},
                              {r.right() - SEPARATOR_TOOLBAR_MARGIN, y});
            }
            return;
        }
        case PE_IndicatorTabClose: {
            // The widget here is the close button, whose parent is the bar.
            const QTabBar* bar = widget ? qobject_cast<const QTabBar*>(widget->parentWidget()) : nullptr;
            if (bar && is_instrument_tab_bar(bar)) {
                // The button does not know its tab, so its centre, already in the bar's
                // coordinates, is looked up there. The index is -1 when no tab lies under it.
                const int index = bar->tabAt(widget->geometry().center());
                if (index >= 0 && differs_from_active_title(bar->tabText(index))) {
                    painter->save();
                    // The opacity is undone by restore(), so what is painted next is not faded
                    // too.
                    painter->setOpacity(INACTIVE_CLOSE_OPACITY);
                    QProxyStyle::drawPrimitive(element, option, painter, widget);
                    painter->restore();
                    return;
                }
            }
            break;
        }
        default:
            break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// The incoming option is const, so each special case changes a copy and passes that to Fusion. The
// element is kept as asked for.
void ThemedControlStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    if (option && painter) {
        if (element == CE_MenuItem) {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            // A separator with text is a section heading and stays with Fusion, which draws the
            // text.
            if (item && item->menuItemType == QStyleOptionMenuItem::Separator && item->text.isEmpty()) {
                const QRect r = item->rect;
                const int y = r.center().y();
                draw_hairline(*painter, separator_color(item->palette, true), {r.left() + SEPARATOR_MENU_MARGIN, y},
                              {r.right() - SEPARATOR_MENU_MARGIN, y});
                return;
            }
        } else if (element == CE_PushButton || element == CE_PushButtonBevel || element == CE_PushButtonLabel) {
            // A menu button whose label ends in its own arrow ("Add stage \u25be")
            // gets no second one from the style.
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            // The bevel and the label can be requested on their own, so the flag is stripped for
            // all three elements.
            if (button && (button->features & QStyleOptionButton::HasMenu) && button->text.endsWith(QChar(0x25be))) {
                QStyleOptionButton plain(*button);
                plain.features &= ~QStyleOptionButton::HasMenu;
                QProxyStyle::drawControl(element, &plain, painter, widget);
                return;
            }
        } else if (element == CE_TabBarTab || element == CE_TabBarTabShape || element == CE_TabBarTabLabel) {
            const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
            // Each tab bar has a current tab of its own, so several would look selected at once.
            // Dropping the flag for shape and label alike leaves the look to the active
            // instrument's tab.
            if (tab && (tab->state & State_Selected) && is_instrument_tab_bar(widget) &&
                differs_from_active_title(tab->text)) {
                QStyleOptionTab plain(*tab);
                plain.state &= ~State_Selected;
                QProxyStyle::drawControl(element, &plain, painter, widget);
                return;
            }
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

// With text 26 on a window of 246 the groove is 233, the resting handle 136 and the hot one 103.
ScrollBarColors scroll_bar_colors(const QPalette& palette, bool hot) {
    const QColor ground = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    return {blend(text, ground, SCROLL_GROOVE_MIX),
            blend(text, ground, hot ? SCROLL_HANDLE_HOT_MIX : SCROLL_HANDLE_MIX)};
}

// Fusion draws the handle from the button colour lightened over a groove of
// the button colour darkened: on a light scheme whose buttons are near white
// the handle all but vanishes. The groove and the handle are drawn here
// instead, the handle pulled toward the text colour (darker than its groove
// on a light scheme, lighter on a dark one); Fusion keeps the arrows.
void ThemedControlStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                            QPainter* painter, const QWidget* widget) const {
    // Stays null for other controls and for an option of the wrong type; both go to Fusion
    // untouched.
    const auto* bar = control == CC_ScrollBar ? qstyleoption_cast<const QStyleOptionSlider*>(option) : nullptr;
    if (!bar || !painter) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The pointer must be on the handle itself: over an arrow or the bare groove the handle keeps
    // its resting colour.
    const bool hot = (bar->state & (State_MouseOver | State_Sunken)) && (bar->activeSubControls & SC_ScrollBarSlider);
    const ScrollBarColors colors = scroll_bar_colors(bar->palette, hot);
    const QRect groove = subControlRect(control, bar, SC_ScrollBarGroove, widget);
    // The order is groove, arrows, handle, so the handle ends up on top.
    painter->fillRect(groove, colors.groove);
    QStyleOptionSlider arrows(*bar);
    // Fusion is asked for the arrows alone; leaving the groove or slider bit set would let it
    // paint over the colours chosen here.
    arrows.subControls &= (SC_ScrollBarAddLine | SC_ScrollBarSubLine);
    if (arrows.subControls) QProxyStyle::drawComplexControl(control, &arrows, painter, widget);
    // With minimum equal to maximum there is nothing to scroll, so only the groove shows.
    if ((bar->subControls & SC_ScrollBarSlider) && bar->maximum > bar->minimum) {
        QRectF handle = subControlRect(control, bar, SC_ScrollBarSlider, widget);
        handle.adjust(SCROLL_HANDLE_INSET, SCROLL_HANDLE_INSET, -SCROLL_HANDLE_INSET, -SCROLL_HANDLE_INSET);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors.handle);
        // Half the shorter side rounds the ends fully in either orientation: a handle 10 px wide
        // gets radius 5.
        const qreal radius = std::min(handle.width(), handle.height()) / 2.0;
        painter->drawRoundedRect(handle, radius, radius);
        painter->restore();
    }
}

// The dock separator is fixed for each caller, while the tab metrics change only for compact bars.
// A null widget finds no bar and so gets Fusion's value.
int ThemedControlStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
        case PM_DockWidgetSeparatorExtent:
            return DOCK_SEPARATOR_PX;
        case PM_TabBarTabVSpace:
            if (is_slim_tab_bar(owning_tab_bar(widget))) return SLIM_TAB_VSPACE;
            break;
        case PM_TabBarTabShiftVertical:
            // A shift of 0 keeps the selected tab level with its neighbours.
            if (is_slim_tab_bar(owning_tab_bar(widget))) return SLIM_TAB_SHIFT;
            break;
        case PM_TabCloseIndicatorWidth:
        case PM_TabCloseIndicatorHeight:
            // The size may be asked for with the close button as the widget, so the bar is looked
            // up through its parent.
            if (is_slim_tab_bar(owning_tab_bar(widget))) return SLIM_TAB_CLOSE_PX;
            break;
        default:
            break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

}  // namespace kelvara::ui
