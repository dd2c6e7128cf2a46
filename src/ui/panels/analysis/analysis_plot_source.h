#pragma once
// The data sources through which measurements read the samples of time plots.
//
// A source never touches a plot widget directly: it asks a TimePlotReader,
// the handful of read-only accessors a time plot offers. Every accessor may
// be missing (its default answer) and the answers degrade without error:
// no ids means no signals, no label means the id is the label, no transform
// means (0, 1), no visible range means the visible kind cannot be resolved,
// and so on.
//
//   PlotAnalysisSource      one time plot;
//   FixedWindowPlotSource   one time plot over a stretch of time given from
//                           outside, served as the plot's cursor interval;
//   AnyPlotSource           several plots as one source, each signal read
//                           from the first plot that holds it.
//
// All three are stateless between calls (every answer is read from the plot
// when asked) and live on the UI thread. window() and samples() answer
// samples that may cross to a worker thread: the plot's own arrays where they
// never change, views its snapshot keeps unchanged, else copies (in recycled
// buffers).
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "processing/analysis/cursors.h"
#include "processing/analysis/source.h"
#include "services/review/review_series_meta.h"

namespace kelvara::ui {

// One member's series as the plot holds it: views valid until the next
// append, or into storage that `owner` keeps alive and unchanged. When the views are whole
// arrays that no one writes again, those arrays come along: a window over
// all of them shares them instead of copying.
struct PlotSeriesView {
    std::span<const double> times;
    std::span<const double> values;
    std::shared_ptr<const void> owner;
    analysis::SampleArray shared_times = nullptr;
    analysis::SampleArray shared_values = nullptr;
};

// What a time plot lets analysis read. Times are plot seconds (the x axis);
// values are raw, drawn as (raw + offset) * scale.
class TimePlotReader {
public:
    virtual ~TimePlotReader() = default;
    // The widget read, or null (also once it is destroyed).
    virtual QWidget* widget() const = 0;
    // Member ids in membership order; absent when the plot offers none.
    virtual std::optional<std::vector<std::string>> channel_ids() const = 0;
    // Whether `id` is one of the members (asked per channel on every
    // recompute, so a plot answers it without building the id list).
    virtual bool has_channel(const std::string& id) const {
        const auto ids = channel_ids();
        return ids && std::find(ids->begin(), ids->end(), id) != ids->end();
    }
    // Absent: the id is the label.
    virtual std::optional<std::string> channel_label(const std::string& id) const = 0;
    // The drawn series; absent without samples.
    virtual std::optional<PlotSeriesView> analysis_series(const std::string& id) const = 0;
    // Whether the plot reads exact (recorded) samples for measurements.
    virtual bool has_exact_series() const { return false; }
    // The samples to measure over [t_start, t_end] (open bounds absent).
    virtual std::optional<PlotSeriesView> analysis_series_exact(const std::string& id, std::optional<double> t_start,
                                                                std::optional<double> t_end) const {
        (void)t_start;
        (void)t_end;
        return analysis_series(id);
    }
    virtual std::pair<double, double> curve_transform(const std::string& id) const {
        (void)id;
        return {0.0, 1.0};
    }
    virtual std::optional<std::pair<double, double>> visible_x_range() const { return std::nullopt; }
    // The A/B cursors as placed.
    virtual analysis::CursorInterval cursor_interval() const { return analysis::NO_INTERVAL; }
    virtual std::optional<double> time_origin() const { return std::nullopt; }
    virtual std::optional<review::ReviewSeriesMeta> review_meta(const std::string& id) const {
        (void)id;
        return std::nullopt;
    }
};

// The reader of a time plot widget; null for any other widget (or null).
std::shared_ptr<TimePlotReader> time_plot_reader(QWidget* widget);
// Whether the widget offers analysis series (what the statistics module measures).
bool has_analysis_series(const QWidget* widget);
// Whether the widget is a time plot holding any of `ids` (asked on every
// recompute: builds no list).
bool plot_holds_any(const QWidget* widget, const QStringList& ids);

class PlotAnalysisSource : public analysis::SignalListSource,
                           public analysis::RangeSupportSource,
                           public analysis::FingerprintSource,
                           public analysis::LimitedWindowSource,
                           public analysis::DrawnSampleSource,
                           public analysis::IndexRangeSource,
                           public analysis::BoundsSource,
                           public analysis::TimeOriginSource {
public:
    explicit PlotAnalysisSource(std::shared_ptr<const TimePlotReader> reader);
    // Over a widget; a widget that is not a time plot reads as a plot with nothing.
    static std::shared_ptr<PlotAnalysisSource> over(QWidget* widget);

    QWidget* widget() const;
    const std::shared_ptr<const TimePlotReader>& reader() const { return reader_; }

    std::vector<analysis::AnalysisSignal> signal_list() const override;
    bool supports(analysis::AnalysisRange rng) const override;
    // The A/B interval as placed (a failing read answers NO_INTERVAL).
    virtual analysis::CursorInterval cursor_interval() const;
    analysis::Fingerprint fingerprint(const std::string& channel_id, analysis::AnalysisRange rng) const override;
    std::optional<analysis::SampleRange> index_range(const std::string& channel_id,
                                                     analysis::AnalysisRange rng) const override;
    analysis::SampleArray samples(const std::string& channel_id, analysis::AnalysisRange rng) const override;
    std::optional<analysis::SampleWindow> window(const std::string& channel_id,
                                                 analysis::AnalysisRange rng) const override;
    std::optional<analysis::SampleWindow> window_limited(const std::string& channel_id, analysis::AnalysisRange rng,
                                                         std::size_t limit) const override;
    std::optional<analysis::TimeBounds> bounds(const std::vector<std::string>& channel_ids,
                                               analysis::AnalysisRange rng) const override;
    std::optional<double> time_origin() const override;
    // The drawn value of the sample nearest `timestamp` (a tie takes the
    // earlier sample), whatever the range; absent without samples.
    std::optional<double> value_at(const std::string& channel_id, double timestamp) const;

    // A window's edges: (low, high) ascending; both absent for the full kind.
    using Edges = std::pair<std::optional<double>, std::optional<double>>;
    // The edges of a kind; absent when the kind cannot be resolved now.
    std::optional<Edges> range_edges(analysis::AnalysisRange rng) const;
    // The edges a read limited to `limit` samples needs (the newest part of
    // the range, four times generous), from the curve's review meta.
    Edges narrowed_edges(const std::string& channel_id, const Edges& edges, std::size_t limit) const;
    // Estimated recorded samples between the edges (0 without review meta).
    std::size_t estimate_available(const std::string& channel_id, const Edges& edges) const;

private:
    struct Read {
        std::span<const double> times;
        std::span<const double> values;
        std::shared_ptr<const void> owner;
        std::size_t available = 0;
        analysis::SampleArray shared_times = nullptr;  // set when `times` is all of it
        analysis::SampleArray shared_values = nullptr;  // set when `values` is all of it
    };
    std::pair<double, double> transform(const std::string& channel_id) const;
    std::optional<PlotSeriesView> read_series(const std::string& channel_id, bool exact, const Edges& edges) const;
    std::optional<Read> windowed_read(const std::string& channel_id, analysis::AnalysisRange rng, bool exact,
                                      std::size_t limit) const;

    std::shared_ptr<const TimePlotReader> reader_;
};

class FixedWindowPlotSource : public PlotAnalysisSource {
public:
    FixedWindowPlotSource(std::shared_ptr<const TimePlotReader> reader, double start, double end);
    analysis::CursorInterval cursor_interval() const override { return window_; }

private:
    analysis::CursorInterval window_;
};

class AnyPlotSource : public analysis::SignalListSource,
                      public analysis::RangeSupportSource,
                      public analysis::FingerprintSource,
                      public analysis::LimitedWindowSource,
                      public analysis::DrawnSampleSource,
                      public analysis::IndexRangeSource,
                      public analysis::BoundsSource,
                      public analysis::TimeOriginSource {
public:
    explicit AnyPlotSource(std::vector<std::shared_ptr<const TimePlotReader>> readers,
                           std::optional<std::pair<double, double>> window = std::nullopt);

    std::vector<analysis::AnalysisSignal> signal_list() const override;
    bool supports(analysis::AnalysisRange rng) const override;
    analysis::Fingerprint fingerprint(const std::string& channel_id, analysis::AnalysisRange rng) const override;
    std::optional<analysis::SampleRange> index_range(const std::string& channel_id,
                                                     analysis::AnalysisRange rng) const override;
    analysis::SampleArray samples(const std::string& channel_id, analysis::AnalysisRange rng) const override;
    std::optional<analysis::SampleWindow> window(const std::string& channel_id,
                                                 analysis::AnalysisRange rng) const override;
    std::optional<analysis::SampleWindow> window_limited(const std::string& channel_id, analysis::AnalysisRange rng,
                                                         std::size_t limit) const override;
    std::optional<analysis::TimeBounds> bounds(const std::vector<std::string>& channel_ids,
                                               analysis::AnalysisRange rng) const override;
    std::optional<double> time_origin() const override;

private:
    // The adapter of the first plot holding the id, or null.
    const PlotAnalysisSource* holder(const std::string& channel_id) const;

    std::vector<std::shared_ptr<PlotAnalysisSource>> adapters_;
    bool windowed_ = false;
};

}  // namespace kelvara::ui
