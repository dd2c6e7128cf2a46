/*
 * Holds the state shared by plot items and the conversion between data and view units. Setters
 * signal only on a real change, and the log mode is read from the parent view on each call, so an
 * item outside a view counts as linear.
 */
#include "ui/plot/plot_item.h"

#include "ui/plot/view_box.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvara::plot {

double to_view(double v, bool log) {
    if (!log) return v;
    return v > 0 ? std::log10(v) : std::numeric_limits<double>::quiet_NaN();
}

double from_view(double v, bool log) { return log ? std::pow(10.0, v) : v; }

PlotItem::PlotItem(QObject* parent) : QObject(parent) {}
PlotItem::~PlotItem() = default;

void PlotItem::set_z(double z) {
    if (z_ == z) return;
    z_ = z;
    emit changed();
}

void PlotItem::set_visible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    emit changed();
    emit bounds_changed();
}

void PlotItem::set_opacity(double opacity) {
    // Clamped before the comparison, so setting 1.5 on an opaque item emits nothing.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity_ == opacity) return;
    opacity_ = opacity;
    emit changed();
}

std::optional<Range> PlotItem::bounds(Axis) const { return std::nullopt; }

void PlotItem::paint_swatch(QPainter&) const {}

bool PlotItem::hit(QPointF, const ViewTransform&) const { return false; }

// The cast gives null for a missing parent and for one that is not a ViewBox.
ViewBox* PlotItem::view() const { return qobject_cast<ViewBox*>(parent()); }

LogMode PlotItem::log_mode() const {
    const ViewBox* v = view();
    return v != nullptr ? v->log_mode() : LogMode{};
}

}  // namespace kelvara::plot
