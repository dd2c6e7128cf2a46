/*
 * Turns a time plot's samples, cursors and curve transforms into the windows, bounds and
 * fingerprints that measurements consume. A request goes from a range kind to time edges, from the
 * edges to a series read through the reader, and from there to a slice by index, which the window
 * finally shares, borrows or copies. Windows and index ranges use exact samples where the plot
 * offers them; fingerprints, bounds and single values use the drawn series. The source over
 * several plots finds the first plot holding a channel and forwards the request to that plot's own
 * source.
 */
#include "ui/panels/analysis/analysis_plot_source.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_set>

#include "processing/analysis/sample_buffers.h"
#include "shared/program/log.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"

namespace kelvara::ui {

using analysis::AnalysisRange;
using analysis::AnalysisSignal;
using analysis::CursorInterval;
using analysis::Fingerprint;
using analysis::SampleArray;
using analysis::SampleRange;
using analysis::SampleWindow;
using analysis::TimeBounds;

namespace {

const auto analysis_plot_source_log = kelvara::log::get_logger("ui.panels.analysis");

// The time plot's accessors, read through a guarded pointer: a destroyed
// plot answers like a plot with nothing.
class AnalogPlotReader final : public TimePlotReader {
public:
    explicit AnalogPlotReader(AnalogPlotWidget* plot) : plot_(plot) {}

    QWidget* widget() const override { return plot_.data(); }
    // Absent means the plot is gone; a live plot without members answers an empty list instead.
    std::optional<std::vector<std::string>> channel_ids() const override {
        if (!plot_) return std::nullopt;
        std::vector<std::string> out;
        for (const QString& id : plot_->channel_ids()) out.push_back(id.toStdString());
        return out;
    }
    bool has_channel(const std::string& id) const override { return plot_ && plot_->has_member(view(id)); }
    std::optional<std::string> channel_label(const std::string& id) const override {
        if (!plot_) return std::nullopt;
        const QString label = plot_->channel_label(QString::fromStdString(id));
        // An empty label becomes absent, which lets signal_list() fall back to the id.
        if (label.isEmpty()) return std::nullopt;
        return label.toStdString();
    }
    std::optional<PlotSeriesView> analysis_series(const std::string& id) const override {
        if (!plot_) return std::nullopt;
        const auto series = plot_->analysis_series(view(id));
        if (!series) return std::nullopt;
        // The null owner marks these views as borrowed from the plot, so they must be used or
        // copied before it changes.
        return PlotSeriesView{series->first, series->second, nullptr};
    }
    // Once the plot is destroyed this turns false, and read_series() falls back to
    // analysis_series(), which then answers nothing either.
    bool has_exact_series() const override { return plot_ != nullptr; }
    std::optional<PlotSeriesView> analysis_series_exact(const std::string& id, std::optional<double> t_start,
                                                        std::optional<double> t_end) const override {
        if (!plot_) return std::nullopt;
        auto series = plot_->analysis_series_exact(view(id), t_start, t_end);
        if (!series) return std::nullopt;
        // Moving the owner and the shared arrays leaves the spans valid, because the storage they
        // point into does not move with the pointers.
        return PlotSeriesView{series->times, series->values, std::move(series->owner), std::move(series->shared_times),
                              std::move(series->shared_values)};
    }
    std::pair<double, double> curve_transform(const std::string& id) const override {
        if (!plot_) return {0.0, 1.0};
        return plot_->curve_transform(view(id));
    }
    std::optional<std::pair<double, double>> visible_x_range() const override {
        if (!plot_) return std::nullopt;
        return plot_->visible_x_range();
    }
    CursorInterval cursor_interval() const override {
        return plot_ ? plot_->measurement_interval() : analysis::NO_INTERVAL;
    }
    std::optional<double> time_origin() const override { return plot_ ? plot_->time_origin() : std::nullopt; }
    std::optional<review::ReviewSeriesMeta> review_meta(const std::string& id) const override {
        return plot_ ? plot_->member_meta(view(id)) : std::nullopt;
    }

private:
    // The id as the plot compares it, without a copy: every read of a
    // recompute names its signal.
    static QUtf8StringView view(const std::string& id) {
        // Borrows the characters of `id`, so the result may not outlive the string. The size is
        // counted in bytes, not characters.
        return QUtf8StringView(id.data(), static_cast<qsizetype>(id.size()));
    }

    // Becomes null when the widget is destroyed, which is why each accessor tests it first. The
    // test and the use after it are not one atomic step, so both belong on the UI thread.
    QPointer<AnalogPlotWidget> plot_;
};

// A reader with nothing: what a source over a widget that is no time plot reads.
class EmptyReader final : public TimePlotReader {
public:
    // Accessors not overridden here keep the base defaults: no members, no exact series, the
    // transform (0, 1) and no cursors.
    QWidget* widget() const override { return nullptr; }
    std::optional<std::vector<std::string>> channel_ids() const override { return std::nullopt; }
    std::optional<std::string> channel_label(const std::string&) const override { return std::nullopt; }
    std::optional<PlotSeriesView> analysis_series(const std::string&) const override { return std::nullopt; }
};

// Runs one read and answers `fallback` if it throws, leaving a debug log entry. It wraps the
// cursor, origin, transform and visible range reads, which have a neutral answer to degrade to;
// series, id, label and review meta reads run without it, so their exceptions reach the caller.
template <typename F>
auto guarded(const char* what, F&& read, decltype(read()) fallback) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception& e) {
        analysis_plot_source_log.debug(e, "{} unavailable", what);
    } catch (...) {
        analysis_plot_source_log.debug("{} unavailable", what);
    }
    return fallback;
}

// Compares address and length, not contents. For an array of 1000 samples, a view of the first 999
// has the same address but fails on length, and a view of the last 999 fails on address. A null
// `whole` never matches.
bool is_whole(std::span<const double> view, const SampleArray& whole) {
    return whole && whole->data() == view.data() && whole->size() == view.size();
}

// `whole` when the view is all of it, else a copy the caller owns.
SampleArray share_or_copy(std::span<const double> view, const SampleArray& whole) {
    if (is_whole(view, whole)) return whole;
    return analysis::recycled_copy(view);
}

}  // namespace

std::shared_ptr<TimePlotReader> time_plot_reader(QWidget* widget) {
    // The cast also yields null for a null widget, so callers need no check of their own.
    auto* plot = qobject_cast<AnalogPlotWidget*>(widget);
    if (!plot) return nullptr;
    return std::make_shared<AnalogPlotReader>(plot);
}

bool has_analysis_series(const QWidget* widget) { return qobject_cast<const AnalogPlotWidget*>(widget) != nullptr; }

bool plot_holds_any(const QWidget* widget, const QStringList& ids) {
    const auto* plot = qobject_cast<const AnalogPlotWidget*>(widget);
    return plot && std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return plot->has_member(id); });
}

// ---- PlotAnalysisSource ------------------------------------------------------

PlotAnalysisSource::PlotAnalysisSource(std::shared_ptr<const TimePlotReader> reader)
    : reader_(reader ? std::move(reader) : std::make_shared<EmptyReader>()) {}

std::shared_ptr<PlotAnalysisSource> PlotAnalysisSource::over(QWidget* widget) {
    // A null reader is fine here: the constructor replaces it with an EmptyReader.
    return std::make_shared<PlotAnalysisSource>(time_plot_reader(widget));
}

QWidget* PlotAnalysisSource::widget() const { return reader_->widget(); }

std::vector<AnalysisSignal> PlotAnalysisSource::signal_list() const {
    std::vector<AnalysisSignal> out;
    const auto ids = reader_->channel_ids();
    if (!ids) return out;
    for (const auto& id : *ids) {
        const auto label = reader_->channel_label(id);
        out.push_back({id, label ? *label : id});
    }
    return out;
}

CursorInterval PlotAnalysisSource::cursor_interval() const {
    return guarded(
        "cursor interval", [&] { return reader_->cursor_interval(); }, analysis::NO_INTERVAL);
}

// Full and visible are accepted without asking the plot, so a supported visible range can still
// fail to resolve in range_edges(). The cursor kind goes through the virtual cursor_interval(), so
// a fixed window is tested in place of the plot's cursors.
bool PlotAnalysisSource::supports(AnalysisRange rng) const {
    if (rng != AnalysisRange::Cursor) return true;
    return cursor_interval().is_complete();
}

std::optional<double> PlotAnalysisSource::time_origin() const {
    return guarded(
        "time origin", [&] { return reader_->time_origin(); }, std::optional<double>{});
}

std::pair<double, double> PlotAnalysisSource::transform(const std::string& channel_id) const {
    return guarded(
        "curve transform", [&] { return reader_->curve_transform(channel_id); }, std::pair<double, double>{0.0, 1.0});
}

// Two levels of absence mean different things: an absent result says the kind cannot be resolved
// now, while absent edges inside a present result say the range is open on that side.
std::optional<PlotAnalysisSource::Edges> PlotAnalysisSource::range_edges(AnalysisRange rng) const {
    switch (rng) {
        case AnalysisRange::Full:
            return Edges{};
        case AnalysisRange::Visible: {
            const auto range = guarded(
                "visible range", [&] { return reader_->visible_x_range(); },
                std::optional<std::pair<double, double>>{});
            if (!range) return std::nullopt;
            // Puts a reversed axis range in ascending order, so (8, 2) becomes (2, 8).
            return Edges{std::min(range->first, range->second), std::max(range->first, range->second)};
        }
        case AnalysisRange::Cursor: {
            const auto bounds = cursor_interval().bounds();
            if (!bounds) return std::nullopt;
            return Edges{bounds->first, bounds->second};
        }
    }
    return std::nullopt;
}

// Shortens a range from its old end, assuming evenly spaced samples. With 1,000,000 samples over 0
// to 1000 s the rate is 1000 per second; a limit of 10,000 needs 4 * 10,000 / 1000 = 40 s, so the
// full range narrows to 960 to 1000. Without usable meta the edges come back unchanged, which
// windowed_read() takes as "not narrowed". `limit` must be above zero.
PlotAnalysisSource::Edges PlotAnalysisSource::narrowed_edges(const std::string& channel_id, const Edges& edges,
                                                             std::size_t limit) const {
    const auto meta = reader_->review_meta(channel_id);
    if (!meta || meta->samples <= 0) return edges;
    const double lo = edges.first.value_or(meta->t_start);
    const double hi = edges.second.value_or(meta->t_end);
    const double span = meta->t_end - meta->t_start;
    // Written as negated comparisons so that a NaN also ends here, before the division by `span`.
    if (!(span > 0.0) || !(hi > lo)) return edges;
    const double rate = static_cast<double>(meta->samples) / span;
    const double needed = 4.0 * static_cast<double>(limit) / rate;
    if (!(needed < hi - lo)) return edges;
    return Edges{std::max(lo, hi - needed), hi};
}

// Scales the recorded sample count by the share of the recording the edges cover. With 1000
// samples over 0 to 100 s, edges of 50 to 200 are clamped to 50 to 100 and give 500. The result is
// an estimate, since it assumes even spacing.
std::size_t PlotAnalysisSource::estimate_available(const std::string& channel_id, const Edges& edges) const {
    const auto meta = reader_->review_meta(channel_id);
    if (!meta || meta->samples <= 0) return 0;
    const double span = meta->t_end - meta->t_start;
    // A recording without duration cannot be divided by its span, so all its samples count.
    // Returning here also guarantees the ascending limits that std::clamp requires below.
    if (!(span > 0.0)) return static_cast<std::size_t>(meta->samples);
    const double lo = std::clamp(edges.first.value_or(meta->t_start), meta->t_start, meta->t_end);
    const double hi = std::clamp(edges.second.value_or(meta->t_end), meta->t_start, meta->t_end);
    const double estimate = static_cast<double>(meta->samples) * std::max(0.0, hi - lo) / span;
    // Catches zero and NaN before the conversion to an unsigned integer.
    if (!(estimate > 0.0)) return 0;
    return static_cast<std::size_t>(std::trunc(estimate));
}

// The edges reach the plot on the exact path only. The drawn series comes back uncut, so callers
// that want a range must slice the result themselves.
std::optional<PlotSeriesView> PlotAnalysisSource::read_series(const std::string& channel_id, bool exact,
                                                              const Edges& edges) const {
    std::optional<PlotSeriesView> series;
    if (exact && reader_->has_exact_series()) {
        series = reader_->analysis_series_exact(channel_id, edges.first, edges.second);
    } else {
        series = reader_->analysis_series(channel_id);
    }
    if (!series || series->times.empty()) return std::nullopt;
    // Parallel arrays only: a longer side is cut to the shorter one.
    const std::size_t n = std::min(series->times.size(), series->values.size());
    // Keeps the leading samples: 5 times and 4 values become 4 of each. The shared arrays are not
    // shortened, so is_whole() no longer matches the side that was cut.
    series->times = series->times.first(n);
    series->values = series->values.first(n);
    return series;
}

// The common path behind windows, fingerprints and bounds: resolve the edges, narrow them if a
// limit allows it, read, then slice by index. A limit of 0 means unlimited.
std::optional<PlotAnalysisSource::Read> PlotAnalysisSource::windowed_read(const std::string& channel_id,
                                                                          AnalysisRange rng, bool exact,
                                                                          std::size_t limit) const {
    const auto edges = range_edges(rng);
    if (!edges) return std::nullopt;
    Edges read_edges = *edges;
    std::size_t available = 0;
    if (exact && limit > 0) {
        const Edges narrowed = narrowed_edges(channel_id, *edges, limit);
        if (narrowed != *edges) {
            // Estimated from the original edges, so the window can report how much the whole range
            // holds although less is read. It stays 0 when nothing was narrowed.
            available = estimate_available(channel_id, *edges);
            read_edges = narrowed;
        }
    }
    const auto series = read_series(channel_id, exact, read_edges);
    if (!series) return std::nullopt;
    std::optional<TimeBounds> bounds;
    // Dereferencing both edges relies on range_edges() leaving them open for the full kind alone.
    // The original edges are used, not the narrowed ones, as the series read is already limited to
    // the narrowed part.
    if (rng != AnalysisRange::Full) bounds = TimeBounds{*edges->first, *edges->second};
    const auto selection = analysis::resolve_index_range(series->times, bounds);
    if (!selection) return std::nullopt;
    // The shared arrays go along even when the slice covers just part of them, so a user must
    // check with is_whole() before sharing.
    Read out{selection->slice(series->times), selection->slice(series->values), series->owner, available,
             series->shared_times, series->shared_values};
    // Narrowing reads about four times the limit, so the surplus is dropped from the old end: of
    // 40,000 samples read under a limit of 10,000, the last 10,000 remain. A range that was not
    // narrowed is not cut here and may exceed the limit.
    if (available > 0 && out.values.size() > limit) {
        out.times = out.times.last(limit);
        out.values = out.values.last(limit);
    }
    return out;
}

// Built from the count, the end samples and the transform, so it costs no pass over the samples.
// The transform is included because moving or scaling a curve changes its drawn values while the
// raw ones stay equal.
Fingerprint PlotAnalysisSource::fingerprint(const std::string& channel_id, AnalysisRange rng) const {
    const auto read = windowed_read(channel_id, rng, false, 0);
    if (!read || read->values.empty()) return analysis::EMPTY_FINGERPRINT;
    const auto [offset, scale] = transform(channel_id);
    Fingerprint out;
    out.add(read->values.size())
        .add(read->times.front())
        .add(read->times.back())
        .add(read->values.front())
        .add(read->values.back())
        .add(offset)
        .add(scale);
    // Cursors can move between two samples without changing the slice. With samples at 1 and 2,
    // moving the end from 2.2 to 2.4 selects the same samples, yet the interval differs and so
    // must the fingerprint.
    if (rng == AnalysisRange::Cursor) {
        const CursorInterval interval = cursor_interval();
        out.add(interval.start).add(interval.end);
    }
    return out;
}

// The indices count from the start of the exact series read for these edges, which need not be the
// start of the recording.
std::optional<SampleRange> PlotAnalysisSource::index_range(const std::string& channel_id, AnalysisRange rng) const {
    const auto edges = range_edges(rng);
    if (!edges) return std::nullopt;
    const auto series = read_series(channel_id, true, *edges);
    if (!series) return std::nullopt;
    std::optional<TimeBounds> bounds;
    if (rng != AnalysisRange::Full) bounds = TimeBounds{*edges->first, *edges->second};
    return analysis::resolve_index_range(series->times, bounds);
}

std::optional<SampleWindow> PlotAnalysisSource::window_limited(const std::string& channel_id, AnalysisRange rng,
                                                               std::size_t limit) const {
    const auto read = windowed_read(channel_id, rng, true, limit);
    if (!read) return std::nullopt;
    const auto [offset, scale] = transform(channel_id);
    const bool whole = is_whole(read->times, read->shared_times) && is_whole(read->values, read->shared_values);
    // Views the owner keeps unchanged cross threads as they are.
    if (read->owner && !whole) {
        return SampleWindow(read->owner, read->times, read->values, offset, scale, read->available);
    }
    // Each side is decided on its own, so times can be shared while values are copied.
    return SampleWindow(share_or_copy(read->times, read->shared_times), share_or_copy(read->values, read->shared_values),
                        offset, scale, read->available);
}

std::optional<SampleWindow> PlotAnalysisSource::window(const std::string& channel_id, AnalysisRange rng) const {
    return window_limited(channel_id, rng, 0);
}

SampleArray PlotAnalysisSource::samples(const std::string& channel_id, AnalysisRange rng) const {
    const auto w = window(channel_id, rng);
    // An unknown channel or unresolved range ends as an empty set of samples rather than an absent
    // answer.
    if (!w) return analysis::make_samples({});
    return w->drawn();
}

// Joins the channels' extents: 0 to 5 and 3 to 9 give 0 to 9. Channels without samples are
// skipped, and the result is absent when none has samples. The first and last sample serve as
// extremes, which relies on ascending times.
std::optional<TimeBounds> PlotAnalysisSource::bounds(const std::vector<std::string>& channel_ids,
                                                     AnalysisRange rng) const {
    std::optional<TimeBounds> out;
    for (const auto& id : channel_ids) {
        const auto read = windowed_read(id, rng, false, 0);
        if (!read || read->times.empty()) continue;
        if (!out) {
            out = TimeBounds{read->times.front(), read->times.back()};
        } else {
            out->first = std::min(out->first, read->times.front());
            out->second = std::max(out->second, read->times.back());
        }
    }
    return out;
}

std::optional<double> PlotAnalysisSource::value_at(const std::string& channel_id, double timestamp) const {
    const auto series = read_series(channel_id, false, Edges{});
    if (!series) return std::nullopt;
    const auto& times = series->times;
    const auto it = std::lower_bound(times.begin(), times.end(), timestamp);
    auto i = static_cast<std::size_t>(it - times.begin());
    // lower_bound finds the first time not before the timestamp, so the nearest sample is that one
    // or its predecessor. For times 1, 2, 4 and timestamp 3 both are 1 away and `<=` picks 2. A
    // timestamp of 9 gives index 3, and the size test steps back to the last sample before
    // times[3] could be read.
    if (i > 0 && (i >= times.size() || std::abs(times[i - 1] - timestamp) <= std::abs(times[i] - timestamp))) {
        i -= 1;
    }
    const auto [offset, scale] = transform(channel_id);
    return (series->values[i] + offset) * scale;
}

// ---- FixedWindowPlotSource --------------------------------------------------

FixedWindowPlotSource::FixedWindowPlotSource(std::shared_ptr<const TimePlotReader> reader, double start, double end)
    : PlotAnalysisSource(std::move(reader)), window_{start, end} {}

// ---- AnyPlotSource -------------------------------------------------------------

AnyPlotSource::AnyPlotSource(std::vector<std::shared_ptr<const TimePlotReader>> readers,
                             std::optional<std::pair<double, double>> window)
    : windowed_(window.has_value()) {
    // Keeps the order of the readers, which decides the plot that wins when several hold the same
    // channel. Null readers become sources with nothing.
    for (auto& reader : readers) {
        if (window) {
            adapters_.push_back(
                std::make_shared<FixedWindowPlotSource>(std::move(reader), window->first, window->second));
        } else {
            adapters_.push_back(std::make_shared<PlotAnalysisSource>(std::move(reader)));
        }
    }
}

// The pointer is borrowed from `adapters_` and valid as long as this source lives. Calls through
// it stay virtual, so a fixed window answers its own cursor interval.
const PlotAnalysisSource* AnyPlotSource::holder(const std::string& channel_id) const {
    for (const auto& adapter : adapters_) {
        if (adapter->reader()->has_channel(channel_id)) return adapter.get();
    }
    return nullptr;
}

std::vector<AnalysisSignal> AnyPlotSource::signal_list() const {
    std::vector<AnalysisSignal> out;
    std::unordered_set<std::string> seen;
    for (const auto& adapter : adapters_) {
        for (auto& signal : adapter->signal_list()) {
            // The first plot listing an id supplies its label, matching the order in holder(). The
            // id is copied into `seen` before the signal is moved out.
            if (seen.insert(signal.channel_id).second) out.push_back(std::move(signal));
        }
    }
    return out;
}

// Decided without asking the plots: a given window is served as the cursor kind alone, and without
// one just the full kind is offered.
bool AnyPlotSource::supports(AnalysisRange rng) const {
    return windowed_ ? rng == AnalysisRange::Cursor : rng == AnalysisRange::Full;
}

Fingerprint AnyPlotSource::fingerprint(const std::string& channel_id, AnalysisRange rng) const {
    const auto* plot = holder(channel_id);
    return plot ? plot->fingerprint(channel_id, rng) : analysis::EMPTY_FINGERPRINT;
}

std::optional<SampleRange> AnyPlotSource::index_range(const std::string& channel_id, AnalysisRange rng) const {
    const auto* plot = holder(channel_id);
    return plot ? plot->index_range(channel_id, rng) : std::nullopt;
}

SampleArray AnyPlotSource::samples(const std::string& channel_id, AnalysisRange rng) const {
    const auto* plot = holder(channel_id);
    return plot ? plot->samples(channel_id, rng) : analysis::make_samples({});
}

std::optional<SampleWindow> AnyPlotSource::window(const std::string& channel_id, AnalysisRange rng) const {
    return window_limited(channel_id, rng, 0);
}

std::optional<SampleWindow> AnyPlotSource::window_limited(const std::string& channel_id, AnalysisRange rng,
                                                          std::size_t limit) const {
    const auto* plot = holder(channel_id);
    return plot ? plot->window_limited(channel_id, rng, limit) : std::nullopt;
}

std::optional<TimeBounds> AnyPlotSource::bounds(const std::vector<std::string>& channel_ids, AnalysisRange rng) const {
    std::optional<TimeBounds> out;
    for (const auto& id : channel_ids) {
        const auto* plot = holder(id);
        // Asks one channel at a time because each may live in a different plot; a channel no plot
        // holds is skipped.
        const auto one = plot ? plot->bounds({id}, rng) : std::nullopt;
        if (!one) continue;
        if (!out) {
            out = one;
        } else {
            out->first = std::min(out->first, one->first);
            out->second = std::max(out->second, one->second);
        }
    }
    return out;
}

// The first plot that has an origin answers for the whole source, whichever plot a channel is read
// from.
std::optional<double> AnyPlotSource::time_origin() const {
    for (const auto& adapter : adapters_) {
        if (const auto origin = adapter->time_origin()) return origin;
    }
    return std::nullopt;
}

}  // namespace kelvara::ui
