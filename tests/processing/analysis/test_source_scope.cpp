// Sample selection by time window, sample windows and the tolerant scope.
#include "fake_sources.h"
#include "processing/analysis/scope.h"
#include "support/log_capture.h"
#include "support/non_finite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvara::analysis {
namespace {

using testing::FakeCurve;
using testing::FakePlotSource;
using kelvara::testing::LogCapture;

using kelvara::testing::NaN;

// Pins down how a time window is turned into an index range, how a sample window hands out raw and
// drawn values, how AnalysisScope reads through a source, and how fingerprints compare. The scope
// cases wrap a source in a scope of one range kind and then often change that source, because the
// scope shares it and reads its present state on the next call. An unbound scope, an unavailable
// kind and a throwing source share one outcome: neutral values such as nullopt, an empty array or
// EMPTY_FINGERPRINT. The fingerprint cases guard the comparison that tells whether a selection or
// its settings have changed.
struct ResolveCase {
    const char* name;
    std::vector<double> times;
    // No bounds asks for the full series, which differs from a window that happens to cover it:
    // the full series reports its own first and last times as edges.
    std::optional<TimeBounds> bounds;
    // nullopt means that no sample was selected; an empty range is not used for that.
    std::optional<SampleRange> expected;
};

// The result is a half-open index range plus the edges in ascending order. For times 0 to 4 and
// the window 0.5 to 2.5 it is indexes 1 up to but not including 3, so the samples at 1.0 and 2.0,
// while the edges stay 0.5 and 2.5 as asked and do not snap to samples.
TEST(ResolveIndexRange, SelectsTheSamplesInsideTheWindowInclusively) {
    const std::vector<double> t = {0.0, 1.0, 2.0, 3.0, 4.0};
    // With duplicate times the start must land on the first of the equal samples: in 0, 1, 1, 2
    // the window from 1.0 to 1.5 starts at index 1 and ends before 3, so both samples at 1.0 are
    // kept.
    const ResolveCase cases[] = {
        {"full series", t, std::nullopt, SampleRange{0, 5, 0.0, 4.0}},
        {"empty series, full", {}, std::nullopt, std::nullopt},
        {"empty series, window", {}, TimeBounds{0.0, 1.0}, std::nullopt},
        {"edges on samples are inclusive", t, TimeBounds{1.0, 3.0}, SampleRange{1, 4, 1.0, 3.0}},
        {"reversed edges", t, TimeBounds{3.0, 1.0}, SampleRange{1, 4, 1.0, 3.0}},
        {"edges between samples", t, TimeBounds{0.5, 2.5}, SampleRange{1, 3, 0.5, 2.5}},
        {"both edges between the same neighbours", t, TimeBounds{1.2, 1.8}, std::nullopt},
        {"single sample exactly on both edges", t, TimeBounds{2.0, 2.0}, SampleRange{2, 3, 2.0, 2.0}},
        {"window wider than the series", t, TimeBounds{-10.0, 10.0}, SampleRange{0, 5, -10.0, 10.0}},
        {"window before the series", t, TimeBounds{-3.0, -1.0}, std::nullopt},
        {"window after the series", t, TimeBounds{5.0, 6.0}, std::nullopt},
        {"NaN edge selects nothing", t, TimeBounds{NaN, 3.0}, std::nullopt},
        {"duplicate timestamps on the start edge", {0.0, 1.0, 1.0, 2.0}, TimeBounds{1.0, 1.5},
         SampleRange{1, 3, 1.0, 1.5}},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since the rows share one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_index_range(c.times, c.bounds), c.expected);
    }
}

TEST(SampleRange, CountEmptinessAndSlice) {
    const SampleRange r{2, 4, std::nullopt, std::nullopt};
    EXPECT_EQ(r.count(), 2u);
    EXPECT_FALSE(r.is_empty());
    const std::vector<double> xs = {10, 11, 12, 13, 14};
    // The end index is exclusive, so 2 to 4 cuts out elements 2 and 3, the values 12 and 13.
    const auto cut = r.slice<double>(xs);
    EXPECT_EQ(std::vector<double>(cut.begin(), cut.end()), (std::vector<double>{12, 13}));
    // An end before the start counts as zero samples. A plain unsigned subtraction of 4 from 2
    // would wrap to a huge count instead.
    const SampleRange reversed{4, 2, std::nullopt, std::nullopt};
    EXPECT_EQ(reversed.count(), 0u);
    EXPECT_TRUE(reversed.is_empty());
}

TEST(SampleWindow, DrawnAppliesTheCurveTransformAndSharesTheIdentity) {
    const SampleWindow plain({0.0, 1.0}, {0.0, 1.0});
    // With no offset or scale given, the drawn array is the very same object as the raw one, so no
    // second array is made. The pointers are compared here, not the contents.
    EXPECT_EQ(plain.drawn().get(), plain.values().get());
    EXPECT_EQ(plain.available_size(), 2u);

    const SampleWindow transformed({0.0, 1.0}, {0.0, 1.0}, 1.0, 2.0);
    // Drawn values are (value + offset) * scale: with offset 1 and scale 2, 0 becomes 2 and 1
    // becomes 4. The raw values must stay untouched by this.
    EXPECT_EQ(*transformed.drawn(), (std::vector<double>{2.0, 4.0}));
    EXPECT_EQ(*transformed.values(), (std::vector<double>{0.0, 1.0}));

    // The last argument says how many samples the selection has in total, here 500, although the
    // window holds only two of them. Left out, it equals the number held, as in the first window.
    const SampleWindow tail({0.0, 1.0}, {0.0, 1.0}, 0.0, 1.0, 500);
    EXPECT_EQ(tail.available_size(), 500u);
}

TEST(SampleWindow, ViewsAreReadInPlaceWhileTheWindowKeepsTheirOwner) {
    struct Storage {
        std::vector<double> times{0.0, 1.0, 2.0, 3.0};
        // One value fewer than there are times, so that the cut to the common length of 3 shows in
        // both spans.
        std::vector<double> values{5.0, 6.0, 7.0};
    };
    auto storage = std::make_shared<Storage>();
    // Taken before the owner is released, to prove later that the span still points at the
    // original buffer and not at a copy.
    const double* raw = storage->values.data();
    // A longer side is cut to the shorter one.
    const SampleWindow w(storage, storage->times, storage->values, 1.0, 2.0);
    storage.reset();  // the window alone keeps the samples
    EXPECT_EQ(w.size(), 3u);
    EXPECT_EQ(w.value_span().data(), raw);
    EXPECT_EQ(std::vector<double>(w.time_span().begin(), w.time_span().end()), (std::vector<double>{0.0, 1.0, 2.0}));
    EXPECT_EQ(*w.values(), (std::vector<double>{5.0, 6.0, 7.0}));
    EXPECT_NE(w.values()->data(), raw);  // arrays asked for are copies
    EXPECT_EQ(*w.times(), (std::vector<double>{0.0, 1.0, 2.0}));
    // The transform applies to viewed samples as well: (5 + 1) * 2 = 12.
    EXPECT_EQ(*w.drawn(), (std::vector<double>{12.0, 14.0, 16.0}));
}

// The text values have to stay unique and stable in both directions, and an unknown text gives
// nullopt instead of falling back to some kind.
TEST(RangeTexts, ValuesRoundTripInDeclarationOrder) {
    std::vector<std::string_view> values;
    for (auto kind : ANALYSIS_RANGES) {
        values.push_back(range_value(kind));
        EXPECT_EQ(range_from_value(range_value(kind)), kind);
    }
    EXPECT_EQ(values, (std::vector<std::string_view>{"cursor", "visible", "full"}));
    EXPECT_EQ(range_label(AnalysisRange::Cursor), "Cursor interval");
    EXPECT_EQ(range_from_value("everything"), std::nullopt);
}

// Builds a new source on each call, so a test can move cursors or make reads fail without touching
// another. Curve a has offset 1 and scale 2, so its drawn values differ from its raw ones; the
// times of b fall between those of a. No cursor is set here, which leaves the cursor range
// unavailable until a test sets both.
std::shared_ptr<FakePlotSource> two_curve_plot() {
    auto source = std::make_shared<FakePlotSource>();
    source->add("a", FakeCurve{"Alpha", {0, 1, 2, 3, 4}, {1, 2, 3, 4, 5}, 1.0, 2.0});
    source->add("b", FakeCurve{"Beta", {0.5, 1.5, 2.5}, {7, 7, 7}});
    source->visible = {1.0, 3.0};
    source->origin = 1.7e9;
    return source;
}

// A default scope has the kind Full but no source, so its kind alone does not tell whether
// anything can be read.
TEST(AnalysisScope, UnboundScopeSelectsNothing) {
    const AnalysisScope scope;
    EXPECT_FALSE(scope.is_bound());
    EXPECT_EQ(scope.kind(), AnalysisRange::Full);
    EXPECT_FALSE(scope.is_available());
    EXPECT_TRUE(scope.signal_list().empty());
    EXPECT_EQ(scope.fingerprint("a"), EMPTY_FINGERPRINT);
    EXPECT_EQ(scope.window("a"), std::nullopt);
    // The returned pointer is dereferenced without a check: an empty selection is an empty array,
    // not a null pointer.
    EXPECT_TRUE(scope.samples("a")->empty());
    EXPECT_EQ(scope.resolve("a"), std::nullopt);
    EXPECT_EQ(scope.bounds({"a"}), std::nullopt);
    EXPECT_EQ(scope.time_origin(), std::nullopt);
    EXPECT_EQ(scope.pair_fingerprint("a", "b"), EMPTY_FINGERPRINT);
    EXPECT_EQ(scope.pair_window("a", "b"), std::nullopt);
}

TEST(AnalysisScope, ReadsThroughTheSourceForEachKind) {
    const auto source = two_curve_plot();
    const AnalysisScope full(AnalysisRange::Full, source);
    EXPECT_TRUE(full.is_available());
    EXPECT_EQ(full.signal_list(), (std::vector<AnalysisSignal>{{"a", "Alpha"}, {"b", "Beta"}}));
    EXPECT_EQ(full.time_origin(), 1.7e9);
    EXPECT_EQ(full.resolve("a"), (SampleRange{0, 5, 0.0, 4.0}));
    EXPECT_EQ(*full.samples("a"), (std::vector<double>{4, 6, 8, 10, 12}));  // (v + 1) * 2
    // Bounds over several signals span them together: a covers 0 to 4 and b 0.5 to 2.5, which
    // gives 0 to 4.
    EXPECT_EQ(full.bounds({"a", "b"}), (TimeBounds{0.0, 4.0}));

    const AnalysisScope visible = full.with_kind(AnalysisRange::Visible);
    EXPECT_EQ(full.kind(), AnalysisRange::Full);  // unchanged
    const auto w = visible.window("a");
    ASSERT_TRUE(w);
    EXPECT_EQ(*w->times(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(*w->values(), (std::vector<double>{2, 3, 4}));
    // For the visible range the bounds are the edges of the view, not the outermost samples; b has
    // only 1.5 and 2.5 inside it.
    EXPECT_EQ(visible.bounds({"a", "b"}), (TimeBounds{1.0, 3.0}));
    // The kind must show in the fingerprint, or a result computed for the full range could be
    // taken as current for the visible one.
    EXPECT_NE(visible.fingerprint("a"), full.fingerprint("a"));
}

TEST(AnalysisScope, CursorKindWithOneCursorIsUnavailableButStillListsSignals) {
    const auto source = two_curve_plot();
    source->cursor_a = 1.0;
    const AnalysisScope scope(AnalysisRange::Cursor, source);
    EXPECT_FALSE(scope.is_available());
    EXPECT_EQ(scope.signal_list().size(), 2u);
    EXPECT_EQ(scope.time_origin(), 1.7e9);
    EXPECT_EQ(scope.fingerprint("a"), EMPTY_FINGERPRINT);
    EXPECT_EQ(scope.window("a"), std::nullopt);
    EXPECT_TRUE(scope.samples("a")->empty());
    EXPECT_EQ(scope.resolve("a"), std::nullopt);
    EXPECT_EQ(scope.bounds({"a"}), std::nullopt);
    // Availability is checked before the source is asked for samples, so the refused calls above
    // cost no window read.
    EXPECT_EQ(source->window_reads, 0);

    // The same scope object becomes available at once, because it asks the source on each call and
    // keeps no earlier answer.
    source->cursor_b = 3.0;
    EXPECT_TRUE(scope.is_available());
    EXPECT_EQ(scope.resolve("a"), (SampleRange{1, 4, 1.0, 3.0}));
}

// Both 0.9 to 3.1 and 0.9 to 3.2 select the samples at 1, 2 and 3 of curve a. The fingerprint must
// therefore depend on the edges as well as on the selected samples.
TEST(AnalysisScope, CursorMoveBetweenSamplesChangesTheFingerprint) {
    const auto source = two_curve_plot();
    source->cursor_a = 0.9;
    source->cursor_b = 3.1;
    const AnalysisScope scope(AnalysisRange::Cursor, source);
    const auto before = scope.fingerprint("a");
    source->cursor_b = 3.2;  // selects the same samples
    EXPECT_NE(scope.fingerprint("a"), before);
}

TEST(AnalysisScope, WindowLimitReachesOnlySourcesThatAcceptOne) {
    const auto source = two_curve_plot();
    const AnalysisScope scope(AnalysisRange::Full, source);

    // A limit keeps the newest samples: of the times 0 to 4, a limit of 2 leaves 3 and 4. The
    // available size still reports the 5 samples of the selection, so a caller can tell that it
    // got only the tail.
    auto w = scope.window("a", 2);
    ASSERT_TRUE(w);
    EXPECT_TRUE(source->last_read_had_limit);
    EXPECT_EQ(source->last_limit, 2u);
    EXPECT_EQ(*w->times(), (std::vector<double>{3, 4}));
    EXPECT_EQ(w->available_size(), 5u);

    // Zero means no limit; it is not passed on to the source as a limit of zero samples.
    w = scope.window("a", 0);
    ASSERT_TRUE(w);
    EXPECT_FALSE(source->last_read_had_limit);
    EXPECT_EQ(w->size(), 5u);

    // A source without the permission gets the two-argument read.
    struct PlainWindows : RangeSupportSource, WindowSource {
        // Mutable because the reads are counted inside a const override.
        mutable int reads = 0;
        bool supports(AnalysisRange) const override { return true; }
        std::optional<SampleWindow> window(const std::string&, AnalysisRange) const override {
            ++reads;
            return SampleWindow({0.0, 1.0, 2.0}, {1.0, 2.0, 3.0}, 0.0, 10.0);
        }
    };
    const auto plain = std::make_shared<PlainWindows>();
    const AnalysisScope plain_scope(AnalysisRange::Full, plain);
    // The limit of 2 is dropped for this source, so the caller gets 3 samples and must cope with
    // more than it asked for.
    EXPECT_EQ(plain_scope.window("x", 2)->size(), 3u);
    // Drawn values come through the window when the source has no samples operation.
    EXPECT_EQ(*plain_scope.samples("x"), (std::vector<double>{10.0, 20.0, 30.0}));
    // One read for the window call and one for the drawn values; the scope does not reuse the
    // first window for the second call.
    EXPECT_EQ(plain->reads, 2);
}

// Each row makes one operation throw, calls the accessors in turn and then checks the affected
// ones. The calls themselves must not throw, so an exception that escapes the scope fails the
// test.
TEST(AnalysisScope, ThrowingSourceReadsAsNothingSelectedAndLogsAtDebug) {
    struct Case {
        const char* operation;
        const char* expected_log;
    };
    const Case cases[] = {
        {"supports", "scope availability check failed"},
        {"signals", "scope accessor signals failed"},
        {"time_origin", "scope accessor time_origin failed"},
        {"index_range", "scope resolve failed for a"},
        {"window", "scope window read failed for a"},
        {"fingerprint", "scope fingerprint failed for a"},
        {"bounds", "scope bounds unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // Created anew for each row, so a message logged by an earlier row cannot satisfy the
        // check.
        LogCapture capture;
        const auto source = two_curve_plot();
        source->failing = {c.operation};
        const AnalysisScope scope(AnalysisRange::Full, source);
        const bool available = scope.is_available();
        const auto listed = scope.signal_list();
        const auto origin = scope.time_origin();
        const auto range = scope.resolve("a");
        const auto window = scope.window("a");
        const auto fingerprint = scope.fingerprint("a");
        const auto bounds = scope.bounds({"a"});
        EXPECT_TRUE(capture.contains("processing.analysis.scope", log::Level::Debug, c.expected_log));
        const std::string op = c.operation;
        // A failed availability check counts as unavailable, so reads that depend on it come back
        // empty too, even though their own operations work.
        if (op == "supports") {
            EXPECT_FALSE(available);
            EXPECT_EQ(fingerprint, EMPTY_FINGERPRINT);
            EXPECT_EQ(window, std::nullopt);
            EXPECT_EQ(listed.size(), 2u);  // listing needs no availability
        }
        if (op == "signals") {
            EXPECT_TRUE(listed.empty());
        }
        if (op == "time_origin") {
            EXPECT_EQ(origin, std::nullopt);
        }
        if (op == "index_range") {
            EXPECT_EQ(range, std::nullopt);
        }
        if (op == "window") {
            EXPECT_EQ(window, std::nullopt);
        }
        if (op == "fingerprint") {
            EXPECT_EQ(fingerprint, EMPTY_FINGERPRINT);
        }
        if (op == "bounds") {
            EXPECT_EQ(bounds, std::nullopt);
        }
    }
}

TEST(AnalysisScope, ThrowingSampleAndPairReadsAreTolerated) {
    struct Failing : RangeSupportSource, DrawnSampleSource, PairFingerprintSource, PairWindowSource {
        bool supports(AnalysisRange) const override { return true; }
        // Throws an int on purpose: a handler for std::exception alone would let it through, so
        // the scope has to catch any type.
        SampleArray samples(const std::string&, AnalysisRange) const override { throw 42; }
        Fingerprint pair_fingerprint(const std::string&, const std::string&, AnalysisRange) const override {
            throw std::runtime_error("no pairs");
        }
        std::optional<PairedSamples> pair_window(const std::string&, const std::string&,
                                                 AnalysisRange) const override {
            throw std::runtime_error("no pairs");
        }
    };
    LogCapture capture;
    const AnalysisScope scope(AnalysisRange::Visible, std::make_shared<Failing>());
    EXPECT_TRUE(scope.samples("s")->empty());
    EXPECT_EQ(scope.pair_fingerprint("x", "y"), EMPTY_FINGERPRINT);
    EXPECT_EQ(scope.pair_window("x", "y"), std::nullopt);
    const auto debug = capture.messages("processing.analysis.scope", log::Level::Debug);
    // Compares the full list in call order, so a missing, extra or repeated debug message fails as
    // well.
    EXPECT_EQ(debug, (std::vector<std::string>{"scope sample read failed for s", "scope pair fingerprint failed",
                                               "scope pair window read failed"}));
}

TEST(AnalysisScope, PairedReadsPassThroughWhileTheKindResolves) {
    struct Pairs : RangeSupportSource, PairFingerprintSource, PairWindowSource {
        bool visible_only = true;
        bool supports(AnalysisRange rng) const override {
            // Only the visible kind resolves by default, which lets the same source serve the
            // refused reads at the end of the test.
            return !visible_only || rng == AnalysisRange::Visible;
        }
        Fingerprint pair_fingerprint(const std::string& x, const std::string& y, AnalysisRange) const override {
            return Fingerprint().add(x).add(y).add(2);
        }
        std::optional<PairedSamples> pair_window(const std::string&, const std::string&,
                                                 AnalysisRange) const override {
            // The second array is null to check that the scope replaces it before the pair reaches
            // a caller.
            return PairedSamples{make_samples({1.0, 2.0}), nullptr};
        }
    };
    const auto source = std::make_shared<Pairs>();
    const AnalysisScope visible(AnalysisRange::Visible, source);
    EXPECT_EQ(visible.pair_fingerprint("x", "y"), Fingerprint().add("x").add("y").add(2));
    const auto pairs = visible.pair_window("x", "y");
    ASSERT_TRUE(pairs);
    EXPECT_EQ(*pairs->xs, (std::vector<double>{1.0, 2.0}));
    ASSERT_TRUE(pairs->ys);  // a null array from the source reads as empty
    EXPECT_TRUE(pairs->ys->empty());

    const AnalysisScope cursor = visible.with_kind(AnalysisRange::Cursor);
    // The source would still return a pair fingerprint for this kind; the scope has to hold it
    // back because the kind is not supported.
    EXPECT_EQ(cursor.pair_fingerprint("x", "y"), EMPTY_FINGERPRINT);
    EXPECT_EQ(cursor.pair_window("x", "y"), std::nullopt);
}

// The two plots have equal contents but are separate objects, so scopes over them must differ.
// Comparing contents would treat two plots as one.
TEST(AnalysisScope, EqualityIsKindAndSourceIdentity) {
    const auto one = two_curve_plot();
    const auto other = two_curve_plot();
    const AnalysisScope a(AnalysisRange::Visible, one);
    EXPECT_EQ(a, AnalysisScope(AnalysisRange::Visible, one));
    EXPECT_NE(a, AnalysisScope(AnalysisRange::Full, one));
    EXPECT_NE(a, AnalysisScope(AnalysisRange::Visible, other));
    const AnalysisScope rebound = a.bound_to(other);
    EXPECT_EQ(rebound.kind(), AnalysisRange::Visible);
    EXPECT_EQ(rebound.source(), other);
    EXPECT_EQ(a.source(), one);  // unchanged
}

// Under ordinary comparison NaN differs from itself, and a setting holding NaN would then look
// changed at every check.
TEST(Fingerprint, ComparesItemsBitwiseSoNaNMatchesItself) {
    const auto with_nan = [] { return Fingerprint().add(3).add(NaN).add(std::string("hann")); };
    EXPECT_EQ(with_nan(), with_nan());
    EXPECT_NE(Fingerprint().add(1), Fingerprint().add(1.0));  // kinds differ
    // These two are equal as numbers but not as bits, so they count as a change.
    EXPECT_NE(Fingerprint().add(0.0), Fingerprint().add(-0.0));
    // An empty optional still adds an item, so a value that is absent differs from one that was
    // not added.
    EXPECT_NE(Fingerprint().add(1.0), Fingerprint().add(1.0).add(std::optional<double>{}));
    // Extending appends the other fingerprint's items one after another, and true is held as the
    // integer 1, so both sides are the items 2, 1.
    EXPECT_EQ(Fingerprint().add(2).extend(Fingerprint().add(true)), Fingerprint().add(2).add(1));
}

// Fingerprints hold their first items in place and spill the rest; a copy,
// an assignment over a longer one and a cleared one compare by their items only.
TEST(Fingerprint, LongFingerprintsAndReusedOnesCompareByTheirItems) {
    // Gives n items: 0 up to n - 2, then last. So counting(3, 7) is 0, 1, 7, and two results of
    // the same length differ only in their final item, which a comparison that stops early would
    // miss.
    const auto counting = [](int n, int last) {
        Fingerprint fp;
        for (int i = 0; i + 1 < n; ++i) fp.add(i);
        return fp.add(last);
    };
    for (const int n : {1, 16, 17, 40}) {
        const Fingerprint fp = counting(n, 7);
        EXPECT_EQ(fp.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(fp, counting(n, 7)) << n;
        EXPECT_NE(fp, counting(n, 8)) << n;
        EXPECT_NE(fp, counting(n + 1, 7)) << n;
        // At 45 items it is longer than any n tested, so items left over from the old content
        // would show up after the assignment.
        Fingerprint copy = counting(45, 9);  // assigned over a longer one
        copy = fp;
        EXPECT_EQ(copy, fp) << n;
        // An int that is added is stored as a 64-bit integer, which is the type to ask for when
        // reading it back.
        EXPECT_EQ(std::get<std::int64_t>(copy.items().back()), 7) << n;
        Fingerprint moved = std::move(copy);
        EXPECT_EQ(moved, fp) << n;
    }
    Fingerprint reused = counting(30, 1);
    reused.clear();
    EXPECT_TRUE(reused.empty());
    EXPECT_EQ(reused, Fingerprint());
    // Refilled after a clear, it must equal a new one; a std::string and a literal with the same
    // text also count as the same item.
    reused.add(std::string("hann")).add(2.5);
    EXPECT_EQ(reused, Fingerprint().add("hann").add(2.5));
}

}  // namespace
}  // namespace kelvara::analysis
