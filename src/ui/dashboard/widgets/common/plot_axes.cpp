/*
 * Supplies axes that save space around a plot, and helpers that place a control in the axis corner
 * and convert ranges. The two axis classes shape the base class through overrides: one sizes and
 * places its label within the tick row, the other raises its width to a floor, and both remove
 * tick labels that would collide with something. claim_axis_corner() ties a control to a ValueAxis
 * by setting its width floor and a source for the rectangle to keep clear. view_range() and
 * apply_range() are inverses on a logarithmic axis, whose view holds exponents of 10.
 */
#include "ui/dashboard/widgets/common/plot_axes.h"

#include <QFontMetricsF>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

bool AxisMenuMixin::take_menu_press(const QWidget& axis, QMouseEvent* event) {
    if (event->button() != Qt::RightButton || !on_context_menu) return false;
    // The position is relative to the axis, so a press outside its own rectangle is refused and
    // the event is left unaccepted.
    if (!QRectF(0, 0, axis.width(), axis.height()).contains(event->position())) return false;
    event->accept();
    on_context_menu(event->globalPosition().toPoint());
    return true;
}

InlineLabelAxis::InlineLabelAxis(plot::Edge edge, QWidget* parent) : plot::AxisItem(edge, parent) {
    // Sized again here because virtual calls made in the base constructor cannot reach this
    // class's overrides.
    recompute_size();
}

QString InlineLabelAxis::label_string() const {
    // With units but no label text, the prefix and unit stand alone; in other cases the stock
    // wording applies.
    if (!label_text().isEmpty() || units().isEmpty()) return plot::AxisItem::label_string();
    return si_prefix() + units();
}

int InlineLabelAxis::content_size() const {
    // only the tick marks and tick labels are reserved: the label shares their row
    const QFontMetricsF fm(effective_tick_font());
    return static_cast<int>(std::ceil(TICK_LENGTH + TEXT_OFFSET + fm.height() + 2));
}

void InlineLabelAxis::place_label() {
    const QSizeF s = label_size();
    // Flush right and centred vertically; a label taller than the axis starts at 0 instead of
    // above it.
    set_label_rect(QRectF(width() - s.width(), std::max(0.0, (height() - s.height()) / 2.0), s.width(), s.height()));
}

void InlineLabelAxis::filter_tick_labels(std::vector<plot::TickLabel>& labels) const {
    if (!label_visible() || label_string().isEmpty()) return;
    // Widened to the left only: a label starting at x = 370 also clears tick labels that reach
    // past 360.
    const QRectF keep_clear = label_rect().adjusted(-LABEL_GAP, 0, 0, 0);
    std::erase_if(labels, [&](const plot::TickLabel& l) { return l.rect.intersects(keep_clear); });
}

ValueAxis::ValueAxis(plot::Edge edge, QWidget* parent) : plot::AxisItem(edge, parent) { recompute_size(); }

void ValueAxis::set_min_width(int width) {
    min_floor_ = std::max(0, width);
    recompute_size();
}

void ValueAxis::set_align_floor(int width) {
    align_floor_ = std::max(0, width);
    recompute_size();
}

int ValueAxis::natural_width() {
    recompute_size();
    // The alignment floor is left out so that a width raised to match other axes does not feed
    // back into the next comparison.
    return std::max(natural_, min_floor_);
}

void ValueAxis::set_reserved_scene_rect(ReservedSource source) {
    reserved_ = std::move(source);
    update();
}

void ValueAxis::apply_size(int natural) {
    // The content width is stored before a floor is applied. With a content width of 40 and floors
    // of 28 and 55, the axis gets 55 while natural_width() returns 40.
    natural_ = natural;
    const int floor = std::max(min_floor_, align_floor_);
    plot::AxisItem::apply_size(floor > 0 && floor > natural ? floor : natural);
}

void ValueAxis::tick_values(plot::Range r, double length, std::vector<plot::TickLevel>& levels) const {
    plot::AxisItem::tick_values(r, length, levels);
    if (!log_mode()) return;
    const QFontMetricsF fm(effective_tick_font());
    // One line of text plus 2 pixels is the spacing passed to the thinning.
    const double pitch = fm.ascent() + fm.descent() + 2.0;
    plot::thin_log_minors_in_place(levels, r.max - r.min, length, pitch);
}

void ValueAxis::filter_tick_labels(std::vector<plot::TickLabel>& labels) const {
    if (!reserved_) return;
    std::optional<QRectF> scene;
    try {
        // If the source throws, the tick labels are all kept and drawing goes on.
        scene = reserved_();
    } catch (...) {
        return;
    }
    if (!scene || scene->isEmpty() || parentWidget() == nullptr) return;
    // The rectangle is taken to be in the parent widget's coordinates and is moved into the axis's
    // own, where the label rectangles lie.
    const QPointF tl = mapFrom(parentWidget(), scene->topLeft().toPoint());
    const QRectF local(tl, scene->size());
    std::erase_if(labels, [&](const plot::TickLabel& l) { return l.rect.intersects(local); });
}

std::optional<QRectF> corner_scene_rect(const QWidget* control, const QWidget* plot) {
    if (control == nullptr || plot == nullptr || control->isHidden()) return std::nullopt;
    QRect g = control->geometry().adjusted(0, 0, 0, LOG_BUTTON_MARGIN);
    // geometry() is relative to the control's direct parent, so a nested control needs mapping;
    // the plot must be an ancestor of that parent.
    if (control->parentWidget() != plot && control->parentWidget() != nullptr)
        g.moveTopLeft(control->parentWidget()->mapTo(plot, g.topLeft()));
    return QRectF(g).normalized();
}

void claim_axis_corner(QWidget* control, plot::PlotWidget* plot, ValueAxis* axis) {
    if (control == nullptr || plot == nullptr || axis == nullptr) return;
    // setParent() hides a widget, hence the show() below, and adjustSize() must come before the
    // width is read for the floor.
    control->setParent(plot);
    control->setFocusPolicy(Qt::NoFocus);
    control->adjustSize();
    control->move(LOG_BUTTON_MARGIN, LOG_BUTTON_MARGIN);
    control->raise();
    control->show();
    // A control 24 pixels wide sets a floor of 28, one margin on each side.
    axis->set_min_width(control->width() + 2 * LOG_BUTTON_MARGIN);
    // The axis may outlive the control or the plot. A QPointer turns null when its widget is
    // destroyed, and corner_scene_rect() then returns nothing.
    QPointer<QWidget> c(control);
    QPointer<plot::PlotWidget> p(plot);
    axis->set_reserved_scene_rect([c, p]() { return corner_scene_rect(c.data(), p.data()); });
}

std::pair<double, double> view_range(const plot::PlotWidget& plot, char axis, bool log) {
    const plot::Range r = plot.view_box()->range(axis == 'x' ? plot::Axis::X : plot::Axis::Y);
    // A view range of 2 to 3 reads as 100 to 1000.
    if (log) return {std::pow(10.0, r.min), std::pow(10.0, r.max)};
    return {r.min, r.max};
}

void apply_range(plot::PlotWidget& plot, char axis, double min, double max, bool log) {
    if (log) {
        // Written as a negated test so that NaN is refused too, before log10 sees it.
        if (!(min > 0) || !(max > 0)) return;
        min = std::log10(min);
        max = std::log10(max);
    }
    const plot::Axis a = axis == 'x' ? plot::Axis::X : plot::Axis::Y;
    plot.view_box()->enable_auto_range(a, false);
    plot.view_box()->set_range(a, min, max, 0.0);
}

}  // namespace kelvara::ui
