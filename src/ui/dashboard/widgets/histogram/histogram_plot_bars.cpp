/*
 * Turns binned counts into canvas items, one for each drawn member, either a step curve or a bar
 * item. Drawing creates the item on first use, refills it on later calls and replaces it when the
 * style moves between the two kinds. The map remembers the kind beside a guarded pointer, so an
 * item destroyed elsewhere reads as null and is built anew at the next draw. Heights are converted
 * for the count axis while drawing, so a switch between linear and logarithmic needs another draw.
 */
#include "ui/dashboard/widgets/histogram/histogram_plot_bars.h"

#include "ui/dashboard/widgets/histogram/histogram_plot_constants.h"
#include "ui/dashboard/widgets/time_plot/statistics_overlay.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/marker_items.h"
#include "ui/plot/plot_widget.h"

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

namespace {

QColor with_alpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

}  // namespace

// Null means either no entry or an entry whose item has been destroyed. The lookup does not
// insert, unlike operator[].
plot::PlotItem* HistogramBars::item(const QString& channel_id) const {
    const auto found = items_.constFind(channel_id);
    return found != items_.constEnd() ? found->item.data() : nullptr;
}

void HistogramBars::remove(const QString& channel_id) {
    const auto found = items_.find(channel_id);
    if (found == items_.end()) return;
    // A destroyed item has nothing left to take off the plot, but its entry is still erased.
    if (found->item) plot_.remove_item(found->item);
    items_.erase(found);
}

void HistogramBars::keep_only(const QStringList& drawn) {
    // keys() returns a separate list, so remove() may erase from the hash during the loop.
    for (const QString& id : items_.keys()) {
        if (!drawn.contains(id)) remove(id);
    }
}

void HistogramBars::clear() {
    for (const QString& id : items_.keys()) remove(id);
}

void HistogramBars::draw(const QString& channel_id, const analysis::Histogram& h, const Look& look) {
    const bool step = look.style == QLatin1String(STYLE_STEP);
    // Filled and outline share the bar item and swap only brush and pen; a change to or from step
    // needs another kind of item.
    if (const auto found = items_.constFind(channel_id); found != items_.constEnd() && found->step != step) {
        remove(channel_id);
    }
    QPen line(look.other_selected ? with_alpha(look.color, DIMMED_STROKE_ALPHA) : look.color,
              look.width + (look.selected ? HIGHLIGHT_WIDTH_EXTRA : 0));
    // A cosmetic pen keeps its width in pixels, whatever the scales of the two axes.
    line.setCosmetic(true);

    Entry& entry = items_[channel_id];
    entry.step = step;
    const std::size_t n = h.counts.size();
    if (step) {
        // The cast gives null for a new entry and for a destroyed item alike, so both lead to a
        // fresh curve.
        auto* curve = qobject_cast<plot::CurveItem*>(entry.item.data());
        if (!curve) {
            curve = new plot::CurveItem();
            curve->set_downsampling(false);
            plot_.add_item(curve);
            entry.item = curve;
        }
        // The bars' own outline: every edge twice, nothing interpolated.
        std::vector<double> x, y;
        x.reserve(2 * n);
        y.reserve(2 * n);
        // There is one more edge than counts. Edges 0, 1, 2 with heights a, b give x 0, 1, 1, 2
        // and y a, a, b, b; the repeated 1 draws the upright between the bins.
        for (std::size_t i = 0; i < n; ++i) {
            const double c = count_on_axis(static_cast<double>(h.counts[i]), look.log);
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
            plot_.add_item(bars);
            entry.item = bars;
        }
        std::vector<double> x, heights;
        x.reserve(n);
        heights.reserve(n);
        const std::vector<double> centers = h.centers();
        for (std::size_t i = 0; i < n; ++i) {
            // An empty bin has no logarithm and draws no bar.
            if (look.log && h.counts[i] <= 0) continue;
            // Position and height are added together, so they stay paired when bins are skipped:
            // counts 4, 0, 2 on a logarithmic axis give two bars.
            x.push_back(centers[i]);
            heights.push_back(count_on_axis(static_cast<double>(h.counts[i]), look.log));
        }
        const double bar_width = h.metadata.bin_width ? *h.metadata.bin_width * BAR_WIDTH_RATIO : 0.0;
        // Bars on a logarithmic axis rise from the logarithm of the floor count, as zero has none.
        bars->set_bars(std::move(x), std::move(heights), bar_width, look.log ? std::log10(LOG_FLOOR_COUNT) : 0.0);
        const bool outline = look.style == QLatin1String(STYLE_OUTLINE);
        // The order decides: outline has no fill, dimming beats overlap, and a member drawn alone
        // is opaque.
        if (outline) bars->set_brush(Qt::NoBrush);
        else if (look.other_selected) bars->set_brush(with_alpha(look.color, DIMMED_ALPHA));
        else if (!look.overlapping) bars->set_brush(look.color);
        else bars->set_brush(with_alpha(look.color, OVERLAP_FILL_ALPHA));
        // The bin limit is tested before the selection, so above it even a selected filled member
        // has no bar edges.
        if (outline) {
            bars->set_pen(line);
        } else if (static_cast<int>(n) > OUTLINED_BINS_MAX) {
            bars->set_pen(Qt::NoPen);
        } else if (look.selected) {
            bars->set_pen(QPen(look.axis, HIGHLIGHT_WIDTH_EXTRA - 1));
        } else {
            bars->set_pen(QPen(look.background, 1));
        }
    }
    // The selected member lies above the others, which share level 0.
    entry.item->set_z(look.selected ? 1.0 : 0.0);
}

}  // namespace kelvara::ui
