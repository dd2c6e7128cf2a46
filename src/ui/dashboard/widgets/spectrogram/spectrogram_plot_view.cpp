// The spectrogram's canvas: view, axes and their menus, the dB switch over
// the colour bar, hover, the picture's context menu, theme, zoom and the
// PNG export.
#include "ui/dashboard/widgets/spectrogram/spectrogram_plot.h"

#include "ui/app/app_settings.h"
#include "ui/dashboard/widgets/common/axis_menu.h"
#include "ui/dashboard/widgets/common/plot_axes.h"
#include "ui/dashboard/widgets/common/plot_theme_colors.h"
#include "ui/dashboard/widgets/common/time_axis.h"
#include "ui/plot/image_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace kelvara::ui {

// Builds the plot with its axes, picture and colour bar, and routes the mouse: left clicks go to
// click_at_plot(), moves pass through on_canvas_moved() to hover_at(), which refreshes the
// readout. The dB button floats over the plot outside any layout, so place_db_button() runs again
// after each resize of the view box or the widget. The view, theme and zoom methods use plot_
// unchecked and need this to have run first.
void SpectrogramPlotWidget::build_canvas() {
    auto* view = new plot::ViewBox();
    view->set_auto_padding(0.0);
    time_axis_ = new TimeAxis(plot::Edge::Bottom);
    value_axis_ = new ValueAxis(plot::Edge::Left);
    plot_ = new plot::PlotWidget(stack_, view, time_axis_, value_axis_);
    plot_->setObjectName(QStringLiteral("spectrogram_canvas"));
    plot_->setMinimumHeight(SPECTROGRAM_CANVAS_MIN_HEIGHT);
    // The instrument itself accepts drops, so the plot must decline them for a drag to reach it.
    plot_->setAcceptDrops(false);
    set_zoom_factor(app_settings::wheel_zoom_factor());

    auto* unit = new QLabel(QStringLiteral("Hz"), this);
    unit->setObjectName(QStringLiteral("spectrogram_unit_badge"));
    unit->setToolTip(QStringLiteral("The vertical axis is a frequency, in hertz"));
    claim_axis_corner(unit, plot_, value_axis_);

    image_item_ = new plot::ImageItem();
    image_item_->set_z(0);
    plot_->add_item(image_item_);
    color_bar_ = new plot::ColorBar();
    color_bar_->setObjectName(QStringLiteral("spectrogram_color_bar"));
    plot_->set_color_bar(color_bar_);

    db_button_ = colouring_.make_db_button(plot_);
    // Reserves the button's height plus a margin above and below: a button 20 pixels high gets a
    // band of 24.
    color_bar_->set_title_band(db_button_->sizeHint().height() + 2 * SCALE_BUTTON_MARGIN);

    stack_->addWidget(plot_);
    connect(view, &plot::ViewBox::clicked, this,
            [this](QPointF pos, Qt::MouseButton button, Qt::KeyboardModifiers, QPointF) {
                if (button == Qt::LeftButton) click_at_plot(pos);
            });
    connect(view, &plot::ViewBox::mouse_moved, this, &SpectrogramPlotWidget::on_canvas_moved);
    connect(view, &plot::ViewBox::mouse_left, this, [this] { hover_at(std::nullopt); });
    connect(view, &plot::ViewBox::context_menu_requested, this, &SpectrogramPlotWidget::open_context_menu);
    time_axis_->on_context_menu = [this](QPoint global) {
        AxisMenuRequest request = plot_range_request(*plot_, 'x', this);
        request.unit = QStringLiteral("s");
        request.formats = AxisChoice{QString::fromStdString(theme_.time_format), [this](const QString& format) {
                                         // Picking the format already in use returns early, so no
                                         // settings change is announced.
                                         if (format.toStdString() == theme_.time_format) return;
                                         PlotTheme next = theme_;
                                         next.time_format = format.toStdString();
                                         apply_theme(next);
                                         emit time_format_changed();
                                     }};
        show_axis_menu(global, request);
    };
    value_axis_->on_context_menu = [this](QPoint global) {
        AxisMenuRequest request = plot_range_request(*plot_, 'y', this);
        request.unit = QStringLiteral("Hz");
        show_axis_menu(global, request);
    };
    view->installEventFilter(this);
}

// Puts the button at the top of the colour bar, or above the right end of the view while the bar
// is hidden. With the view's right edge at 400, its top at 30 and a button of 24 by 18, that is x
// 376 and y 10. A view top of 5 would give -15, which is clamped to 0. The destroying_ check
// covers calls during teardown.
void SpectrogramPlotWidget::place_db_button() {
    if (destroying_ || !db_button_) return;
    QPoint at;
    if (color_bar_ && color_bar_->isVisible()) {
        at = color_bar_->mapTo(plot_, QPoint(0, 0)) + QPoint(0, SCALE_BUTTON_MARGIN);
    } else {
        const QRectF view = plot_->view_rect();
        at = QPoint(static_cast<int>(view.right()) - db_button_->width(),
                    static_cast<int>(view.top()) - db_button_->height() - SCALE_BUTTON_MARGIN);
    }
    db_button_->move(std::max(0, at.x()), std::max(0, at.y()));
    db_button_->raise();
}

bool SpectrogramPlotWidget::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed; the base class result is returned, so the view box still handles
    // its own resize.
    if (watched == plot_->view_box() && event->type() == QEvent::Resize) place_db_button();
    return QWidget::eventFilter(watched, event);
}

void SpectrogramPlotWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Deferred one turn of the event loop, so that the button is placed by the geometry the layout
    // has settled on.
    QTimer::singleShot(0, this, [this] { place_db_button(); });
}

void SpectrogramPlotWidget::on_canvas_moved(QPointF px) {
    const QRectF area = plot_->view_box()->rect();
    if (!spectrogram_->ok() || !area.contains(px)) {
        hover_at(std::nullopt);
        return;
    }
    hover_at(plot_->view_box()->map_from_view(px));
}

// A position without a valid result counts as no hover. Clearing when nothing is hovered returns
// early and leaves the readout untouched.
void SpectrogramPlotWidget::hover_at(std::optional<QPointF> position) {
    if (!position || !spectrogram_->ok()) {
        if (!hover_) return;
        hover_.reset();
    } else {
        hover_ = position;
    }
    update_readout();
}

void SpectrogramPlotWidget::open_context_menu(QPoint global) {
    auto* menu = new QMenu(this);
    // popup() returns while the menu is still open, so the menu lives on the heap and deletes
    // itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    spectral::add_choice_menu(*menu, QStringLiteral("Value"), quantity_combo_, true);
    menu->addSeparator();
    settings_.add_menu_entries(*menu, true);
    menu->addSeparator();
    colouring_.add_menu_entries(*menu);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Zoom to Fit")), &QAction::triggered, this, [this] { zoom_to_fit(); });
    // Tests whether a frame is set, not its number, so frame 0 also offers the entry.
    if (selected_frame()) {
        connect(menu->addAction(QStringLiteral("Clear Selection")), &QAction::triggered, this,
                [this] { clear_frame_selection(); });
    }
    if (menu_runner) {
        menu_runner(*menu, global);
        // Closing triggers the deletion, so a runner must be done with the menu when it returns.
        menu->close();
        return;
    }
    menu->popup(global);
}

void SpectrogramPlotWidget::apply_theme(const PlotTheme& theme) {
    theme_ = theme;
    time_axis_->set_mode(QString::fromStdString(theme_.time_format), binding().scope().time_origin());
    // The grid is switched off in a copy only; theme_ keeps the grid setting it was given, and
    // theme() reports it.
    PlotTheme no_grid = theme_;
    no_grid.grid_visible = false;
    apply_plot_theme_colors(*plot_, no_grid);
    if (const auto axis = theme_color(theme_.axis_color)) color_bar_->set_text_color(*axis);
}

void SpectrogramPlotWidget::apply_app_theme(const PlotTheme& theme) {
    if (!follows_app_theme()) return;
    PlotTheme next = theme;
    // The time format is this instrument's own choice from the axis menu and survives a change of
    // the application theme.
    next.time_format = theme_.time_format;
    apply_theme(next);
}

void SpectrogramPlotWidget::set_zoom_factor(double factor) {
    // The floor of 0.1 keeps the factor negative, so the wheel can neither stop zooming nor
    // reverse: 2 gives -0.25, while 0 gives -0.0125.
    plot_->view_box()->set_wheel_scale_factor(-0.125 * std::max(factor, 0.1));
}

double SpectrogramPlotWidget::wheel_scale_factor() const { return plot_->view_box()->wheel_scale_factor(); }

void SpectrogramPlotWidget::zoom_to_fit() {
    const auto rect = image_rect();
    if (!rect) return;
    plot::ViewBox* view = plot_->view_box();
    // Automatic ranging goes off first, so that it does not replace the ranges set below.
    view->enable_auto_range(plot::Axis::X, false);
    view->enable_auto_range(plot::Axis::Y, false);
    view->set_x_range(rect->left(), rect->right());
    view->set_y_range(rect->top(), rect->bottom());
}

}  // namespace kelvara::ui
