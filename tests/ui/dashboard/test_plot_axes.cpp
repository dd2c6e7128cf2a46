/*
 * Drives the axis menu, the range dialog and the plot axes as real widgets and reads back their
 * texts, widths and rectangles. In the menu tests a scoped hook stands in for both the popup and
 * the dialog, so show_axis_menu runs to its end inside the test body. The axis tests share a
 * fixture whose plot is shown and laid out first, because widths and tick rectangles depend on the
 * layout. They set a range, font, floor or size and then look at what the axis makes of it.
 */
#include "support/pixel_check.h"
#include "ui/dashboard/widgets/common/axis_menu.h"
#include "ui/dashboard/widgets/common/plot_axes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace kelvara::ui {
namespace {

using plot::Edge;

// Answers the axis menu by choosing the entry with the given text and runs the
// range dialog through `dialog`.
struct MenuAnswer {
    QString pick;
    // Cancels by default, so a range entry picked without a handler of the test's own ends as a
    // rejected dialog.
    std::function<int(QDialog&)> dialog = [](QDialog&) { return int(QDialog::Rejected); };
    QStringList seen;
    std::vector<bool> checked;
    // Declared last: the members reached through this exist before the hooks are installed and, as
    // members are destroyed in reverse order, outlive them. The captured this also ties the object
    // to the place where it was built.
    ScopedAxisMenuHooks hooks{{[this](QMenu& menu, const QPoint&) -> QAction* {
                                   QAction* found = nullptr;
                                   for (QAction* a : menu.actions()) {
                                       seen << (a->isSeparator() ? QStringLiteral("-") : a->text());
                                       checked.push_back(a->isChecked());
                                       // No match leaves found null, which is what QMenu::exec
                                       // returns for a menu closed without a choice.
                                       if (a->text() == pick) found = a;
                                   }
                                   return found;
                               },
                               [this](QDialog& d) { return dialog(d); }}};
};

TEST(AxisMenu, ListsFormatsScaleAndRangeAndCallsBackEvenForTheMarkedEntry) {
    MenuAnswer answer;
    answer.pick = QStringLiteral("Seconds");
    QStringList formats;
    AxisMenuRequest req{};
    req.axis = 'x';
    req.formats = AxisChoice{QStringLiteral("seconds"), [&](const QString& v) { formats << v; }};
    req.scale = AxisChoice{QStringLiteral("log"), [](const QString&) {}};
    show_axis_menu({0, 0}, req);
    // Separators take a place in both lists, so the marks line up by index: 0 is the current
    // format and 5 the current scale.
    EXPECT_EQ(answer.seen, (QStringList{"Seconds", "Elapsed (h:mm:ss)", "Wall-clock time", "-", "Linear",
                                        "Logarithmic", "-", "Set X Range\u2026"}));
    EXPECT_EQ(answer.checked, (std::vector<bool>{true, false, false, false, false, true, false, false}));
    EXPECT_EQ(formats, QStringList{"seconds"});
}

TEST(AxisMenu, RangeEntryOpensTheDialogAndHandsBackAnAcceptedRange) {
    struct Case {
        bool accept;
        int calls;
    };
    // Both cases edit the maximum to 7; the dialog's result alone decides whether on_range is
    // called.
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        MenuAnswer answer;
        answer.pick = QStringLiteral("Set Y Range\u2026");
        QString title;
        answer.dialog = [&](QDialog& d) {
            title = d.windowTitle();
            auto& dialog = dynamic_cast<AxisRangeDialog&>(d);
            EXPECT_EQ(dialog.result_range(), (std::pair<double, double>{1.5, 2.5}));
            // Only the maximum is edited, so an accepted dialog must combine the old 1.5 with the
            // new 7.
            dialog.max_field()->setValue(7);
            return c.accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        std::vector<std::pair<double, double>> got;
        AxisMenuRequest req{};
        req.axis = 'y';
        req.current_range = {1.5, 2.5};
        req.on_range = [&](double lo, double hi) { got.emplace_back(lo, hi); };
        show_axis_menu({0, 0}, req);
        // With neither formats nor scale in the request, the range entry stands alone without
        // separators.
        EXPECT_EQ(answer.seen, QStringList{"Set Y Range\u2026"});
        EXPECT_EQ(title, "Set Y Range");
        ASSERT_EQ(static_cast<int>(got.size()), c.calls);
        if (c.calls) {
            EXPECT_EQ(got[0], (std::pair<double, double>{1.5, 7}));
        }
    }
}

TEST(AxisRangeDialog, RefusesAnEmptyOrReversedRangeAndKeepsPositiveFieldsPositive) {
    struct Case {
        double min;
        double max;
        bool accepted;
    };
    // A gap of 1e-10 counts as empty while a gap of 1e-6 is accepted, so the limit lies somewhere
    // between the two.
    for (const Case c : {Case{5, 5, false}, Case{5, 4, false}, Case{5, 5 + 1e-10, false}, Case{5, 5.000001, true}}) {
        AxisRangeDialog d('x', c.min, c.max, QStringLiteral("s"), false);
        QSignalSpy accepted(&d, &QDialog::accepted);
        // Called without exec(): a refused range sends no accepted signal and sets the error text,
        // and both can be read from a dialog that was not shown.
        d.accept();
        EXPECT_EQ(accepted.count() == 1, c.accepted) << c.min << " " << c.max;
        EXPECT_EQ(d.error_text(), c.accepted ? QString() : QStringLiteral("Max must be greater than min."));
    }
    // The last argument asks for positive fields: -3 is raised to 1e-6 and 2e13 lowered to 1e12 on
    // construction, and the later setValue(-1) is clamped the same way.
    AxisRangeDialog positive('y', -3, 2e13, QString(), true);
    EXPECT_DOUBLE_EQ(positive.min_field()->value(), 1e-6);
    EXPECT_DOUBLE_EQ(positive.max_field()->value(), 1e12);
    positive.min_field()->setValue(-1);
    EXPECT_DOUBLE_EQ(positive.min_field()->value(), 1e-6);
    AxisRangeDialog with_unit('x', 0, 1, QStringLiteral("s"), false);
    QStringList labels;
    for (auto* l : with_unit.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("Min (s)"));
    EXPECT_TRUE(labels.contains("Max (s)"));
}

// Shows a plot with a value axis on the left and an inline label axis at the bottom. Processing
// events after show() lets the layout run before a test reads sizes. The axes are handed to the
// plot and not deleted here.
struct AxisFixture : ::testing::Test {
    AxisFixture() : value(new ValueAxis(Edge::Left)), bottom(new InlineLabelAxis(Edge::Bottom)) {
        plot.set_axis(Edge::Left, value);
        plot.set_axis(Edge::Bottom, bottom);
        plot.resize(500, 300);
        plot.show();
        QApplication::processEvents();
    }
    plot::PlotWidget plot;
    ValueAxis* value;
    InlineLabelAxis* bottom;
};

using PlotAxes = AxisFixture;

TEST_F(PlotAxes, RightClickOnTheAxisStripOpensTheMenuButNotOnTheCanvas) {
    plot.show_grid(true, Qt::white, 50);
    int menus = 0;
    value->on_context_menu = [&](QPoint) { ++menus; };
    QTest::mouseClick(plot.view_box(), Qt::RightButton, {}, QPoint(100, 100));
    EXPECT_EQ(menus, 0);
    QTest::mouseClick(value, Qt::RightButton, {}, QPoint(value->width() / 2, 50));
    EXPECT_EQ(menus, 1);
    QTest::mouseClick(value, Qt::LeftButton, {}, QPoint(value->width() / 2, 50));
    EXPECT_EQ(menus, 1);
}

TEST_F(PlotAxes, WidthFloorsHoldButLabelsMayGrowPastThem) {
    plot.view_box()->set_y_range(0, 1);
    // Floors are set relative to this measured width, so the test does not depend on the font of
    // the machine.
    const int small = value->natural_width();
    value->set_min_width(small + 10);
    EXPECT_EQ(value->width(), small + 10);
    plot.view_box()->set_y_range(-123456789, 123456789);
    const int wide = value->natural_width();
    EXPECT_GT(wide, small + 10);
    EXPECT_EQ(value->width(), wide);

    plot.view_box()->set_y_range(0, 1);
    // The widest of text, minimum and alignment floor wins. With a text width w, floors of w + 6
    // and w + 50 give a width of w + 50, while natural_width stops at w + 6.
    value->set_min_width(small + 6);
    value->set_align_floor(small + 50);
    EXPECT_EQ(value->width(), small + 50);
    EXPECT_EQ(value->natural_width(), small + 6);  // never the alignment floor
    value->set_align_floor(-5);
    EXPECT_EQ(value->align_floor(), 0);
    EXPECT_EQ(value->width(), small + 6);
}

// The axis keeps the width of its widest tick text between frames; a change
// of font or of the way values are written must still reach it.
TEST_F(PlotAxes, WidthFollowsTheTickFontAndScaleWithTheSameTicks) {
    plot.view_box()->set_y_range(0, 1000);
    const int plain = value->natural_width();
    EXPECT_EQ(value->natural_width(), plain);
    QFont big = value->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    value->set_tick_font(big);
    EXPECT_GT(value->natural_width(), plain + 10);
    value->set_tick_font(std::nullopt);
    EXPECT_EQ(value->natural_width(), plain);
    // The range and its ticks stay the same but their texts grow longer, so a width remembered by
    // tick positions alone would be stale.
    value->set_scale(1e6);
    EXPECT_GT(value->natural_width(), plain);
    value->set_scale(1.0);
    EXPECT_EQ(value->natural_width(), plain);
}

TEST_F(PlotAxes, InlineUnitLabelSharesTheTickRowAndKeepsTicksClear) {
    bottom->set_label(QString(), QStringLiteral("s"));
    plot.view_box()->set_x_range(0, 0.5);
    EXPECT_EQ(bottom->label_string(), "ms");  // bare unit with its prefix, no parentheses
    const QRectF label = bottom->label_rect();
    // The label ends flush with the axis and starts less than 2 px below the top of the tick
    // texts, which puts it on their row.
    EXPECT_DOUBLE_EQ(label.right(), bottom->width());
    EXPECT_LT(label.top(), plot::AxisItem::TICK_LENGTH + plot::AxisItem::TEXT_OFFSET + 2.0);
    // The label is widened to the left by LABEL_GAP first, so a tick text must keep that distance
    // and not merely miss the label.
    for (const auto& t : bottom->tick_labels())
        EXPECT_FALSE(t.rect.intersects(label.adjusted(-InlineLabelAxis::LABEL_GAP, 0, 0, 0))) << t.text.toStdString();
    EXPECT_FALSE(bottom->tick_labels().empty());

    // The resize happens while the label is hidden, so showing it again has to place it for the
    // new width.
    bottom->show_label(false);
    plot.resize(640, 300);
    QApplication::processEvents();
    bottom->show_label(true);
    EXPECT_DOUBLE_EQ(bottom->label_rect().right(), bottom->width());
    bottom->set_label(QStringLiteral("Time"), QStringLiteral("s"));
    EXPECT_EQ(bottom->label_string(), "Time (ms)");
}

TEST_F(PlotAxes, CornerControlKeepsTickLabelsFromUnderIt) {
    auto* button = new QPushButton(QStringLiteral("log"));
    claim_axis_corner(button, &plot, value);
    EXPECT_EQ(button->parentWidget(), &plot);
    EXPECT_EQ(button->pos(), QPoint(LOG_BUTTON_MARGIN, LOG_BUTTON_MARGIN));
    EXPECT_EQ(value->min_width_floor(), button->width() + 4);
    EXPECT_GE(value->width(), button->width() + 4);
    plot.view_box()->set_y_range(0, 100);
    const auto rect = corner_scene_rect(button, &plot);
    ASSERT_TRUE(rect);
    // QRect::bottom() is top + height - 1, so 1 is added back before the margin.
    EXPECT_EQ(rect->bottom(), button->geometry().bottom() + 1 + LOG_BUTTON_MARGIN);
    // The reserved area is in plot coordinates and the tick rectangles are in the axis's own, so
    // it is mapped before they are compared.
    const QRectF local(value->mapFrom(&plot, rect->topLeft().toPoint()), rect->size());
    for (const auto& t : value->tick_labels()) EXPECT_FALSE(t.rect.intersects(local)) << t.text.toStdString();

    button->hide();
    EXPECT_FALSE(corner_scene_rect(button, &plot));
    delete button;  // a destroyed control reserves nothing and breaks nothing
    EXPECT_FALSE(value->tick_labels().empty());
}

TEST_F(PlotAxes, LogAxisThinsItsMinorTicksToThePixelsPerDecade) {
    plot.set_log_mode(false, true);
    plot.view_box()->set_y_range(0, 2);
    // On a log axis the view range holds exponents, so 0 to 2 is two decades. A height of 900
    // leaves up to 450 px for a decade and all nine multipliers fit; at 120, with 60 px at most,
    // only the powers of ten remain.
    plot.resize(500, 900);
    QApplication::processEvents();
    auto multipliers = [&]() {
        std::set<int> ms;
        for (const auto& level : value->tick_values(plot.view_box()->y_range(), value->length_px()))
            if (level.spacing == 0)
                for (double v : level.values) ms.insert(plot::log_multiplier(v));
        return ms;
    };
    EXPECT_EQ(multipliers(), (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    plot.resize(500, 120);
    QApplication::processEvents();
    EXPECT_EQ(multipliers(), (std::set<int>{1}));
}

TEST_F(PlotAxes, RangesInDataUnitsAndLogBoundsAtOrBelowZero) {
    apply_range(plot, 'x', 2, 8);
    EXPECT_EQ(view_range(plot, 'x'), (std::pair<double, double>{2, 8}));
    EXPECT_FALSE(plot.view_box()->auto_range_enabled(plot::Axis::X));
    plot.set_log_mode(false, true);
    // Bounds are given in data units and held as exponents, 1 to 1000 as 0 to 3, so the way back
    // is compared with a tolerance.
    apply_range(plot, 'y', 1, 1000, true);
    const auto [lo, hi] = view_range(plot, 'y', true);
    EXPECT_NEAR(lo, 1, 1e-12);
    EXPECT_NEAR(hi, 1000, 1e-9);
    const auto before = plot.view_box()->y_range();
    // A bound at or below zero has no logarithm, so the whole request is dropped: the valid upper
    // bound of 10 is not applied either.
    apply_range(plot, 'y', 0, 10, true);
    apply_range(plot, 'y', -1, 10, true);
    EXPECT_EQ(plot.view_box()->y_range(), before);
}

TEST(WeakMethod, CallsWhileTheOwnerLivesAndNothingAfter) {
    auto* label = new QLabel();
    // Calls with a result come back as an optional, so nullopt tells a dead owner from an empty
    // text.
    auto set = weak_method(label, &QLabel::setText);
    auto text = weak_method(label, &QLabel::text);
    set(QStringLiteral("hi"));
    EXPECT_EQ(text(), std::optional<QString>(QStringLiteral("hi")));
    delete label;
    set(QStringLiteral("gone"));
    EXPECT_EQ(text(), std::nullopt);
}

}  // namespace
}  // namespace kelvara::ui
