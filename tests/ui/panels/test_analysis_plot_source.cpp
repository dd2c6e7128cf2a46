// The time-plot data sources: range edges and selection, fingerprints that
// follow what a measurement depends on, exact versus drawn reads with tail
// narrowing, the value at a cursor, and several plots read as one.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../dashboard/plot_test_data.h"
#include "processing/analysis/statistics/engine.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/panels/analysis/analysis_plot_source.h"

namespace kelvara::ui {
namespace {

using analysis::AnalysisRange;
using analysis::CursorInterval;
using analysis::EMPTY_FINGERPRINT;

// Parallel arrays: index i of both vectors is one sample, so the two must always grow together.
// The tests fill times in ascending order.
struct Series {
    std::vector<double> times;
    std::vector<double> values;
};

// A time plot's accessors over plain data. An exact read answers the
// `recording` of a channel between the asked edges (recorded as asked).
class FakePlot : public TimePlotReader {
public:
    // The order here is the order channel_ids reports and the one signal_list is expected to keep.
    std::vector<std::string> ids;
    std::map<std::string, std::string> labels;
    // Points handed out as views into these vectors. Appending to them can move the storage, so a
    // view taken earlier must not be read after such a change.
    std::map<std::string, Series> drawn;
    // One entry for any channel makes has_exact_series true for the whole plot; a channel without
    // an entry then still falls back to its drawn points.
    std::map<std::string, Series> recording;
    // First is added to the raw value, second multiplies the sum: {1, 2} turns a raw 30 into (30 +
    // 1) * 2 = 62.
    std::map<std::string, std::pair<double, double>> transforms;
    std::map<std::string, review::ReviewSeriesMeta> metas;
    // Passed on exactly as set, so a test can report the edges high-to-low and leave the ordering
    // to the source.
    std::optional<std::pair<double, double>> visible;
    CursorInterval cursors;
    std::optional<double> origin;
    // Mutable because the exact read that logs here is const. An entry with two empty optionals
    // means the whole recording was asked for.
    mutable std::vector<std::pair<std::optional<double>, std::optional<double>>> exact_calls;

    QWidget* widget() const override { return nullptr; }
    std::optional<std::vector<std::string>> channel_ids() const override { return ids; }
    std::optional<std::string> channel_label(const std::string& id) const override {
        const auto it = labels.find(id);
        if (it == labels.end()) return std::nullopt;
        return it->second;
    }
    std::optional<PlotSeriesView> analysis_series(const std::string& id) const override {
        const auto it = drawn.find(id);
        if (it == drawn.end()) return std::nullopt;
        // The null third member means the view has no owner: it borrows the vectors held in drawn.
        return PlotSeriesView{it->second.times, it->second.values, nullptr};
    }
    bool has_exact_series() const override { return !recording.empty(); }
    std::optional<PlotSeriesView> analysis_series_exact(const std::string& id, std::optional<double> lo,
                                                        std::optional<double> hi) const override {
        // Logged before the lookup, so a read that falls back to the drawn points is counted too.
        exact_calls.emplace_back(lo, hi);
        const auto it = recording.find(id);
        if (it == recording.end()) return analysis_series(id);
        auto part = std::make_shared<Series>();
        for (std::size_t i = 0; i < it->second.times.size(); ++i) {
            const double t = it->second.times[i];
            // Both edges are inclusive and a missing edge is open: 10.0 to 12.0 at 1 ms spacing
            // gives 2001 samples, not 2000.
            if ((lo && t < *lo) || (hi && t > *hi)) continue;
            part->times.push_back(t);
            part->values.push_back(it->second.values[i]);
        }
        // The filtered copy travels with the view as its owner; without it the vectors would be
        // freed on return and the view would point at released memory.
        return PlotSeriesView{part->times, part->values, part};
    }
    std::pair<double, double> curve_transform(const std::string& id) const override {
        const auto it = transforms.find(id);
        // Without an entry the channel gets offset 0 and scale 1, so drawn and raw values agree.
        return it == transforms.end() ? std::pair{0.0, 1.0} : it->second;
    }
    std::optional<std::pair<double, double>> visible_x_range() const override { return visible; }
    CursorInterval cursor_interval() const override { return cursors; }
    std::optional<double> time_origin() const override { return origin; }
    std::optional<review::ReviewSeriesMeta> review_meta(const std::string& id) const override {
        const auto it = metas.find(id);
        if (it == metas.end()) return std::nullopt;
        return it->second;
    }
};

// One channel "a" at t = 0..9 with values 10 t.
std::shared_ptr<FakePlot> ramp_plot() {
    // Because each value is ten times its time, a list of expected values also tells which times
    // were selected.
    auto plot = std::make_shared<FakePlot>();
    plot->ids = {"a"};
    plot->labels["a"] = "alpha";
    Series s;
    for (int i = 0; i < 10; ++i) {
        s.times.push_back(i);
        s.values.push_back(10.0 * i);
    }
    plot->drawn["a"] = s;
    return plot;
}

// Flattens a missing window and an empty one to the same empty vector, so callers that must tell
// them apart have to test the optional itself. The values are raw, before any curve transform.
std::vector<double> values_of(const std::optional<analysis::SampleWindow>& w) {
    if (!w) return {};
    return *w->values();
}

TEST(PlotAnalysisSource, RangeSelectionTable) {
    struct Case {
        const char* name;
        std::optional<std::pair<double, double>> visible;
        CursorInterval cursors;
        AnalysisRange kind;
        std::vector<double> expected;  // raw values selected
        bool supported;
    };
    // Edges are inclusive and may come in either order. 2.5 to 4.5 keeps the samples at 3 and 4,
    // while 4.2 to 4.8 falls between two samples and selects nothing. A single cursor makes the
    // kind unsupported, whereas a missing visible range is still supported and merely empty.
    const Case cases[] = {
        {"visible ascending", std::pair{2.0, 4.0}, {}, AnalysisRange::Visible, {20, 30, 40}, true},
        {"visible reported high-to-low", std::pair{4.0, 2.0}, {}, AnalysisRange::Visible, {20, 30, 40}, true},
        {"edges between samples", std::pair{2.5, 4.5}, {}, AnalysisRange::Visible, {30, 40}, true},
        {"nothing inside", std::pair{4.2, 4.8}, {}, AnalysisRange::Visible, {}, true},
        {"no visible range", std::nullopt, {}, AnalysisRange::Visible, {}, true},
        {"full", std::nullopt, {}, AnalysisRange::Full, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}, true},
        {"cursor A only", std::nullopt, {3.0, std::nullopt}, AnalysisRange::Cursor, {}, false},
        {"cursors", std::nullopt, {7.0, 8.0}, AnalysisRange::Cursor, {70, 80}, true},
        {"cursor B left of A", std::nullopt, {8.0, 7.0}, AnalysisRange::Cursor, {70, 80}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plot = ramp_plot();
        plot->visible = c.visible;
        plot->cursors = c.cursors;
        PlotAnalysisSource source(plot);
        EXPECT_EQ(source.supports(c.kind), c.supported);
        EXPECT_EQ(values_of(source.window("a", c.kind)), c.expected);
        // Dereferenced without a check: samples must return a vector even for an unsupported or
        // empty range. It can be compared with the raw list only because this plot has no curve
        // transform.
        EXPECT_EQ(*source.samples("a", c.kind), c.expected);
        const auto range = source.index_range("a", c.kind);
        // An absent range and one with a count of zero are both accepted as an empty selection.
        EXPECT_EQ(range ? range->count() : 0u, c.expected.size());
        if (c.expected.empty()) {
            EXPECT_EQ(source.fingerprint("a", c.kind), EMPTY_FINGERPRINT);
            EXPECT_FALSE(source.bounds({"a"}, c.kind));
        } else {
            // Dividing a value by ten gives back its time. Bounds are the times of the outermost
            // selected samples, not the asked edges: asking for 2.5 to 4.5 gives 3.0 to 4.0.
            EXPECT_EQ(source.bounds({"a"}, c.kind),
                      (analysis::TimeBounds{c.expected.front() / 10.0, c.expected.back() / 10.0}));
        }
    }
}

TEST(PlotAnalysisSource, CursorFingerprintKeepsThePositionsAsPlaced) {
    auto plot = ramp_plot();
    PlotAnalysisSource source(plot);
    plot->cursors = {2.0, 5.0};
    const auto placed = source.fingerprint("a", AnalysisRange::Cursor);
    // Swapping the cursors selects the same four samples, so only the placed order can make the
    // two keys differ.
    plot->cursors = {5.0, 2.0};
    const auto mirrored = source.fingerprint("a", AnalysisRange::Cursor);
    EXPECT_EQ(values_of(source.window("a", AnalysisRange::Cursor)), (std::vector<double>{20, 30, 40, 50}));
    EXPECT_FALSE(placed == mirrored);
    // A move between two samples keeps the selection but not the key.
    plot->cursors = {5.0, 2.4};
    EXPECT_EQ(values_of(source.window("a", AnalysisRange::Cursor)), (std::vector<double>{30, 40, 50}));
    // With the other cursor at 5.0, both 2.6 and 2.8 select the samples at 3, 4 and 5. The key
    // must still change, since it follows the cursor positions and not just the selected indexes.
    plot->cursors = {5.0, 2.6};
    const auto before = source.fingerprint("a", AnalysisRange::Cursor);
    plot->cursors = {5.0, 2.8};
    EXPECT_EQ(values_of(source.window("a", AnalysisRange::Cursor)), (std::vector<double>{30, 40, 50}));
    EXPECT_FALSE(before == source.fingerprint("a", AnalysisRange::Cursor));
}

TEST(PlotAnalysisSource, CurveTransformChangesDrawnValuesAndKeyNotRawWindow) {
    auto plot = ramp_plot();
    PlotAnalysisSource source(plot);
    const auto plain = source.fingerprint("a", AnalysisRange::Full);
    // The samples stay the same and only the transform changes, so a key built from the raw data
    // alone would miss it.
    plot->transforms["a"] = {1.0, 2.0};
    EXPECT_FALSE(plain == source.fingerprint("a", AnalysisRange::Full));
    // The window keeps the raw 30 at index 3 and carries offset and scale beside it, while samples
    // has them applied: (30 + 1) * 2 = 62.
    const auto w = source.window("a", AnalysisRange::Full);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->values()->at(3), 30.0);
    EXPECT_EQ(w->offset(), 1.0);
    EXPECT_EQ(w->scale(), 2.0);
    EXPECT_EQ(source.samples("a", AnalysisRange::Full)->at(3), 62.0);
    // Appending a sample changes the key too.
    const auto scaled = source.fingerprint("a", AnalysisRange::Full);
    // Time and value are appended as a pair to keep the arrays parallel. The transform is left
    // alone, so the new key can only come from the added sample.
    plot->drawn["a"].times.push_back(10);
    plot->drawn["a"].values.push_back(100);
    EXPECT_FALSE(scaled == source.fingerprint("a", AnalysisRange::Full));
}

TEST(PlotAnalysisSource, ValueAtTakesTheNearestSampleWithTiesToTheEarlier) {
    struct Case {
        double t;
        std::optional<double> expected;
    };
    // Times outside the data take the end sample instead of giving no value. At 1.51 the distances
    // are 0.51 to the sample at 1 and 0.49 to the one at 2, so the later wins.
    const Case cases[] = {
        {1.5, 10.0},   // midway: the earlier
        {1.51, 20.0},  // nearer the later
        {2.0, 20.0},   // on a sample
        {-5.0, 0.0},   // before the first
        {42.0, 90.0},  // after the last
    };
    auto plot = ramp_plot();
    PlotAnalysisSource source(plot);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(source.value_at("a", c.t), c.expected);
    }
    // The cursor value is the drawn one: the raw 20 at t = 2 becomes (20 + 1) * 0.5 = 10.5.
    plot->transforms["a"] = {1.0, 0.5};
    EXPECT_EQ(source.value_at("a", 2.0), 10.5);
    EXPECT_FALSE(source.value_at("ghost", 2.0));
    // A known channel with no samples has no nearest sample, so it answers like an unknown one.
    plot->drawn["empty"] = {};
    EXPECT_FALSE(source.value_at("empty", 2.0));
}

TEST(PlotAnalysisSource, SignalsDefaultTheLabelToTheId) {
    auto plot = ramp_plot();
    // Listed out of alphabetical order to show that the plot's order is kept. "b" has neither
    // label nor data and must still appear, under its id.
    plot->ids = {"b", "a"};
    PlotAnalysisSource source(plot);
    const std::vector<analysis::AnalysisSignal> expected{{"b", "b"}, {"a", "alpha"}};
    EXPECT_EQ(source.signal_list(), expected);
    EXPECT_TRUE(PlotAnalysisSource(nullptr).signal_list().empty());
}

TEST(PlotAnalysisSource, LiveWindowIgnoresTheLimit) {
    auto plot = std::make_shared<FakePlot>();
    plot->ids = {"a"};
    Series s;
    for (int i = 0; i < 5000; ++i) {
        s.times.push_back(i * 0.001);
        s.values.push_back(i);
    }
    plot->drawn["a"] = s;
    PlotAnalysisSource source(plot);
    // The plot has no recording, so there is no exact read to narrow and all 5000 samples come
    // back despite the limit of 1024. Available stays 0, and available_size then gives the
    // window's own size.
    const auto w = source.window_limited("a", AnalysisRange::Full, 1024);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->size(), 5000u);
    EXPECT_EQ(w->available(), 0u);
    EXPECT_EQ(w->available_size(), 5000u);
}

TEST(PlotAnalysisSource, ReviewTailNarrowsTheExactRead) {
    // 100,000 recorded samples over 0 s to 100 s, drawn as 1001 points.
    auto plot = std::make_shared<FakePlot>();
    plot->ids = {"r"};
    Series rec;
    Series drawn;
    for (int i = 0; i < 100000; ++i) {
        rec.times.push_back(i / 1000.0);
        rec.values.push_back(i);
    }
    for (int i = 0; i <= 1000; ++i) {
        drawn.times.push_back(i / 10.0);
        drawn.values.push_back(i * 100.0);
    }
    plot->recording["r"] = rec;
    plot->drawn["r"] = drawn;
    // Span 0 to 100 s with 100,000 samples, which is a mean rate of 1000 samples per second. The
    // tail length is worked out from these figures.
    plot->metas["r"] = review::ReviewSeriesMeta{true, 0.0, 100.0, 100000, true};
    PlotAnalysisSource source(plot);

    const auto w = source.window_limited("r", AnalysisRange::Full, 1024);
    ASSERT_TRUE(w);
    // Exactly one read: the tail is sized before reading, not found by trying. The assertion also
    // guards the indexing below.
    ASSERT_EQ(plot->exact_calls.size(), 1u);
    // 100 - 95.904 = 4.096 s, which at 1000 samples per second is 4096 samples, four times the
    // limit of 1024. The margin leaves room for recordings whose samples are unevenly spaced.
    EXPECT_NEAR(*plot->exact_calls[0].first, 95.904, 1e-9);
    EXPECT_EQ(plot->exact_calls[0].second, 100.0);
    // The narrowed read returns about 4096 samples, and the window then keeps the last 1024 of
    // them, values 98976 to 99999.
    EXPECT_EQ(w->size(), 1024u);
    EXPECT_EQ(w->values()->back(), 99999.0);  // the newest samples
    // Counts the samples of the whole asked range, so a caller can tell that the window holds just
    // a part of it.
    EXPECT_EQ(w->available(), 100000u);

    // Without a limit the whole recording is read: exact, not the drawn points.
    plot->exact_calls.clear();
    const auto whole = source.window("r", AnalysisRange::Full);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 100000u);
    // With no limit, both edges reach the plot as empty optionals rather than as the span's 0 and
    // 100.
    EXPECT_EQ(plot->exact_calls.at(0), (std::pair<std::optional<double>, std::optional<double>>{}));
    // A visible window narrower than the tail a limit needs is read as it is.
    plot->visible = std::pair{10.0, 12.0};
    // Cleared so that entry 0 is the read made by the next call.
    plot->exact_calls.clear();
    const auto narrow = source.window_limited("r", AnalysisRange::Visible, 1024);
    ASSERT_TRUE(narrow);
    // The visible 2 s are shorter than the 4.096 s tail, so the lower edge stays at 10.0. All 2001
    // samples are kept even though that exceeds the limit, and available is 0 because nothing was
    // left out.
    EXPECT_EQ(plot->exact_calls.at(0).first, 10.0);
    EXPECT_EQ(narrow->size(), 2001u);
    EXPECT_EQ(narrow->available(), 0u);
    // Fingerprints and bounds read the drawn points only.
    EXPECT_EQ(std::get<std::int64_t>(source.fingerprint("r", AnalysisRange::Visible).items()[0]), 21);
}

TEST(PlotAnalysisSource, AvailableEstimateTable) {
    struct Case {
        const char* name;
        review::ReviewSeriesMeta meta;
        std::optional<double> lo, hi;
        std::size_t expected;
    };
    // The estimate is the sample count times the share of the span that lies between the edges.
    // For -5 to 15 on a span of 10 to 20, the lower edge is clamped to 10, leaving 5 of 10 s and
    // so 500 of 1000. A zero-length span has no share to compute and gives the full count;
    // reversed edges must give 0, not a negative number wrapped into an unsigned one.
    const Case cases[] = {
        {"open edges", {true, 0.0, 100.0, 100000, true}, std::nullopt, std::nullopt, 100000},
        {"half the span", {true, 0.0, 100.0, 100000, true}, 50.0, std::nullopt, 50000},
        {"edges clamped into the span", {true, 10.0, 20.0, 1000, true}, -5.0, 15.0, 500},
        {"empty span", {true, 5.0, 5.0, 7, true}, std::nullopt, std::nullopt, 7},
        {"no samples", {true, 0.0, 1.0, 0, true}, std::nullopt, std::nullopt, 0},
        {"edges reversed", {true, 0.0, 10.0, 100, true}, 8.0, 2.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the metadata is set: the estimate needs neither channel ids nor samples.
        auto plot = std::make_shared<FakePlot>();
        plot->metas["r"] = c.meta;
        PlotAnalysisSource source(plot);
        EXPECT_EQ(source.estimate_available("r", {c.lo, c.hi}), c.expected);
    }
    // Without metadata there is nothing to estimate from, and the answer is 0.
    PlotAnalysisSource bare(std::make_shared<FakePlot>());
    EXPECT_EQ(bare.estimate_available("r", {}), 0u);
}

TEST(FixedWindowPlotSource, ServesTheWindowAsTheCursorInterval) {
    auto plot = ramp_plot();
    // The plot's own cursors are unset, so the interval can only come from the constructor. It is
    // reported as given, 6 then 3, while the selection runs from 3 to 6. Full still reads
    // everything.
    FixedWindowPlotSource source(plot, 6.0, 3.0);
    EXPECT_TRUE(source.supports(AnalysisRange::Cursor));
    EXPECT_EQ(source.cursor_interval(), (CursorInterval{6.0, 3.0}));
    EXPECT_EQ(values_of(source.window("a", AnalysisRange::Cursor)), (std::vector<double>{30, 40, 50, 60}));
    EXPECT_EQ(values_of(source.window("a", AnalysisRange::Full)).size(), 10u);
}

TEST(AnyPlotSource, ReadsEachSignalFromTheFirstPlotHoldingIt) {
    auto first = ramp_plot();
    auto second = std::make_shared<FakePlot>();
    second->ids = {"a", "b"};
    second->labels = {{"a", "other alpha"}, {"b", "beta"}};
    // Two negative samples under an id the first plot also has: were this plot read for "a", the
    // size check for 10 samples would fail.
    second->drawn["a"] = {{0, 1}, {-1, -2}};
    second->drawn["b"] = {{0, 5, 9}, {7, 8, 9}};
    second->origin = 1.7e9;

    AnyPlotSource all({first, second});
    const std::vector<analysis::AnalysisSignal> expected{{"a", "alpha"}, {"b", "beta"}};
    EXPECT_EQ(all.signal_list(), expected);
    EXPECT_EQ(all.samples("a", AnalysisRange::Full)->size(), 10u);
    EXPECT_EQ(*all.samples("b", AnalysisRange::Full), (std::vector<double>{7, 8, 9}));
    // For an id no plot holds, samples still returns a vector, an empty one, while window returns
    // nothing.
    EXPECT_TRUE(all.samples("ghost", AnalysisRange::Full)->empty());
    EXPECT_EQ(all.fingerprint("ghost", AnalysisRange::Full), EMPTY_FINGERPRINT);
    EXPECT_FALSE(all.window("ghost", AnalysisRange::Full));
    EXPECT_EQ(all.bounds({"a", "b"}, AnalysisRange::Full), (analysis::TimeBounds{0.0, 9.0}));
    // The first plot has no origin, so the search has to go on to the second.
    EXPECT_EQ(all.time_origin(), 1.7e9);

    struct Case {
        bool windowed;
        AnalysisRange kind;
        bool supported;
    };
    // The joined source supports one kind at a time: Full without a fixed window, Cursor with one.
    // Visible is refused in both cases.
    const Case cases[] = {
        {false, AnalysisRange::Full, true},    {false, AnalysisRange::Visible, false},
        {false, AnalysisRange::Cursor, false}, {true, AnalysisRange::Cursor, true},
        {true, AnalysisRange::Visible, false}, {true, AnalysisRange::Full, false},
    };
    AnyPlotSource framed({first, second}, std::pair{4.0, 6.0});
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ((c.windowed ? framed : all).supports(c.kind), c.supported);
    }
    EXPECT_EQ(*framed.samples("a", AnalysisRange::Cursor), (std::vector<double>{40, 50, 60}));
    // Of the times 0, 5 and 9 in "b", only 5 lies within 4 to 6.
    EXPECT_EQ(*framed.samples("b", AnalysisRange::Cursor), (std::vector<double>{8}));
}

TEST(PlotAnalysisSource, ReadsARealTimePlot) {
    using plot_test_data::arr;
    auto plot = std::make_unique<AnalogPlotWidget>();
    plot->add_channel("s1", "speed", {});
    // The widget counts seconds from its first sample, so these four times become 0, 0.5, 1.0 and
    // 1.5. The cursors placed below are on that scale.
    plot->on_samples("s1", arr({100.0, 100.5, 101.0, 101.5}), arr({1, 2, 3, 4}));
    auto source = PlotAnalysisSource::over(plot.get());
    EXPECT_EQ(source->widget(), plot.get());
    EXPECT_EQ(source->signal_list(), (std::vector<analysis::AnalysisSignal>{{"s1", "speed"}}));
    EXPECT_EQ(*source->samples("s1", AnalysisRange::Full), (std::vector<double>{1, 2, 3, 4}));
    // 0.74 is 0.24 from the sample at 0.5 and 0.26 from the one at 1.0, so the earlier value, 2,
    // is taken.
    EXPECT_EQ(source->value_at("s1", 0.74), 2.0);  // plot seconds from the first sample
    EXPECT_FALSE(source->supports(AnalysisRange::Cursor));
    plot->place_next_cursor(1.5);
    // The second cursor goes to the left of the first, so the interval reads {1.5, 0.5} while the
    // selection covers 0.5 to 1.5.
    plot->place_next_cursor(0.5);
    EXPECT_TRUE(source->supports(AnalysisRange::Cursor));
    EXPECT_EQ(source->cursor_interval(), (CursorInterval{1.5, 0.5}));
    EXPECT_EQ(*source->samples("s1", AnalysisRange::Cursor), (std::vector<double>{2, 3, 4}));
    // The source outlives the widget here. It must notice the deletion and answer as if it had no
    // plot, instead of following a stale pointer.
    plot.reset();
    EXPECT_EQ(source->widget(), nullptr);
    EXPECT_TRUE(source->signal_list().empty());
    EXPECT_FALSE(source->supports(AnalysisRange::Cursor));
    EXPECT_FALSE(PlotAnalysisSource::over(nullptr)->supports(AnalysisRange::Cursor));
}

TEST(PlotAnalysisSource, LiveWindowsReadTheBufferInPlaceAndShareARecordedSeries) {
    using plot_test_data::arr;
    auto live = std::make_unique<AnalogPlotWidget>();
    live->add_channel("s1", "speed", {});
    live->on_samples("s1", arr({0.0, 0.5, 1.0, 1.5}), arr({1, 2, 3, 4}));
    const auto live_source = PlotAnalysisSource::over(live.get());
    const auto held = live_source->window("s1", AnalysisRange::Full);
    ASSERT_TRUE(held);
    // Equal addresses prove the window refers to the plot's own buffer; comparing contents would
    // also pass for a copy.
    EXPECT_EQ(held->value_span().data(), live->analysis_series("s1")->second.data());  // no copy
    // The plot goes on appending, grows, thins and starts over: the window
    // keeps what it was given.
    live->on_samples("s1", arr({2.0, 2.5}), arr({5, 6}));
    // 20 s of new samples, with values at or below zero that cannot be mistaken for the held 1 to
    // 4.
    std::vector<double> t(20000);
    std::vector<double> v(20000);
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i] = 3.0 + static_cast<double>(i) * 1e-3;
        v[i] = -static_cast<double>(i);
    }
    // A 1 s history is far shorter than the 20 s appended next, which pushes the plot to drop old
    // samples while the window is still held.
    live->set_history_seconds(1.0);
    live->on_samples("s1", arr(t), arr(v));
    live->clear_all();
    // Refills the start of the series with as many samples as the window holds. If the plot reused
    // that storage, the checks below would find nines.
    live->on_samples("s1", arr({0.0, 1.0, 2.0, 3.0}), arr({9, 9, 9, 9}));
    EXPECT_EQ(*held->values(), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(*held->times(), (std::vector<double>{0.0, 0.5, 1.0, 1.5}));

    auto recorded = std::make_unique<AnalogPlotWidget>();
    recorded->add_channel("r", "recorded", {});
    recorded->show_static("r", "recorded", {}, arr({0.0, 1.0, 2.0, 3.0}), arr({10, 20, 30, 40}));
    const auto source = PlotAnalysisSource::over(recorded.get());
    const auto whole = source->window("r", AnalysisRange::Full);
    const auto again = source->window("r", AnalysisRange::Full);
    ASSERT_TRUE(whole && again);
    // This compares the pointers, not the numbers: both windows must share one array.
    EXPECT_EQ(whole->values(), again->values());  // the one recorded array, not copies
    EXPECT_EQ(whole->times(), again->times());
    EXPECT_EQ(*whole->values(), (std::vector<double>{10, 20, 30, 40}));
    // Part of it is read in place.
    recorded->place_next_cursor(1.0);
    recorded->place_next_cursor(2.0);
    const auto part = source->window("r", AnalysisRange::Cursor);
    ASSERT_TRUE(part);
    // The sample at 1.0 s has index 1, so the cursor window must begin one element into the array
    // the full window uses.
    EXPECT_EQ(part->value_span().data(), whole->values()->data() + 1);
    EXPECT_EQ(*part->values(), (std::vector<double>{20, 30}));
    EXPECT_EQ(*part->times(), (std::vector<double>{1.0, 2.0}));
}

// A pass measures a live plot's windows on another thread while the plot
// appends, grows, thins its history and starts over. The windows are read in
// place: were their storage freed under the reader, the sanitizer stops the
// test; were it rewritten, the results would differ from those of copies.
TEST(PlotAnalysisSource, LiveWindowsStayUnchangedWhileAPoolThreadMeasuresThem) {
    using plot_test_data::arr;
    // At 1 ms per sample this covers 0 to 49.999 s, so the first chunk appended later can start at
    // 50.0.
    constexpr std::size_t N = 50000;
    auto live = std::make_unique<AnalogPlotWidget>();
    const std::vector<std::string> ids{"a", "b"};
    std::vector<double> t(N);
    std::vector<double> v(N);
    for (std::size_t i = 0; i < N; ++i) {
        t[i] = static_cast<double>(i) * 1e-3;
        // The integer division i / 3 repeats each value for three samples, giving a slow wave with
        // flat steps.
        v[i] = std::sin(static_cast<double>(i / 3) * 0.01);
    }
    for (const auto& id : ids) {
        live->add_channel(QString::fromStdString(id), QString::fromStdString(id), {});
        live->on_samples(QString::fromStdString(id), arr(t), arr(v));
    }
    analysis::StatisticsEngine engine;
    const analysis::AnalysisScope scope(AnalysisRange::Full, PlotAnalysisSource::over(live.get()));
    // The windows are collected on this thread, before the other one starts. From then on the
    // measuring thread works from the request and does not call the plot.
    const auto request = engine.collect(scope, ids, ids);
    ASSERT_EQ(request.sets().size(), ids.size());
    // What copies taken now measure.
    std::vector<analysis::SignalMeasurements> expected;
    for (const auto& set : request.sets()) {
        analysis::SampleSet copy = set;
        copy.window = analysis::SampleWindow(*set.window->times(), *set.window->values());
        expected.push_back(analysis::StatisticsEngine::measure(copy));
    }

    // The appends wait for this flag; otherwise they could all be over before the other thread
    // begins, and nothing would overlap.
    std::atomic<bool> started{false};
    analysis::StatisticsEngine::Results results;
    std::thread pool([&] {
        started = true;
        // Repeated to stretch the time during which reading and appending overlap. Each round
        // replaces results, which this thread must not touch before the join.
        for (int round = 0; round < 3; ++round) results = analysis::StatisticsEngine::run(request);
    });
    while (!started) std::this_thread::yield();
    // 2 s is a small part of the 50 s already held, so the following appends make the plot thin
    // its history while the windows are being read.
    live->set_history_seconds(2.0);
    for (int chunk = 0; chunk < 40; ++chunk) {
        std::vector<double> ct(5000);
        std::vector<double> cv(5000, -1.0);
        // Chunk n starts at 50 + 5n seconds and holds 5000 samples at 1 ms, so times keep
        // ascending from one chunk to the next.
        for (std::size_t i = 0; i < ct.size(); ++i) ct[i] = 50.0 + chunk * 5.0 + static_cast<double>(i) * 1e-3;
        for (const auto& id : ids) live->on_samples(QString::fromStdString(id), arr(ct), arr(cv));
        // Clears after the 21st chunk, so the remaining 19 start the series over, the first of
        // them at 155 s.
        if (chunk == 20) live->clear_all();
    }
    // The join must come before results is read, and before the request, which the thread uses by
    // reference, goes out of scope.
    pool.join();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        const auto& got = results.at(ids[i]);
        EXPECT_EQ(got.statistics, expected[i].statistics);
        EXPECT_EQ(got.timing, expected[i].timing);
        ASSERT_TRUE(got.integral_curve && expected[i].integral_curve);
        // Exact equality is right here: the same arithmetic over unchanged samples gives the same
        // doubles, so any difference means the data changed.
        EXPECT_EQ(*got.integral_curve->values, *expected[i].integral_curve->values);
    }
}

}  // namespace
}  // namespace kelvara::ui
