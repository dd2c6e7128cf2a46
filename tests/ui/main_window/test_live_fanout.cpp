/*
 * Checks how chunk batches are spread over the instruments and summed up in the rate labels. A
 * batch enters through on_chunk_batch, which feeds the acquisition statistics and passes each
 * routed series to the instruments that show it, under the channel id given to route_member.
 * Recording instruments keep what they receive, so the tests can compare order, ids and array
 * identity. The statistics and the text formatting are also tested on their own, without a
 * fan-out, and once more under a decimal-comma locale. The label tests call reset_acq_stats before
 * the first batch, as a Start does.
 */
#include "ui/main_window/acquisition/live_fanout.h"

#include "support/comma_locale.h"
#include "ui/support/quiet_instrument.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>

namespace kelvara::ui {
namespace {

// An instrument that records every chunk handed to it.
class RecordingInstrument : public QuietInstrument {
public:
    // Keeps the shared arrays themselves, so a test can compare their addresses and tell a
    // handed-on array from a copy.
    struct Call {
        QString channel_id;
        Samples timestamps;
        Samples values;
    };
    void on_samples(const QString& channel_id, const Samples& timestamps, const Samples& values) override {
        calls.push_back({channel_id, timestamps, values});
    }

    std::vector<Call> calls;
};

Samples samples(std::vector<double> v) { return make_shared_array(std::move(v)); }

// Evenly spaced times from t0 with step dt.
Samples times(int n, double t0, double dt) {
    // Each time is computed from t0 and not by adding dt repeatedly, so rounding errors do not
    // pile up. The n samples span n - 1 steps: 50 samples from 100.0 with step 0.005 end at
    // 100.245.
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(t0 + i * dt);
    return samples(std::move(v));
}

ChunkBatchPtr batch(std::vector<ChunkSeries> series) {
    return std::make_shared<const ChunkBatch>(std::move(series));
}

struct Rig {
    // The fan-out is bound to the instrument map while it is still empty and sees the entries
    // added below, because it works on this same map. It is declared last, so it is destroyed
    // before the labels and the map it uses.
    Rig() : fanout(instruments) {
        fanout.set_labels(&rate, &period, &elapsed);
        for (const char* id : {"i1", "i2"}) {
            View view;
            view.record.id = id;
            // The widget is owned by the rig's vector; the view and by_id only point to it.
            // Erasing a view from the map therefore leaves the widget alive, and its calls can
            // still be read.
            auto* widget = new RecordingInstrument;
            owned.emplace_back(widget);
            view.widget = widget;
            instruments.insert_or_assign(id, view);
            by_id[id] = widget;
        }
    }
    RecordingInstrument& instrument(const std::string& id) { return *by_id.at(id); }

    OrderedMap<std::string, View> instruments;
    std::vector<std::unique_ptr<QWidget>> owned;
    std::map<std::string, RecordingInstrument*> by_id;
    QLabel rate, period, elapsed;
    LiveFanout fanout;
};

TEST(RateLabels, FiftySamplesOverAQuarterSecondReadTwoHundredHertz) {
    Rig rig;
    EXPECT_EQ(rig.rate.text(), QStringLiteral("   avg: — Hz")) << "empty form before the first run";
    rig.fanout.reset_acq_stats();
    // Fifty samples have 49 intervals over 0.245 s, and 49 / 0.245 = 200 Hz. Dividing the sample
    // count by the span would give about 204 Hz. The elapsed 0.245 s is shown with one decimal as
    // 0.2.
    rig.fanout.on_chunk_batch(batch({{"speed", times(50, 100.0, 0.005), times(50, 0.0, 1.0)}}));
    EXPECT_EQ(rig.rate.text(), QStringLiteral("   avg: 200.0 Hz"));
    EXPECT_EQ(rig.period.text(), QStringLiteral("   period: 5.000 ms"));
    EXPECT_EQ(rig.elapsed.text(), QStringLiteral("   t: 0:00:00.2"));
}

// The rate is measured on one series only, so that several channels with the same timing are not
// added up. The first series that is acquired, neither constant nor calculated, and has samples
// becomes the reference and stays it.
TEST(RateLabels, ReferenceIsTheFirstAcquiredSeriesWithSamples) {
    RateStats stats;
    // A constant and an empty series come first; neither becomes the reference.
    stats.accumulate("const:k", times(10, 0.0, 0.1));
    stats.accumulate("calc:c", times(10, 0.0, 0.1));
    stats.accumulate("empty", samples({}));
    stats.accumulate("speed", times(3, 5.0, 0.5));
    // The reference is settled by now, so these hundred samples change nothing: the count stays 3
    // and the span 5.0 to 6.0.
    stats.accumulate("other", times(100, 0.0, 0.001));
    ASSERT_TRUE(stats.reference());
    EXPECT_EQ(*stats.reference(), "speed");
    EXPECT_EQ(stats.sample_count(), 3);
    EXPECT_DOUBLE_EQ(stats.first_time(), 5.0);
    EXPECT_DOUBLE_EQ(stats.last_time(), 6.0);
    // Later chunks of the reference extend the span; the average settles.
    stats.accumulate("speed", times(2, 6.5, 0.5));
    // Two more samples at 6.5 and 7.0 make five in all, and four intervals over 2.0 s give 2.0 Hz.
    EXPECT_EQ(stats.labels().rate, QStringLiteral("   avg: 2.0 Hz"));
}

TEST(RateLabels, EmptyFormUntilTwoSamplesSpanTime) {
    Rig rig;
    rig.fanout.reset_acq_stats();
    // One sample spans no time, so there is no interval to divide by and the labels keep their
    // empty form.
    rig.fanout.on_chunk_batch(batch({{"speed", samples({1.0}), samples({0.0})}}));
    EXPECT_EQ(rig.rate.text(), QStringLiteral("   avg: — Hz"));
    EXPECT_EQ(rig.period.text(), QStringLiteral("   period: —"));
    EXPECT_EQ(rig.elapsed.text(), QStringLiteral("   t: —"));
    // The span runs across batches: from 1.0 in the first to 1.5 in the second is one interval of
    // 0.5 s, hence 2.0 Hz.
    rig.fanout.on_chunk_batch(batch({{"speed", samples({1.5}), samples({0.0})}}));
    EXPECT_EQ(rig.rate.text(), QStringLiteral("   avg: 2.0 Hz"));
    EXPECT_EQ(rig.elapsed.text(), QStringLiteral("   t: 0:00:00.5"));
    // Start resets; the labels then show the empty form again.
    rig.fanout.reset_acq_stats();
    EXPECT_EQ(rig.rate.text(), QStringLiteral("   avg: — Hz"));
}

// A function of its own, so that the same expectations run under the default locale and under one
// with a decimal comma.
void check_period_and_rate_texts() {
    struct Case {
        double seconds;
        const char* period;
    };
    // The unit changes exactly at 0.001 s and at 1 s: 0.0009999 still reads in µs, while 0.001
    // reads in ms. Microseconds have one decimal, the other units three, and long periods are
    // grouped in thousands.
    for (const Case& c : {Case{0.000452, "452.0 µs"}, Case{0.005, "5.000 ms"}, Case{0.0009999, "999.9 µs"},
                          Case{0.001, "1.000 ms"}, Case{1.0, "1.000 s"}, Case{1234.5, "1,234.500 s"}}) {
        EXPECT_EQ(format_period(c.seconds), QString::fromUtf8(c.period)) << c.seconds;
    }
    // The value .25 is exact in binary, so one decimal is a true tie, and it goes to the even
    // digit: .2 and not .3.
    EXPECT_EQ(format_grouped(1234567.25, 1), QStringLiteral("1,234,567.2"));
    // Rounding comes before grouping. 999.95 grows a fourth digit when rounded to 1000.0 and then
    // needs its comma.
    EXPECT_EQ(format_grouped(999.95, 1), QStringLiteral("1,000.0"));
    EXPECT_EQ(format_grouped(12.0, 1), QStringLiteral("12.0"));
    // 5001 samples over one second.
    RateStats stats;
    stats.accumulate("fast", times(5001, 0.0, 1.0 / 5000));
    EXPECT_EQ(stats.labels().rate, QStringLiteral("   avg: 5,000.0 Hz"));
    EXPECT_EQ(stats.labels().period, QStringLiteral("   period: 200.0 µs"));
}

TEST(RateLabels, PeriodAndRateTexts) { check_period_and_rate_texts(); }

// A desktop in a decimal-comma language must not make "123,4,5 Hz" of a
// rate whose thousands are grouped with commas.
TEST(RateLabels, TheSameUnderADecimalCommaLocale) {
    kelvara::testing::CommaLocale comma;
    // Without an active comma locale the checks below would pass without proving anything, so the
    // test stops here.
    ASSERT_TRUE(comma.active()) << comma.problem();
    check_period_and_rate_texts();
    Rig rig;
    rig.fanout.reset_acq_stats();
    rig.fanout.on_chunk_batch(batch({{"speed", times(50, 100.0, 0.005), times(50, 0.0, 1.0)}}));
    EXPECT_EQ(rig.rate.text(), QStringLiteral("   avg: 200.0 Hz"));
    EXPECT_EQ(rig.period.text(), QStringLiteral("   period: 5.000 ms"));
    EXPECT_EQ(rig.elapsed.text(), QStringLiteral("   t: 0:00:00.2"));
}

TEST(LiveFanout, EachSeriesReachesTheActiveInstrumentsThatShowItUncopied) {
    Rig rig;
    rig.fanout.route_member("speed", "i1", "A");
    rig.fanout.route_member("speed", "i2", "A2");
    rig.fanout.route_member("calc:C", "i1", "C");
    // The route of i2 stays in place; the record's active flag alone must keep the samples away
    // from it.
    rig.instruments.find("i2")->record.active = false;
    const Samples t = times(4, 0.0, 0.01);
    const Samples v = samples({1, 2, 3, 4});
    const Samples cv = samples({2, 4, 6, 8});
    // Three series go in and two calls come out, in the order of the batch: the unrouted series
    // has no taker and is dropped without disturbing the one after it.
    rig.fanout.on_chunk_batch(batch({{"speed", t, v}, {"unrouted", t, v}, {"calc:C", t, cv}}));

    const auto& calls = rig.instrument("i1").calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].channel_id, QStringLiteral("A"));
    EXPECT_EQ(calls[0].timestamps.get(), t.get()) << "the arrays are handed on, never copied";
    EXPECT_EQ(calls[0].values.get(), v.get());
    EXPECT_EQ(calls[1].channel_id, QStringLiteral("C"));
    EXPECT_EQ(calls[1].values.get(), cv.get());
    EXPECT_TRUE(rig.instrument("i2").calls.empty()) << "an inactive instrument receives nothing";

    // An instrument deleted while its pairs are still routed is skipped.
    rig.instruments.find("i2")->record.active = true;
    // Only the map entry goes; the route from "speed" to i2 remains. The next batch has to skip
    // that pair and still serve i1, whose calls rise from 2 to 3.
    rig.instruments.erase("i2");
    rig.fanout.on_chunk_batch(batch({{"speed", t, v}}));
    EXPECT_EQ(rig.instrument("i1").calls.size(), 3u);
    EXPECT_TRUE(rig.instrument("i2").calls.empty());

    // With its last route gone, the series reaches nobody and the count stays at 3.
    rig.fanout.unroute_member("speed", "i1", "A");
    rig.fanout.on_chunk_batch(batch({{"speed", t, v}}));
    EXPECT_EQ(rig.instrument("i1").calls.size(), 3u);
}

TEST(LiveFanout, AddressFormNamesReachTheSymbolAtThatAddress) {
    Rig rig;
    const std::string counter = "counter";
    // The lookup answers with a pointer to the symbol's name, or null where no symbol is known at
    // the address. The name is captured by reference and so is declared before it.
    rig.fanout.set_address_lookup(
        [&counter](std::uint64_t address) -> const std::string* { return address == 0x20000010 ? &counter : nullptr; });
    rig.fanout.route_member("counter", "i1", "A");
    rig.fanout.route_member("cafe", "i1", "B");
    rig.fanout.route_member("probe0/core0/0x20000020", "i1", "U");
    const Samples t = times(2, 0.0, 0.01);
    // The first series is routed as "counter", because its address 0x20000010 resolves to that
    // symbol, and arrives as A. The third has an address the lookup does not know, so its full
    // name is used and matches the route given to U.
    rig.fanout.on_chunk_batch(batch({{"probe0/core0/0x20000010", t, t},
                                     {"cafe", t, t},
                                     {"probe0/core0/0x20000020", t, t}}));
    const auto& calls = rig.instrument("i1").calls;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].channel_id, QStringLiteral("A"));
    EXPECT_EQ(calls[1].channel_id, QStringLiteral("B")) << "a name made of hexadecimal letters is no address";
    EXPECT_EQ(calls[2].channel_id, QStringLiteral("U")) << "an unknown address keeps its address-form name";
}

// Accepted are a numbered probe, a numbered core and exactly eight hexadecimal digits in upper
// case. Lower-case digits, seven or nine digits, and a probe without a number give no address, so
// such names are treated as ordinary ones.
TEST(LiveFanout, AddressFormIsRecognisedStrictly) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> address;
    };
    for (const Case& c : {Case{"probe0/core0/0x20000010", 0x20000010}, Case{"probe12/core3/0xDEADBEEF", 0xDEADBEEF},
                          Case{"probe0/core0/0xdeadbeef", std::nullopt}, Case{"probe0/core0/0x2000001", std::nullopt},
                          Case{"probe0/core0/0x200000100", std::nullopt}, Case{"probe/core0/0x20000010", std::nullopt},
                          Case{"cafe", std::nullopt}, Case{"calc:C", std::nullopt}}) {
        EXPECT_EQ(address_form_address(c.name), c.address) << c.name;
    }
}

}  // namespace
}  // namespace kelvara::ui
