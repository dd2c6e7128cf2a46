#pragma once
// Where an analysis finds its samples: range kinds, the records that carry
// samples out of a source, the data-source protocol and the one rule for
// which samples lie inside a time window.
//
// The protocol is a set of small capability interfaces. A source derives from
// those it can answer; the scope finds them with dynamic_cast and reads a
// missing one as "nothing selected". Every capability derives virtually from
// AnalysisDataSource, so a source is held as one AnalysisDataSource pointer.

#include "processing/analysis/fingerprint.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvara::analysis {

// A read-only array shared between threads: the receiver owns it and no one
// ever writes to it again.
using SampleArray = std::shared_ptr<const std::vector<double>>;

SampleArray make_samples(std::vector<double> values);
// A shared empty array.
const SampleArray& empty_samples();
// The values an array holds; none for a null array.
inline const std::vector<double>& samples_of(const SampleArray& array) { return array ? *array : *empty_samples(); }

enum class AnalysisRange { Cursor, Visible, Full };

// Every kind in declaration (and selector) order.
inline constexpr AnalysisRange ANALYSIS_RANGES[] = {AnalysisRange::Cursor, AnalysisRange::Visible,
                                                    AnalysisRange::Full};

// The persisted value ("cursor", "visible", "full").
std::string_view range_value(AnalysisRange kind);
std::string_view range_label(AnalysisRange kind);
std::string_view range_tooltip(AnalysisRange kind);
// The kind of a persisted value; absent for an unrecognised text.
std::optional<AnalysisRange> range_from_value(std::string_view value);

struct AnalysisSignal {
    std::string channel_id;
    std::string label;

    bool operator==(const AnalysisSignal&) const = default;
};

// One signal's samples over one range: timestamps (ascending, seconds on the
// source's own axis) and raw values, with the curve's display transform.
//
// The samples are either arrays the window shares, or views into storage an
// owner keeps alive and unchanged while it is held (a live buffer's
// snapshot): readable from any thread without a copy. times() and values()
// hand out arrays; over views they copy, so code that only reads uses the
// spans.
class SampleWindow {
public:
    SampleWindow(SampleArray times, SampleArray values, double offset = 0.0, double scale = 1.0,
                 std::size_t available = 0);
    SampleWindow(std::vector<double> times, std::vector<double> values, double offset = 0.0,
                 double scale = 1.0, std::size_t available = 0);
    // Views of equal length into storage `owner` keeps unchanged while held.
    SampleWindow(std::shared_ptr<const void> owner, std::span<const double> times,
                 std::span<const double> values, double offset = 0.0, double scale = 1.0,
                 std::size_t available = 0);

    // The samples as arrays: shared, or copies of the views.
    SampleArray times() const;
    SampleArray values() const;
    std::span<const double> time_span() const { return time_span_; }
    std::span<const double> value_span() const { return value_span_; }
    double offset() const { return offset_; }
    double scale() const { return scale_; }
    // Whole-range count when only the newest part was served, else 0.
    std::size_t available() const { return available_; }

    std::size_t size() const { return value_span_.size(); }
    std::size_t available_size() const { return available_ != 0 ? available_ : size(); }
    bool is_identity() const { return offset_ == 0.0 && scale_ == 1.0; }
    // The values as drawn, (value + offset) * scale; the raw array itself when
    // the transform is exactly the identity.
    SampleArray drawn() const;

private:
    SampleArray times_;  // null over views
    SampleArray values_;
    std::shared_ptr<const void> owner_;  // keeps the spans' storage
    std::span<const double> time_span_;
    std::span<const double> value_span_;
    double offset_ = 0.0;
    double scale_ = 1.0;
    std::size_t available_ = 0;
};

// Which samples of one signal a scope selects: the half-open index range
// [start, stop) and the requested window edges.
struct SampleRange {
    std::size_t start = 0;
    std::size_t stop = 0;
    std::optional<double> t_start;
    std::optional<double> t_end;

    std::size_t count() const { return stop > start ? stop - start : 0; }
    bool is_empty() const { return stop <= start; }
    // The selected part of an array parallel to the samples (clamped to it).
    template <typename T>
    std::span<const T> slice(std::span<const T> items) const {
        const std::size_t b = std::min(start, items.size());
        const std::size_t e = std::max(b, std::min(stop, items.size()));
        return items.subspan(b, e - b);
    }

    bool operator==(const SampleRange&) const = default;
};

using TimeBounds = std::pair<double, double>;

// The samples of an ascending timestamp array inside a time window, both edges
// inclusive. Absent bounds select everything. Absent when nothing lies inside
// (or an edge is NaN).
std::optional<SampleRange> resolve_index_range(std::span<const double> times,
                                               std::optional<TimeBounds> bounds);

// ---- The data-source protocol -------------------------------------------

class AnalysisDataSource {
public:
    virtual ~AnalysisDataSource() = default;
};

// The source's signals, in display order. (Named signal_list because Qt
// reserves "signals" as a keyword macro.)
class SignalListSource : public virtual AnalysisDataSource {
public:
    virtual std::vector<AnalysisSignal> signal_list() const = 0;
};

// Whether the source can resolve a range kind right now.
class RangeSupportSource : public virtual AnalysisDataSource {
public:
    virtual bool supports(AnalysisRange rng) const = 0;
};

// Cheap (copies no sample); changes exactly when the selected samples change.
class FingerprintSource : public virtual AnalysisDataSource {
public:
    virtual Fingerprint fingerprint(const std::string& channel_id, AnalysisRange rng) const = 0;
};

// Timestamped raw samples the caller may read on any thread (arrays no one
// changes, or views their owner keeps unchanged); absent without samples.
class WindowSource : public virtual AnalysisDataSource {
public:
    virtual std::optional<SampleWindow> window(const std::string& channel_id,
                                               AnalysisRange rng) const = 0;
};

// A window source that accepts a limit: it may serve only the newest `limit`
// samples of the range, then setting `available` to the whole range's count.
// Deriving from it is what declares the permission.
class LimitedWindowSource : public WindowSource {
public:
    virtual std::optional<SampleWindow> window_limited(const std::string& channel_id,
                                                       AnalysisRange rng,
                                                       std::size_t limit) const = 0;
};

// The selected values as drawn, a copy the caller owns; empty when nothing.
class DrawnSampleSource : public virtual AnalysisDataSource {
public:
    virtual SampleArray samples(const std::string& channel_id, AnalysisRange rng) const = 0;
};

// The selection as indices into the signal's own series (sorted sources only).
class IndexRangeSource : public virtual AnalysisDataSource {
public:
    virtual std::optional<SampleRange> index_range(const std::string& channel_id,
                                                   AnalysisRange rng) const = 0;
};

// Earliest first-sample and latest last-sample time across the listed signals.
class BoundsSource : public virtual AnalysisDataSource {
public:
    virtual std::optional<TimeBounds> bounds(const std::vector<std::string>& channel_ids,
                                             AnalysisRange rng) const = 0;
};

// Wall-clock epoch (seconds) of the source's time zero.
class TimeOriginSource : public virtual AnalysisDataSource {
public:
    virtual std::optional<double> time_origin() const = 0;
};

// Two signals paired by acquisition instant.
struct PairedSamples {
    SampleArray xs;
    SampleArray ys;
};

class PairFingerprintSource : public virtual AnalysisDataSource {
public:
    virtual Fingerprint pair_fingerprint(const std::string& x_channel, const std::string& y_channel,
                                         AnalysisRange rng) const = 0;
};

class PairWindowSource : public virtual AnalysisDataSource {
public:
    virtual std::optional<PairedSamples> pair_window(const std::string& x_channel,
                                                     const std::string& y_channel,
                                                     AnalysisRange rng) const = 0;
};

}  // namespace kelvara::analysis
