// The time plot's legend rows (names in the legend's name mode, which curves
// are listed, in membership order), the marker of the shared analysis
// selection, and the exact samples measurements read.
#include "processing/analysis/context.h"
#include "shared/error_chain.h"
#include "shared/log.h"
#include "ui/dashboard/widgets/analog_plot.h"
#include "ui/dashboard/widgets/analog_plot_constants.h"
#include "ui/dashboard/widgets/analog_plot_member.h"
#include "ui/dashboard/widgets/compact_legend.h"
#include "ui/dashboard/widgets/plot_theme_colors.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/line_items.h"
#include "ui/plot/plot_widget.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace kelvara::ui {

namespace {

const auto& marks_logger() {
    static const auto log = kelvara::log::get_logger("ui.dashboard.widgets.analog_plot");
    return log;
}

// The default is opaque, as the border and line use it; the region's fill passes its own alpha.
QColor selection_color(int alpha = 255) {
    QColor c(QString::fromLatin1(SELECTION_COLOR.data(), static_cast<int>(SELECTION_COLOR.size())));
    c.setAlpha(alpha);
    return c;
}

QPen selection_pen() {
    QPen pen(selection_color(), SELECTION_BORDER_WIDTH);
    // A cosmetic pen keeps its width in pixels. Otherwise the line would be stretched by the scale
    // of the axes.
    pen.setCosmetic(true);
    return pen;
}

}  // namespace

// ---- legend ------------------------------------------------------------------

plot::LegendItem* AnalogPlotWidget::legend() const { return plot_->legend(); }

QString AnalogPlotWidget::legend_name_of(Member& m) const {
    // One missing name recomputes them all, because legend_names takes the labels of all members
    // together.
    if (!m.legend_name) refresh_legend_names();
    return m.legend_name.value_or(m.label);
}

// Can be const because legend_name is mutable in Member. The loop pairs names with members by
// index, so it relies on one name per label in the same order.
void AnalogPlotWidget::refresh_legend_names() const {
    std::vector<std::string> labels;
    labels.reserve(members_.size());
    for (const auto& m : members_) labels.push_back(m->label.toStdString());
    const std::vector<std::string> names = legend_settings_.legend_names(labels);
    for (std::size_t i = 0; i < members_.size(); ++i) {
        Member& m = *members_[i];
        m.legend_name = QString::fromStdString(names[i]);
        // A review member has no curve until its first drawing, so the pointer may be null here.
        if (m.curve) m.curve->set_name(*m.legend_name);
    }
}

// Needed after a change to a label or to the legend settings. The names are worked out again at
// the next request, not here.
void AnalogPlotWidget::invalidate_legend_names() {
    for (auto& m : members_) m->legend_name.reset();
}

QString AnalogPlotWidget::legend_name(const QString& channel_id) const {
    Member* m = find(channel_id);
    return m ? legend_name_of(*m) : QString();
}

void AnalogPlotWidget::rebuild_legend() {
    plot::LegendItem* box = plot_->legend();
    if (!box) return;
    box->clear();
    // These entries hold row numbers of the box just cleared, so they must go with it;
    // add_overlay_rows fills them again.
    overlay_rows_.clear();
    // The time row heads the legend in every configuration.
    box->add_item(std::make_unique<LegendMenuSample>([this] {
                      // Passed as a function, so each call gives the theme's colour at that
                      // moment, or the legend's own text colour if the theme sets none.
                      return theme_color(theme_.legend_text).value_or(plot_->legend()->text_color());
                  }),
                  time_row_text());
    // Each listed curve is followed directly by its overlay rows. All rows are added first, and
    // the write calls below then fill in their texts.
    for (const auto& m : members_) {
        if (!legend_settings_.includes_hidden() && !m->curve->is_visible()) continue;
        box->add_item(box->make_sample(m->curve), legend_name_of(*m));
        add_overlay_rows(*m);
    }
    write_time_row();
    for (const auto& m : members_) write_member_row(*m);
    write_overlay_rows();
}

void AnalogPlotWidget::set_legend_settings(const LegendSettings& settings) {
    // Equal settings end here, so no rebuild is done and no signal sent for a change that is none.
    if (settings == legend_settings_) return;
    legend_settings_ = settings;
    // Must come before rebuild_legend, which would otherwise list the names cached under the old
    // settings.
    invalidate_legend_names();
    if (!settings.shows_values()) cursor_values_.clear();
    rebuild_legend();
    emit legend_changed();
}

void AnalogPlotWidget::load_legend_settings(const JsonValue& data) {
    // Same steps as set_legend_settings, but legend_changed is not emitted when settings are
    // loaded from a record.
    const LegendSettings settings = LegendSettings::from_dict(data);
    if (settings == legend_settings_) return;
    legend_settings_ = settings;
    invalidate_legend_names();
    rebuild_legend();
}

// Row texts contain formatted numbers, so they have to be written again.
void AnalogPlotWidget::refresh_number_format() { rebuild_legend(); }

// ---- shared analysis selection ------------------------------------------------

void AnalogPlotWidget::redraw_selection(bool reveal) {
    if (!context_ || !plot_) return;
    std::optional<std::pair<double, double>> window;
    std::optional<double> instant;
    const auto& selection = context_->selection();
    // The selection is shared, so it may name a signal this plot does not hold. Both values then
    // stay empty and any marker is removed.
    if (selection && !selection->signal_id.empty() && find(QString::fromStdString(selection->signal_id))) {
        window = selection->range_on(time_origin());
        instant = selection->time_on(time_origin());
    }
    // Compared before the new window is stored. Redrawing an unchanged selection therefore does
    // not pull the view back after the user has moved away.
    const bool changed = window != selection_range_;
    // Store first: draw_selection_marker reads the window from this member and receives just the
    // instant as an argument.
    selection_range_ = window;
    draw_selection_marker(instant);
    // A single instant is marked but does not move the view.
    if (reveal && changed && window) reveal_range(window->first, window->second);
}

// Shows either the region or the line. A range wins over an instant, and the item that no longer
// applies is removed.
void AnalogPlotWidget::draw_selection_marker(std::optional<double> instant) {
    if (selection_range_) {
        // The range may run backwards: 8 to 3 is drawn as 3 to 8.
        const auto [a, b] = std::minmax(selection_range_->first, selection_range_->second);
        if (!selection_region_) {
            selection_region_ = new plot::RegionItem(plot::Orientation::Vertical, a, b);
            selection_region_->set_movable(false);
            selection_region_->set_brush(selection_color(SELECTION_FILL_ALPHA));
            selection_region_->set_bound_pen(selection_pen());
            selection_region_->set_z(SELECTION_Z);
            plot_->add_item(selection_region_, true);
        }
        selection_region_->set_region(a, b);
    } else if (selection_region_) {
        plot_->remove_item(selection_region_);
        // The pointer doubles as the flag for a drawn region, so it must be null after removal for
        // the next range to create a new one.
        selection_region_ = nullptr;
    }
    if (instant && !selection_range_) {
        if (!selection_line_) {
            selection_line_ = new plot::InfiniteLine(plot::Orientation::Vertical, *instant);
            selection_line_->set_movable(false);
            selection_line_->set_pen(selection_pen());
            selection_line_->set_z(SELECTION_Z);
            plot_->add_item(selection_line_, true);
        }
        selection_line_->set_pos(*instant);
    } else if (selection_line_) {
        plot_->remove_item(selection_line_);
        selection_line_ = nullptr;
    }
}

// ---- exact samples ---------------------------------------------------------------

AnalysisSeries read_exact_series(const ExactSeriesReader& reader, const QString& channel_id,
                                 std::optional<double> t_start, std::optional<double> t_end,
                                 AnalysisSeries fallback) {
    // Every failure in this function ends in the fallback: no reader, a thrown exception, no
    // result, a null array or unequal lengths. Two empty arrays of equal length do count as an
    // answer.
    if (!reader) return fallback;
    std::optional<std::pair<Samples, Samples>> exact;
    try {
        exact = reader(channel_id, t_start, t_end);
    } catch (const std::exception& e) {
        marks_logger().log_exception(log::Level::Error, "exact review read failed for " + channel_id.toStdString(),
                                     describe_error_chain(e));
        return fallback;
    }
    if (!exact || !exact->first || !exact->second || exact->first->size() != exact->second->size()) {
        return fallback;
    }
    // The spans below point into arrays that this shared pair keeps alive. They must be taken
    // before owner is moved into the series, because it is null afterwards.
    auto owner = std::make_shared<std::pair<Samples, Samples>>(std::move(*exact));
    AnalysisSeries series;
    series.times = std::span<const double>(owner->first->data(), owner->first->size());
    series.values = std::span<const double>(owner->second->data(), owner->second->size());
    series.shared_times = owner->first;
    series.shared_values = owner->second;
    series.owner = std::move(owner);
    return series;
}

std::optional<AnalysisSeries> AnalogPlotWidget::analysis_series_exact(QAnyStringView channel_id,
                                                                      std::optional<double> t_start,
                                                                      std::optional<double> t_end) const {
    // An unknown channel returns here, so the member looked up next can be used without a null
    // check.
    const auto plain = analysis_series(channel_id);
    if (!plain) return std::nullopt;
    const Member* m = find(channel_id);
    // A review series stays alive with the answer even when a detail read
    // or a new recording replaces it on the plot.
    std::shared_ptr<const void> owner;
    Samples shared_times;
    Samples shared_values;
    if (m->drawn) {
        // Copies the handles to the arrays, not the samples.
        owner = std::make_shared<ReviewSeries>(*m->drawn);
        shared_times = m->drawn->times;
        shared_values = m->drawn->values;
    } else {
        // The live buffer's samples stay put while the snapshot is held.
        owner = m->buffer.snapshot();
    }
    AnalysisSeries fallback{plain->first, plain->second, std::move(owner), std::move(shared_times),
                            std::move(shared_values)};
    // An exact read is worth asking for just when the drawn series is a reduction of a recording.
    // Otherwise the plain series is returned whole: t_start and t_end do not cut it.
    if (!review_ || !m->meta || !m->meta->decimated || !exact_provider_) return fallback;
    return read_exact_series(exact_provider_, channel_id.toString(), t_start, t_end, std::move(fallback));
}

}  // namespace kelvara::ui
