// How the histogram draws its results: which members are drawn and the look
// of each (colour, draw style, selection, overlap), the empty states on
// screen, the framing of the view, the plot theme, the count-axis scale and
// the draw styles.
#include "ui/dashboard/widgets/histogram/histogram_plot.h"

#include "ui/dashboard/widgets/common/compact_legend.h"
#include "ui/dashboard/widgets/common/plot_axes.h"
#include "ui/dashboard/widgets/common/plot_theme_colors.h"
#include "ui/dashboard/widgets/histogram/histogram_view_box.h"
#include "ui/plot/marker_items.h"
#include "ui/plot/plot_widget.h"
#include "ui/theme/theme_manager.h"

#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

// Bar heights for the hover highlight and the click test both go through here so that they agree.
// With a logarithmic axis 100 becomes 2 and an empty bin becomes log10(0.5), about -0.301; on a
// linear axis the count is unchanged.
double HistogramPlotWidget::display_count(double count) const { return count_on_axis(count, log_); }

QColor HistogramPlotWidget::member_color(const QString& channel_id) const {
    // The member's own colour comes first. If it is empty or theme_color() cannot resolve it, the
    // colour follows from the member's position in the list, so reordering members changes it.
    const Member* member = members_.find(channel_id);
    if (member && !member->style.color.empty()) {
        if (const auto color = theme_color(member->style.color)) return *color;
    }
    return palette_color(members_.index_of(channel_id));
}

QColor HistogramPlotWidget::palette_color(int position) {
    const QStringList& palette = current_theme().curve_palette;
    if (palette.isEmpty()) return QColor(QString::fromLatin1(HISTOGRAM_GREY));
    // Positions wrap around the palette: with 8 colours, position 9 takes colour 1. A negative
    // position, as for a channel that is not a member, counts as 0.
    return QColor(palette.at(std::max(0, position) % palette.size()));
}

QString HistogramPlotWidget::draw_style(const QString& channel_id) const {
    return member_draw_styles_.value(channel_id, default_draw_style_);
}

QStringList HistogramPlotWidget::drawn_members() const {
    // Keeps member order, which matters because the first entry decides the horizontal framing and
    // the bin count shown. Callers dereference histogram(id) for these ids without a null check,
    // so is_usable() must not accept a member that has no result.
    QStringList out;
    for (const Member& member : members_) {
        if (!hidden_.contains(member.id) && is_usable(member.id)) out.append(member.id);
    }
    return out;
}

plot::PlotItem* HistogramPlotWidget::item(const QString& channel_id) const { return bars_->item(channel_id); }

// ---- redraw -------------------------------------------------------------------------

void HistogramPlotWidget::redraw() {
    // The second value of the message tells whether the canvas stays on screen with the text above
    // it or the message page replaces it. Bars and readouts are dropped in both cases.
    if (const auto message = empty_message()) {
        bars_->clear();
        clear_hover();
        if (message->second) {
            // The legend stays on screen beneath the message so a row click brings a member back.
            hidden_message_->setText(message->first);
            hidden_message_->show();
            stack_->setCurrentWidget(canvas_page_);
        } else {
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
    // Items of members that are no longer drawn go first; the loop then draws the remaining ones
    // with their current look.
    bars_->keep_only(drawn);
    for (const QString& id : drawn) draw_member(id, *histogram(id), drawn.size() > 1);
    if (!drawn.isEmpty()) binning_->show_auto_bin_count(histogram(drawn.front())->bin_count());
    // After a manual pan or zoom autoscale_ is false and the user's range survives the redraw.
    if (autoscale_) frame_view();
    // The highlight and readouts may describe bins of the previous result, so they are cleared
    // until the pointer moves again.
    clear_hover();
    emit distribution_changed();
}

void HistogramPlotWidget::draw_member(const QString& channel_id, const analysis::Histogram& h, bool overlapping) {
    HistogramBars::Look look;
    look.style = draw_style(channel_id);
    look.color = member_color(channel_id);
    // A member without a style gets the default width, and a width below 1 is raised to 1.
    look.width = std::max(1, member_style(channel_id).value_or(ViewStyle{}).width);
    look.selected = selected_ == channel_id;
    // True only when a different member is selected; with no selection no member is treated as
    // standing behind another.
    look.other_selected = selected_.has_value() && !look.selected;
    look.overlapping = overlapping;
    look.log = log_;
    look.axis = theme_color(theme_.axis_color).value_or(QColor(Qt::gray));
    look.background = theme_color(theme_.background).value_or(QColor(Qt::black));
    bars_->draw(channel_id, h, look);
}

// ---- framing -------------------------------------------------------------------------

void HistogramPlotWidget::frame_view() {
    const QStringList drawn = drawn_members();
    if (drawn.isEmpty()) return;
    view_->enable_auto_range(plot::Axis::X, false);
    view_->enable_auto_range(plot::Axis::Y, false);
    // The horizontal range comes from the first drawn member alone, while the height below
    // considers all of them. Edges from 0 to 50 give a padding of 1 and a range of -1 to 51.
    const analysis::HistogramPtr first = histogram(drawn.front());
    const double x0 = first->edges.front();
    const double x1 = first->edges.back();
    const double xpad = (x1 - x0) * X_AUTOSCALE_PADDING;
    view_->set_x_range(x0 - xpad, x1 + xpad);
    std::int64_t tallest = 0;
    for (const QString& id : drawn) tallest = std::max(tallest, histogram(id)->peak_count());
    // With only empty bins the top becomes 1, so the range keeps a height. On a linear axis a peak
    // of 200 gives -10 to 210; on a logarithmic one a peak of 1000 spans about -0.301 to 3 before
    // padding.
    const double top = static_cast<double>(tallest > 0 ? tallest : 1);
    const double y0 = log_ ? std::log10(LOG_FLOOR_COUNT) : 0.0;
    const double y1 = log_ ? std::log10(top) : top;
    const double ypad = (y1 - y0) * Y_AUTOSCALE_PADDING;
    view_->set_y_range(y0 - ypad, y1 + ypad);
}

void HistogramPlotWidget::zoom_to_fit() {
    // Switches automatic framing back on, so later redraws follow the data again until the next
    // manual pan or zoom.
    autoscale_ = true;
    frame_view();
}

void HistogramPlotWidget::set_zoom_factor(double factor) { view_->set_zoom_factor(factor); }

// ---- theme and count-axis scale -----------------------------------------------------

void HistogramPlotWidget::apply_theme(const PlotTheme& theme) {
    // Stored first because the legend colours and the bars' look are read from theme_. The final
    // redraw() is needed even if the scale is unchanged, since apply_y_scale() then returns
    // without drawing anything.
    theme_ = theme;
    apply_plot_theme_colors(*plot_, theme_);
    const QColor axis = theme_color(theme_.axis_color).value_or(QColor(Qt::gray));
    legend_->box()->set_pen(QPen(axis));
    rebuild_legend();
    apply_y_scale(theme_.y_scale == "log");
    redraw();
}

void HistogramPlotWidget::apply_app_theme(const PlotTheme& theme) {
    if (!follows_app_theme_) return;
    // The count scale and time format are this plot's own settings, so they are carried over into
    // the application's theme and not overwritten by it.
    PlotTheme themed = theme;
    themed.y_scale = theme_.y_scale;
    themed.time_format = theme_.time_format;
    apply_theme(themed);
}

void HistogramPlotWidget::set_y_scale(const std::string& scale) {
    // Anything other than "log" counts as linear. The change goes through apply_theme(), which
    // keeps theme_.y_scale and log_ in step.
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
        const QSignalBlocker block(log_btn_);
        log_btn_->setChecked(log);
    }
    // The old range is in the other scale's units: a linear range up to 200 would mean 10 to the
    // power 200 in logarithmic coordinates. It is reset before the axis switches, and this range
    // remains if no member is drawn.
    view_->set_y_range(0.0, 1.0);
    count_axis_->set_log_mode(log);
    // The bars are redrawn in the new display coordinates, then framed once.
    const QStringList drawn = drawn_members();
    for (const QString& id : drawn) draw_member(id, *histogram(id), drawn.size() > 1);
    // Framed even when autoscale_ is off, because a range the user chose on the old scale has no
    // meaning on the new one.
    frame_view();
}

// ---- draw styles ----------------------------------------------------------------------

void HistogramPlotWidget::set_histogram_style(const QString& style, const std::optional<QString>& channel_id) {
    // An unknown style name falls back to filled bars.
    const QString key = is_histogram_style(style.toStdString()) ? style : QString::fromLatin1(STYLE_FILLED);
    if (!channel_id) {
        // Without a channel the style applies to the whole plot and discards the members' own
        // styles, so there is nothing to do only if no member has one.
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

std::vector<std::pair<QString, QString>> HistogramPlotWidget::histogram_styles() const {
    std::vector<std::pair<QString, QString>> out;
    // Reports the style in effect, so a member without its own appears with the default.
    for (const Member& member : members_) out.emplace_back(member.id, draw_style(member.id));
    return out;
}

}  // namespace kelvara::ui
