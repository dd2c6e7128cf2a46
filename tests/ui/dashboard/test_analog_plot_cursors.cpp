// Measurement cursors on the time plot: placement stages from clicks and
// double clicks, dragging, the Place and Clear buttons, the pointer shape,
// the legend's distance read-out, and the PNG export.
#include "plot_input.h"
#include "support/comma_locale.h"
#include "support/isolated_settings.h"
#include "support/pixel_check.h"
#include "support/temp_dir.h"
#include "ui/app/app_settings.h"
#include "plot_test_data.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dashboard/widgets/common/measurement_cursor_line.h"
#include "ui/plot/line_items.h"
#include "ui/plot/plot_widget.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QToolButton>

#include <vector>

namespace kelvara::ui {
namespace {

namespace in = test_input;
using analysis::CursorId;

using plot_test_data::arr;

// A static plot over 0 .. 10 s whose canvas is free of curves, so that clicks are read as cursor
// placement and not as picking a curve.
class CursorTest : public ::testing::Test {
protected:
    CursorTest() {
        w.resize(640, 400);
        w.show();
        w.show_static("a", "alpha", {}, arr({0.0, 10.0}), arr({0.0, 0.0}));
        w.set_x_range(0, 10);
        w.view_box()->set_y_range(5, 10);  // the flat curve lies below the view
    }
    // 7.5 is the middle of the value range 5 .. 10, so the point lies halfway up the canvas, well
    // away from its edges.
    QPointF px_at(double t) const { return w.view_box()->map_to_view(QPointF(t, 7.5)); }
    // The way back from a pixel to a time, used where a test works with pixel offsets and needs
    // the time they stand for.
    double t_at(QPointF px) const { return w.view_box()->map_from_view(px).x(); }
    std::optional<double> at(CursorId id) const { return w.cursors().model().timestamp(id); }
    // A widget without a cursor of its own reports its parent's. The attribute tells the two
    // apart, and an unset cursor counts as the arrow.
    Qt::CursorShape shape() const {
        return w.view_box()->testAttribute(Qt::WA_SetCursor) ? w.view_box()->cursor().shape() : Qt::ArrowCursor;
    }
    AnalogPlotWidget w;
};

TEST_F(CursorTest, DoubleClicksPlaceAThenBThenAFreshPair) {
    QSignalSpy changed(&w, &AnalogPlotWidget::cursors_changed);
    struct Step {
        double t;
        std::optional<double> a, b;
    };
    // The first double click sets A, the second sets B, and the third finds a full pair and starts
    // over with a new A and no B.
    const Step steps[] = {{2.0, 2.0, std::nullopt}, {5.0, 2.0, 5.0}, {8.0, 8.0, std::nullopt}};
    int expected_changes = 0;
    for (const Step& s : steps) {
        in::double_click(w.view_box(), px_at(s.t));
        ++expected_changes;
        // An absent cursor is compared as -1, a time outside the view. The tolerance leaves room
        // for about a pixel: 10 s across at most 640 px is no less than 0.0156 s each.
        EXPECT_NEAR(at(CursorId::A).value_or(-1), s.a.value_or(-1), 0.02) << s.t;
        EXPECT_EQ(at(CursorId::B).has_value(), s.b.has_value()) << s.t;
        // The count runs on across the steps. In the third one, dropping the old pair and setting
        // the new A must together give a single signal.
        EXPECT_EQ(changed.count(), expected_changes) << "one change per placement, the old pair included";
    }
    EXPECT_NE(w.cursors().line(CursorId::A), nullptr);
    EXPECT_EQ(w.cursors().line(CursorId::B), nullptr);
}

TEST_F(CursorTest, ADoubleClickWithinTheGrabRadiusOfACursorPlacesNothing) {
    // Placing by call takes the exact time, without a trip through pixels, so the untouched
    // cursors can be compared exactly below.
    w.place_next_cursor(2.0);
    w.place_next_cursor(5.0);
    const QPointF b = px_at(5.0);
    in::double_click(w.view_box(), b + QPointF(-6, 0));
    EXPECT_EQ(at(CursorId::A), 2.0);
    EXPECT_EQ(at(CursorId::B), 5.0);
    // 6 px off is still reaching for the line; 7 px is open canvas.
    in::double_click(w.view_box(), b + QPointF(7, 0));
    // The pair was full, so this double click opens a new one: A jumps to the clicked time and B
    // goes. The time is worked out from the same pixel, which permits the tight tolerance.
    EXPECT_NEAR(*at(CursorId::A), t_at(b + QPointF(7, 0)), 1e-9);
    EXPECT_FALSE(at(CursorId::B));
}

TEST_F(CursorTest, ArmedClicksPlaceAThenBAndDisarm) {
    // A full pair is in place beforehand, so that the first armed click has something to replace.
    w.place_next_cursor(1.0);
    w.place_next_cursor(9.0);
    w.cursors().place_button()->click();  // arm from the bar
    EXPECT_TRUE(w.cursors().placement_armed());
    EXPECT_EQ(shape(), Qt::CrossCursor);
    in::click(w.view_box(), px_at(3.0));
    EXPECT_NEAR(*at(CursorId::A), 3.0, 0.02);
    EXPECT_FALSE(at(CursorId::B));  // the old pair went with the first click
    // The click was used for the placement, so it must not also start the timer that hands the
    // view back to following.
    EXPECT_FALSE(w.relock_timer().isActive());
    in::click(w.view_box(), px_at(4.0));
    EXPECT_NEAR(*at(CursorId::B), 4.0, 0.02);
    // The second click completes the pair and ends placement: the button pops up and the crosshair
    // is taken off with it.
    EXPECT_FALSE(w.cursors().placement_armed());
    EXPECT_FALSE(w.cursors().place_button()->isChecked());
    EXPECT_EQ(shape(), Qt::ArrowCursor);
    // The distance is 4 - 3 = 1 s, and the frequency is its reciprocal, 1 Hz. The time part is a
    // dash because no hover is showing.
    EXPECT_EQ(w.time_row_text(), "t: --  Δt: 1 s  f: 1 Hz");
}

TEST_F(CursorTest, ClearButtonFollowsTheModelAndClearsOnlyWhatIsPlaced) {
    QSignalSpy changed(&w, &AnalogPlotWidget::cursors_changed);
    EXPECT_FALSE(w.cursors().clear_button()->isEnabled());
    // Clearing an empty pair must stay silent.
    w.cursors().clear();
    EXPECT_EQ(changed.count(), 0);
    w.place_next_cursor(1.0);
    EXPECT_TRUE(w.cursors().clear_button()->isEnabled());
    w.cursors().clear_button()->click();
    EXPECT_TRUE(w.cursors().model().is_empty());
    EXPECT_FALSE(w.cursors().clear_button()->isEnabled());
    EXPECT_EQ(w.cursors().line(CursorId::A), nullptr);
    // One signal for the placement and one for the clear; the earlier clear of nothing added none.
    EXPECT_EQ(changed.count(), 2);
    // Back at stage 0, the next placement sets A again.
    EXPECT_EQ(w.cursors().placement_stage(), 0);
}

TEST_F(CursorTest, DraggingBPastAMovesTheModelAndTheReadOut) {
    w.place_next_cursor(4.0);
    w.place_next_cursor(5.0);
    QSignalSpy changed(&w, &AnalogPlotWidget::cursors_changed);
    // The pointer is first moved over the line without a button, as in real use: the grabbed look
    // and the resize shape have to appear before the drag starts.
    in::mouse(w.view_box(), QEvent::MouseMove, px_at(5.0), Qt::NoButton);
    EXPECT_TRUE(w.cursors().line(CursorId::B)->grabbed());
    EXPECT_EQ(shape(), Qt::SizeHorCursor);
    in::drag(w.view_box(), px_at(5.0), px_at(2.0));
    EXPECT_NEAR(*at(CursorId::B), 2.0, 0.02);
    // A drag may report several intermediate positions, so the number of signals is left open.
    EXPECT_GE(changed.count(), 1);
    // A stays at 4 while B goes to about 2. The interval still has to be in ascending order, about
    // 2 .. 4, with a positive duration, whichever cursor comes first.
    const auto bounds = *w.measurement_interval().bounds();
    EXPECT_LT(bounds.first, bounds.second);
    EXPECT_GT(*w.measurement_interval().duration(), 0.0);
    EXPECT_EQ(w.x_range(), std::make_pair(0.0, 10.0));  // the line took the drag, not the view
    // A zoom afterwards moves pixels, never cursor times.
    changed.clear();
    // The new window still contains B, but each of its times now maps to a different pixel. A
    // model that kept pixels instead of times would change here.
    w.set_x_range(1, 3);
    EXPECT_NEAR(*at(CursorId::B), 2.0, 0.02);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(CursorTest, BothAtOneInstantGiveAZeroDistanceAndNoFrequency) {
    w.place_next_cursor(3.0);
    w.place_next_cursor(3.0);
    // The frequency is the reciprocal of the distance, and at zero distance there is none, so that
    // part is left out of the text altogether.
    EXPECT_EQ(w.time_row_text(), "t: --  Δt: 0 s");
    w.show_hover_at(2.0);
    EXPECT_EQ(w.time_row_text(), "t: 2.0000 s  Δt: 0 s");
}

TEST_F(CursorTest, TheReadOutIsTheSameUnderADecimalCommaLocale) {
    kelvara::testing::CommaLocale comma;
    // Without a working comma locale the texts below would match anyway and prove nothing, so the
    // test stops here and gives the reason.
    ASSERT_TRUE(comma.active()) << comma.problem();
    w.place_next_cursor(1.0);
    w.place_next_cursor(1.728);
    w.show_hover_at(2.5);
    // The distance is 1.728 - 1 = 0.728 s and the frequency 1 / 0.728 = 1.3736 Hz, shown with
    // three significant digits. Decimal points have to stay points.
    EXPECT_EQ(w.time_row_text(), "t: 2.5000 s  Δt: 0.728 s  f: 1.37 Hz");
}

TEST_F(CursorTest, CursorLineIsPaintedInItsColour) {
    w.place_next_cursor(5.0);
    const QImage img = kelvara::testing::grab_image(w);
    // The image shows the whole widget while px_at() counts from the view box, so the view's
    // offset has to be added.
    const QPointF origin = w.plot()->view_rect().topLeft();
    const QPoint line = (origin + px_at(5.0)).toPoint();
    // The patch is three pixels wide to allow for rounding and lies 20 to 11 px above mid-height.
    EXPECT_TRUE(kelvara::testing::any_pixel_near(img, QRect(line - QPoint(1, 20), QSize(3, 10)), QColor("#00a3e0"), 10));
    // The control: at a time without a cursor the colour must be absent, which ties the match
    // above to the line itself.
    EXPECT_FALSE(
        kelvara::testing::any_pixel_near(img, QRect((origin + px_at(2.0)).toPoint(), QSize(3, 10)), QColor("#00a3e0"), 10));
}

// ---- image export -----------------------------------------------------------

class ExportTest : public CursorTest {
protected:
    ExportTest() {
        // Stands in for the file dialog: it notes what was asked for and returns whatever answer
        // holds at that moment. Tests set answer before each export, and an empty one counts as a
        // cancel.
        w.set_file_chooser([this](QWidget*, const QString& title, const QString& proposed, const QString& filter) {
            asked = title + "|" + proposed + "|" + filter;
            return answer;
        });
    }
    QString base() const { return QString::fromStdString(dir.path().string()); }
    kelvara::testing::IsolatedSettings settings;
    kelvara::testing::TempDir dir;
    QString asked;
    QString answer;
};

TEST_F(ExportTest, PathsGetThePngSuffixOnceAndACancelWritesNothing) {
    struct Case {
        QString typed;
        QString written;
    };
    // A missing suffix is added, and one already there is kept in whatever case it was typed, so
    // "upper.PNG" does not become "upper.PNG.png".
    const Case cases[] = {{"shot", "shot.png"}, {"upper.PNG", "upper.PNG"}, {"plain.png", "plain.png"}};
    for (const Case& c : cases) {
        answer = base() + "/" + c.typed;
        w.save_image();
        EXPECT_EQ(asked, "Save view as PNG|plot.png|PNG image (*.png)");
        const QImage saved(base() + "/" + c.written);
        EXPECT_FALSE(saved.isNull()) << c.typed.toStdString();
        // The saved view has the size of the whole widget, not just of the canvas.
        EXPECT_EQ(saved.size(), w.size());
    }
    answer.clear();
    w.save_image();  // cancelled
    // The three files are those of the loop above; the cancelled export must not add a fourth.
    EXPECT_EQ(QDir(base()).entryList(QDir::Files).size(), 3);
}

TEST_F(ExportTest, TheReadOutAtTheLastHoverIsDrawnOnlyWhenAskedFor) {
    w.show_hover_at(5.0);
    w.clear_hover();  // the pointer left for the toolbar
    const QPoint line = (w.plot()->view_rect().topLeft() + px_at(5.0)).toPoint();
    // The hover line is dashed, so the patch is 20 px tall to take in more than a possible gap
    // between two dashes.
    const QRect around(line - QPoint(1, 30), QSize(3, 20));
    // Exported first without and then with the line, so that the first image cannot hold remains
    // of the second.
    for (bool include : {false, true}) {
        app_settings::set_export_include_cursor(include);
        answer = base() + (include ? "/with.png" : "/without.png");
        w.save_image();
        const QImage saved(answer);
        ASSERT_FALSE(saved.isNull());
        // One comparison serves both ways: the line's colour has to be there when asked for and
        // missing when not.
        EXPECT_EQ(kelvara::testing::any_pixel_near(saved, around, QColor("#c8c8c8"), 20), include) << include;
        // The line is shown just for the export. Afterwards the plot has to be back in its state
        // without a pointer, or the read-out would stay on screen.
        EXPECT_FALSE(w.hover_position());  // nothing left showing afterwards
        EXPECT_FALSE(w.hover().line()->is_visible());
    }
}

}  // namespace
}  // namespace kelvara::ui
