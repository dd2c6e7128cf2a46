#pragma once
// The axis pieces every plot instrument frames its canvas with: an axis with
// a right-click hook, a horizontal axis whose unit label shares the tick-label
// row, and a value axis with width floors, a reserved top corner and thinned
// logarithmic minor ticks; plus helpers to place a control in that corner,
// read and set ranges in data units, and make callbacks that do not keep
// their owner alive.
#include "ui/plot/axis_item.h"
#include "ui/plot/plot_widget.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace kelvara::ui {

inline constexpr int LOG_BUTTON_MARGIN = 2;
inline constexpr double MIN_SPAN = 1e-9;

// Adds the right-click hook to an axis.
class AxisMenuMixin {
public:
    // Called with the global screen point of a right click inside the axis.
    std::function<void(QPoint)> on_context_menu;

protected:
    // Takes a right press inside the axis's own rectangle while the hook is set.
    bool take_menu_press(const QWidget& axis, QMouseEvent* event);
};

class MenuAxis : public plot::AxisItem, public AxisMenuMixin {
    Q_OBJECT
public:
    explicit MenuAxis(plot::Edge edge, QWidget* parent = nullptr) : plot::AxisItem(edge, parent) {}

protected:
    bool context_press(QMouseEvent* event) override { return take_menu_press(*this, event); }
};

// A horizontal axis whose label sits at the right end of the tick-label row.
class InlineLabelAxis : public plot::AxisItem, public AxisMenuMixin {
    Q_OBJECT
public:
    static constexpr double LABEL_GAP = 10.0;
    explicit InlineLabelAxis(plot::Edge edge = plot::Edge::Bottom, QWidget* parent = nullptr);

    QString label_string() const override;
    int content_size() const override;

protected:
    void place_label() override;
    void filter_tick_labels(std::vector<plot::TickLabel>& labels) const override;
    bool context_press(QMouseEvent* event) override { return take_menu_press(*this, event); }
};

// A vertical value axis: never narrower than its floors, no tick label under
// a reserved corner, and logarithmic minor ticks thinned to what fits.
class ValueAxis : public plot::AxisItem, public AxisMenuMixin {
    Q_OBJECT
public:
    using ReservedSource = std::function<std::optional<QRectF>()>;

    explicit ValueAxis(plot::Edge edge = plot::Edge::Left, QWidget* parent = nullptr);

    void set_min_width(int width);
    void set_align_floor(int width);
    int min_width_floor() const { return min_floor_; }
    int align_floor() const { return align_floor_; }
    // The larger of the content width and the minimum-width floor (never the
    // alignment floor).
    int natural_width();
    // Source of the reserved corner, in the plot widget's coordinates; asked
    // afresh at every drawing.
    void set_reserved_scene_rect(ReservedSource source);

    using plot::AxisItem::tick_values;
    void tick_values(plot::Range r, double length, std::vector<plot::TickLevel>& levels) const override;

protected:
    void apply_size(int natural) override;
    void filter_tick_labels(std::vector<plot::TickLabel>& labels) const override;
    bool context_press(QMouseEvent* event) override { return take_menu_press(*this, event); }

private:
    int min_floor_ = 0;
    int align_floor_ = 0;
    int natural_ = 0;
    ReservedSource reserved_;
};

// The control's footprint (extended by the margin at the bottom) in the plot
// widget's coordinates; nothing while it is hidden or gone.
std::optional<QRectF> corner_scene_rect(const QWidget* control, const QWidget* plot);
// Puts a control in the value axis's top corner and keeps tick labels from under it.
void claim_axis_corner(QWidget* control, plot::PlotWidget* plot, ValueAxis* axis);

// The visible range of an axis in data units ("x" or "y"); 10^ of the view
// range on a logarithmic axis.
std::pair<double, double> view_range(const plot::PlotWidget& plot, char axis, bool log = false);
// Frames the axis exactly on the range (automatic ranging off); on a
// logarithmic axis a bound at or below zero leaves the view unchanged.
void apply_range(plot::PlotWidget& plot, char axis, double min, double max, bool log = false);

// A callback that holds its owner weakly: it calls the member while the
// owner lives and does nothing (returning nothing) once it is gone.
namespace detail {
template <typename Owner, typename R, typename Method, typename... Args>
auto make_weak(Owner* owner, Method method) {
    QPointer<Owner> guard(owner);
    if constexpr (std::is_void_v<R>) {
        return std::function<void(Args...)>([guard, method](Args... args) {
            if (guard) (guard.data()->*method)(std::forward<Args>(args)...);
        });
    } else {
        return std::function<std::optional<R>(Args...)>([guard, method](Args... args) -> std::optional<R> {
            if (!guard) return std::nullopt;
            return (guard.data()->*method)(std::forward<Args>(args)...);
        });
    }
}
}  // namespace detail

template <typename Owner, typename R, typename... Args>
auto weak_method(Owner* owner, R (Owner::*method)(Args...)) {
    return detail::make_weak<Owner, R, decltype(method), Args...>(owner, method);
}
template <typename Owner, typename R, typename... Args>
auto weak_method(Owner* owner, R (Owner::*method)(Args...) const) {
    return detail::make_weak<Owner, R, decltype(method), Args...>(owner, method);
}

}  // namespace kelvara::ui
