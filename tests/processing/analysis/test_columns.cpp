// Statistics-table cells and the user's column arrangement.
#include "processing/analysis/statistics/column_config.h"
#include "processing/analysis/statistics/columns.h"
#include "shared/text/number_format.h"
#include "support/comma_locale.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvara::analysis {
namespace {

TEST(Columns, CatalogueLeadsWithTheFixedColumns) {
    // The repair test further down expects the same total, so adding a column means changing both.
    EXPECT_EQ(COLUMNS().size(), 22u);
    EXPECT_EQ(FIXED_KEYS(), (std::vector<std::string>{"analyze", "signal", "status"}));
    EXPECT_EQ(TIMING_KEYS(), (std::vector<std::string>{"update_rate", "confidence", "acq_rate", "update_period",
                                                       "update_jitter", "transitions"}));
    // An unknown key gives a null pointer, which is why the next lookup is asserted before it is
    // dereferenced.
    EXPECT_EQ(column("nope"), nullptr);
    ASSERT_NE(column("update_rate"), nullptr);
    EXPECT_TRUE(column("update_rate")->unknown_when_missing);
    EXPECT_EQ(column("integral")->width, 90);
    EXPECT_TRUE(column("cursor_a")->is_measurement());
    EXPECT_TRUE(column("cursor_a")->is_cursor());
}

// Kept apart from its test so that the same table can run again under another locale.
void check_rates() {
    const std::tuple<double, bool, std::string> cases[] = {
        {96.774, false, "96.8 Hz"},       {1500.0, false, "1.5 kHz"},     {2.5e6, false, "2.5 MHz"},
        {1000.0, true, "\u2265 1 kHz"},   {999.6, false, "1e+03 Hz"},     {999999.0, false, "1e+03 kHz"},
        {0.5, false, "0.5 Hz"},           {0.000123456, false, "0.000123 Hz"}, {2000.0, true, "\u2265 2 kHz"},
    };
    // The unit follows the unrounded rate: 999.6 is below 1000 and stays in Hz, then rounds to
    // three digits as 1e+03 instead of becoming 1 kHz. The flag marks a lower bound and only adds
    // the sign in front.
    for (const auto& [hz, bound, text] : cases) EXPECT_EQ(format_rate(hz, bound), text) << hz;
}

TEST(FormatRate, ThreeSignificantDigitsWithTheUnitChosenBeforeRounding) { check_rates(); }

void check_durations() {
    const std::pair<double, std::string> cases[] = {
        {0.000577, "577 \u00b5s"}, {0.010333, "10.3 ms"}, {2.0, "2 s"},       {5e-10, "0 s"},
        {3e-11, "0 s"},            {-0.002, "-2 ms"},     {1234.5, "1.23e+03 s"}, {1e-9, "0.001 \u00b5s"},
    };
    for (const auto& [s, text] : cases) EXPECT_EQ(format_seconds(s), text) << s;
}

TEST(FormatSeconds, PicksTheUnitAndHidesRoundingNoise) { check_durations(); }

TEST(FormatRate, RatesAndDurationsAreTheSameUnderADecimalCommaLocale) {
    kelvara::testing::CommaLocale comma;
    // Without this assertion the test would pass on a machine where the comma locale could not be
    // set, having proved nothing.
    ASSERT_TRUE(comma.active()) << comma.problem();
    check_rates();
    check_durations();
}

TEST(FormatCursorValue, UndefinedReadsThePlaceholder) {
    // Set explicitly so that the expected texts do not depend on a format chosen by an earlier
    // test.
    set_number_format(NumberFormat{});
    EXPECT_EQ(format_cursor_value(std::nullopt), "--");
    EXPECT_EQ(format_cursor_value(std::numeric_limits<double>::quiet_NaN()), "--");
    EXPECT_EQ(format_cursor_value(8009831.0), "8009831");
    EXPECT_EQ(format_cursor_value(-2.5), "-2.5");
}

// Computes both halves from the same samples, so that one record can fill statistics columns and
// timing columns alike.
SignalMeasurements measured(std::vector<double> values, std::vector<double> times) {
    SignalMeasurements m;
    m.statistics = compute_statistics(values, std::span<const double>(times));
    m.timing = analyze_timing(values, times);
    return m;
}

std::vector<double> evenly(std::size_t n, double dt) {
    std::vector<double> t(n);
    // Multiplies instead of adding dt repeatedly, so rounding errors do not build up along the
    // series.
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) * dt;
    return t;
}

// Covers the count column as well: an empty window shows the placeholder there, not 0. A null
// record is treated the same way.
TEST(FormatCell, EmptyWindowShowsThePlaceholderEverywhere) {
    for (const auto& key : COLUMN_KEYS()) {
        EXPECT_EQ(format_cell(EMPTY_MEASUREMENTS, key), "--") << key;
    }
    EXPECT_EQ(format_cell(nullptr, "mean"), "--");
}

TEST(FormatCell, ConstantSignalHasAnUnknownUpdateRate) {
    set_number_format(NumberFormat{});
    // The 1000 samples span 999 intervals of 1 ms, so the integral is 3 * 0.999 = 2.997. The value
    // never changes, which leaves no transitions to derive an update rate from, yet the timestamps
    // alone still give the acquisition rate.
    const auto m = measured(std::vector<double>(1000, 3.0), evenly(1000, 1e-3));
    const std::pair<const char*, std::string> cells[] = {
        {"count", "1000"},       {"mean", "3"},         {"stddev", "0"},        {"sem", "0"},
        {"integral", "2.997"},   {"update_rate", "Unknown"}, {"confidence", "Low"},
        {"transitions", "0"},    {"acq_rate", "1 kHz"}, {"update_period", "Unknown"},
        {"update_jitter", "--"}, {"cursor_a", "--"},    {"analyze", "--"},     {"nope", "--"},
    };
    for (const auto& [key, text] : cells) EXPECT_EQ(format_cell(m, key), text) << key;
}

TEST(FormatCell, SaturatedSignalShowsTheBoundOnTheUpdateRateOnly) {
    std::vector<double> values(200);
    // Alternating 0 and 1 changes the value at each new sample, every 0.5 ms. The signal may
    // really update faster than it was sampled, so 2 kHz is only a lower bound for the update
    // rate, while the acquisition rate is known outright.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 2);
    const auto m = measured(values, evenly(200, 0.5e-3));
    EXPECT_EQ(format_cell(m, "update_rate"), "\u2265 2 kHz");
    EXPECT_EQ(format_cell(m, "acq_rate"), "2 kHz");
    EXPECT_EQ(format_cell(m, "confidence"), "Limited");
    EXPECT_EQ(format_cell(m, "update_period"), "500 \u00b5s");
    EXPECT_EQ(format_cell(m, "update_jitter"), "0 s");  // timestamp rounding noise
}

// The number behind a cell written with format_number, for a view that
// writes it again in fewer digits; none behind any other cell.
TEST(CellNumber, OnlyCellsWrittenAsPlainNumbers) {
    const auto m = measured({1, 2, 3, 4}, evenly(4, 1.0));
    EXPECT_EQ(cell_number(&m, "mean"), 2.5);
    EXPECT_EQ(cell_number(&m, "integral"), m.statistics.integral);
    // The counts and rates are numeric too, but their cells are not written with format_number, so
    // they report no number to rewrite.
    for (const char* key : {"count", "transitions", "update_rate", "acq_rate", "update_period", "confidence",
                            "cursor_a", "signal", "nope"})
        EXPECT_EQ(cell_number(&m, key), std::nullopt) << key;
    EXPECT_EQ(cell_number(nullptr, "mean"), std::nullopt);
    EXPECT_EQ(cell_number(&EMPTY_MEASUREMENTS, "mean"), std::nullopt);
}

TEST(FormatCell, BareRecordsRenderOnlyTheirOwnColumns) {
    set_number_format(NumberFormat{});
    const auto m = measured({1, 2, 3, 4}, evenly(4, 1.0));
    EXPECT_EQ(format_cell(m.statistics, "mean"), "2.5");
    EXPECT_EQ(format_cell(m.statistics, "update_rate"), "--");
    EXPECT_EQ(format_cell(m.timing, "mean"), "--");
    // The values 1, 2, 3, 4 change three times, once between each pair of neighbours.
    EXPECT_EQ(format_cell(m.timing, "transitions"), "3");
    // A single sample: the standard error is undefined.
    EXPECT_EQ(format_cell(measured({5.0}, {0.0}), "sem"), "--");
    EXPECT_EQ(format_cell(measured({5.0}, {0.0}), "count"), "1");
}

TEST(ColumnConfig, DefaultArrangementPersistsInCatalogueOrder) {
    const auto config = ColumnConfig::defaults();
    // Compares the exact text, which pins the stored format. The order list follows the catalogue,
    // whereas the visible list is sorted by name.
    EXPECT_EQ(config.to_json(),
              R"({"order":["analyze","signal","status","count","mean","stddev","sem","rms","integral","minimum",)"
              R"("maximum","peak_to_peak","variance","median","cursor_a","cursor_b","update_rate","confidence",)"
              R"("acq_rate","update_period","update_jitter","transitions"],"visible":["analyze","confidence",)"
              R"("count","cursor_a","cursor_b","integral","maximum","mean","minimum","rms","signal","status",)"
              R"("stddev","update_rate"]})");
    // Reading back gives a normalised arrangement, so the comparison has to normalise the original
    // as well.
    EXPECT_EQ(ColumnConfig::from_json(config.to_json()), config.normalized());
}

TEST(ColumnConfig, StoredArrangementsAreRepaired) {
    // Saved before "sem" existed: it lands after "stddev", hidden.
    const auto old = ColumnConfig::from_json(
        R"({"order":["analyze","signal","status","mean","count","stddev","rms"],"visible":["mean","rms"]})");
    // A missing key is placed after its nearest catalogue predecessor that was kept, which leaves
    // the user's swap of mean and count untouched.
    const std::vector<std::string> expected_start = {"analyze", "signal", "status", "mean", "count",
                                                     "stddev",  "sem",    "rms"};
    EXPECT_TRUE(std::equal(expected_start.begin(), expected_start.end(), old.order.begin()));
    EXPECT_EQ(old.order.size(), 22u);
    EXPECT_FALSE(old.is_visible("sem"));
    EXPECT_FALSE(old.is_visible("count"));   // mentioned in the order, not visible
    EXPECT_TRUE(old.is_visible("integral")); // never mentioned, visible by default
    EXPECT_FALSE(old.is_visible("median"));  // never mentioned, hidden by default

    // Removed keys vanish; fixed keys lead whatever the stored order says.
    const auto odd = ColumnConfig::from_json(R"({"order":["status","gone",7,"mean","analyze"],"visible":["mean"]})");
    // "count", missing, has no kept predecessor and goes to the front.
    EXPECT_EQ(std::vector<std::string>(odd.order.begin(), odd.order.begin() + 5),
              (std::vector<std::string>{"analyze", "signal", "status", "count", "mean"}));
    EXPECT_EQ(std::count(odd.order.begin(), odd.order.end(), "gone"), 0);
    EXPECT_EQ(odd.visible_keys().front(), "analyze");
    // Absent from both stored lists, yet shown, because it is a fixed column.
    EXPECT_TRUE(odd.is_visible("signal"));

    // Text that does not parse and valid JSON that is not an object both fall back to the defaults
    // instead of throwing.
    for (const char* text : {"[1, 2]", "42", "{not json", ""}) {
        EXPECT_EQ(ColumnConfig::from_json(text), ColumnConfig::defaults().normalized()) << text;
    }
}

TEST(ColumnConfig, VisibilityOfFixedColumnsCannotChange) {
    auto config = ColumnConfig::from_json(R"({"visible":["mean"]})");
    // With no stored order, the visible list is taken as complete: count is shown by default but
    // not here.
    EXPECT_EQ(config.visible_keys(), (std::vector<std::string>{"analyze", "signal", "status", "mean"}));
    // Hiding a fixed column and showing an unknown key are both ignored without an error, so only
    // median changes the result.
    config.set_visible("signal", false);
    config.set_visible("unknown", true);
    config.set_visible("median", true);
    EXPECT_EQ(config.visible_keys(), (std::vector<std::string>{"analyze", "signal", "status", "mean", "median"}));
}

TEST(ColumnConfig, MovesStayInsideTheMovableBlock) {
    struct Case {
        const char* key;
        int offset;
        std::vector<std::string> movable_start;  // first keys after the fixed block
    };
    // Offsets are clamped to the movable block: count at -1 is already first and stays, and at
    // +100 it goes to the end, leaving mean in front. Fixed and unknown keys do not move at all.
    const Case cases[] = {
        {"mean", -1, {"mean", "count", "stddev"}},
        {"count", -1, {"count", "mean", "stddev"}},
        {"stddev", +1, {"count", "mean", "sem", "stddev"}},
        {"count", +100, {"mean", "stddev", "sem"}},
        {"analyze", +1, {"count", "mean", "stddev"}},
        {"nope", +1, {"count", "mean", "stddev"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " by " + std::to_string(c.offset));
        auto config = ColumnConfig::defaults();
        config.move(c.key, c.offset);
        EXPECT_EQ(std::vector<std::string>(config.order.begin(), config.order.begin() + 3), FIXED_KEYS());
        EXPECT_TRUE(std::equal(c.movable_start.begin(), c.movable_start.end(), config.order.begin() + 3));
    }
    auto last = ColumnConfig::defaults();
    last.move("transitions", +1);
    // The last column has nowhere to go, so the order stays as it was and does not wrap round.
    EXPECT_EQ(last.order, COLUMN_KEYS());
    // Passing the hidden "sem" changes the stored order but not what is shown.
    auto swapped = ColumnConfig::defaults();
    swapped.move("stddev", +1);
    EXPECT_NE(swapped.order, COLUMN_KEYS());
    EXPECT_EQ(swapped.visible_keys(), ColumnConfig::defaults().visible_keys());
}

}  // namespace
}  // namespace kelvara::analysis
