// What the pointer does on the Digital Plot: the wheel zooms the timeline
// or scrolls the rows, a drag pans the timeline, the hover cursor follows
// it, and a right-click opens the rows' menu or the time-axis menu. The
// navigator keeps the visible range and live follow.
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include "ui/dashboard/widgets/common/axis_menu.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_constants.h"

namespace kelvara::ui {

void DigitalPlotWidget::begin_follow(std::optional<double> window_seconds) {
    // During review, requests to follow live data are ignored.
    if (!review_) nav_.begin_follow(window_seconds);
}

void DigitalPlotWidget::set_synchronized(bool synchronized) {
    // The rows are realigned only when the navigator reports that the switch calls for it.
    if (nav_.set_synchronized(synchronized, review_)) realign();
}

double DigitalPlotWidget::pixel_to_x(double px) const { return timeline().pixel_to_x(px); }

// ---- hover --------------------------------------------------------------------------

void DigitalPlotWidget::set_hover(std::optional<double> t) {
    if (!t) {
        // Without a cursor there is nothing to end, so repeated moves over the left columns emit
        // no further signals.
        if (!hover_x_) return;
        hover_x_.reset();
        mark_dirty();
        emit cursor_time_changed(std::nullopt);
        return;
    }
    // An unchanged time saves the repaint, but the signal below is still emitted.
    if (hover_x_ != t) {
        hover_x_ = t;
        mark_dirty();
    }
    emit cursor_time_changed(t);
}

// Takes a cursor time from outside and emits no cursor_time_changed, so plots that follow each
// other do not send it back and forth.
void DigitalPlotWidget::set_synced_cursor(std::optional<double> time) {
    if (time == hover_x_) return;
    hover_x_ = time;
    mark_dirty();
}

void DigitalPlotWidget::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    set_hover(std::nullopt);
}

// ---- mouse ---------------------------------------------------------------------------

void DigitalPlotWidget::wheelEvent(QWheelEvent* event) {
    const double x = event->position().x();
    const double delta = event->angleDelta().y();
    // Left of the timeline the wheel scrolls the rows, over it the navigator handles it. A wheel
    // step that neither takes is left unaccepted, so a parent widget can use it.
    const bool taken =
        x < timeline_left() ? scroller_.wheel(delta) : nav_.wheel(pixel_to_x(x), delta, timeline_width());
    event->setAccepted(taken);
}

void DigitalPlotWidget::mousePressEvent(QMouseEvent* event) {
    const double x = event->position().x();
    if (event->button() == Qt::LeftButton) {
        // The timeline takes the press before the rows are asked, so panning leaves the selection
        // as it is.
        if (x >= timeline_left()) {
            nav_.start_pan(x);
            event->accept();
            return;
        }
        if (press_left_columns(event)) return;
    }
    QWidget::mousePressEvent(event);
}

void DigitalPlotWidget::mouseMoveEvent(QMouseEvent* event) {
    // A pressed row keeps the pointer even over the timeline, so neither panning nor the hover
    // cursor reacts during a row drag.
    if (drag_.pressed()) {
        move_row_drag(event);
        return;
    }
    const double x = event->position().x();
    if (nav_.panning()) {
        nav_.pan_to(x, timeline_width());
        event->accept();
        return;
    }
    // With no members, or over the left columns, there is no time to point at and the cursor goes
    // away.
    if (members_.empty() || x < timeline_left()) {
        set_hover(std::nullopt);
    } else {
        set_hover(pixel_to_x(x));
    }
    QWidget::mouseMoveEvent(event);
}

void DigitalPlotWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Checked in the same order as in mouseMoveEvent: a row drag first, then a pan. end_pan
        // tells whether there was a pan to end; if not, QWidget gets the event.
        if (drag_.pressed()) {
            release_row_drag(event);
            return;
        }
        if (nav_.end_pan()) {
            event->accept();
            return;
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void DigitalPlotWidget::contextMenuEvent(QContextMenuEvent* event) {
    const QPointF pos = event->pos();
    if (pos.x() < timeline_left()) {
        const auto row = row_at(pos.y());
        // A right-click on an unselected member selects it alone, so the menu acts on the row
        // under the pointer; on a selected row the whole selection stays. A bus header is not a
        // member and leaves the selection unchanged.
        if (row && members_.contains(*row) && !selection_.contains(*row)) selection_.select_only(*row);
        QMenu* menu = make_row_menu();
        // The menu runs through the shared hook (tests answer in place of a user).
        axis_menu_hooks().run_menu(*menu, event->globalPos());
        // Deleted at once, since the widget as parent would otherwise keep each opened menu until
        // its own end.
        delete menu;
        event->accept();
        return;
    }
    const double top = axis_top();
    // Only the axis strip, both edges included, opens the axis menu; elsewhere over the timeline
    // the event is ignored and passes to the parent.
    if (pos.y() >= top && pos.y() <= top + TIME_AXIS_HEIGHT) {
        show_time_axis_menu(event->globalPos());
        event->accept();
        return;
    }
    event->ignore();
}

void DigitalPlotWidget::show_time_axis_menu(const QPoint& global_pos) {
    AxisMenuRequest request;
    request.axis = 'x';
    request.current_range = nav_.range();
    request.unit = QStringLiteral("s");
    request.parent = this;
    // A range entered in the menu goes to the navigator, which also supplied the current range
    // above.
    request.on_range = [this](double lo, double hi) { nav_.choose({lo, hi}); };
    request.formats = AxisChoice{QString::fromStdString(time_format_), [this](const QString& format) {
                                     // Choosing the current format again neither applies the theme
                                     // nor emits the signal.
                                     if (format.toStdString() == time_format_) return;
                                     // A copy of the theme is changed and applied as a whole, so
                                     // everything but the time format keeps its setting.
                                     PlotTheme theme = this->theme();
                                     theme.time_format = format.toStdString();
                                     apply_theme(theme);
                                     emit time_format_changed();
                                 }};
    show_axis_menu(global_pos, request);
}

}  // namespace kelvara::ui
