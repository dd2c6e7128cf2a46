/*
 * Puts a checkable "log" button in the value axis's corner and fills in the requests for the two
 * axis menus. A user's choice is not applied here but handed to a hook, and the theme tells which
 * format or scale is current. The button passes on each click, while the menus first compare the
 * choice with the theme. Owner, plot and theme are held by reference, so they must outlive this
 * object.
 */
#include "ui/dashboard/widgets/time_plot/analog_plot_axes.h"

#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/common/axis_menu.h"
#include "ui/dashboard/widgets/common/plot_axes.h"

#include <QToolButton>

namespace kelvara::ui {

AnalogAxisControls::AnalogAxisControls(QWidget& owner, plot::PlotWidget& plot, ValueAxis& value_axis,
                                       const PlotTheme& theme, Hooks hooks)
    : owner_(owner), plot_(plot), theme_(theme), hooks_(std::move(hooks)) {
    auto* button = log_button_ = new QToolButton(&owner);
    button->setObjectName(QStringLiteral("log_y_btn"));
    button->setText(QStringLiteral("log"));
    button->setToolTip(
        QStringLiteral("Logarithmic value axis (base 10) \u2014 a value at or below zero has no "
                       "position on it and is drawn as a gap"));
    button->setCheckable(true);
    button->setAutoRaise(true);
    // The theme sets the state only once, here; later changes of scale must update the button
    // through log_button().
    button->setChecked(theme_.y_scale == Y_LOG);
    claim_axis_corner(button, &plot, &value_axis);
    // Listens to clicked, not toggled, so setChecked() from code does not run the hook. The button
    // has already flipped by then, so `on` is the newly chosen state.
    QObject::connect(button, &QToolButton::clicked, button,
                     [this](bool on) { hooks_.y_scale(std::string(on ? Y_LOG : Y_LINEAR)); });
}

void AnalogAxisControls::show_time_menu(const QPoint& global_pos, std::pair<double, double> shown) {
    AxisMenuRequest request;
    request.axis = 'x';
    request.current_range = shown;
    request.unit = QStringLiteral("s");
    request.parent = &owner_;
    request.on_range = hooks_.time_range;
    // The comparison reads the theme when a format is picked, not when the menu opens; picking the
    // current format again does nothing.
    request.formats = AxisChoice{QString::fromStdString(theme_.time_format), [this](const QString& format) {
                                     if (format.toStdString() != theme_.time_format) {
                                         hooks_.time_format(format.toStdString());
                                     }
                                 }};
    show_axis_menu(global_pos, request);
}

void AnalogAxisControls::show_value_menu(const QPoint& global_pos, bool log_axis) {
    AxisMenuRequest request;
    request.axis = 'y';
    request.current_range = view_range(plot_, 'y', log_axis);
    // A logarithmic axis has no place for zero or negative limits, so the request asks for a
    // positive range.
    request.positive_only = log_axis;
    request.parent = &owner_;
    request.on_range = hooks_.value_range;
    request.scale = AxisChoice{QString::fromStdString(theme_.y_scale), [this](const QString& scale) {
                                   if (scale.toStdString() != theme_.y_scale) hooks_.y_scale(scale.toStdString());
                               }};
    show_axis_menu(global_pos, request);
}

}  // namespace kelvara::ui
