/*
 * Provides the pieces that carry samples from a source to an analysis: shared immutable arrays,
 * the range texts, the SampleWindow record and the search for samples inside a time window. A
 * SampleWindow exposes its spans in either form, while times_ and values_ decide whether arrays
 * are handed out shared or copied. The array constructors replace null with the shared empty
 * array, so null in those members marks a window over views.
 */
#include "processing/analysis/source.h"

#include "processing/analysis/sample_buffers.h"

#include <algorithm>
#include <cmath>

namespace kelvara::analysis {

SampleArray make_samples(std::vector<double> values) {
    return std::make_shared<const std::vector<double>>(std::move(values));
}

const SampleArray& empty_samples() {
    // Built once and then shared, so repeated empty answers allocate nothing more.
    static const SampleArray empty = make_samples({});
    return empty;
}

namespace {

struct RangeText {
    AnalysisRange kind;
    std::string_view value;
    std::string_view label;
    std::string_view tooltip;
};

constexpr RangeText kRangeTexts[] = {
    {AnalysisRange::Cursor, "cursor", "Cursor interval",
     "Samples between measurement cursors A and B (place both on the plot to enable)"},
    {AnalysisRange::Visible, "visible", "Visible range", "Samples inside the plot's visible time range"},
    {AnalysisRange::Full, "full", "Full acquisition", "Every sample the signal holds"},
};

const RangeText& text_of(AnalysisRange kind) {
    for (const auto& t : kRangeTexts) {
        if (t.kind == kind) return t;
    }
    // Index 2 is the Full entry, the answer for an enum value outside the table; reordering
    // kRangeTexts would change this fallback.
    return kRangeTexts[2];
}

SampleArray or_empty(SampleArray array) { return array ? std::move(array) : empty_samples(); }

}  // namespace

std::string_view range_value(AnalysisRange kind) { return text_of(kind).value; }
std::string_view range_label(AnalysisRange kind) { return text_of(kind).label; }
std::string_view range_tooltip(AnalysisRange kind) { return text_of(kind).tooltip; }

std::optional<AnalysisRange> range_from_value(std::string_view value) {
    for (const auto& t : kRangeTexts) {
        if (t.value == value) return t.kind;
    }
    return std::nullopt;
}

// The spans are initialised from *times_ and *values_, so those members must stay declared before
// them. Copies of the window keep valid spans because they share the same heap vectors.
SampleWindow::SampleWindow(SampleArray times, SampleArray values, double offset, double scale,
                           std::size_t available)
    : times_(or_empty(std::move(times))),
      values_(or_empty(std::move(values))),
      time_span_(*times_),
      value_span_(*values_),
      offset_(offset),
      scale_(scale),
      available_(available) {}

SampleWindow::SampleWindow(std::vector<double> times, std::vector<double> values, double offset,
                           double scale, std::size_t available)
    : SampleWindow(make_samples(std::move(times)), make_samples(std::move(values)), offset, scale,
                   available) {}

SampleWindow::SampleWindow(std::shared_ptr<const void> owner, std::span<const double> times,
                           std::span<const double> values, double offset, double scale,
                           std::size_t available)
    : owner_(std::move(owner)),
      time_span_(times),
      value_span_(values),
      offset_(offset),
      scale_(scale),
      available_(available) {
    // Parallel arrays only: a longer side is cut to the shorter one.
    const std::size_t n = std::min(times.size(), values.size());
    // With 5 times and 3 values both spans become 3 long, so an index valid in one is valid in the
    // other.
    time_span_ = time_span_.first(n);
    value_span_ = value_span_.first(n);
}

SampleArray SampleWindow::times() const { return times_ ? times_ : recycled_copy(time_span_); }

SampleArray SampleWindow::values() const { return values_ ? values_ : recycled_copy(value_span_); }

SampleArray SampleWindow::drawn() const {
    if (is_identity()) return values();
    return recycled_transform(value_span_, offset_, scale_);
}

std::optional<SampleRange> resolve_index_range(std::span<const double> times,
                                               std::optional<TimeBounds> bounds) {
    if (times.empty()) return std::nullopt;
    if (!bounds) return SampleRange{0, times.size(), times.front(), times.back()};
    double t_start = bounds->first;
    double t_end = bounds->second;
    // NaN compares false with everything, so neither the swap nor the binary searches could order
    // it.
    if (std::isnan(t_start) || std::isnan(t_end)) return std::nullopt;
    if (t_end < t_start) std::swap(t_start, t_end);
    // lower_bound finds the first time not below t_start and upper_bound the first above t_end,
    // which makes both edges inclusive. For times 0, 1, 2, 3 and bounds 1 to 2 this gives start 1
    // and stop 3, so two samples.
    const auto first = std::lower_bound(times.begin(), times.end(), t_start);
    const auto last = std::upper_bound(times.begin(), times.end(), t_end);
    const auto start = static_cast<std::size_t>(first - times.begin());
    const auto stop = static_cast<std::size_t>(last - times.begin());
    // Bounds that fall between two samples, such as 1.2 to 1.8 with those times, give start 2 and
    // stop 2.
    if (stop <= start) return std::nullopt;
    return SampleRange{start, stop, t_start, t_end};
}

}  // namespace kelvara::analysis
