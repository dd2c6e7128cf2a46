// How the histogram draws its results: one canvas item per drawn member in
// its draw style, the geometry on a linear or logarithmic count axis, pens
// and fills, the framing of the view, the plot theme and the count-axis scale.
#include "ui/dashboard/widgets/histogram_plot.h"

#include "ui/dashboard/widgets/histogram_view_box.h"
#include "ui/dashboard/widgets/plot_axes.h"
#include "ui/dashboard/widgets/plot_theme_colors.h"
#include "ui/dashboard/widgets/statistics_overlay.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/marker_items.h"
#include "ui/plot/plot_widget.h"
#include "ui/theme_manager.h"

#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

namespace {

// The colour is taken by value, so the caller's own copy keeps its alpha.
QColor with_alpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

// The match is exact and case-sensitive; set_histogram_style() falls back to the filled style when
// it fails.
bool known_style(const QString& style) {
    return std::any_of(HISTOGRAM_STYLES.begin(), HISTOGRAM_STYLES.end(),
                       [&](const char* s) { return style == QLatin1String(s); });
}

}  // namespace

// Turns a count into the y coordinate the canvas works in. On the logarithmic axis that is an
// exponent, so 1000 samples land at 3, and a count below LOG_FLOOR_COUNT is lifted to it because
// log10(0) is minus infinity. Bars, step lines, the hover bar and the click test share this
// conversion, so they agree on where a bar ends.
double HistogramPlotWidget::display_count(double count) const {
    return log_ ? std::log10(std::max(count, LOG_FLOOR_COUNT)) : count;
}

// The member's own colour wins when it is set and theme_color() can resolve it. Otherwise the
// palette entry follows the position in members_, hidden members included, so hiding one member
// does not recolour the others.
QColor HistogramPlotWidget::member_color(const QString& channel_id) const {
    const ViewStyle style = styles_.value(channel_id);
    if (!style.color.empty()) {
        if (const auto color = theme_color(style.color)) return *color;
    }
    return palette_color(static_cast<int>(members_.indexOf(channel_id)));
}

// Positions wrap around the palette: with 8 colours, position 9 takes entry 1. A channel missing
// from members_ arrives as -1 and is clamped to entry 0, and an empty palette yields grey before
// the modulo could divide by zero.
QColor HistogramPlotWidget::palette_color(int position) {
    const QStringList& palette = current_theme().curve_palette;
    if (palette.isEmpty()) return QColor(QString::fromLatin1(HISTOGRAM_GREY));
    return QColor(palette.at(std::max(0, position) % palette.size()));
}

// A member without a style of its own follows the default, so changing the default restyles it
// too.
QString HistogramPlotWidget::draw_style(const QString& channel_id) const {
    return member_draw_styles_.value(channel_id, default_draw_style_);
}

// Keeps the order of members_, which decides whose edges frame the x axis and whose bin count
// redraw() shows. Callers dereference histogram(id) unchecked, so is_usable() may hold only for
// members that have a histogram.
QStringList HistogramPlotWidget::drawn_members() const {
    QStringList out;
    for (const QString& id : members_) {
        if (!hidden_.contains(id) && is_usable(id)) out.append(id);
    }
    return out;
}

// Null both for a member without an entry and for an entry whose item is already gone.
plot::PlotItem* HistogramPlotWidget::item(const QString& channel_id) const {
    const auto found = items_.constFind(channel_id);
    return found != items_.constEnd() ? found->item.data() : nullptr;
}

// The entry is erased even when its item no longer exists, so a later draw_member() starts from a
// fresh one.
void HistogramPlotWidget::remove_item(const QString& channel_id) {
    const auto found = items_.find(channel_id);
    if (found == items_.end()) return;
    if (found->item) plot_->remove_item(found->item);
    items_.erase(found);
}

// ---- redraw -------------------------------------------------------------------------

void HistogramPlotWidget::redraw() {
    if (const auto message = empty_message()) {
        // keys() returns a separate list, which lets remove_item() erase from items_ during the
        // loop.
        for (const QString& id : items_.keys()) remove_item(id);
        clear_hover();
        if (message->second) {
            // The legend stays on screen beneath the message so a row click brings a member back.
            hidden_message_->setText(message->first);
            hidden_message_->show();
            stack_->setCurrentWidget(canvas_page_);
        } else {
            // The whole page is swapped for the message here, so the legend goes out of view with
            // the canvas.
            hidden_message_->hide();
            message_->setText(message->first);
            stack_->setCurrentWidget(message_);
        }
        emit distribution_changed();
        return;
    }
    hidden_message_->hide();
    stack_->setCurrentWidget(canvas_page_);
    const QStringList drawn = drawn_members();
    for (const QString& id : items_.keys()) {
        if (!drawn.contains(id)) remove_item(id);
    }
    // With two or more members drawn, the fills turn translucent so that the bars behind stay
    // visible.
    for (const QString& id : drawn) draw_member(id, *histogram(id), drawn.size() > 1);
    if (!drawn.isEmpty()) show_auto_bin_count(histogram(drawn.front())->bin_count());
    // Once the user has panned or zoomed, autoscale_ is off and new data leaves the chosen view
    // alone.
    if (autoscale_) frame_view();
    // The hover bar and readouts describe the previous histograms, so they are dropped until the
    // mouse moves again.
    clear_hover();
    emit distribution_changed();
}

// Creates the member's canvas item on first use and updates it in place afterwards, so it serves
// new data, a new selection and a new count scale alike. Framing is left to the caller.
void HistogramPlotWidget::draw_member(const QString& channel_id, const analysis::Histogram& h, bool overlapping) {
    const QString style = draw_style(channel_id);
    const bool step = style == QLatin1String(STYLE_STEP);
    // Step lines and bars are different item classes, so crossing between them discards the old
    // item. Filled and outline share the bar item and differ just in pen and brush.
    if (const auto found = items_.constFind(channel_id); found != items_.constEnd() && found->step != step) {
        remove_item(channel_id);
    }
    const bool selected = selected_ == channel_id;
    const bool other_selected = selected_.has_value() && !selected;
    const QColor color = member_color(channel_id);
    const int width = std::max(1, styles_.value(channel_id).width);
    QPen line(other_selected ? with_alpha(color, DIMMED_STROKE_ALPHA) : color,
              width + (selected ? HIGHLIGHT_WIDTH_EXTRA : 0));
    // A cosmetic pen keeps its width in pixels whatever the zoom; otherwise the two axis scales
    // would stretch it.
    line.setCosmetic(true);

    // Taken after the possible removal above, since erasing the entry would leave this reference
    // dangling.
    CanvasItem& entry = items_[channel_id];
    entry.step = step;
    const std::size_t n = h.counts.size();
    if (step) {
        auto* curve = qobject_cast<plot::CurveItem*>(entry.item.data());
        if (!curve) {
            curve = new plot::CurveItem();
            // Thinning the points could drop corners and turn the steps into slopes.
            curve->set_downsampling(false);
            plot_->add_item(curve);
            entry.item = curve;
        }
        // The bars' own outline: every edge twice, nothing interpolated.
        std::vector<double> x, y;
        x.reserve(2 * n);
        y.reserve(2 * n);
        // Needs one more edge than counts. Edges 0, 1, 2 with counts 5 and 2 give the points
        // (0,5), (1,5), (1,2), (2,2) on a linear axis.
        for (std::size_t i = 0; i < n; ++i) {
            const double c = display_count(static_cast<double>(h.counts[i]));
            x.push_back(h.edges[i]);
            y.push_back(c);
            x.push_back(h.edges[i + 1]);
            y.push_back(c);
        }
        curve->set_data(std::move(x), std::move(y));
        curve->set_pen(line);
    } else {
        auto* bars = qobject_cast<plot::BarItem*>(entry.item.data());
        if (!bars) {
            bars = new plot::BarItem();
            plot_->add_item(bars);
            entry.item = bars;
        }
        std::vector<double> x, heights;
        x.reserve(n);
        heights.reserve(n);
        const std::vector<double> centers = h.centers();
        for (std::size_t i = 0; i < n; ++i) {
            // An empty bin has no logarithm and draws no bar.
            if (log_ && h.counts[i] <= 0) continue;
            x.push_back(centers[i]);
            heights.push_back(display_count(static_cast<double>(h.counts[i])));
        }
        // Without a common bin width in the metadata the width passed on is 0.
        const double bar_width = h.metadata.bin_width ? *h.metadata.bin_width * BAR_WIDTH_RATIO : 0.0;
        // The base is given in display coordinates as well, so logarithmic bars rise from the
        // floor count rather than from 0, which would stand for a count of 1.
        bars->set_bars(std::move(x), std::move(heights), bar_width, log_ ? std::log10(LOG_FLOOR_COUNT) : 0.0);
        const bool outline = style == QLatin1String(STYLE_OUTLINE);
        if (outline) bars->set_brush(Qt::NoBrush);
        else if (other_selected) bars->set_brush(with_alpha(color, DIMMED_ALPHA));
        else if (!overlapping) bars->set_brush(color);
        else bars->set_brush(with_alpha(color, OVERLAP_FILL_ALPHA));
        if (outline) {
            bars->set_pen(line);
        } else if (static_cast<int>(n) > OUTLINED_BINS_MAX) {
            // With this many bins the separating borders would crowd out the fills.
            bars->set_pen(Qt::NoPen);
        } else if (selected) {
            bars->set_pen(QPen(theme_color(theme_.axis_color).value_or(QColor(Qt::gray)), HIGHLIGHT_WIDTH_EXTRA - 1));
        } else {
            // A border in the background colour reads as a thin gap between neighbouring bars.
            bars->set_pen(QPen(theme_color(theme_.background).value_or(QColor(Qt::black)), 1));
        }
    }
    // Lifts the selected member above the others; the hover bar at 10 still lies on top.
    entry.item->set_z(selected ? 1.0 : 0.0);
}

// ---- framing -------------------------------------------------------------------------

void HistogramPlotWidget::frame_view() {
    const QStringList drawn = drawn_members();
    if (drawn.isEmpty()) return;
    view_->enable_auto_range(plot::Axis::X, false);
    view_->enable_auto_range(plot::Axis::Y, false);
    const analysis::HistogramPtr first = histogram(drawn.front());
    const double x0 = first->edges.front();
    const double x1 = first->edges.back();
    const double xpad = (x1 - x0) * X_AUTOSCALE_PADDING;
    view_->set_x_range(x0 - xpad, x1 + xpad);
    std::int64_t tallest = 0;
    for (const QString& id : drawn) tallest = std::max(tallest, histogram(id)->peak_count());
    // If no bin holds a sample, the top is taken as 1, which keeps the linear range from
    // collapsing and log10 finite.
    const double top = static_cast<double>(tallest > 0 ? tallest : 1);
    const double y0 = log_ ? std::log10(LOG_FLOOR_COUNT) : 0.0;
    const double y1 = log_ ? std::log10(top) : top;
    const double ypad = (y1 - y0) * Y_AUTOSCALE_PADDING;
    view_->set_y_range(y0 - ypad, y1 + ypad);
}

// Turning autoscale_ back on makes later redraws frame the view again, undoing the effect of a
// manual pan or zoom.
void HistogramPlotWidget::zoom_to_fit() {
    autoscale_ = true;
    frame_view();
}

void HistogramPlotWidget::set_zoom_factor(double factor) { view_->set_zoom_factor(factor); }

// ---- theme and count-axis scale -----------------------------------------------------

void HistogramPlotWidget::apply_theme(const PlotTheme& theme) {
    theme_ = theme;
    apply_plot_theme_colors(*plot_, theme_);
    const QColor axis = theme_color(theme_.axis_color).value_or(QColor(Qt::gray));
    legend_->set_pen(QPen(axis));
    rebuild_legend();
    apply_y_scale(theme_.y_scale == "log");
    redraw();
}

// The application theme supplies the look, while the count scale and time format remain this
// plot's own settings.
void HistogramPlotWidget::apply_app_theme(const PlotTheme& theme) {
    if (!follows_app_theme_) return;
    PlotTheme themed = theme;
    themed.y_scale = theme_.y_scale;
    themed.time_format = theme_.time_format;
    apply_theme(themed);
}

// Anything other than "log" means linear. No signal is sent; callers acting for the user emit
// y_scale_changed themselves.
void HistogramPlotWidget::set_y_scale(const std::string& scale) {
    const std::string key = scale == "log" ? "log" : "linear";
    if (key == theme_.y_scale) return;
    PlotTheme next = theme_;
    next.y_scale = key;
    apply_theme(next);
}

void HistogramPlotWidget::apply_y_scale(bool log) {
    if (log == log_) return;
    log_ = log;
    {
        // Keeps the button's toggled signal from going out when the state is set from code.
        const QSignalBlocker block(log_btn_);
        log_btn_->setChecked(log);
    }
    // The old range is in the old units: a linear 0 to 5000 would be read as exponents on the
    // logarithmic axis. With nothing drawn, frame_view() returns early and this neutral range
    // stays.
    view_->set_y_range(0.0, 1.0);
    count_axis_->set_log_mode(log);
    // The bars are redrawn in the new display coordinates, then framed once.
    const QStringList drawn = drawn_members();
    for (const QString& id : drawn) draw_member(id, *histogram(id), drawn.size() > 1);
    frame_view();
}

// ---- draw styles ----------------------------------------------------------------------

void HistogramPlotWidget::set_histogram_style(const QString& style, const std::optional<QString>& channel_id) {
    const QString key = known_style(style) ? style : QString::fromLatin1(STYLE_FILLED);
    if (!channel_id) {
        if (key == default_draw_style_ && member_draw_styles_.isEmpty()) return;
        default_draw_style_ = key;
        member_draw_styles_.clear();
    } else {
        if (!members_.contains(*channel_id) || draw_style(*channel_id) == key) return;
        // Kept as the member's own even when it equals the default.
        member_draw_styles_.insert(*channel_id, key);
    }
    rebuild_legend();
    redraw();
}

// Reports the style in effect, be it own or default, for hidden members too.
std::vector<std::pair<QString, QString>> HistogramPlotWidget::histogram_styles() const {
    std::vector<std::pair<QString, QString>> out;
    for (const QString& id : members_) out.emplace_back(id, draw_style(id));
    return out;
}

}  // namespace kelvara::ui
