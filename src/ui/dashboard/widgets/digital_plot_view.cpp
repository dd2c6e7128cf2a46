// The Digital Plot's visible time range and what moves it: live follow, the
// review fit, the time-axis link, wheel zoom, drag-pan, the time-axis menu,
// zoom to fit; and the hover cursor.
#include "ui/dashboard/widgets/digital_plot.h"

#include "ui/dashboard/timeline_alignment.h"
#include "ui/dashboard/widgets/analog_plot_constants.h"
#include "ui/dashboard/widgets/axis_menu.h"
#include "ui/dashboard/widgets/digital_plot_constants.h"
#include "ui/dashboard/widgets/digital_plot_navigation.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace kelvara::ui {

// Range changes in this file go through here, so the ticks are recomputed and the signal goes out
// even when the values are the same. It leaves following_ alone; callers that take the range over
// from live follow clear it first.
void DigitalPlotWidget::set_x_range(double x_min, double x_max) {
    x_range_ = {x_min, x_max};
    ticks_valid_ = false;
    mark_dirty();
    emit x_range_changed(x_min, x_max);
}

void DigitalPlotWidget::advance_follow() {
    const auto extent = data_extent();
    if (!extent) return;
    const double newest = extent->second;
    // With a window of 10 and the newest sample at 42 the range is 32 to 42, even if the data
    // begins later than 32. Without a window it spans all data.
    const std::pair<double, double> wanted =
        follow_window_ ? std::pair{newest - *follow_window_, newest} : std::pair{extent->first, newest};
    // The comparison keeps repeated calls without new data from repainting and signalling.
    if (wanted != x_range_) set_x_range(wanted.first, wanted.second);
}

void DigitalPlotWidget::fit_review_range() {
    if (const auto extent = data_extent()) set_x_range(extent->first, extent->second);
}

void DigitalPlotWidget::begin_follow(std::optional<double> window_seconds) {
    if (review_) return;
    // A missing, zero or negative window means following the whole extent.
    follow_window_ = window_seconds && *window_seconds > 0 ? window_seconds : std::nullopt;
    following_ = true;
    // While synchronized, the plot does not set its own range here; set_synchronized catches up
    // when the link ends.
    if (!synchronized_) advance_follow();
}

void DigitalPlotWidget::set_synchronized(bool synchronized) {
    if (synchronized == synchronized_) return;
    synchronized_ = synchronized;
    // Leaving the link returns the range to the plot's own data: everything in review, the newest
    // part when following. A plot doing neither keeps the range it has.
    if (!synchronized) {
        if (review_) {
            fit_review_range();
        } else if (following_) {
            advance_follow();
        }
    }
    realign();
}

void DigitalPlotWidget::zoom_to_fit() {
    const auto extent = data_extent();
    if (!extent) return;
    // Unlike fit_review_range this also ends live follow and drops its window, so the fitted range
    // stays.
    following_ = false;
    follow_window_.reset();
    set_x_range(extent->first, extent->second);
}

void DigitalPlotWidget::set_zoom_factor(double factor) { zoom_factor_ = std::max(0.1, factor); }

double DigitalPlotWidget::pixel_to_x(double px) const {
    // The qualified name is needed to reach the free function; a bare pixel_to_x would find this
    // member instead.
    return kelvara::ui::pixel_to_x(px, x_range_, timeline_left(), timeline_width());
}

// ---- hover --------------------------------------------------------------------------

void DigitalPlotWidget::set_hover(std::optional<double> t) {
    // Clearing is signalled once, whereas a set time is signalled on each call, even when it is
    // unchanged and needs no repaint.
    if (!t) {
        if (!hover_x_) return;
        hover_x_.reset();
        mark_dirty();
        emit cursor_time_changed(std::nullopt);
        return;
    }
    if (hover_x_ != t) {
        hover_x_ = t;
        mark_dirty();
    }
    emit cursor_time_changed(t);
}

// Shows a time that came from elsewhere. It emits no cursor_time_changed, so linked cursors cannot
// echo each other endlessly.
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
    if (x < timeline_left()) {
        // With nothing to scroll, the event is ignored so that a parent widget can use it.
        if (row_scrollbar_->isHidden()) {
            event->ignore();
            return;
        }
        // Qt reports 120 units for one ordinary wheel notch. With a single step of 10 and 3 scroll
        // lines, one notch up lowers the value by 30, and finer devices give fractions of that.
        const double notches = delta / 120.0;
        const double step = static_cast<double>(row_scrollbar_->singleStep()) * QApplication::wheelScrollLines();
        row_scrollbar_->setValue(static_cast<int>(std::lround(row_scrollbar_->value() - notches * step)));
        event->accept();
        return;
    }
    const auto [x_min, x_max] = x_range_;
    // Written as a negation so that a NaN bound is refused as well as an empty or reversed range.
    if (timeline_width() <= 0 || !(x_max > x_min) || delta == 0) {
        event->ignore();
        return;
    }
    const auto zoomed = wheel_zoom_range(x_range_, pixel_to_x(x), delta, zoom_factor_);
    if (!zoomed) {
        event->ignore();
        return;
    }
    following_ = false;
    set_x_range(zoomed->first, zoomed->second);
    event->accept();
}

void DigitalPlotWidget::mousePressEvent(QMouseEvent* event) {
    const double x = event->position().x();
    if (event->button() == Qt::LeftButton) {
        if (x >= timeline_left()) {
            pan_anchor_px_ = x;
            // Each move is computed from the range at the press rather than from the last one, so
            // rounding does not add up during a pan.
            pan_anchor_range_ = x_range_;
            event->accept();
            return;
        }
        if (press_left_columns(event)) return;
    }
    QWidget::mousePressEvent(event);
}

void DigitalPlotWidget::mouseMoveEvent(QMouseEvent* event) {
    // A row drag comes before panning, and both return before the hover code, so the cursor time
    // does not change while either runs.
    if (row_drag_) {
        move_row_drag(event);
        return;
    }
    const double x = event->position().x();
    if (pan_anchor_px_) {
        const auto panned = pan_range(pan_anchor_range_, *pan_anchor_px_, x, timeline_width());
        if (panned) {
            following_ = false;
            set_x_range(panned->first, panned->second);
        }
        event->accept();
        return;
    }
    if (order_.empty() || x < timeline_left()) {
        set_hover(std::nullopt);
    } else {
        set_hover(pixel_to_x(x));
    }
    QWidget::mouseMoveEvent(event);
}

void DigitalPlotWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (row_drag_) {
            release_row_drag(event);
            return;
        }
        if (pan_anchor_px_) {
            pan_anchor_px_.reset();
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
        // A right click on an unselected member selects it alone, so the menu acts on the row
        // under the pointer. On a selected row, a header or empty space the selection stays.
        if (row && member(*row) && !selected_.contains(*row)) select_only(*row);
        QMenu* menu = make_row_menu();
        // The menu runs through the shared hook (tests answer in place of a user).
        axis_menu_hooks().run_menu(*menu, event->globalPos());
        // The menu is gone as soon as run_menu returns, so a hook has to finish with it before
        // returning and must not keep the pointer.
        delete menu;
        event->accept();
        return;
    }
    const double top = axis_top();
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
    request.current_range = x_range_;
    request.unit = QStringLiteral("s");
    request.parent = this;
    request.on_range = [this](double lo, double hi) {
        // Follow ends before the range is set, so receivers of x_range_changed already find it
        // switched off.
        following_ = false;
        follow_window_.reset();
        set_x_range(lo, hi);
    };
    request.formats = AxisChoice{QString::fromStdString(time_format_), [this](const QString& format) {
                                     if (format.toStdString() == time_format_) return;
                                     // Works on a copy of the whole theme with one field changed,
                                     // so the other theme settings are passed on as they were.
                                     PlotTheme theme = this->theme();
                                     theme.time_format = format.toStdString();
                                     apply_theme(theme);
                                     emit time_format_changed();
                                 }};
    show_axis_menu(global_pos, request);
}

}  // namespace kelvara::ui
