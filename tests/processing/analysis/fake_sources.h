/*
 * Serves in-memory curves through the analysis source interfaces, so that a test can set public
 * fields and then see what the code under test reads. Window reads, fingerprints and bounds
 * resolve their samples through the same index lookup, which keeps them in agreement about what a
 * range covers. Fields on the object decide which operations throw and whether a limit is
 * respected, and mutable counters record reads made through const methods. A second, smaller
 * source has only values and relies on a version number, raised by hand, to signal a change.
 */
#pragma once
// A time-plot-like data source for analysis tests: curves of timestamped raw
// samples with a display transform, a visible range and two cursors. Each
// protocol operation can be made to throw, and window reads are counted.

#include "processing/analysis/source.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvara::analysis::testing {

// times and values are parallel: ranges found in times are also used to index values, so both must
// have the same length. offset and scale travel with the raw values and are not applied here.
struct FakeCurve {
    std::string label;
    std::vector<double> times;
    std::vector<double> values;
    double offset = 0.0;
    double scale = 1.0;
};

class FakePlotSource : public SignalListSource,
                       public RangeSupportSource,
                       public FingerprintSource,
                       public LimitedWindowSource,
                       public IndexRangeSource,
                       public BoundsSource,
                       public TimeOriginSource {
public:
    // Keeps the order of insertion, which the map beside it loses by sorting on the id. An id
    // listed here without a curve makes signal_list throw.
    std::vector<std::string> order;
    std::map<std::string, FakeCurve> curves;
    TimeBounds visible{0.0, 1.0};
    std::optional<double> cursor_a;
    std::optional<double> cursor_b;
    std::optional<double> origin;
    // Serve only the newest `limit` samples when asked with a limit.
    bool honour_limit = true;
    // Names of the operations that throw ("signals", "supports", "fingerprint", ...).
    std::set<std::string> failing;

    // An unlimited read clears only last_read_had_limit, so last_limit may still hold the value of
    // an earlier read; check the flag first.
    mutable int window_reads = 0;
    mutable std::optional<std::size_t> last_limit;
    mutable bool last_read_had_limit = false;

    // Adding an id a second time replaces its curve but lists the id twice.
    void add(const std::string& id, FakeCurve curve) {
        order.push_back(id);
        curves[id] = std::move(curve);
    }
    void append(const std::string& id, double t, double v) {
        curves.at(id).times.push_back(t);
        curves.at(id).values.push_back(v);
    }

    std::vector<AnalysisSignal> signal_list() const override {
        check("signals");
        std::vector<AnalysisSignal> out;
        for (const auto& id : order) out.push_back({id, curves.at(id).label});
        return out;
    }
    bool supports(AnalysisRange rng) const override {
        check("supports");
        // The optionals are tested for presence, not value, so a cursor standing at 0.0 counts as
        // set.
        return rng != AnalysisRange::Cursor || (cursor_a && cursor_b);
    }
    Fingerprint fingerprint(const std::string& id, AnalysisRange rng) const override {
        check("fingerprint");
        // index_range runs its own check, so putting "index_range" in failing also breaks
        // fingerprints, windows and, when ids are given, bounds.
        const auto range = index_range(id, rng);
        if (!range) return EMPTY_FINGERPRINT;
        const auto& c = curves.at(id);
        // Only the count, the two end samples and the transform are hashed in. Changing values
        // from {1, 2, 3} to {1, 9, 3} therefore leaves the fingerprint as it was, while an
        // appended sample changes that of the full range.
        Fingerprint fp;
        fp.add(range->count())
            .add(c.times[range->start])
            .add(c.times[range->stop - 1])
            .add(c.values[range->start])
            .add(c.values[range->stop - 1])
            .add(c.offset)
            .add(c.scale);
        // A cursor can move between two samples without changing the index range; adding its
        // position makes that move visible too.
        if (rng == AnalysisRange::Cursor) fp.add(*cursor_a).add(*cursor_b);
        return fp;
    }
    std::optional<SampleWindow> window(const std::string& id, AnalysisRange rng) const override {
        last_read_had_limit = false;
        return read(id, rng, 0);
    }
    std::optional<SampleWindow> window_limited(const std::string& id, AnalysisRange rng,
                                               std::size_t limit) const override {
        last_read_had_limit = true;
        last_limit = limit;
        // A limit of 0 means no limit to read, which is how a source that ignores the request is
        // imitated. The requested limit is recorded either way.
        return read(id, rng, honour_limit ? limit : 0);
    }
    std::optional<SampleRange> index_range(const std::string& id, AnalysisRange rng) const override {
        check("index_range");
        const auto found = curves.find(id);
        if (found == curves.end()) return std::nullopt;
        return resolve_index_range(found->second.times, bounds_of(rng));
    }
    std::optional<TimeBounds> bounds(const std::vector<std::string>& ids, AnalysisRange rng) const override {
        check("bounds");
        std::optional<TimeBounds> out;
        // Builds the union of the sample times found: curves covering 0 to 2 and 1 to 5 give 0 to
        // 5. Ids without samples in the range are skipped, and the result stays absent if none has
        // any.
        for (const auto& id : ids) {
            const auto range = index_range(id, rng);
            if (!range) continue;
            const auto& t = curves.at(id).times;
            const double first = t[range->start];
            const double last = t[range->stop - 1];
            if (!out) out = TimeBounds{first, last};
            out->first = std::min(out->first, first);
            out->second = std::max(out->second, last);
        }
        return out;
    }
    std::optional<double> time_origin() const override {
        check("time_origin");
        return origin;
    }

private:
    void check(const std::string& op) const {
        if (failing.contains(op)) throw std::runtime_error(op + " exploded");
    }
    std::optional<TimeBounds> bounds_of(AnalysisRange rng) const {
        switch (rng) {
        case AnalysisRange::Full: return std::nullopt;
        case AnalysisRange::Visible: return visible;
        case AnalysisRange::Cursor: return TimeBounds{cursor_a.value_or(0.0), cursor_b.value_or(0.0)};
        }
        return std::nullopt;
    }
    std::optional<SampleWindow> read(const std::string& id, AnalysisRange rng, std::size_t limit) const {
        check("window");
        // Counted after the check, so a read made to fail through "window" does not count, while
        // one that finds no samples does.
        ++window_reads;
        const auto range = index_range(id, rng);
        if (!range) return std::nullopt;
        const auto& c = curves.at(id);
        std::size_t start = range->start;
        std::size_t available = 0;
        // Keeps the newest samples. With start 10, stop 20 and limit 4, start becomes 16 and
        // available 10, so samples 16 to 19 are returned; available stays 0 when nothing was cut.
        if (limit != 0 && range->count() > limit) {
            start = range->stop - limit;
            available = range->count();
        }
        std::vector<double> t(c.times.begin() + static_cast<std::ptrdiff_t>(start),
                              c.times.begin() + static_cast<std::ptrdiff_t>(range->stop));
        std::vector<double> v(c.values.begin() + static_cast<std::ptrdiff_t>(start),
                              c.values.begin() + static_cast<std::ptrdiff_t>(range->stop));
        return SampleWindow(std::move(t), std::move(v), c.offset, c.scale, available);
    }
};

// A source that can give only drawn values (no timestamps, no window).
class DrawnOnlySource : public RangeSupportSource, public FingerprintSource, public DrawnSampleSource {
public:
    std::map<std::string, std::vector<double>> drawn;
    // Must be raised when values are replaced by the same number of others, since the fingerprint
    // sees only the size and this number.
    int version = 0;

    bool supports(AnalysisRange) const override { return true; }
    Fingerprint fingerprint(const std::string& id, AnalysisRange) const override {
        return Fingerprint().add(static_cast<std::int64_t>(drawn.at(id).size())).add(version);
    }
    SampleArray samples(const std::string& id, AnalysisRange) const override {
        return make_samples(drawn.at(id));
    }
};

}  // namespace kelvara::analysis::testing
