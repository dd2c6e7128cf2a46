// How the Digital Plot lays out its surface: the row plan, the name column,
// the value column, the row scrollbar's strip, the timeline right of them
// and the time axis under the rows; and the frame its painter paints.
#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "shared/text/value_base.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/common/time_format.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_constants.h"

namespace kelvara::ui {

// The plan is built at the first request and kept in plan_ until that is reset, so the name
// column, value column, axis and painter work from the same rows. The reference is to the kept
// plan: do not hold it across a reset.
const std::vector<RowPlacement>& DigitalPlotWidget::row_geometry() const {
    if (!plan_) plan_ = setup_.row_plan(member_order());
    return *plan_;
}

int DigitalPlotWidget::name_area_width() const {
    return members_.empty() ? NAME_AREA_MIN_WIDTH : texts_.name_column(row_geometry(), font());
}

int DigitalPlotWidget::value_area_width() const {
    return members_.empty() ? 0 : texts_.value_column(row_geometry(), font());
}

int DigitalPlotWidget::natural_timeline_left() const {
    return name_area_width() + value_area_width() + scroller_.strip_width();
}

void DigitalPlotWidget::set_timeline_origin(int origin_px) {
    // A negative origin counts as 0.
    timeline_origin_ = std::max(0, origin_px);
    mark_dirty();
}

// The origin can push the timeline right but not over this plot's own columns: with columns of 200
// px, an origin of 260 gives 260 and an origin of 150 gives 200.
int DigitalPlotWidget::timeline_left() const { return std::max(natural_timeline_left(), timeline_origin_); }

// Zero when the columns already fill the widget; the mapping and the painter both handle an empty
// timeline.
int DigitalPlotWidget::timeline_width() const { return std::max(0, width() - timeline_left()); }

double DigitalPlotWidget::x_to_pixel(double t) const { return timeline().x_to_pixel(t); }

const std::vector<AxisTick>& DigitalPlotWidget::time_axis_ticks() const {
    const auto [x_min, x_max] = nav_.range();
    return ticks_.ticks(x_min, x_max, timeline_width(), time_format_, wall_origin_, MIN_TICK_SPACING_PX);
}

QString DigitalPlotWidget::time_axis_unit() const {
    // Only the seconds format has a unit, chosen from the visible span, so zooming can change it.
    if (time_format_ != "seconds") return {};
    return qtext(si_time_scale(nav_.range().second - nav_.range().first).second + "s");
}

double DigitalPlotWidget::axis_top() const {
    const auto& rows = row_geometry();
    // Rows are stacked without gaps, so the last row's bottom is the height of them all.
    const double content = rows.empty() ? 0.0 : rows.back().top + rows.back().height;
    // The axis follows short content directly and otherwise stays at the widget's bottom. At a
    // height of 300, content of 120 puts it at 120 and content of 500 at 280.
    return std::min(content, std::max(0.0, height() - TIME_AXIS_HEIGHT));
}

// ---- what the rows show ---------------------------------------------------------------------

StepSeries DigitalPlotWidget::visible_samples(const QString& channel_id) const {
    StepSeries out;
    // An unknown channel leaves the series empty.
    if (const DigitalMember* m = members_.find(channel_id))
        m->buffer.reduce_window(x_range().first, x_range().second, out);
    return out;
}

StepSeries DigitalPlotWidget::visible_samples_raw(const QString& channel_id) const {
    StepSeries out;
    std::vector<std::size_t> stride;
    if (const DigitalMember* m = members_.find(channel_id)) {
        // Uses the same window and limit as the markers of a boolean row; the stride is needed by
        // the call but not returned.
        m->buffer.sample_window(x_range().first, x_range().second, MAX_DIGITAL_MARKERS, out, stride);
    }
    return out;
}

QString DigitalPlotWidget::segment_text(const std::string& channel_id, double value) const {
    const DigitalMember* m = members_.find(channel_id);
    // A channel that is not a member is formatted in the default base.
    return setup_.segment_text(channel_id, value, m ? std::string_view(m->style.base) : DEFAULT_BASE);
}

std::optional<double> DigitalPlotWidget::value_at(const std::string& channel_id, double t) const {
    const DigitalMember* m = members_.find(channel_id);
    return m ? m->buffer.value_at(t) : std::nullopt;
}

QString DigitalPlotWidget::painted_value_text(const std::string& row_id) const {
    // Without a hover time there is no value text, so the result is empty.
    const PreparedText* text = hover_x_ ? texts_.row_value(row_id, *hover_x_, font()) : nullptr;
    return text ? text->text.text() : QString();
}

// ---- frame ----------------------------------------------------------------------------------

double DigitalPlotWidget::fit_row_scroll(double content, double viewport) {
    // The strip is reserved before timeline_left is read below, because the left edge includes the
    // strip's width.
    if (scroller_.reserve(content, viewport)) {
        // The timeline moves by the strip.
        mark_dirty();
        // The realignment waits for the event loop, so it does not run in the middle of this
        // paint. With the widget as context, the call is dropped if the widget is destroyed first.
        QTimer::singleShot(0, this, [this] { realign(); });
    }
    return scroller_.place(content, viewport, timeline_left());
}

void DigitalPlotWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    // An empty plot has nothing to scroll, so the scrollbar is hidden before returning.
    if (members_.empty()) {
        scroller_.hide();
        painter_.paint_empty(p, rect(), palette());
        return;
    }
    const auto& rows = row_geometry();
    const double content = rows.empty() ? 0.0 : rows.back().top + rows.back().height;
    const double viewport = std::max(0.0, height() - TIME_AXIS_HEIGHT);
    // This must come before the frame is built: it can change the strip's width, which the
    // timeline, its ticks and the scrollbar width in the frame depend on.
    const double scroll = fit_row_scroll(content, viewport);
    std::optional<DigitalDragLook> drag;
    // The drag look is present only during a drag; the painter takes its absence as no ghost and
    // no drop line.
    if (drag_.active()) drag.emplace(DigitalDragLook{drag_.dragged(), drag_.y(), drag_.place()});
    // Gathers what the painter reads, so that one paint uses a single scroll offset, timeline and
    // set of rows throughout. The smaller of content and viewport is the axis top.
    const DigitalFrame frame{members_,
                             setup_,
                             texts_,
                             rows,
                             timeline(),
                             width(),
                             name_area_width(),
                             static_cast<double>(scroller_.strip_width()),
                             scroll,
                             content,
                             std::min(content, viewport),
                             hover_x_,
                             capture_boundaries_,
                             selection_.ids(),
                             time_axis_ticks(),
                             time_format_,
                             drag,
                             palette(),
                             font(),
                             isActiveWindow(),
                             plain_painting_};
    painter_.paint(p, frame);
}

}  // namespace kelvara::ui
