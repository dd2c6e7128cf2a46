// The histogram instrument over a real time plot: shared bars counted as
// numpy counts them, inline and pool binning with superseded results
// dropped, the rate-limited recompute, the empty states, the draw styles and
// the logarithmic count axis on screen, and the workspace record.
#include "../../processing/analysis/fit_histogram_golden.h"
#include "plot_test_data.h"
#include "support/event_pump.h"
#include "support/pixel_check.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dashboard/widgets/histogram/histogram_plot.h"
#include "ui/dashboard/widgets/histogram/histogram_plot_record.h"
#include "ui/dashboard/widgets/histogram/histogram_view_box.h"
#include "ui/dashboard/widgets/common/compact_legend.h"
#include "ui/dashboard/widgets/common/plot_theme_colors.h"
#include "shared/json/json_convert.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <cmath>
#include <fstream>
#include <sstream>

namespace kelvara::ui {
namespace {

using kelvara::testing::pump_until;
using plot_test_data::arr;
using plot_test_data::colored;

// Full precision makes RapidJSON round each number to the nearest double, which its faster default
// does not promise. A file that cannot be opened leaves the text empty; that is a parse error too,
// so it ends in the same exception with the path.
rapidjson::Document instrument_golden() {
    const std::string path = (kelvara::testing::fixtures_dir() / "analysis/histogram_instrument_golden.json").string();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document d;
    d.Parse<rapidjson::kParseFullPrecisionFlag>(text.str().c_str());
    if (d.HasParseError()) throw std::runtime_error("cannot parse " + path);
    return d;
}

// Timestamps from 0 in steps of 0.001: n = 3 gives 0, 0.001 and 0.002.
std::vector<double> ramp(std::size_t n) {
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) * 0.001;
    return t;
}

// Picks an entry by its visible text, as a user would. The ASSERT returns from this helper only,
// so after a missing entry the calling test is marked as failed but runs on.
void choose(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
}

// Joins a real time plot, which holds the samples, to a histogram that reads them through its
// scope source "p1". The histogram is shown at a fixed size so that the tests can turn data
// positions into pixels and send mouse clicks.
class HistogramTest : public ::testing::Test {
protected:
    HistogramTest() {
        h.resize(640, 420);
        h.show();
        h.set_scope_sources({{QStringLiteral("p1"), QStringLiteral("Plot 1"), &plot}});
    }
    // Puts samples on the plot under `id` and the member on the histogram.
    void feed(const QString& id, std::vector<double> values, const char* color = "#ff0000") {
        // Samples go to the plot and only the membership goes to the histogram. A later call with
        // the same id adds neither a second channel nor a second member, and the new samples start
        // again at time 0.
        if (!plot.channel_ids().contains(id)) plot.add_channel(id, id, {});
        const std::size_t n = values.size();  // before the move: arguments have no evaluation order
        plot.on_samples(id, arr(ramp(n)), arr(std::move(values)));
        if (!h.channel_ids().contains(id)) h.add_channel(id, id + QStringLiteral("_label"), colored(color));
    }
    // Manual binning of `bins` bars over [low, high], as the user sets it.
    void manual(int bins, double low, double high) {
        // `bins` has to be a count that the combo box lists, because choose() fails on a text it
        // cannot find. Both the binning and the span must be manual for the bars to lie exactly
        // where a test expects them.
        choose(h.binning_combo(), QStringLiteral("Manual"));
        choose(h.bins_combo(), QString::number(bins));
        choose(h.span_combo(), QStringLiteral("Manual"));
        h.span_min()->setValue(low);
        h.span_max()->setValue(high);
    }
    // Takes axis units and returns widget pixels, by way of the view box. On the logarithmic axis
    // y is therefore log10 of the count, not the count.
    QPoint pixel(double x, double y) {
        const QPointF px = h.view_box()->map_to_view(QPointF(x, y));
        return h.view_box()->mapTo(&h, px.toPoint());
    }
    QColor background() { return *theme_color(h.theme().background); }

    // The histogram holds a pointer to the plot. Members are destroyed in reverse order, so
    // declaring the plot first keeps it alive for as long as the histogram.
    AnalogPlotWidget plot;
    HistogramPlotWidget h;
};

TEST_F(HistogramTest, MembersShareOneSetOfBarsCountedAsNumpyCountsThem) {
    const rapidjson::Document golden = instrument_golden();
    // All members are fed before the one recompute below, so that a single pass bins them
    // together.
    for (const auto& m : golden["members"].GetArray()) {
        std::vector<double> values;
        for (const auto& v : m["values"].GetArray()) values.push_back(v.GetDouble());
        feed(QString::fromUtf8(m["id"].GetString()), values);
    }
    manual(golden["bins"].GetInt(), golden["low"].GetDouble(), golden["high"].GetDouble());
    h.recompute();
    std::vector<double> edges;
    for (const auto& e : golden["edges"].GetArray()) edges.push_back(e.GetDouble());
    for (const auto& m : golden["members"].GetArray()) {
        SCOPED_TRACE(m["id"].GetString());
        // Counts must match exactly, while edges may differ by 1e-12 for rounding. Comparing each
        // member with the same list of edges is what shows that the bars are shared.
        const analysis::HistogramPtr result = h.histogram(QString::fromUtf8(m["id"].GetString()));
        ASSERT_TRUE(result && result->ok());
        std::vector<std::int64_t> expected;
        for (const auto& c : m["counts"].GetArray()) expected.push_back(c.GetInt64());
        EXPECT_EQ(result->counts, expected);
        ASSERT_EQ(result->edges.size(), edges.size());
        for (std::size_t i = 0; i < edges.size(); ++i) EXPECT_NEAR(result->edges[i], edges[i], 1e-12);
    }
    // Nine characters cover "32 bins" and the two spaces after it, so the rest of the text is free
    // to change. The golden file has to ask for 32 bins.
    EXPECT_EQ(h.metadata_text().left(9), QStringLiteral("32 bins  "));
}

TEST_F(HistogramTest, AutoBinningSharesTheBarsOfMembersWithDifferentRanges) {
    // `a` runs from about -2 to 7 and `b` from -10 to 4. Neither range contains the other, so
    // edges taken from one member alone could not hold both.
    std::vector<double> a, b;
    for (int i = 0; i < 500; ++i) {
        a.push_back(std::sin(i * 0.37) * 2.0 + 0.01 * i);
        b.push_back(std::cos(i * 0.11) * 7.0 - 3.0);
    }
    feed("a", a);
    feed("b", b, "#00ff00");
    h.recompute();
    const auto ha = h.histogram("a");
    const auto hb = h.histogram("b");
    ASSERT_TRUE(ha && hb && ha->ok() && hb->ok());
    EXPECT_EQ(ha->edges, hb->edges);
    // Hiding one leaves the shared bars as they were: it is still binned.
    h.set_channel_visible("b", false);
    h.recompute();
    // `hb` is still the result of the first pass, so this compares the new edges of "a" with the
    // old shared ones. The hidden member loses its drawn item but not its influence on the bars.
    EXPECT_EQ(h.histogram("a")->edges, hb->edges);
    EXPECT_EQ(h.item("b"), nullptr);
    EXPECT_NE(h.item("a"), nullptr);
}

TEST_F(HistogramTest, LargeRequestsGoToThePoolAndSmallerOnesRunInline) {
    // One sample below the threshold is the largest request that still runs inline. The result is
    // there as soon as recompute() returns, so it is read without waiting.
    std::vector<double> values(ASYNC_SAMPLE_THRESHOLD - 1);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 97) + 0.5;
    feed("a", values);
    h.recompute();
    EXPECT_EQ(h.last_pass_mode(), analysis::PassMode::Inline);
    EXPECT_EQ(h.histogram("a")->metadata.sample_count, static_cast<std::int64_t>(ASYNC_SAMPLE_THRESHOLD - 1));

    // This one sample brings the total to the threshold itself, which already counts as large.
    plot.on_samples("a", arr({100.0}), arr({3.5}));
    h.recompute();
    EXPECT_EQ(h.last_pass_mode(), analysis::PassMode::Pool);
    // A pool result comes back through the event loop, so the loop has to run before the histogram
    // can be read.
    ASSERT_TRUE(pump_until([&] { return !h.computing(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(h.histogram("a")->metadata.sample_count, static_cast<std::int64_t>(ASYNC_SAMPLE_THRESHOLD));
}

TEST_F(HistogramTest, AResultOvertakenByANewerCollectIsDroppedAndTheNewerOneShown) {
    // With the threshold at 10, the 12 samples below are enough for the pool.
    h.set_pool_threshold(10);
    feed("a", {1.5, 2.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5});
    // A pool whose only thread is busy holds the first run back.
    QThreadPool* pool = QThreadPool::globalInstance();
    // The global pool is shared by the whole process, so its thread count is kept here and put
    // back at the end.
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore gate;
    // The job takes the only thread and waits on the semaphore. Both runs requested below have to
    // queue behind it, which fixes their order without any sleeping.
    pool->start([&gate] { gate.acquire(); });
    h.recompute();
    ASSERT_EQ(h.last_pass_mode(), analysis::PassMode::Pool);
    // Two more samples arrive while the first run, over 12 samples, is still waiting. The second
    // recompute covers 14 and makes the first one out of date.
    plot.on_samples("a", arr({1.0, 1.1}), arr({50.5, 51.5}));
    h.recompute();
    ASSERT_EQ(h.last_pass_mode(), analysis::PassMode::Pool);
    // Nothing can have been drawn from the pool yet, so the spy sees the outcome of both runs.
    QSignalSpy drawn(&h, &HistogramPlotWidget::distribution_changed);
    gate.release();
    ASSERT_TRUE(pump_until([&] { return !h.computing(); }));
    QCoreApplication::processEvents();
    // The blocking job refers to the local semaphore, so the pool must be idle before this
    // function returns.
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    // Two runs but one signal: the overtaken result is not drawn. The count of 14 = 12 + 2 shows
    // that the newer one was.
    EXPECT_EQ(drawn.count(), 1);
    EXPECT_EQ(h.histogram("a")->metadata.sample_count, 14);
}

TEST_F(HistogramTest, ABurstOfTriggersGivesOneRecomputeAtTheEndOfTheFirstInterval) {
    feed("a", {1.5, 2.5, 3.5});
    h.recompute();
    // The spy starts after the direct recompute, so it counts only what the triggers cause.
    QSignalSpy drawn(&h, &HistogramPlotWidget::distribution_changed);
    // The triggers come faster than the interval however loaded the machine
    // is: posted events run between them, the interval's timer cannot.
    for (int i = 0; i < 10; ++i) {
        // Empty arrays carry no data; the call serves purely as the trigger.
        h.on_samples("a", arr({}), arr({}));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(pump_until([&] { return drawn.count() >= 1; }, std::chrono::seconds(10)));
    // The condition is never true, so this runs the event loop for the full 300 ms and gives a
    // second, unwanted recompute the time to show up.
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(drawn.count(), 1);
}

TEST_F(HistogramTest, EmptyStatesNameWhatIsMissing) {
    HistogramPlotWidget fresh;
    EXPECT_TRUE(fresh.message_text().startsWith(QStringLiteral("No variable selected.\n\nDrag a variable here")));
    // This histogram has a member but was given no scope source, so the message asks for a plot
    // and names the variable by its label, not its id.
    fresh.add_channel("a", "motor.speed", {});
    fresh.recompute();
    EXPECT_EQ(fresh.message_text(), QStringLiteral("No plot to analyse.\n\nA histogram reads its samples from a time "
                                                   "plot. Create one and put \u201cmotor.speed\u201d on it."));

    feed("a", {1.5, 2.5});
    h.recompute();
    EXPECT_FALSE(h.showing_message());
    // The plot has samples but no cursors were placed, so the message names the plot and not the
    // variable.
    choose(h.range_combo(), QStringLiteral("Cursor interval"));
    h.recompute();
    EXPECT_EQ(h.message_text(), QStringLiteral("No cursor interval on \u201cPlot 1\u201d.\n\nPlace both measurement "
                                               "cursors on that plot, or choose another range."));
    h.set_scope_sources({});
    h.recompute();
    EXPECT_TRUE(h.message_text().startsWith(QStringLiteral("No plot to analyse.")));
    // There is a source to choose from, but the chosen id is not in the list. That gets its own
    // message, different from having no source at all.
    h.set_scope_sources({{QStringLiteral("p2"), QStringLiteral("Other"), nullptr}});
    h.set_scope_source_id(QStringLiteral("gone"));
    h.recompute();
    EXPECT_EQ(h.message_text(), QStringLiteral("The selected source plot no longer exists.\n\nChoose another."));

    h.set_scope_sources({{QStringLiteral("p1"), QStringLiteral("Plot 1"), &plot}});
    choose(h.range_combo(), QStringLiteral("Full acquisition"));
    // Hiding the only member leaves nothing to draw. The legend has to stay visible, since it is
    // where the user switches the member back on.
    h.set_channel_visible("a", false);
    h.recompute();
    EXPECT_EQ(h.message_text(), QStringLiteral("Every variable is hidden.\n\nSwitch one back on in the legend below."));
    EXPECT_TRUE(h.legend()->is_visible());

    h.set_channel_visible("a", true);
    plot.add_channel("n", "n", {});
    // The channel does have samples, but both are NaN. The message must say that none is finite,
    // not that there are none.
    plot.on_samples("n", arr({0.0, 1.0}), arr({NAN, NAN}));
    h.remove_channel("a");
    h.add_channel("n", "noise", {});
    h.recompute();
    EXPECT_EQ(h.message_text(),
              QStringLiteral("Cannot analyse \u201cnoise\u201d: the selected samples hold no finite values."));
}

TEST_F(HistogramTest, DrawStylesAndTheLogCountAxisOnScreen) {
    std::vector<double> values;
    // With 16 bars over 0 to 16 each bar is one unit wide, so the counts are 10 in [2, 3), 1 in
    // [5, 6) and 100 in [10, 11).
    values.insert(values.end(), 10, 2.5);
    values.insert(values.end(), 1, 5.5);
    values.insert(values.end(), 100, 10.5);
    feed("a", values);
    manual(16, 0.0, 16.0);
    h.recompute();
    QCoreApplication::processEvents();
    const QColor red(255, 0, 0);
    {
        const QImage image = kelvara::testing::grab_image(h);
        // The point at height 47.3 is well inside the bar of 100. The second point is in the empty
        // bin [8, 9).
        EXPECT_TRUE(kelvara::testing::pixel_near(image, pixel(10.3, 47.3), red, 8));
        EXPECT_TRUE(kelvara::testing::pixel_near(image, pixel(8.3, 3.3), background(), 8));
    }
    h.set_histogram_style(QString::fromLatin1(STYLE_OUTLINE));
    {
        const QImage image = kelvara::testing::grab_image(h);
        // An outline leaves the inside of the bar in the background colour. The line itself is
        // thin, so it is looked for in a square of 7 by 7 pixels around the top of the bar at 100.
        EXPECT_TRUE(kelvara::testing::pixel_near(image, pixel(10.3, 47.3), background(), 8));
        const QPoint top = pixel(10.5, 100.0);
        EXPECT_TRUE(kelvara::testing::any_pixel_near(image, QRect(top - QPoint(3, 3), QSize(7, 7)), red, 8));
    }
    // A style given with an id applies to that member and wins over the outline default set above.
    h.set_histogram_style(QString::fromLatin1(STYLE_STEP), QStringLiteral("a"));
    EXPECT_EQ(h.histogram_styles().front().second, QString::fromLatin1(STYLE_STEP));
    {
        const QImage image = kelvara::testing::grab_image(h);
        EXPECT_TRUE(kelvara::testing::pixel_near(image, pixel(10.3, 47.3), background(), 8));
        const QPoint top = pixel(10.5, 100.0);
        EXPECT_TRUE(kelvara::testing::any_pixel_near(image, QRect(top - QPoint(3, 3), QSize(7, 7)), red, 8));
    }

    // The member's own step style has to go back to filled, or the checks inside the bars below
    // would find only background.
    h.set_histogram_style(QString::fromLatin1(STYLE_FILLED), QStringLiteral("a"));
    QSignalSpy scale(&h, &HistogramPlotWidget::y_scale_changed);
    h.log_button()->click();
    EXPECT_EQ(scale.count(), 1);
    EXPECT_TRUE(h.log_y());
    EXPECT_EQ(h.theme().y_scale, "log");
    // Lets the widget handle the change of axis before the image is taken and positions are
    // mapped.
    QCoreApplication::processEvents();
    const QImage image = kelvara::testing::grab_image(h);
    // One sample rises from log10(0.5) to 0; an empty bin draws nothing.
    EXPECT_TRUE(kelvara::testing::pixel_near(image, pixel(5.3, -0.13), red, 8));
    EXPECT_TRUE(kelvara::testing::pixel_near(image, pixel(8.3, -0.13), background(), 8));
    // The bar of 100 reaches log10(100) = 2, so 1.43 is inside it. The bar of 10 ends at 1: at
    // 1.43 there is background and at 0.53 there is colour.
    EXPECT_TRUE(kelvara::testing::pixel_near(image, pixel(10.3, 1.43), red, 8));
    EXPECT_TRUE(kelvara::testing::pixel_near(image, pixel(2.3, 1.43), background(), 8));
    EXPECT_TRUE(kelvara::testing::pixel_near(image, pixel(2.3, 0.53), red, 8));
}

TEST_F(HistogramTest, LegendRowsHideSelectAndCarryTheHoverReadout) {
    std::vector<double> values;
    values.insert(values.end(), 3, 2.5);
    values.insert(values.end(), 1, 5.5);
    feed("a", values);
    feed("b", {2.5, 9.5}, "#00ff00");
    manual(16, 0.0, 16.0);
    h.recompute();
    QCoreApplication::processEvents();
    const QRectF view_rect(h.view_box()->rect());
    CompactLegend& legend = *h.legend();
    // Two members give three rows: row 0 belongs to neither, "a" is row 1 and "b" is row 2.
    ASSERT_EQ(legend.row_count(), 3u);

    // Position 2.5 falls in the bar [2, 3), which holds 3 of the 4 samples of "a", hence 75%. The
    // legend row appends the same text to the label.
    h.hover_at(h.view_box()->map_to_view(QPointF(2.5, 0.5)));
    EXPECT_EQ(h.readouts().value("a"), QStringLiteral("[2, 3)  \u00b7  3 samples  \u00b7  75.00%"));
    EXPECT_EQ(legend.row(1).label.text, QStringLiteral("a_label  \u00b7  [2, 3)  \u00b7  3 samples  \u00b7  75.00%"));
    // 30 lies beyond the last edge at 16, so the readouts are emptied and the plain label comes
    // back.
    h.hover_at(h.view_box()->map_to_view(QPointF(30.0, 0.5)));
    EXPECT_TRUE(h.readouts().isEmpty());
    EXPECT_EQ(legend.row(1).label.text, QStringLiteral("a_label"));

    // The name selects; the swatch hides.
    const QPointF name = h.legend()->label_rect(1, view_rect).center();
    // The click goes to the view box at a position worked out from the legend's own layout, so the
    // test follows the legend if its rows move.
    QTest::mouseClick(h.view_box(), Qt::LeftButton, {}, name.toPoint());
    EXPECT_EQ(h.selected(), std::optional<QString>("a"));
    EXPECT_TRUE(legend.row(1).label.bold);
    const QPointF swatch = h.legend()->sample_rect(2, view_rect).center();
    QTest::mouseClick(h.view_box(), Qt::LeftButton, {}, swatch.toPoint());
    EXPECT_FALSE(h.is_channel_visible("b"));
    EXPECT_TRUE(legend.row(2).label.strike);
    // Hiding removes the drawn item but keeps the row, now struck through, so that it can be
    // clicked again.
    EXPECT_EQ(legend.row_count(), 3u);
    EXPECT_EQ(h.item("b"), nullptr);
}

TEST_F(HistogramTest, WorkspaceRecordRoundTripsAndARestoreEmitsNothing) {
    feed("a", {1.5, 2.5});
    feed("b", {3.5, 4.5});
    manual(128, -2.0, 8.0);
    choose(h.range_combo(), QStringLiteral("Visible range"));
    // Without an id this sets the default for all members; with an id, as on the next line, it
    // sets one member's own style. The record keeps them apart as "style" and "styles".
    h.set_histogram_style(QString::fromLatin1(STYLE_OUTLINE));
    h.set_histogram_style(QString::fromLatin1(STYLE_STEP), QStringLiteral("b"));
    h.set_channel_visible("a", false);
    h.legend_menu()->actions().last()->trigger();  // "Show bin range" off
    const JsonValue::Object record = h.histogram_settings();
    EXPECT_EQ(JsonValue(record),
              parse_json(R"({"binning": "manual", "bin_count": 128, "range_mode": "manual", "range_min": -2.0,)"
                         R"( "range_max": 8.0, "source_instrument": "p1", "scope": "visible", "style": "outline",)"
                         R"( "styles": {"b": "step"}, "hidden": ["a"], "bin_range": false})"));

    // The copy has neither sources nor members when it loads the record. It must still keep the
    // source id "p1" and the style of "b" until they can be used.
    HistogramPlotWidget copy;
    QSignalSpy changed(&copy, &HistogramPlotWidget::histogram_config_changed);
    copy.load_histogram_settings(JsonValue(record));
    // Loading is not a user's change, so it must not be announced as one, although the combo and
    // spin boxes are set along the way.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(copy.scope_kind(), analysis::AnalysisRange::Visible);
    EXPECT_EQ(copy.scope_source_id(), QStringLiteral("p1"));
    EXPECT_EQ(copy.config(), h.config());
    EXPECT_FALSE(copy.show_bin_range());
    EXPECT_EQ(copy.binning_combo()->currentText(), QStringLiteral("Manual"));
    EXPECT_EQ(copy.span_min()->value(), -2.0);
    // Members arrive after the record, and "a" is hidden by a call of its own, as it was on the
    // first histogram. The copy then has to write the very same record.
    copy.add_channel("a", "a", {});
    copy.add_channel("b", "b", {});
    copy.set_channel_visible("a", false);
    EXPECT_EQ(copy.histogram_settings(), record);
}

TEST(HistogramRecord, ReadsEachKeyTolerantly) {
    struct Case {
        const char* record;
        std::int64_t bin_count;
        int resolved;
        analysis::AnalysisRange scope;
        const char* style;
        bool bin_range;
    };
    // A bin count of 100 is kept as written but resolved to 128 for use. A wrong type or an
    // unknown name falls back to the default for that key alone. The 0 for "bin_range" is a number
    // and not a boolean, so it counts as a wrong type and the value stays true.
    const Case cases[] = {
        {R"({"bin_count": 100})", 100, 128, analysis::AnalysisRange::Full, "filled", true},
        {R"({"bin_count": "x", "scope": "nowhere", "style": "bogus"})", 64, 64, analysis::AnalysisRange::Full,
         "filled", true},
        {R"({"scope": "cursor", "style": "step", "bin_range": 0})", 64, 64, analysis::AnalysisRange::Cursor, "step",
         true},
        {R"({"bin_range": false, "styles": [1]})", 64, 64, analysis::AnalysisRange::Full, "filled", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        HistogramPlotWidget h;
        h.load_histogram_settings(parse_json(c.record));
        EXPECT_EQ(h.config().bin_count, c.bin_count);
        EXPECT_EQ(h.config().resolved_bin_count(), c.resolved);
        EXPECT_EQ(h.scope_kind(), c.scope);
        EXPECT_EQ(h.default_draw_style(), QString::fromLatin1(c.style));
        EXPECT_EQ(h.show_bin_range(), c.bin_range);
    }
    HistogramPlotWidget h;
    // Styles are loaded before the members exist and take effect when they are added. The unknown
    // style of "a" gives way to the default without harming the entry of "b".
    h.load_histogram_settings(parse_json(R"({"styles": {"a": "bogus", "b": "step"}})"));
    h.add_channel("a", "a", {});
    h.add_channel("b", "b", {});
    EXPECT_EQ(h.draw_style("a"), QStringLiteral("filled"));
    EXPECT_EQ(h.draw_style("b"), QStringLiteral("step"));
    // Set back to the default, the member's own entry is left out of an object that stays.
    h.set_histogram_style(QStringLiteral("filled"), QStringLiteral("b"));
    const JsonValue::Object settings = h.histogram_settings();
    ASSERT_NE(settings.find("styles"), nullptr);
    EXPECT_EQ(*settings.find("styles"), JsonValue(JsonValue::Object{}));
    // A record that is not an object at all is accepted without an error, and "b" draws as filled.
    h.load_histogram_settings(parse_json("[1, 2]"));
    EXPECT_EQ(h.draw_style("b"), QStringLiteral("filled"));
}

TEST(HistogramRecord, WritesOwnStylesInMemberOrderAndHiddenIdsSorted) {
    HistogramRecord record;
    record.default_style = QString::fromLatin1(STYLE_OUTLINE);
    // The default is outline, so "filled" for "a" is a real difference and is written, although
    // filled is the default of a new widget.
    record.member_styles = {{"c", "step"}, {"a", "filled"}, {"b", "outline"}, {"gone", "step"}};
    record.hidden = {"c", "a", "b"};
    const JsonValue::Object out = record.write({"c", "b", "a"});
    // "b" draws as the default and "gone" is no member: both are left out.
    ASSERT_NE(out.find("styles"), nullptr);
    std::vector<std::string> styled;
    // Walking the object checks the order of its keys as well as which are there: "c" before "a",
    // as in the member list passed to write().
    for (const auto& [id, style] : out.find("styles")->as_object()) styled.push_back(id);
    EXPECT_EQ(styled, (std::vector<std::string>{"c", "a"}));
    ASSERT_NE(out.find("hidden"), nullptr);
    EXPECT_EQ(*out.find("hidden"), parse_json(R"(["a", "b", "c"])"));
}

}  // namespace
}  // namespace kelvara::ui
