/*
 * Checks how a visualization configuration and measured statistics are turned into a list of items
 * to draw: levels, bands and curves. The configuration decides which kinds are shown for a signal,
 * the measurements supply the numbers, and an optional map supplies the curve's colour and label.
 * Whatever cannot be drawn from its measurement is left out instead of reported. Signals follow
 * the configuration or an explicit id list, and kinds follow their fixed order.
 */
#include "processing/analysis/statistics/overlay_resolve.h"
#include "processing/analysis/statistics/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvara::analysis;

namespace {

// Gives bare statistics without timestamps, so there is never an integral series to draw from
// them.
SignalStatistics stats_of(std::vector<double> values) { return compute_statistics(values); }

// Reduces each item to "signal/kind" in list order, so one comparison checks both the selection
// and the order. The generic lambda serves every alternative of the variant, as long as each has
// key().
std::vector<std::string> keys(const std::vector<OverlayItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        std::visit([&](const auto& i) { out.push_back(i.key().first + "/" + i.key().second); }, item);
    }
    return out;
}

}  // namespace

TEST(ResolveOverlays, OneSampleGivesLevelsAZeroWidthStdDevBandAndNoSemBand) {
    StatisticsVisualizationConfig config;
    // All kinds are switched on, so a kind missing from the result was left out because of its
    // measurement, not the configuration.
    for (auto kind : ALL_OVERLAY_KINDS) config.set_visible("s", kind, true);
    const auto items = resolve_overlays(config, {{"s", stats_of({-2.0})}}, {{"s", {"#123456", "AccX"}}});
    // One sample has a standard deviation of 0, which still gives a band, but the SEM divides by n
    // - 1 = 0 and has no value. The integral curve is absent because bare statistics carry no
    // series.
    EXPECT_EQ(keys(items), (std::vector<std::string>{"s/mean", "s/minimum", "s/maximum", "s/stddev_band", "s/rms"}));
    const auto& mean = std::get<OverlayLevel>(items[0]);
    EXPECT_EQ(mean.value, -2.0);
    EXPECT_EQ(mean.color, "#123456");
    EXPECT_EQ(mean.label, "AccX \u00b7 Mean -2");
    EXPECT_EQ(std::get<OverlayLevel>(items[4]).value, 2.0);  // RMS is the magnitude
    const auto& band = std::get<OverlayBand>(items[3]);
    EXPECT_EQ(band.lower, -2.0);
    EXPECT_EQ(band.upper, -2.0);
    EXPECT_EQ(band.spread, 0.0);
}

TEST(ResolveOverlays, LabelsColoursAndBands) {
    StatisticsVisualizationConfig config;
    config.set_visible("a", OverlayKind::MEAN, true);
    // auto makes a copy here, so changing it leaves the default style untouched for the other
    // tests.
    auto sem = default_style(OverlayKind::SEM_BAND);
    sem.visible = true;
    sem.color = "#ff0000";
    config.set_style("a", OverlayKind::SEM_BAND, sem);
    // No curve map is passed, so the mean has no colour to fall back on, while the band keeps the
    // colour set in its style.
    const auto items = resolve_overlays(config, {{"a", stats_of({1.0, 3.0})}});
    ASSERT_EQ(items.size(), 2u);
    const auto& mean = std::get<OverlayLevel>(items[0]);
    EXPECT_EQ(mean.label, "Mean 2");  // no signal label
    EXPECT_EQ(mean.color, "");        // neither style nor curve colour
    const auto& band = std::get<OverlayBand>(items[1]);
    EXPECT_EQ(band.color, "#ff0000");
    EXPECT_EQ(band.center, 2.0);
    // For 1 and 3 the mean is 2 and the variance, divided by n, is 1, so the SEM is sqrt(1 / 1) =
    // 1 and the band runs from 1 to 3.
    EXPECT_EQ(band.spread, 1.0);  // sem = sqrt(var / (n - 1)) = 1
    EXPECT_EQ(band.label, "SEM band 2 \u00b1 1");
    EXPECT_EQ(band.bounds(), std::make_pair(1.0, 3.0));
    EXPECT_EQ(format_band_label("AccX", OverlayKind::STDDEV_BAND, 2.0, 0.5), "AccX \u00b7 StdDev band 2 \u00b1 0.5");
    EXPECT_EQ(format_curve_label("gyro_z", OverlayKind::INTEGRAL_CURVE), "\u222b gyro_z");
}

TEST(ResolveOverlays, NothingForMissingEmptyOrNonFiniteMeasurements) {
    StatisticsVisualizationConfig config;
    config.set_visible("empty", OverlayKind::MEAN, true);
    config.set_visible("absent", OverlayKind::MEAN, true);
    config.set_visible("off", OverlayKind::MEAN, false);
    config.set_visible("inf", OverlayKind::MAXIMUM, true);
    SignalStatistics inf;
    // The count is set by hand so that the signal does not pass for empty; only the infinite
    // maximum can keep it out.
    inf.count = 2;
    inf.maximum = std::numeric_limits<double>::infinity();
    const auto items = resolve_overlays(
        config, {{"empty", stats_of({})}, {"off", stats_of({1.0})}, {"inf", inf}});
    EXPECT_TRUE(items.empty());
}

TEST(ResolveOverlays, SignalIdsRestrictAndOrderAndHiddenOverlaysStay) {
    StatisticsVisualizationConfig config;
    for (const char* id : {"a", "b", "c"}) {
        // Maximum is switched on before mean, yet mean comes first in the results: the order of
        // the kinds is fixed and does not follow the order of the calls.
        config.set_visible(id, OverlayKind::MAXIMUM, true);
        config.set_visible(id, OverlayKind::MEAN, true);
    }
    config.set_hidden("b", OverlayKind::MEAN, true);
    // An unordered map has no dependable order, so the order of the signals below can only come
    // from the configuration or the id list.
    const std::unordered_map<std::string, OverlayMeasurement> m{
        {"a", stats_of({1})}, {"b", stats_of({2})}, {"c", stats_of({3})}};
    EXPECT_EQ(keys(resolve_overlays(config, m)),
              (std::vector<std::string>{"a/mean", "a/maximum", "b/mean", "b/maximum", "c/mean", "c/maximum"}));
    EXPECT_EQ(keys(resolve_overlays(config, m, {}, std::vector<std::string>{"c", "a"})),
              (std::vector<std::string>{"c/mean", "c/maximum", "a/mean", "a/maximum"}));
    const auto items = resolve_overlays(config, m, {}, std::vector<std::string>{"b"});
    // A hidden overlay is still resolved and carries its flag, so the receiver can tell it from
    // one that is switched off.
    EXPECT_TRUE(std::get<OverlayLevel>(items[0]).style.hidden);
}

TEST(ResolveOverlays, IntegralCurveNeedsAComputedSeriesAndComparesByIdentity) {
    StatisticsVisualizationConfig config;
    config.set_visible("s", OverlayKind::INTEGRAL_CURVE, true);

    // Bare statistics, a measurement without a series, a one-sample series: nothing.
    SignalMeasurements no_series;
    no_series.statistics = stats_of({1, 2});
    SignalMeasurements short_series = no_series;
    // The single point serves as both times and values; a curve needs at least two points to form
    // a line.
    auto one = std::make_shared<const std::vector<double>>(std::vector<double>{0.0});
    short_series.integral_curve = std::make_shared<IntegralSeries>(IntegralSeries{one, one, 0.0});
    for (const OverlayMeasurement& m : std::vector<OverlayMeasurement>{stats_of({1, 2}), no_series, short_series}) {
        EXPECT_TRUE(resolve_overlays(config, {{"s", m}}).empty());
    }

    auto times = std::make_shared<const std::vector<double>>(std::vector<double>{0, 1, 2});
    auto values = std::make_shared<const std::vector<double>>(std::vector<double>{0, 1, 3});
    SignalMeasurements full = no_series;
    full.integral_curve = std::make_shared<IntegralSeries>(
        IntegralSeries{times, values, std::numeric_limits<double>::quiet_NaN()});
    const auto first = resolve_overlays(config, {{"s", full}}, {{"s", {"#00ff00", "gyro_z"}}});
    ASSERT_EQ(first.size(), 1u);
    const auto& curve = std::get<OverlayCurve>(first[0]);
    EXPECT_EQ(curve.label, "\u222b gyro_z");
    EXPECT_FALSE(curve.total.has_value());
    // This compares the shared pointers, not the numbers: the item refers to the measured series
    // without copying it.
    EXPECT_EQ(curve.values, values);

    const auto again = resolve_overlays(config, {{"s", full}}, {{"s", {"#00ff00", "gyro_z"}}});
    EXPECT_EQ(first, again);
    SignalMeasurements copied = full;
    // The numbers are equal but the vectors are new objects, and that alone makes the items
    // differ. The total plays no part, since NaN and no value both resolve to an empty total.
    copied.integral_curve = std::make_shared<IntegralSeries>(IntegralSeries{
        std::make_shared<const std::vector<double>>(*times), std::make_shared<const std::vector<double>>(*values),
        std::nullopt});
    EXPECT_NE(first, resolve_overlays(config, {{"s", copied}}, {{"s", {"#00ff00", "gyro_z"}}}));
}
