/*
 * Creates one dashed line and one scatter item up front, then moves, fills or hides them as the
 * read-out comes and goes. show_at() looks up each member's nearest drawn point, which gives both
 * the circle and the value that value() later hands out by channel id. The free functions keep no
 * state: one words the time row, the other finds the curve under a pixel. Both lookups use the
 * curves' drawn points.
 */
#include "ui/dashboard/widgets/time_plot/analog_plot_hover.h"

#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/common/plot_theme_colors.h"
#include "ui/dashboard/widgets/common/time_format.h"
#include "ui/dashboard/widgets/time_plot/nearest_point.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/line_items.h"
#include "ui/plot/marker_items.h"
#include "ui/plot/plot_widget.h"

#include <QPen>

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

namespace {

constexpr double HOVER_CIRCLE_SIZE = 13.0;
constexpr double HOVER_LINE_Z = 100;
constexpr double HOVER_CIRCLES_Z = 101;
constexpr int NEARBY_POINTS = 4;

QPen line_pen(const QColor& axis) { return QPen(axis, 1, Qt::DashLine); }
QPen circle_pen(const QColor& axis) { return QPen(axis, HOVER_CIRCLE_PEN_WIDTH); }

}  // namespace

AnalogHoverReadout::AnalogHoverReadout(plot::PlotWidget& plot, const QColor& axis) {
    line_ = new plot::InfiniteLine(plot::Orientation::Vertical, 0.0);
    line_->set_pen(line_pen(axis));
    line_->set_z(HOVER_LINE_Z);
    line_->set_visible(false);
    plot.add_item(line_, true);
    circles_ = new plot::ScatterItem;
    circles_->set_symbol(QStringLiteral("o"), HOVER_CIRCLE_SIZE);
    circles_->set_pen(circle_pen(axis));
    circles_->set_brush(Qt::NoBrush);
    circles_->set_accepted_buttons(Qt::NoButton);
    circles_->set_z(HOVER_CIRCLES_Z);
    circles_->set_visible(false);
    plot.add_item(circles_, true);
}

void AnalogHoverReadout::show_at(double x, const AnalogMembers& members, bool log_axis, bool keep_values) {
    position_ = x;
    // Set together with position_ but left alone by clear(), so an export can still place the line
    // after the pointer has gone.
    export_position_ = x;
    line_->set_pos(x);
    line_->set_visible(true);
    std::vector<plot::ScatterPoint> points;
    points.reserve(members.size());
    values_.clear();
    for (const AnalogMember& m : members) {
        const auto xs = m.curve->x_data();
        const auto ys = m.curve->y_data();
        // Only the part both arrays cover is searched, so the index found is valid for ys too.
        const std::size_t n = std::min(xs.size(), ys.size());
        std::optional<double> value;
        if (n > 0) {
            const std::size_t i = nearest_index(xs.first(n), x);
            const double y = ys[i];
            if (!std::isnan(y)) {
                // On a logarithmic axis the curve holds exponents: a drawn 2 gives the value 100.
                // The circle below keeps the drawn y.
                value = log_axis ? std::pow(10.0, y) : y;
                if (m.curve->is_visible()) {
                    points.push_back({xs[i], y, theme_color(m.style.color).value_or(QColor(Qt::gray))});
                }
            }
        }
        // A gap or an empty curve is stored as an empty value, and the entry still counts as kept
        // for clear().
        if (keep_values) values_.emplace_back(m.id, value);
    }
    circles_->set_points(std::move(points));
    circles_->set_visible(true);
}

bool AnalogHoverReadout::clear() {
    position_.reset();
    line_->set_visible(false);
    circles_->clear();
    circles_->set_visible(false);
    const bool had_values = !values_.empty();
    values_.clear();
    return had_values;
}

void AnalogHoverReadout::set_axis_color(const QColor& axis) {
    line_->set_pen(line_pen(axis));
    circles_->set_pen(circle_pen(axis));
}

std::optional<double> AnalogHoverReadout::value(const QString& channel_id) const {
    for (const auto& [id, value] : values_) {
        // An unknown id and a gap give the same empty result.
        if (id == channel_id) return value;
    }
    return std::nullopt;
}

QString time_row_text(std::optional<double> time, const std::string& time_format, std::optional<double> wall_origin,
                      const analysis::CursorInterval& cursors) {
    QString text = QStringLiteral("t: ");
    if (!time) {
        text += QStringLiteral("--");
    } else if (time_format == TIME_ABSOLUTE && wall_origin) {
        text += qtext(format_absolute(*wall_origin + *time, 3));
    } else if (time_format == TIME_ABSOLUTE || time_format == TIME_HMS) {
        // Absolute time without a wall-clock origin falls through to here.
        text += qtext(format_hms(*time, 3));
    } else {
        text += QString::number(*time, 'f', 4) + QStringLiteral(" s");
    }
    if (const auto d = cursors.duration()) {
        text += QStringLiteral("  Δt: ") + qtext(sig3(*d)) + QStringLiteral(" s");
        if (const auto f = cursors.frequency()) {
            text += QStringLiteral("  f: ") + qtext(sig3(*f)) + QStringLiteral(" Hz");
        }
    }
    return text;
}

std::optional<QString> curve_near(const AnalogMembers& members, const plot::ViewTransform& view, QPointF px) {
    const double x = view.unmap_x(px.x());
    std::optional<QString> best;
    // Starting at the radius makes it the limit: a point must be strictly closer, and on a tie the
    // earlier member keeps the pick.
    double best_distance = CURVE_SELECT_RADIUS_PX;
    for (const AnalogMember& m : members) {
        if (!m.curve->is_visible()) continue;
        const auto xs = m.curve->x_data();
        const auto ys = m.curve->y_data();
        const std::size_t n = std::min(xs.size(), ys.size());
        if (n == 0) continue;
        const std::size_t i = nearest_index(xs.first(n), x);
        // On a steep curve the nearest point in time need not be the nearest in pixels, so up to
        // four neighbours on each side are measured too. The test keeps the unsigned subtraction
        // from wrapping: with n = 10, index 2 gives 0 to 6 and index 8 gives 4 to 9.
        const std::size_t from = i >= NEARBY_POINTS ? i - NEARBY_POINTS : 0;
        const std::size_t to = std::min(n - 1, i + NEARBY_POINTS);
        for (std::size_t k = from; k <= to; ++k) {
            if (std::isnan(ys[k])) continue;
            const QPointF p = view.map(QPointF(xs[k], ys[k]));
            const double d = std::hypot(p.x() - px.x(), p.y() - px.y());
            if (d < best_distance) {
                best_distance = d;
                best = m.id;
            }
        }
    }
    return best;
}

}  // namespace kelvara::ui
