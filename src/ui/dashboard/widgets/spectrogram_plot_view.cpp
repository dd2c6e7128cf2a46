// The spectrogram's canvas: view, axes and their menus, the dB switch over
// the colour bar, hover, the picture's context menu, theme, zoom and the
// PNG export.
#include "ui/dashboard/widgets/spectrogram_plot.h"

#include "ui/app_settings.h"
#include "ui/dashboard/widgets/axis_menu.h"
#include "ui/dashboard/widgets/plot_axes.h"
#include "ui/dashboard/widgets/plot_theme_colors.h"
#include "ui/dashboard/widgets/time_axis.h"
#include "ui/plot/image_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace kelvara::ui {

// Expects stack_ to exist, as plot_ is created inside it and added to it. plot_ has to be set
// before set_zoom_factor and the axis lambdas run, because they dereference it.
void SpectrogramPlotWidget::build_canvas() {
    auto* view = new plot::ViewBox();
    view->set_auto_padding(0.0);
    time_axis_ = new TimeAxis(plot::Edge::Bottom);
    value_axis_ = new ValueAxis(plot::Edge::Left);
    plot_ = new plot::PlotWidget(stack_, view, time_axis_, value_axis_);
    plot_->setObjectName(QStringLiteral("spectrogram_canvas"));
    plot_->setMinimumHeight(SPECTROGRAM_CANVAS_MIN_HEIGHT);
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

    db_button_ = new QToolButton(plot_);
    db_button_->setObjectName(QStringLiteral("spectrogram_db_btn"));
    db_button_->setText(QStringLiteral("dB"));
    db_button_->setCheckable(true);
    db_button_->setAutoRaise(true);
    db_button_->setFocusPolicy(Qt::NoFocus);
    db_button_->setToolTip(QStringLiteral(
        "Colour proportional to dB instead of to amplitude \u2014 brings harmonics, sidebands and the noise floor out "
        "from under a strong tone. The same setting as \u201cScale\u201d in the row below"));
    // clicked comes from the user pressing the button; setChecked from code does not raise it, so
    // the button can be synchronised with the scale without calling set_amplitude_scale again.
    connect(db_button_, &QToolButton::clicked, this, [this](bool on) {
        set_amplitude_scale(on ? analysis::AmplitudeScale::Logarithmic : analysis::AmplitudeScale::Linear);
    });
    // Reserves a band on top of the colour bar as high as the button plus one margin above and one
    // below; place_db_button puts the button one margin down into it.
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
        // Picking the format already in use stops at the comparison. Otherwise a changed copy of
        // theme_ goes through apply_theme, and time_format_changed is emitted here, not in
        // apply_theme, so a theme set from code does not announce itself as a user choice.
        request.formats = AxisChoice{QString::fromStdString(theme_.time_format), [this](const QString& format) {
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
    // Lets eventFilter see the view box being resized, which can happen while this widget keeps
    // its own size.
    view->installEventFilter(this);
}

// Works in plot_ coordinates, since the button is a child of plot_. With the colour bar visible
// the button sits in the bar's title band; otherwise it stands just above the view, flush with its
// right edge.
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
    // Keeps the button from leaving plot_ at the left or top: a view starting at y = 10 with a
    // button 20 high would give a negative y, which becomes 0. raise() then puts it above its
    // sibling widgets.
    db_button_->move(std::max(0, at.x()), std::max(0, at.y()));
    db_button_->raise();
}

bool SpectrogramPlotWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == plot_->view_box() && event->type() == QEvent::Resize) place_db_button();
    // The event is passed on, not consumed, so the view box still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void SpectrogramPlotWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Waits for the next event-loop turn, when the child layout has its new geometry. With this as
    // context, the call is dropped if the widget is destroyed first.
    QTimer::singleShot(0, this, [this] { place_db_button(); });
}

// Takes a position in the view box's own pixels and turns it into axis values for hover_at.
// Without a valid spectrogram, or outside the view's rectangle, the hover is cleared.
void SpectrogramPlotWidget::on_canvas_moved(QPointF px) {
    const QRectF area = plot_->view_box()->rect();
    if (!spectrogram_->ok() || !area.contains(px)) {
        hover_at(std::nullopt);
        return;
    }
    hover_at(plot_->view_box()->map_from_view(px));
}

void SpectrogramPlotWidget::hover_at(std::optional<QPointF> position) {
    if (!position || !spectrogram_->ok()) {
        // Clearing an already empty hover ends here, so repeated moves outside the picture do not
        // rebuild the readout.
        if (!hover_) return;
        hover_.reset();
    } else {
        hover_ = position;
    }
    update_readout();
}

// Only the time coordinate picks the frame; the height of the click plays no part.
void SpectrogramPlotWidget::click_at_plot(QPointF position) { select_frame_at(position.x()); }

// The submenus mirror the controls of the widget and write back to them, so a choice made here
// takes the same route as one made in the control itself. The menu is built anew for each opening
// and thus shows the current state.
void SpectrogramPlotWidget::open_context_menu(QPoint global) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto submenu = [&](const QString& title, QComboBox* combo) {
        QMenu* sub = menu->addMenu(title);
        sub->setEnabled(combo->isEnabled());
        auto* group = new QActionGroup(sub);
        group->setExclusive(true);
        for (int i = 0; i < combo->count(); ++i) {
            QAction* a = sub->addAction(combo->itemText(i));
            a->setCheckable(true);
            a->setChecked(i == combo->currentIndex());
            group->addAction(a);
            // The entry stores the index, so the combo's items must keep their order while the
            // menu is open.
            connect(a, &QAction::triggered, combo, [combo, i] { combo->setCurrentIndex(i); });
        }
    };
    submenu(QStringLiteral("Value"), quantity_combo_);
    menu->addSeparator();
    submenu(QStringLiteral("Window"), window_combo_);
    submenu(QStringLiteral("Window size"), size_combo_);
    submenu(QStringLiteral("Overlap"), overlap_combo_);
    QAction* mean = menu->addAction(QStringLiteral("Remove mean"));
    mean->setCheckable(true);
    mean->setChecked(mean_check_->isChecked());
    connect(mean, &QAction::triggered, mean_check_, &QCheckBox::setChecked);
    submenu(QStringLiteral("Sample rate"), rate_mode_combo_);
    menu->addSeparator();
    submenu(QStringLiteral("Amplitude scale"), scale_combo_);
    submenu(QStringLiteral("Colour range"), range_mode_combo_);
    submenu(QStringLiteral("Colour map"), map_combo_);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Zoom to Fit")), &QAction::triggered, this, [this] { zoom_to_fit(); });
    if (selected_frame_) {
        connect(menu->addAction(QStringLiteral("Clear Selection")), &QAction::triggered, this,
                [this] { clear_frame_selection(); });
    }
    // A menu_runner replaces the popup and gets the menu by reference. It must not keep it,
    // because close() triggers WA_DeleteOnClose.
    if (menu_runner) {
        menu_runner(*menu, global);
        menu->close();
        return;
    }
    // popup() returns at once, so the menu has to be on the heap and outlive this call.
    menu->popup(global);
}

// theme_ keeps the caller's grid setting, while the canvas is painted from a copy with the grid
// off. A missing or unusable axis colour leaves the colour bar's text colour as it was.
void SpectrogramPlotWidget::apply_theme(const PlotTheme& theme) {
    theme_ = theme;
    time_axis_->set_mode(QString::fromStdString(theme_.time_format), binding_->scope().time_origin());
    PlotTheme no_grid = theme_;
    no_grid.grid_visible = false;
    apply_plot_theme_colors(*plot_, no_grid);
    if (const auto axis = theme_color(theme_.axis_color)) color_bar_->set_text_color(*axis);
}

void SpectrogramPlotWidget::apply_app_theme(const PlotTheme& theme) {
    if (!follows_app_theme_) return;
    PlotTheme next = theme;
    // The time format belongs to this widget and survives a change of application theme.
    next.time_format = theme_.time_format;
    apply_theme(next);
}

void SpectrogramPlotWidget::set_zoom_factor(double factor) {
    // The factor scales a base step of -0.125: 2.0 gives -0.25. The floor of 0.1 keeps the result
    // at -0.0125 or beyond, so zero or a negative factor can neither stop nor reverse the wheel.
    plot_->view_box()->set_wheel_scale_factor(-0.125 * std::max(factor, 0.1));
}

double SpectrogramPlotWidget::wheel_scale_factor() const { return plot_->view_box()->wheel_scale_factor(); }

void SpectrogramPlotWidget::zoom_to_fit() {
    const auto rect = image_rect();
    if (!rect) return;
    plot::ViewBox* view = plot_->view_box();
    // Automatic ranging is switched off on both axes first, so that it does not replace the ranges
    // set below.
    view->enable_auto_range(plot::Axis::X, false);
    view->enable_auto_range(plot::Axis::Y, false);
    view->set_x_range(rect->left(), rect->right());
    view->set_y_range(rect->top(), rect->bottom());
}

QImage SpectrogramPlotWidget::render_image() {
    // The buffer is in device pixels: a widget of 800 x 600 at ratio 2 needs 1600 x 1200. The
    // ratio set on the image lets render() go on drawing in widget units.
    QImage image(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatioF());
    // A new QImage holds undefined pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QWidget::render(&image);
    return image;
}

void SpectrogramPlotWidget::save_image() {
    const QString title = QStringLiteral("Save spectrogram as PNG");
    const QString proposed = QStringLiteral("spectrogram.png");
    const QString filter = QStringLiteral("PNG image (*.png)");
    const QString path = chooser_ ? chooser_(this, title, proposed, filter)
                                  : QFileDialog::getSaveFileName(this, title, proposed, filter);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return;
    render_image().save(path, "PNG");
}

}  // namespace kelvara::ui
