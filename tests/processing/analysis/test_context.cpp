/*
 * Exercises the analysis selection and the context that publishes it: when a selection counts as
 * empty, how its times move between axis origins, and which changes reach listeners. The listener
 * tests attach callbacks that bump a counter, then check running totals after successive select
 * and clear calls, so the statements within a test depend on their order. Listeners are identified
 * by addresses, which is why counters and tag constants also serve as keys.
 */
#include "processing/analysis/context.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <stdexcept>

using kelvara::analysis::AnalysisContext;
using kelvara::analysis::AnalysisSelection;
using kelvara::analysis::ListenerGone;
using kelvara::log::Level;
using kelvara::testing::LogCapture;

namespace {

// The two times are stored as given, without sorting, so a test can build a reversed range.
AnalysisSelection range_selection(const std::string& id, double a, double b, std::string owner = "spectrogram-1") {
    AnalysisSelection s;
    s.signal_id = id;
    s.source_instrument = std::move(owner);
    s.time_range = std::make_pair(a, b);
    return s;
}

struct Counter {
    int calls = 0;
    AnalysisContext::Callback callback() {
        // Captures this, so the counter must stay alive and in place for as long as a context may
        // call it.
        return [this](AnalysisContext&) { ++calls; };
    }
};

// The equal values do not matter: two distinct objects have two addresses, and the address is the
// tag. Merging them would turn two listener keys into one.
const int kTagA = 0;
const int kTagB = 0;

}  // namespace

TEST(AnalysisSelection, EmptinessAndGating) {
    struct Case {
        const char* what;
        AnalysisSelection selection;
        bool empty;
    };
    AnalysisSelection instant;
    instant.signal_id = "id";
    instant.time = 3.0;
    AnalysisSelection no_time;
    no_time.signal_id = "id";
    // A frequency alone does not make a selection; it needs a range or an instant as well as an
    // id.
    no_time.frequency = 10.0;
    const Case cases[] = {
        {"default", AnalysisSelection{}, true},
        {"range without id", range_selection("", 1, 2), true},
        {"id without range or time", no_time, true},
        {"range", range_selection("id", 1, 2), false},
        {"instant", instant, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.selection.is_empty(), c.empty) << c.what;

    // Both ids are equal here, yet an unset selection must not match a signal without an id.
    EXPECT_FALSE(AnalysisSelection{}.matches(""));
    EXPECT_TRUE(range_selection("id", 1, 2).matches("id"));
    EXPECT_FALSE(range_selection("id", 1, 2).matches("other"));
}

TEST(AnalysisSelection, DurationAndAxisTranslation) {
    auto s = range_selection("id", 2.0, 1.0);
    // The range runs backwards from 2 to 1, but its duration is still positive.
    EXPECT_EQ(s.duration(), 1.0);

    auto r = range_selection("id", 1.0, 2.0);
    r.time_origin = 90.0;
    // Times shift by the selection's origin minus the target's: 90 - 100 = -10, so 1 and 2 become
    // -9 and -8. If either origin is missing, the times pass through unchanged.
    EXPECT_EQ(r.range_on(100.0), std::make_pair(-9.0, -8.0));
    EXPECT_EQ(r.range_on(std::nullopt), std::make_pair(1.0, 2.0));
    r.time_origin.reset();
    EXPECT_EQ(r.range_on(100.0), std::make_pair(1.0, 2.0));

    AnalysisSelection instant;
    instant.signal_id = "id";
    instant.time = 5.0;
    instant.time_origin = 10.0;
    // The same shift for an instant: 5 + 10 - 4 = 11.
    EXPECT_EQ(instant.time_on(4.0), 11.0);
    EXPECT_FALSE(instant.range_on(4.0).has_value());
    EXPECT_FALSE(instant.duration().has_value());
    EXPECT_FALSE(r.time_on(4.0).has_value());
}

TEST(AnalysisSelection, PayloadComparesByIdentity) {
    auto a = range_selection("id", 1, 2);
    auto b = a;
    a.payload = std::make_shared<const std::vector<double>>(std::vector<double>{1, 2});
    b.payload = std::make_shared<const std::vector<double>>(std::vector<double>{1, 2});
    // The vectors hold equal numbers but are separate allocations, and equality looks at the
    // pointer, not the contents.
    EXPECT_FALSE(a == b);
    b.payload = a.payload;
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.without_payload().payload, nullptr);
    EXPECT_EQ(a.without_payload(), b.without_payload());
}

TEST(AnalysisContext, NotifiesOnlyOnRealChanges) {
    AnalysisContext ctx;
    Counter n;
    // The key pairs an address with a tag; a null tag is enough when an object registers a single
    // callback.
    ctx.add_listener({&n, nullptr}, n.callback());

    ctx.select(range_selection("", 1, 2));  // empty, nothing stored before
    EXPECT_EQ(n.calls, 0);
    EXPECT_FALSE(ctx.has_selection());

    ctx.select(range_selection("id", 1, 2));
    ctx.select(range_selection("id", 1, 2));  // equal
    EXPECT_EQ(n.calls, 1);

    ctx.select(range_selection("", 1, 2));  // empty clears a present one
    EXPECT_EQ(n.calls, 2);
    EXPECT_FALSE(ctx.has_selection());

    ctx.clear();  // nothing to clear
    EXPECT_EQ(n.calls, 2);
}

TEST(AnalysisContext, ClearByOwnerOnlyWithdrawsItsOwnSelection) {
    AnalysisContext ctx;
    Counter n;
    ctx.add_listener({&n, nullptr}, n.callback());
    ctx.select(range_selection("id", 1, 2, "spectrogram-a"));
    // Another owner's clear leaves the selection in place and notifies nobody, so the total
    // remains 1.
    ctx.clear(std::string("spectrogram-b"));
    EXPECT_TRUE(ctx.has_selection());
    EXPECT_EQ(n.calls, 1);
    ctx.clear(std::string("spectrogram-a"));
    EXPECT_FALSE(ctx.has_selection());
    EXPECT_EQ(n.calls, 2);

    ctx.select(range_selection("id", 1, 2, "spectrogram-a"));
    ctx.clear();
    EXPECT_FALSE(ctx.has_selection());
    // The second round adds two calls, one for the select and one for the clear without an owner,
    // which withdraws any selection.
    EXPECT_EQ(n.calls, 4);
}

TEST(AnalysisContext, SelectionForAppliesTheGatingRule) {
    AnalysisContext ctx;
    ctx.select(range_selection("sig", 1, 2));
    EXPECT_TRUE(ctx.selection_for("sig").has_value());
    EXPECT_FALSE(ctx.selection_for("other").has_value());
    EXPECT_FALSE(ctx.selection_for("").has_value());
}

TEST(AnalysisContext, ListenersAreKeyedAndWeakOnesDieWithTheirObject) {
    AnalysisContext ctx;
    Counter strong;
    ctx.add_listener({&strong, &kTagA}, strong.callback());
    ctx.add_listener({&strong, &kTagA}, strong.callback());  // same key: once

    auto widget = std::make_unique<QObject>();
    Counter method_a, method_b;
    // This overload ties the registration to the life of the QObject, unlike the plain key used
    // above.
    ctx.add_listener(widget.get(), &kTagA, method_a.callback());
    ctx.add_listener(widget.get(), &kTagA, method_a.callback());  // same method twice
    ctx.add_listener(widget.get(), &kTagB, method_b.callback());  // another method
    // One plain listener plus two tags on the widget; the repeated registrations add nothing.
    EXPECT_EQ(ctx.listener_count(), 3u);

    ctx.select(range_selection("id", 1, 2));
    EXPECT_EQ(strong.calls, 1);
    EXPECT_EQ(method_a.calls, 1);
    EXPECT_EQ(method_b.calls, 1);

    ctx.remove_listener(widget.get(), &kTagB);
    // The remaining widget listener is never removed by hand: destroying the object must be enough
    // to silence it and take it out of the count.
    widget.reset();
    ctx.select(range_selection("id", 3, 4));
    EXPECT_EQ(strong.calls, 2);
    EXPECT_EQ(method_a.calls, 1);
    EXPECT_EQ(method_b.calls, 1);
    EXPECT_EQ(ctx.listener_count(), 1u);
}

TEST(AnalysisContext, FailingListenersAreLoggedOrDroppedAndOthersStillRun) {
    LogCapture capture;
    AnalysisContext ctx;
    int failing_calls = 0, gone_calls = 0;
    Counter after;
    ctx.add_listener({&failing_calls, nullptr}, [&](AnalysisContext&) {
        ++failing_calls;
        throw std::runtime_error("boom");
    });
    ctx.add_listener({&gone_calls, nullptr}, [&](AnalysisContext&) {
        ++gone_calls;
        throw ListenerGone("widget deleted");
    });
    // Registered last, so its calls show that exceptions thrown by earlier listeners do not end
    // the round.
    ctx.add_listener({&after, nullptr}, after.callback());

    ctx.select(range_selection("id", 1, 2));
    ctx.select(range_selection("id", 2, 3));
    EXPECT_EQ(failing_calls, 2);  // stays registered
    EXPECT_EQ(gone_calls, 1);     // dropped after the first failure
    EXPECT_EQ(after.calls, 2);

    const auto errors = capture.records_of("processing.analysis.context");
    // The two rounds give error, debug, error: the first listener fails in both, the dropped one
    // is logged only once.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].level, Level::Error);
    EXPECT_EQ(errors[0].message, "analysis context listener failed");
    EXPECT_EQ(errors[0].exc_text, std::optional<std::string>("boom"));
    EXPECT_EQ(errors[1].level, Level::Debug);
    EXPECT_EQ(errors[1].message, "dropping a listener whose widget is gone");
}

TEST(AnalysisContext, ListenerMayRepublishOrUnsubscribeWhileCalled) {
    AnalysisContext ctx;
    Counter second;
    int first_calls = 0;
    ctx.add_listener({&first_calls, nullptr}, [&](AnalysisContext& c) {
        ++first_calls;
        // The second listener was registered when the round began but has not been reached yet, so
        // its removal must take effect within the same round.
        c.remove_listener({&second, nullptr});
    });
    ctx.add_listener({&second, nullptr}, second.callback());
    ctx.select(range_selection("id", 1, 2));
    EXPECT_EQ(first_calls, 1);
    EXPECT_EQ(second.calls, 0);
}

TEST(AnalysisContext, ProcessWideInstanceIsOneAndSeparateFromOwnInstances) {
    EXPECT_EQ(&kelvara::analysis::analysis_context(), &kelvara::analysis::analysis_context());
    AnalysisContext own;
    own.select(range_selection("id", 1, 2));
    // Also relies on no earlier test in the process having left a selection in the shared
    // instance.
    EXPECT_FALSE(kelvara::analysis::analysis_context().has_selection());
}
