#pragma once
// The time plot's axis controls: the "log" button in the value axis's
// corner, and the menus of the time axis (a typed window, the time format)
// and of the value axis (a typed range, the value scale).
#include "shared/records/plot_style.h"
#include "ui/plot/plot_fwd.h"

#include <QPoint>

#include <functional>
#include <string>
#include <utility>

class QToolButton;
class QWidget;

namespace kelvara::ui {

class ValueAxis;

class AnalogAxisControls {
public:
    struct Hooks {
        // A range typed for the time axis or the value axis.
        std::function<void(double, double)> time_range;
        std::function<void(double, double)> value_range;
        // A time format or value scale the user chose; the menus pass on
        // only a change from the theme's.
        std::function<void(const std::string&)> time_format;
        std::function<void(const std::string&)> y_scale;
    };

    // The button and the menus are children of `owner`; `theme` is read
    // whenever a menu opens.
    AnalogAxisControls(QWidget& owner, plot::PlotWidget& plot, ValueAxis& value_axis, const PlotTheme& theme,
                       Hooks hooks);

    QToolButton* log_button() const { return log_button_; }
    // Pops a menu at a global point and returns when it closes.
    void show_time_menu(const QPoint& global_pos, std::pair<double, double> shown);
    void show_value_menu(const QPoint& global_pos, bool log_axis);

private:
    QWidget& owner_;
    plot::PlotWidget& plot_;
    const PlotTheme& theme_;
    Hooks hooks_;
    QToolButton* log_button_ = nullptr;
};

}  // namespace kelvara::ui
