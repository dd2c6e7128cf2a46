// The time plot's shared-selection marker, drops, legend names and rows, and
// the exact samples measurements read.
#include "plot_test_data.h"
#include "processing/analysis/context.h"
#include "support/log_capture.h"
#include "support/pixel_check.h"
#include "ui/common/dnd.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/legend_item.h"
#include "ui/plot/line_items.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QToolButton>

#include <stdexcept>
#include <vector>

namespace kelvara::ui {
namespace {

using analysis::AnalysisContext;
using analysis::AnalysisSelection;

using plot_test_data::arr;
using plot_test_data::colored;

// The curve rows, after the time row that heads every legend.
QStringList legend_rows(const AnalogPlotWidget& w) {
    // Labels are read in row-index order, so the comparisons built on this list check the order of
    // the curves as well as which ones are listed.
    QStringList rows;
    for (std::size_t i = 1; i < w.legend()->row_count(); ++i) rows.append(w.legend()->row(i).label.text);
    return rows;
}

// Fixture with one member channel, "a", a time origin of 1000 s and a view of 0 to 10. Tests
// publish selections through the context and read the resulting marker back from the plot's time
// marks.
class SelectionMarkerTest : public ::testing::Test {
protected:
    SelectionMarkerTest() : w(nullptr, &context) {
        w.resize(640, 400);
        w.show();
        w.add_channel("a", "alpha", colored("#ff0000"));
        w.set_time_origin(1000.0);
        w.set_x_range(0, 10);
    }
    // Builds a selection whose range and instant are in seconds from `origin`. The default origin
    // equals the plot's own, so those numbers appear unchanged on its axis; pass another origin to
    // exercise the shift.
    AnalysisSelection on(const char* id, std::optional<std::pair<double, double>> range,
                         std::optional<double> time = std::nullopt, double origin = 1000.0) {
        AnalysisSelection s;
        s.signal_id = id;
        s.time_range = range;
        s.time = time;
        s.time_origin = origin;
        return s;
    }
    // Members are built in declaration order and destroyed in reverse. Swapping these two would
    // hand the plot a pointer to a context that is not yet constructed and, at teardown, already
    // gone.
    AnalysisContext context;  // outlives the plot
    AnalogPlotWidget w;
};

TEST_F(SelectionMarkerTest, WindowOfAMemberIsBandedOnThisAxisAndRevealed) {
    struct Case {
        const char* id;
        std::pair<double, double> range;
        double origin;
        bool band;
        std::pair<double, double> band_at;
        // The view expected after the selection. A revealed window gets 1 s of padding at each
        // end, so 100 to 110 gives 99 to 111.
        std::pair<double, double> view;
    };
    const Case cases[] = {
        // not a member: nothing drawn, nothing moved
        {"b", {100, 110}, 1000.0, false, {}, {0, 10}},
        // inside the view: drawn, not moved
        {"a", {2, 3}, 1000.0, true, {2, 3}, {0, 10}},
        // outside: revealed (never re-centred while inside)
        {"a", {100, 110}, 1000.0, true, {100, 110}, {99, 111}},
        // published on another plot's axis whose zero is 5 s later
        {"a", {1, 2}, 1005.0, true, {6, 7}, {0, 10}},
    };
    for (const auto& c : cases) {
        // Each case starts from the same state: no marker, following on again after an earlier
        // reveal ended it, and the view back at 0 to 10. The range is set last because it is the
        // baseline for the view checks.
        context.select(std::nullopt);
        w.begin_follow(std::nullopt);
        w.set_x_range(0, 10);
        // A window is moved by the difference between the two origins. In the last case 1 s after
        // 1005 is 1006, which is 6 on an axis that starts at 1000.
        context.select(on(c.id, c.range, std::nullopt, c.origin));
        EXPECT_EQ(w.time_marks().selection_region() != nullptr, c.band) << c.id << " " << c.range.first;
        EXPECT_EQ(w.time_marks().selection_line(), nullptr);
        if (c.band) {
            // The fatal check stops the test before the next lines would dereference a null
            // region.
            ASSERT_TRUE(w.time_marks().selection_region());
            EXPECT_EQ(w.time_marks().selection_region()->region(), c.band_at);
            EXPECT_EQ(w.time_marks().selection_region()->z(), -20);
        }
        EXPECT_NEAR(w.x_range().first, c.view.first, 1e-9);
        EXPECT_NEAR(w.x_range().second, c.view.second, 1e-9);
    }
}

TEST_F(SelectionMarkerTest, BareInstantDrawsALineAndClearingRemovesTheMarker) {
    context.select(on("a", std::nullopt, 4.0));
    ASSERT_TRUE(w.time_marks().selection_line());
    EXPECT_EQ(w.time_marks().selection_line()->pos(), 4.0);
    EXPECT_FALSE(w.time_marks().selection_region());
    // Keeping the pointer lets the next selection prove that the existing line object is reused.
    plot::InfiniteLine* line = w.time_marks().selection_line();
    context.select(on("a", std::nullopt, 6.0));
    EXPECT_EQ(w.time_marks().selection_line(), line);  // moved, not recreated
    EXPECT_EQ(line->pos(), 6.0);

    // A window wins over the instant.
    context.select(on("a", std::make_pair(1.0, 2.0), 1.5));
    EXPECT_TRUE(w.time_marks().selection_region());
    EXPECT_FALSE(w.time_marks().selection_line());

    context.select(std::nullopt);
    EXPECT_FALSE(w.time_marks().selection_region());
    EXPECT_FALSE(w.time_marks().selection_line());
    // The stored range has to go along with the drawn items, or code that reads it would still see
    // the old window.
    EXPECT_FALSE(w.time_marks().selection_range());
}

TEST_F(SelectionMarkerTest, MembershipAndOriginRedrawWithoutRevealing) {
    // The selection arrives before its channel does. The plot draws nothing yet, but adding "b"
    // afterwards must bring the band up from the selection already in the context.
    context.select(on("b", std::make_pair(100.0, 110.0)));
    EXPECT_FALSE(w.time_marks().selection_region());
    w.add_channel("b", "beta", colored("#00ff00"));
    ASSERT_TRUE(w.time_marks().selection_region());
    EXPECT_EQ(w.x_range(), std::make_pair(0.0, 10.0));  // drawn, not revealed
    // The window covers 1100 to 1110 in absolute time. Moving the plot's zero from 1000 to 1100
    // therefore turns 100 to 110 into 0 to 10, with no new selection published.
    w.set_time_origin(1100.0);
    EXPECT_EQ(w.time_marks().selection_region()->region(), std::make_pair(0.0, 10.0));
    w.remove_channel("b");
    EXPECT_FALSE(w.time_marks().selection_region());
}

TEST_F(SelectionMarkerTest, BandIsPaintedTranslucentlyOverTheWindow) {
    w.reveal_range(-50, -40);  // stop following, so a tick during the grab moves nothing
    // This has to come after the reveal, which itself moved the view away from 0 to 10.
    w.set_x_range(0, 10);
    context.select(on("a", std::make_pair(4.0, 6.0)));
    const QImage img = kelvara::testing::grab_image(w);
    const QPointF origin = w.plot()->view_rect().topLeft();
    // Turns a time and a fraction of the view's height into a pixel of the grabbed image. The
    // mapped point is relative to the view, so the view's left edge is added to x; y skips the
    // data mapping and comes straight from the height.
    const auto px = [&](double x, double frac) {
        const QRectF r = w.plot()->view_rect();
        const QPointF p = w.view_box()->map_to_view({x, 0});
        return QPoint(static_cast<int>(origin.x() + p.x()), static_cast<int>(r.top() + r.height() * frac));
    };
    // #ffd54a at alpha 38 over the dark canvas (#1e1e1e).
    const QColor fill(64, 57, 37);
    // The expected fill is the blend of both colours: red is 30 + (255 - 30) * 38 / 255, about 64,
    // and green and blue give 57 and 37 in the same way.
    EXPECT_TRUE(kelvara::testing::any_pixel_near(img, QRect(px(5.0, 0.3), QSize(3, 3)), fill, 6));
    // At 2 s the pixel lies outside the band of 4 to 6, which rules out a fill spread over the
    // whole canvas.
    EXPECT_FALSE(kelvara::testing::any_pixel_near(img, QRect(px(2.0, 0.3), QSize(3, 3)), fill, 6));
    // The band's edge is drawn in the full colour. The sample is three pixels wide and starts one
    // to the left, so that rounding of the edge position does not miss it.
    EXPECT_TRUE(kelvara::testing::any_pixel_near(img, QRect(px(4.0, 0.3) - QPoint(1, 0), QSize(3, 1)),
                                                 QColor("#ffd54a"), 30));
}

// ---- capture boundaries and the cursor-controls bar -------------------------

std::vector<double> boundary_positions(const AnalogPlotWidget& w) {
    std::vector<double> at;
    for (plot::PlotItem* item : w.view_box()->items()) {
        auto* line = qobject_cast<plot::InfiniteLine*>(item);
        // Items of other types cast to null and are skipped. The z value tells capture boundaries
        // from other infinite lines, so changing it in the plot means changing it here too.
        if (line && line->z() == 5) at.push_back(line->pos());
    }
    return at;
}

TEST(AnalogPlotStructure, CaptureBoundariesReplaceEachOther) {
    AnalogPlotWidget w;
    w.set_capture_boundaries({10.0, 20.0});
    // The second call passes a shorter list, so a leftover from the first call, 10 or 20, would
    // show up in the result.
    w.set_capture_boundaries({30.0});
    EXPECT_EQ(boundary_positions(w), (std::vector<double>{30.0}));
    w.set_capture_boundaries({});
    EXPECT_TRUE(boundary_positions(w).empty());
}

TEST(AnalogPlotStructure, CursorBarIsBuiltHiddenAndOwnedByThePlot) {
    AnalogPlotWidget w;
    // The cast goes through the instrument base and gives null if the widget does not implement
    // the provider interface, hence the fatal check after it.
    auto* provider = dynamic_cast<CursorToolsProvider*>(static_cast<InstrumentWidget*>(&w));
    ASSERT_TRUE(provider);
    QWidget* bar = provider->cursor_tools();
    ASSERT_TRUE(bar);
    // The plot is the Qt parent and deletes the bar with itself, so callers must not delete it.
    EXPECT_EQ(bar->parentWidget(), &w);
    // The plot is never shown here, so isVisible() would be false in any case. isHidden() is true
    // only because the bar itself was hidden.
    EXPECT_TRUE(bar->isHidden());
    // The buttons are looked up by object name, so renaming them breaks this lookup.
    auto* place = bar->findChild<QToolButton*>("cursor_btn");
    auto* clear = bar->findChild<QToolButton*>("clear_cursors_btn");
    ASSERT_TRUE(place && clear);
    EXPECT_EQ(place->text(), QString::fromUtf8("\u2194 Place"));
    EXPECT_TRUE(place->isCheckable());
    EXPECT_EQ(clear->text(), QString::fromUtf8("\u2a2f Clear"));
    EXPECT_FALSE(clear->isEnabled());  // nothing placed yet
}

// ---- drops -------------------------------------------------------------------

TEST(AnalogPlotDrops, ChannelIdsWinOverSymbolNamesAndEmptyDropsAreRefused) {
    struct Case {
        QByteArray channels;  // null: format absent
        QByteArray symbols;
        QStringList want_channels;
        QStringList want_symbols;
        bool accepted;
    };
    const Case cases[] = {
        {"c1\nc2", "sym.a", {"c1", "c2"}, {}, true},
        {QByteArray(), "mod.x\nmod.y", {}, {"mod.x", "mod.y"}, true},
        {"", "sym.a", {}, {"sym.a"}, true},
        {"\n\n", QByteArray(), {}, {}, false},
        {QByteArray(), QByteArray(), {}, {}, false},
    };
    AnalogPlotWidget w;
    w.resize(300, 200);
    w.show();
    for (const auto& c : cases) {
        QMimeData data;
        // A null array leaves the format out, while an empty one still sets it. That is how the
        // third case offers a channel list without ids and expects the symbols to be used instead.
        if (!c.channels.isNull()) data.setData(CHANNEL_MIME, c.channels);
        if (!c.symbols.isNull()) data.setData(SYMBOL_MIME, c.symbols);
        QSignalSpy channels(&w, &AnalogPlotWidget::channels_dropped);
        QSignalSpy symbols(&w, &AnalogPlotWidget::symbols_dropped);
        // The capture lives for one case, so a message logged by an earlier case cannot satisfy a
        // later check.
        kelvara::testing::LogCapture logs;

        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Clearing the flag first means that an accepted event can only have been accepted during
        // delivery. The drop below does the same.
        enter.ignore();
        QApplication::sendEvent(&w, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);

        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.ignore();
        QApplication::sendEvent(&w, &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted);
        // A drop is announced once with the whole list, never once per id, and the kind that lost
        // or was absent stays silent.
        EXPECT_EQ(channels.count(), c.want_channels.isEmpty() ? 0 : 1);
        EXPECT_EQ(symbols.count(), c.want_symbols.isEmpty() ? 0 : 1);
        if (!c.want_channels.isEmpty()) {
            EXPECT_EQ(channels.at(0).at(0).toStringList(), c.want_channels);
            // The message spells out c1 and c2, so a new case with other channel ids would need
            // its own expected text.
            EXPECT_TRUE(logs.contains("ui.dnd", log::Level::Debug,
                                      "channels dropped on AnalogPlotWidget: ids=['c1', 'c2']"));
        }
        if (!c.want_symbols.isEmpty()) {
            EXPECT_EQ(symbols.at(0).at(0).toStringList(), c.want_symbols);
        }
    }
}

// ---- legend ------------------------------------------------------------------

TEST(AnalogPlotLegend, NamesFollowTheNameModeAndOnlyUserChangesAreAnnounced) {
    AnalogPlotWidget w;
    w.add_channel("c1", "mpu_data.accel_x", {});
    w.add_channel("c2", "speed", {});
    // The spy is attached after the channels are added, so the counts cover only the settings
    // changes below.
    QSignalSpy changed(&w, &AnalogPlotWidget::legend_changed);
    EXPECT_EQ(legend_rows(w), (QStringList{"accel_x", "speed"}));  // shortened by default
    EXPECT_EQ(w.curve("c1")->name(), "accel_x");

    // Short names keep the part after the dot, so "mpu_data.accel_x" was listed as "accel_x",
    // while "speed" has no dot and reads the same in both modes.
    w.set_legend_settings(w.legend_settings().with(LegendNameMode::FULL));
    EXPECT_EQ(legend_rows(w), (QStringList{"mpu_data.accel_x", "speed"}));
    EXPECT_EQ(w.legend_name("c1"), "mpu_data.accel_x");
    EXPECT_EQ(changed.count(), 1);
    w.set_legend_settings(w.legend_settings());  // equal: nothing
    EXPECT_EQ(changed.count(), 1);

    JsonValue::Object saved = DEFAULT_LEGEND_SETTINGS.to_dict();
    w.load_legend_settings(JsonValue(saved));  // a restore is not a user edit
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(legend_rows(w), (QStringList{"accel_x", "speed"}));

    w.update_channel("c1", "imu.gyro_z", {});
    // The new name goes through the same shortening, since the restore put the default mode back.
    EXPECT_EQ(legend_rows(w), (QStringList{"gyro_z", "speed"}));
    // An unknown id yields an empty name.
    EXPECT_EQ(w.legend_name("ghost"), "");
}

TEST(AnalogPlotLegend, HiddenCurvesLeaveTheVisibleOnlyListAndRowsFollowTheOrder) {
    AnalogPlotWidget w;
    for (const char* id : {"a", "b", "c"}) w.add_channel(id, id, {});
    // Two samples go into "b" so that the check after the reordering can show its data survived.
    w.on_samples("b", arr({0, 1}), arr({1, 2}));
    w.set_channel_visible("b", false);
    EXPECT_EQ(legend_rows(w), (QStringList{"a", "c"}));
    w.set_legend_settings(w.legend_settings().with(LegendCurveMode::ALL));
    EXPECT_EQ(legend_rows(w), (QStringList{"a", "b", "c"}));
    w.set_channel_visible("b", true);
    w.set_channel_visible("b", false);
    EXPECT_EQ(legend_rows(w), (QStringList{"a", "b", "c"}));  // listing all: the row stays

    plot::CurveItem* before = w.curve("a");
    // The order leaves out "b". Channels it does not mention stay in the legend, after the listed
    // ones.
    w.set_order({"c", "a"});
    EXPECT_EQ(legend_rows(w), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(w.curve("a"), before);  // reordering keeps the curves
    EXPECT_EQ(w.analysis_series("b")->first.size(), 2u);
    w.remove_channel("a");
    EXPECT_EQ(legend_rows(w), (QStringList{"c", "b"}));
    // Refreshing the number format must neither bring back the removed row nor undo the order.
    w.refresh_number_format();
    EXPECT_EQ(legend_rows(w), (QStringList{"c", "b"}));
}

// ---- exact samples -----------------------------------------------------------

TEST(AnalogPlotExactSeries, ReaderAnswersOrTheDrawnSeriesStands) {
    const std::vector<double> ft{0, 1}, fv{5, 6};
    const AnalysisSeries fallback{ft, fv, nullptr};
    struct Case {
        const char* name;
        // Four outcomes are covered: no reader set, a reader without an answer, one that throws,
        // and one that delivers.
        ExactSeriesReader reader;
        std::size_t want_size;
        bool logged;
    };
    const Case cases[] = {
        {"none", ExactSeriesReader{}, 2, false},
        {"no answer", [](auto&&...) { return std::optional<std::pair<Samples, Samples>>{}; }, 2, false},
        {"throws",
         [](auto&&...) -> std::optional<std::pair<Samples, Samples>> { throw std::runtime_error("file gone"); }, 2,
         true},
        {"answers",
         [](auto&&...) { return std::optional(std::make_pair(arr({0, 0.5, 1}), arr({1, 2, 3}))); }, 3, false},
    };
    for (const auto& c : cases) {
        kelvara::testing::LogCapture logs;
        // The fallback holds two samples and the answering reader returns three, so the size alone
        // tells which series came back. The exception must not escape this call.
        const AnalysisSeries s = read_exact_series(c.reader, "ch7", 0.0, 1.0, fallback);
        EXPECT_EQ(s.times.size(), c.want_size) << c.name;
        EXPECT_EQ(s.values.size(), c.want_size) << c.name;
        // Only the throwing reader is an error worth logging; having no reader or no answer is an
        // ordinary result.
        EXPECT_EQ(logs.contains("ui.dashboard.widgets.analog_plot", log::Level::Error,
                                "exact review read failed for ch7"),
                  c.logged)
            << c.name;
    }
}

TEST(AnalogPlotExactSeries, LivePlotsMeasureTheirBufferWithoutAskingTheReader) {
    AnalogPlotWidget w;
    w.add_channel("a", "alpha", {});
    w.on_samples("a", arr({10, 11, 12}), arr({1, 2, 3}));
    int asked = 0;
    // The reader would return a single sample of 9, so the three samples and the final value of 3
    // checked below can only come from the plot's buffer.
    w.set_exact_provider([&](auto&&...) {
        ++asked;
        return std::optional(std::make_pair(arr({0}), arr({9})));
    });
    const auto s = w.analysis_series_exact("a", 0.0, 2.0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->times.size(), 3u);
    EXPECT_EQ(s->values[2], 3.0);
    EXPECT_EQ(asked, 0);
    // An unknown channel gives an empty optional, not an empty series.
    EXPECT_FALSE(w.analysis_series_exact("ghost"));
}

}  // namespace
}  // namespace kelvara::ui
