/*
 * Reads an XY plot for an analysis through the XYAnalysisTarget interface of a guarded widget,
 * looked up again at each call. pairs() and rect() are the shared gates: they turn a missing plot,
 * a thrown exception or unusable data into nullopt, and put the rectangle's corners in ascending
 * order. pair_fingerprint() and pair_window() both build on them, one to summarise the pairs
 * cheaply, the other to copy them out. The plot's spans are used only within a call; what leaves
 * pair_window() is owned by the result.
 */
#include "ui/panels/analysis/analysis_xy_source.h"

#include "shared/program/log.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/instrument_widget.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace kelvara::ui {

using analysis::AnalysisRange;

namespace {

const auto xy_source_log = kelvara::log::get_logger("ui.panels.analysis");

}  // namespace

XYPlotAnalysisSource::XYPlotAnalysisSource(QWidget* widget) : widget_(widget) {}

XYAnalysisTarget* XYPlotAnalysisSource::target() const {
    // The cast goes across from QWidget to an unrelated interface, so it needs the runtime check.
    // Null means the widget is gone or does not offer the interface, and callers must allow for
    // both.
    return widget_ ? dynamic_cast<XYAnalysisTarget*>(widget_.data()) : nullptr;
}

std::vector<analysis::AnalysisSignal> XYPlotAnalysisSource::signal_list() const {
    std::vector<analysis::AnalysisSignal> out;
    XYAnalysisTarget* plot = target();
    if (!plot) return out;
    for (const QString& id : plot->channel_ids()) {
        const QString label = plot->channel_label(id);
        out.push_back({id.toStdString(), (label.isEmpty() ? id : label).toStdString()});
    }
    return out;
}

bool XYPlotAnalysisSource::supports(AnalysisRange rng) const {
    return rng == AnalysisRange::Visible || rng == AnalysisRange::Full;
}

analysis::FitGeometries XYPlotAnalysisSource::geometry() const {
    analysis::FitGeometries out;
    XYAnalysisTarget* plot = target();
    // No null check is needed for plot here: signal_list() is empty when target() is null, so the
    // body that dereferences it does not run.
    for (const auto& signal : signal_list()) {
        std::string color;
        try {
            // A member without a style, or whose lookup throws, keeps an empty colour and still
            // gets its entry, so one bad member does not cost the others theirs.
            if (const auto style = plot->member_style(qtext(signal.channel_id))) color = style->color;
        } catch (const std::exception& e) {
            xy_source_log.debug(e, "member style of {} unavailable", signal.channel_id);
        }
        out.insert_or_assign(signal.channel_id, analysis::FitGeometry{signal.label, color});
    }
    return out;
}

std::string XYPlotAnalysisSource::default_x_channel() const {
    XYAnalysisTarget* plot = target();
    if (!plot) return {};
    try {
        return plot->x_channel().toStdString();
    } catch (const std::exception& e) {
        xy_source_log.debug(e, "X source unavailable");
        return {};
    }
}

std::optional<PairedSpans> XYPlotAnalysisSource::pairs(const std::string& x_channel,
                                                       const std::string& y_channel) const {
    XYAnalysisTarget* plot = target();
    if (!plot || x_channel.empty() || y_channel.empty()) return std::nullopt;
    std::optional<PairedSpans> out;
    try {
        out = plot->pair_series(qtext(x_channel), qtext(y_channel));
    } catch (const std::exception& e) {
        xy_source_log.debug(e, "pairing {} with {} failed", x_channel, y_channel);
        return std::nullopt;
    }
    // Callers read front() and back() and index both spans with one counter, so empty or unequal
    // spans must stop here: 5 xs with 4 ys gives nullopt.
    if (!out || out->xs.empty() || out->ys.empty() || out->xs.size() != out->ys.size()) return std::nullopt;
    return out;
}

std::optional<ViewRect> XYPlotAnalysisSource::rect() const {
    XYAnalysisTarget* plot = target();
    if (!plot) return std::nullopt;
    ViewRect r;
    try {
        r = plot->visible_rect();
    } catch (const std::exception& e) {
        xy_source_log.debug(e, "visible rectangle unavailable");
        return std::nullopt;
    }
    // An inverted axis can report its ends in descending order. Corners 10 and 2 become 2 and 10;
    // unswapped, the test x0 <= x <= x1 in pair_window() would reject every point.
    if (r.x1 < r.x0) std::swap(r.x0, r.x1);
    if (r.y1 < r.y0) std::swap(r.y0, r.y1);
    return r;
}

analysis::Fingerprint XYPlotAnalysisSource::pair_fingerprint(const std::string& x_channel,
                                                             const std::string& y_channel, AnalysisRange rng) const {
    const auto p = pairs(x_channel, y_channel);
    if (!p) return analysis::EMPTY_FINGERPRINT;
    analysis::Fingerprint out;
    // The count and the end values change whenever the pairs can; masking
    // the cloud here would cost more than the fit it saves.
    out.add(static_cast<std::int64_t>(p->size())).add(p->xs.front()).add(p->xs.back());
    out.add(p->ys.front()).add(p->ys.back());
    // Panning or zooming changes which pairs count only for the visible range, so the rectangle
    // joins the fingerprint only there.
    if (rng == AnalysisRange::Visible) {
        if (const auto r = rect()) out.add(r->x0).add(r->x1).add(r->y0).add(r->y1);
    }
    return out;
}

std::optional<analysis::PairedSamples> XYPlotAnalysisSource::pair_window(const std::string& x_channel,
                                                                         const std::string& y_channel,
                                                                         AnalysisRange rng) const {
    if (!supports(rng)) return std::nullopt;
    const auto p = pairs(x_channel, y_channel);
    if (!p) return std::nullopt;
    if (rng == AnalysisRange::Full) {
        // The iterator pairs build new vectors, so the samples do not depend on the plot's storage
        // after the return.
        return analysis::PairedSamples{analysis::make_samples({p->xs.begin(), p->xs.end()}),
                                       analysis::make_samples({p->ys.begin(), p->ys.end()})};
    }
    const auto r = rect();
    if (!r) return std::nullopt;
    std::vector<double> xs, ys;
    for (std::size_t i = 0; i < p->size(); ++i) {
        const double x = p->xs[i], y = p->ys[i];
        // The edges are inclusive: with x 0 to 10 and y 0 to 5, the point (10, 5) is kept and (10,
        // 5.1) dropped. A NaN coordinate fails the comparisons and is dropped too. Both values are
        // pushed together, which keeps xs and ys aligned by index.
        if (r->x0 <= x && x <= r->x1 && r->y0 <= y && y <= r->y1) {
            xs.push_back(x);
            ys.push_back(y);
        }
    }
    if (xs.empty()) return std::nullopt;
    return analysis::PairedSamples{analysis::make_samples(std::move(xs)), analysis::make_samples(std::move(ys))};
}

}  // namespace kelvara::ui
