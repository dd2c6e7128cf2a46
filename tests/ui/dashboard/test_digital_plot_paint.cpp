// What the Digital Plot paints, by pixels: the fast paths of a frame against
// the plain painting, the time axis's end labels, markers on samples, texts
// inside bus segments, and the ranges typed into the time-axis menu's dialog.
#include "digital_plot_fixture.h"
#include "ui/dashboard/widgets/common/axis_menu.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_constants.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <cmath>
#include <limits>

namespace kelvara::ui {
namespace {

using digital_test::Plot;

// A member with a marker on every sample.
void add_marked(Plot& p, const QString& id, const char* color, const char* marker) {
    ViewStyle style = digital_test::colored(color);
    style.marker = marker;
    // A marker reaches 3.5 px either way from its sample, so a pixel 2 px off the centre in both
    // directions is still inside the square.
    style.marker_size = 7;
    p.w.add_channel(id, id, style);
}

// Antialiased text has grey edges; only its darker pixels count, so measured ink can come out a
// little narrower than the glyphs.
bool black(QRgb c) { return qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90; }
bool blue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 80 && qGreen(c) < 80; }

// Columns [first, last] holding black pixels in rows [y0, y1) and columns [x0, x1).
std::optional<std::pair<int, int>> ink_columns(const QImage& img, int x0, int x1, int y0, int y1) {
    // The first column with a black pixel sets both ends and later ones move only the second, so
    // gaps between glyphs are bridged. Without ink the result is empty. Columns are cut to the
    // image but rows are not, so callers must pass rows inside it.
    std::optional<std::pair<int, int>> out;
    for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x) {
        for (int y = y0; y < y1; ++y) {
            if (!black(img.pixel(x, y))) continue;
            out = out ? std::pair{out->first, x} : std::pair{x, x};
            break;
        }
    }
    return out;
}

TEST(DigitalPlotPaint, FastPathsPaintWhatThePlainPaintingPaints) {
    Plot p(700, 110);  // the rows overflow, so they scroll
    p.add("dense");
    p.add("mixed", "#0000ff");
    p.add("sparse", "#008000");
    p.add("state", "#800080");
    p.add("s.a");
    p.add("s.b");
    // Four configured rows and the bus header at 24 px each need 120 px, more than the 110 px of
    // the whole widget.
    for (const char* id : {"dense", "mixed", "sparse"}) {
        p.w.set_digital_config(id, {DigitalRepresentation::BOOLEAN, DigitalDisplayMode::NUMERIC, 24});
    }
    p.w.set_digital_config("state", {DigitalRepresentation::STATE, DigitalDisplayMode::NUMERIC, 24});
    // Each pair is a member's bit offset and width: s.a is bit 0 and s.b is bit 1.
    p.w.set_bus_groups({DigitalBusGroup{"s", "s", "struct", {"s.a", "s.b"},
                                        std::vector<std::pair<int, int>>{{0, 1}, {1, 1}}}});
    std::vector<double> t;
    std::vector<double> dense;
    std::vector<double> mixed;
    // The samples are 0.5 ms apart and cover 20 s. The added offset is at most 12 * 1e-5 =
    // 0.00012, less than one step, so the times stay strictly ascending.
    for (int i = 0; i < 40000; ++i) {
        // Uneven spacing puts transitions anywhere within a pixel.
        t.push_back(i * 0.0005 + (i * 7919 % 13) * 1e-5);
        // The remainders run 0, 3, 6, 2, 5, 1, 4, which gives the levels 0, 0, 1, 0, 1, 0, 1 over
        // and over. The single NaN puts a break at about 10.5 s, in the middle of dense
        // transitions.
        dense.push_back(i == 21000 ? std::numeric_limits<double>::quiet_NaN() : (i * 31 % 7) > 3 ? 1.0 : 0.0);
        // One row holds both kinds of data: it toggles at every sample up to 7.5 s, then holds
        // each level for 3000 samples, or 1.5 s.
        mixed.push_back(i < 15000 ? i % 2 : (i / 3000) % 2);
    }
    p.samples("dense", t, dense);
    p.samples("mixed", t, mixed);
    p.samples("sparse", {0, 3, 7.5, 12, 19}, {0, 1, 0, 1, 1});
    // The value 4 lasts only 0.02 s, at most 0.7 px when 20 s are shown across 700 px, so a
    // segment narrower than a pixel is covered too.
    p.samples("state", {0, 1, 1.02, 6, 14}, {3, 4, 5, 9, 9});
    p.samples("s.a", {0, 4, 4.01, 9, 20}, {1, 0, 1, 0, 0});
    p.samples("s.b", {0, 11, 20}, {0, 1, 1});
    p.w.set_synced_cursor(6.5);

    // The whole recording, a part zoomed into, and a range reaching past the data at both ends.
    // The cursor at 6.5 is outside the second range only.
    for (const auto& [lo, hi] : {std::pair{0.0, 20.0}, std::pair{2.37, 4.91}, std::pair{-1.5, 25.0}}) {
        for (const int scroll : {0, 13}) {
            p.w.set_x_range(lo, hi);
            p.w.set_plain_painting(true);
            const QImage plain = p.image();
            // Each plain image is taken at the same scroll offset as the fast one it is compared
            // with. The offset is 0 when a round starts, because the round before puts it back.
            p.w.row_scrollbar()->setValue(scroll);
            const QImage plain_scrolled = p.image();
            p.w.set_plain_painting(false);
            const QImage fast_scrolled = p.image();
            // This fast frame follows another fast one of the same range at a different offset, so
            // anything wrongly carried over from frame to frame would show as a difference.
            p.w.row_scrollbar()->setValue(0);
            const QImage fast = p.image();
            EXPECT_TRUE(plain == fast) << lo << ".." << hi;
            EXPECT_TRUE(plain_scrolled == fast_scrolled) << lo << ".." << hi << " scrolled " << scroll;
        }
    }
}

TEST(DigitalPlotPaint, TimeAxisLabelsAtEitherEndShowWhole) {
    Plot p(600, 120);
    p.add("a");
    p.samples("a", {0, 120}, {0, 1});
    const QFontMetricsF metrics(p.w.font());
    struct Case {
        std::string format;
        double x_max;
        bool first;  // the label at the left end, else the one at the right end
    };
    for (const Case& c : {Case{"seconds", 1.0, true}, Case{"hms", 120.0, true}, Case{"hms", 120.0, false}}) {
        PlotTheme theme = p.w.theme();
        theme.time_format = c.format;
        p.w.apply_theme(theme);
        p.w.set_x_range(0, c.x_max);
        // The ticks are read after the theme and the range are set, as both decide the labels.
        const auto& ticks = p.w.time_axis_ticks();
        ASSERT_GE(ticks.size(), 2u);
        const AxisTick& tick = c.first ? ticks.front() : ticks.back();
        const double advance = metrics.horizontalAdvance(QString::fromStdString(tick.label));
        const int x = static_cast<int>(p.w.x_to_pixel(tick.time));
        // Without a tick on the very end the label would have room on both sides, and the checks
        // below would prove nothing.
        ASSERT_NEAR(x, c.first ? p.w.timeline_left() : p.w.width(), 1) << "the tick sits on the end";
        const QImage img = p.image();
        // The rows start below the tick marks, so that only label text can count as ink.
        const int top = static_cast<int>(p.w.axis_top() + TICK_MARK_LENGTH) + 1;
        const int bottom = static_cast<int>(p.w.axis_top() + TIME_AXIS_HEIGHT);
        const int reach = static_cast<int>(advance) + 2;
        const auto ink = c.first ? ink_columns(img, x + 1, x + reach, top, bottom)
                                 : ink_columns(img, x - reach, x, top, bottom);
        ASSERT_TRUE(ink) << tick.label;
        // A label centred on the tick would show only about half its advance on the searched side.
        // Three quarters rules that out and still allows for side bearings and light glyph edges.
        EXPECT_GE(ink->second - ink->first + 1, advance * 0.75) << tick.label << " shows whole";
        EXPECT_LT(ink->second, p.w.width());
    }
}

TEST(DigitalPlotPaint, MarkersSitOnTheSamples) {
    Plot p(600, 80);
    add_marked(p, "m", "#0000ff", "square");
    p.samples("m", {1, 3, 5, 7}, {1, 0, 1, 0});
    p.w.set_x_range(0, 8);
    const QImage img = p.image();
    const RowPlacement& row = p.row("m");
    // A row's 1 is drawn ROW_PADDING below its top and its 0 the same distance above its bottom;
    // the samples alternate between the two.
    const int high = static_cast<int>(row.top + ROW_PADDING);
    const int low = static_cast<int>(row.top + row.height - ROW_PADDING);
    for (const auto& [t, y] : {std::pair{1.0, high}, std::pair{3.0, low}, std::pair{5.0, high}, std::pair{7.0, low}}) {
        const int x = static_cast<int>(std::floor(p.w.x_to_pixel(t)));
        // Inside the filled square, off the step line.
        EXPECT_TRUE(blue(img.pixel(x + 2, y + 2))) << t;
        EXPECT_TRUE(blue(img.pixel(x - 2, y - 2))) << t;
    }
    // The time 1.5 is half a second from the nearest sample, and two rows below the high level the
    // step line is out of the way too, so the background must show.
    const int between = static_cast<int>(p.w.x_to_pixel(1.5));
    EXPECT_EQ(img.pixel(between, high + 2), qRgb(255, 255, 255)) << "no marker between samples";
}

TEST(DigitalPlotPaint, BusSegmentsShowTheirValueWhereItFits) {
    Plot p(600, 80);
    p.add("s.a");
    p.add("s.b");
    p.w.set_bus_groups({DigitalBusGroup{"s", "s", "struct", {"s.a", "s.b"},
                                        std::vector<std::pair<int, int>>{{0, 1}, {1, 1}}}});
    // With s.b held at 1, the bus reads 3 from 0 s, 2 from 5 s while s.a is 0, and 3 again from
    // 5.2 s.
    p.samples("s.a", {0, 5, 5.2, 10}, {1, 0, 1, 1});
    p.samples("s.b", {0, 10}, {1, 1});
    p.w.set_x_range(0, 10);
    const QImage img = p.image();
    const RowPlacement& row = p.row("bus:s");
    const int top = static_cast<int>(row.top + ROW_PADDING) + 1;
    const int bottom = static_cast<int>(row.top + row.height - ROW_PADDING);
    const auto columns = [&](double t0, double t1) {
        // The search relies on the segment's outline and fill not counting as black; otherwise the
        // narrow segment below would report ink as well.
        return ink_columns(img, static_cast<int>(p.w.x_to_pixel(t0)) + 1, static_cast<int>(p.w.x_to_pixel(t1)),
                           top, bottom);
    };
    // "3" in the middle of both wide segments.
    for (const auto& [t0, t1] : {std::pair{0.0, 5.0}, std::pair{5.2, 10.0}}) {
        const auto ink = columns(t0, t1);
        ASSERT_TRUE(ink) << t0;
        const double middle = (p.w.x_to_pixel(t0) + p.w.x_to_pixel(t1)) / 2.0;
        EXPECT_NEAR((ink->first + ink->second) / 2.0, middle, 5.0) << t0;
    }
    EXPECT_FALSE(columns(5.0, 5.2)) << "a segment of 10 px has no room for \"2\"";
}

// A bus over a signed field: the field holding -1 contributes its own two
// bits (0b11), so the bus reads the storage's bits 0b1011011 = 91, not 59.
TEST(DigitalPlotPaint, ABusOverASignedFieldReadsItsStorageBits) {
    Plot p(600, 120);
    for (const char* id : {"s.low", "s.trim", "s.high"}) p.add(id);
    // The fields add up as 3 + (0b11 << 3 = 24) + (2 << 5 = 64) = 91. Adding -1 << 3 = -8 instead
    // would give 59.
    p.w.set_bus_groups({DigitalBusGroup{"s", "s", "struct", {"s.low", "s.trim", "s.high"},
                                        std::vector<std::pair<int, int>>{{0, 3}, {3, 2}, {5, 2}}}});
    p.samples("s.low", {0, 10}, {3, 3});
    p.samples("s.trim", {0, 10}, {-1, -1});
    p.samples("s.high", {0, 10}, {2, 2});
    p.w.set_x_range(0, 10);
    p.w.set_synced_cursor(5.0);
    (void)p.image();
    EXPECT_EQ(p.w.painted_value_text("bus:s"), "91");
}

TEST(DigitalPlotPaint, TypedRangesOfTheTimeAxisMenu) {
    struct Case {
        QString min;
        QString max;
        bool applied;
        std::pair<double, double> range;
    };
    const Case cases[] = {
        {"2.5", "7.5", true, {2.5, 7.5}},
        {"-3", "0.25", true, {-3, 0.25}},
        {"8", "3", false, {1, 10}},   // reversed
        {"4", "4", false, {1, 10}},   // empty span
        {"", "6", true, {1, 6}},      // an emptied field keeps its value
        {"abc", "9", true, {1, 9}},   // letters are refused as they are typed
        {"7", "zz", true, {7, 10}},
    };
    for (const Case& c : cases) {
        Plot p(600, 100);
        p.add("a");
        p.samples("a", {0, 10}, {0, 1});
        // Setting the range from code leaves live follow on; the refused cases below depend on
        // that.
        p.w.set_x_range(1, 10);
        QString error;
        // The hooks stand in for the user: the first picks the menu entry, the second fills in the
        // dialog and returns its result. They must live until the event is sent, and error is
        // declared before them because the second one writes to it.
        ScopedAxisMenuHooks hooks({[](QMenu& menu, const QPoint&) -> QAction* {
                                       for (QAction* a : menu.actions()) {
                                           if (a->text() == QStringLiteral("Set X Range\u2026")) return a;
                                       }
                                       return nullptr;
                                   },
                                   [&](QDialog& d) {
                                       // A cast to a reference throws if another kind of dialog is
                                       // opened, so the test cannot go on with the wrong one.
                                       auto& dialog = dynamic_cast<AxisRangeDialog&>(d);
                                       for (const auto& [box, text] :
                                            {std::pair{dialog.min_field(), c.min}, std::pair{dialog.max_field(), c.max}}) {
                                           QLineEdit* line = box->findChild<QLineEdit*>();
                                           // Typing replaces the selected text. An empty string
                                           // sends no keys at all, hence the Backspace to clear
                                           // the field.
                                           line->selectAll();
                                           if (text.isEmpty()) QTest::keyClick(line, Qt::Key_Backspace);
                                           QTest::keyClicks(line, text);
                                       }
                                       // Accepting is what checks the range, so the error text and
                                       // the result are read only afterwards.
                                       dialog.accept();
                                       error = dialog.error_text();
                                       return dialog.result();
                                   }});
        const QPoint at(p.w.timeline_left() + 40, static_cast<int>(p.w.axis_top()) + 10);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, p.w.mapToGlobal(at));
        // The event is delivered before this call returns, so the menu and the dialog are done
        // when the range is read.
        QApplication::sendEvent(&p.w, &event);
        const auto [lo, hi] = p.w.x_range();
        EXPECT_DOUBLE_EQ(lo, c.range.first) << c.min.toStdString() << " " << c.max.toStdString();
        EXPECT_DOUBLE_EQ(hi, c.range.second) << c.min.toStdString() << " " << c.max.toStdString();
        EXPECT_EQ(error.isEmpty(), c.applied) << error.toStdString();
        EXPECT_EQ(p.w.following(), !c.applied) << "a typed range ends live follow";
    }
}

}  // namespace
}  // namespace kelvara::ui
