// The Peaks module over an instrument that lists peaks: the texts of its
// rows, the per-variable switch and the peak count going back to the
// instrument, the filter, the cursor readings, the fold state and the one
// peak selection it shares with the instrument.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <tuple>

#include "shared/text/number_format.h"
#include "ui/dashboard/widgets/fft/fft_plot.h"
#include "ui/dashboard/widgets/histogram/histogram_plot.h"
#include "ui/support/quiet_instrument.h"
#include "ui/dashboard/widgets/spectral_capabilities.h"
#include "ui/panels/analysis/analysis_distribution.h"
#include "ui/panels/analysis/analysis_peaks.h"
#include "ui/theme/color_math.h"
#include "ui/theme/text_colors.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_manager.h"

namespace kelvara::ui {
namespace {

using analysis::PeakEntry;
using analysis::PeakGroup;

// An instrument that lists peaks and records what the module asks of it.
class FakeSpectra : public QuietInstrument, public PeakListing {
    Q_OBJECT
public:

    // Works on a copy: a variable that is switched off is listed without peaks, while groups keeps
    // them. Switching it on again therefore brings the same peaks back, with no recomputation in
    // the fake.
    std::vector<PeakGroup> peak_groups() const override {
        ++reads;
        std::vector<PeakGroup> out = groups;
        for (PeakGroup& g : out) {
            if (!g.analysed) g.peaks.clear();
        }
        return out;
    }
    // The flag is stored before peaks_changed is emitted, so a view that reads peak_groups()
    // during the signal sees the new state. An id that matches no group is still recorded and
    // announced.
    void set_peaks_analysed(const QString& id, bool analysed) override {
        for (PeakGroup& g : groups) {
            if (g.channel_id == id.toStdString()) g.analysed = analysed;
        }
        switched.emplace_back(id, analysed);
        emit peaks_changed();  // at once, like the instrument
    }
    std::int64_t max_peaks() const override { return count; }
    // Records the request and leaves count alone, so a test can tell what the view asked for from
    // what the instrument reports.
    void set_max_peaks(std::int64_t c) override { asked_count = c; }
    // selected is set before the two signals, since a connected view may read it back while they
    // are being delivered. The request is recorded even if the same peak was selected already.
    void select_peak(const std::optional<PeakId>& peak, bool) override {
        selections.push_back(peak);
        selected = peak;
        emit peaks_changed();  // the instrument redraws its markers
        emit peak_selected();
    }
    std::optional<PeakId> selected_peak_index() const override { return selected; }
    std::map<std::string, FrequencyCursorReading> cursor_values() const override { return cursors; }

    std::vector<PeakGroup> groups;
    std::int64_t count = 5;
    std::optional<std::int64_t> asked_count;
    std::optional<PeakId> selected;
    std::map<std::string, FrequencyCursorReading> cursors;
    // Requests in the order they arrived, so back() is the latest one.
    std::vector<std::pair<QString, bool>> switched;
    std::vector<std::optional<PeakId>> selections;
    mutable int reads = 0;
};

// The frequencies run from 0.005 to 1500 Hz, so the rows need the units mHz, Hz and kHz. Gyro X
// has two peaks and Accel Y one.
std::unique_ptr<FakeSpectra> two_variables() {
    auto fake = std::make_unique<FakeSpectra>();
    fake->groups = {
        PeakGroup{"g", "Gyro X", "#ff0000", true, {PeakEntry{0, 50.0, 2.5}, PeakEntry{1, 1500.0, 0.25}}},
        PeakGroup{"a", "Accel Y", "", true, {PeakEntry{0, 0.005, 1.0}}},
    };
    return fake;
}

// fake is declared before view, so the view is destroyed while its target still exists.
struct PeaksRig {
    std::unique_ptr<FakeSpectra> fake = two_variables();
    PeaksView view;
    PeaksRig() { view.set_target(fake.get()); }
    // Looks the row up at each call. A rebuild of the tree replaces its items, so a pointer kept
    // from before one must not be used after it.
    QTreeWidgetItem* group(const char* id) { return view.group_item(QString::fromLatin1(id)); }
};

TEST(PeaksText, FrequencyAndPeakCount) {
    // 1500 Hz becomes 1.5 kHz and 0.005 Hz becomes 5 mHz. The unit follows the unrounded value:
    // 999.96 is below 1000, so it stays in Hz and rounds to "1,000 Hz", not "1 kHz". A negative
    // value takes its unit by magnitude, so -0.002 gives "-2 mHz".
    const std::vector<std::pair<double, QString>> frequencies{
        {1500.0, "1.5 kHz"}, {0.005, "5 mHz"}, {999.96, "1,000 Hz"}, {0.0, "0 Hz"}, {-0.002, "-2 mHz"},
    };
    for (const auto& [hz, text] : frequencies) EXPECT_EQ(format_frequency(hz), text) << hz;

    const std::vector<std::pair<std::size_t, QString>> counts{{0, "0 peaks"}, {1, "1 peak"}, {3, "3 peaks"}};
    for (const auto& [n, text] : counts) {
        FakeSpectra fake;
        PeakGroup g{"x", "x", "#00ff00", true, {}};
        // Gives n peaks at 10, 20, 30 Hz and so on. Just their number matters for the text, which
        // needs the singular at one and the plural at zero.
        for (std::size_t i = 0; i < n; ++i) g.peaks.push_back(PeakEntry{i, 10.0 * double(i + 1), 1.0});
        fake.groups = {g};
        PeaksView view;
        view.set_target(&fake);
        EXPECT_EQ(view.group_item("x")->text(PeaksView::FREQUENCY), text);
    }
}

TEST(PeaksView, WithoutTargetShowsThePlaceholder) {
    PeaksView view;
    // The tree sits on one page of the stack, so comparing the current page with the tree's parent
    // tells whether the table or the placeholder is in front.
    EXPECT_NE(view.currentWidget(), view.tree()->parentWidget());
    EXPECT_EQ(view.group_count(), 0);
    QWidget plain;
    EXPECT_FALSE(PeaksView::supports(&plain));
    EXPECT_FALSE(PeaksView::supports(nullptr));
    FFTPlotWidget fft;
    HistogramPlotWidget histogram;
    // The FFT plot can be measured here and the histogram plot cannot, although both are plot
    // widgets.
    EXPECT_TRUE(PeaksView::supports(&fft));
    EXPECT_FALSE(PeaksView::supports(&histogram));
    // A widget that is not supported counts as no target; it is not kept.
    view.set_target(&plain);
    EXPECT_EQ(view.target(), nullptr);
}

TEST(PeaksView, ListsEveryVariableWithItsPeaks) {
    PeaksRig rig;
    ASSERT_EQ(rig.view.currentWidget(), rig.view.tree()->parentWidget());
    ASSERT_EQ(rig.view.group_count(), 2);
    QTreeWidgetItem* gyro = rig.group("g");
    ASSERT_NE(gyro, nullptr);
    EXPECT_EQ(gyro->text(PeaksView::NAME), QStringLiteral("Gyro X"));
    EXPECT_EQ(gyro->checkState(PeaksView::NAME), Qt::Checked);
    EXPECT_EQ(gyro->text(PeaksView::FREQUENCY), QStringLiteral("2 peaks"));
    EXPECT_TRUE(gyro->isExpanded());
    ASSERT_EQ(gyro->childCount(), 2);
    const QStringList first{gyro->child(0)->text(0), gyro->child(0)->text(1), gyro->child(0)->text(2)};
    // Ranks are shown from 1 although the stored peak index starts at 0.
    EXPECT_EQ(first, (QStringList{"#1", "50 Hz", QString::fromStdString(format_number(2.5))}));
    EXPECT_EQ(gyro->child(1)->text(PeaksView::FREQUENCY), QStringLiteral("1.5 kHz"));
    // The check box belongs to a variable as a whole, so its peak rows have none.
    EXPECT_FALSE(gyro->child(0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(gyro->child(0)->textAlignment(PeaksView::FREQUENCY), int(Qt::AlignRight | Qt::AlignVCenter));
    // The swatch is the curve colour, grey without one.
    EXPECT_EQ(gyro->icon(0).pixmap(10, 10).toImage().pixelColor(5, 5), QColor("#ff0000"));
    EXPECT_EQ(rig.group("a")->icon(0).pixmap(10, 10).toImage().pixelColor(5, 5), QColor("#888888"));
    EXPECT_EQ(rig.group("a")->child(0)->text(PeaksView::FREQUENCY), QStringLiteral("5 mHz"));
    // isVisibleTo tells whether the label would show once the view is shown, which works here
    // although the view never is. isVisible would be false in any case.
    EXPECT_FALSE(rig.view.empty_label()->isVisibleTo(&rig.view));

    // The list is emptied without a signal, so it takes an explicit refresh to reach the view.
    rig.fake->groups.clear();
    rig.view.refresh();
    EXPECT_TRUE(rig.view.empty_label()->isVisibleTo(&rig.view));
    EXPECT_FALSE(rig.view.tree()->isVisibleTo(&rig.view));
    EXPECT_FALSE(rig.view.filter_field()->isVisibleTo(&rig.view));
}

TEST(PeaksView, CheckBoxSwitchesAVariableAfterTheClickIsDelivered) {
    PeaksRig rig;
    // The view needs a size and has to be shown, so that the row has a laid-out rectangle to click
    // on.
    rig.view.resize(600, 400);
    rig.view.show();
    QTreeWidget* tree = rig.view.tree();
    QTreeWidgetItem* gyro = rig.group("g");
    // A real click on the check box: the instrument answers at once, and the
    // tree is rebuilt only after the click (the sanitizer catches a rebuild
    // that frees the clicked item while the view still uses it).
    const QRect rect = tree->visualItemRect(gyro);
    // The click goes half an indicator plus 3 pixels to the right of the row's left edge, at mid
    // height. With a 16 pixel indicator that is 11 pixels in, which lands on the check box and not
    // on the text.
    const int indicator = tree->style()->pixelMetric(QStyle::PM_IndicatorWidth);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + indicator / 2 + 3, rect.center().y()));
    // No events have been processed since the click, so the request must have reached the
    // instrument during the click itself.
    ASSERT_EQ(rig.fake->switched, (std::vector<std::pair<QString, bool>>{{"g", false}}));
    EXPECT_EQ(rig.group("g"), gyro);  // not rebuilt yet
    QApplication::processEvents();
    // The events just processed ran the rebuild, so the earlier pointer is no longer usable and
    // the row is fetched again.
    gyro = rig.group("g");
    EXPECT_EQ(gyro->text(PeaksView::FREQUENCY), QStringLiteral("off"));
    EXPECT_EQ(gyro->childCount(), 0);
    EXPECT_EQ(gyro->foreground(0).color(), rig.view.palette().color(QPalette::PlaceholderText));
    // Ticking it again switches it back on.
    gyro->setCheckState(0, Qt::Checked);
    QApplication::processEvents();
    EXPECT_EQ(rig.fake->switched.back(), (std::pair<QString, bool>{"g", true}));
    // The fake kept the two peaks while the variable was off, so both rows are back.
    EXPECT_EQ(rig.group("g")->childCount(), 2);
}

TEST(PeaksView, CountBoxRunsFromOneToAHundredAndFollowsTheInstrument) {
    PeaksRig rig;
    QSpinBox* box = rig.view.count_box();
    EXPECT_EQ(box->minimum(), 1);
    EXPECT_EQ(box->maximum(), PeaksView::MAX_PEAKS_LIMIT);
    EXPECT_EQ(box->value(), 5);
    EXPECT_FALSE(rig.fake->asked_count);  // showing the count asks nothing
    box->setValue(12);
    // The fake stores the request but still reports 5, so 12 can only have come from the box.
    EXPECT_EQ(rig.fake->asked_count, 12);
    rig.fake->count = 40;
    emit rig.fake->peaks_changed();
    EXPECT_EQ(box->value(), 40);
    // Taking over the instrument's 40 is not sent back as a request, so the last one is still 12.
    // An echo here would make the two sides answer each other.
    EXPECT_EQ(rig.fake->asked_count, 12);
}

TEST(PeaksView, FilterKeepsMatchingVariables) {
    PeaksRig rig;
    // Each pair says whether Gyro X and then Accel Y is hidden. "  ACCEL " matches Accel Y, so
    // surrounding spaces and case do not count, and "z" occurs in neither name.
    const std::vector<std::pair<QString, std::pair<bool, bool>>> cases{
        {"gyro", {false, true}}, {"  ACCEL ", {true, false}}, {"", {false, false}}, {"z", {true, true}}};
    for (const auto& [text, hidden] : cases) {
        rig.view.filter_field()->setText(text);
        EXPECT_EQ(rig.group("g")->isHidden(), hidden.first) << text.toStdString();
        EXPECT_EQ(rig.group("a")->isHidden(), hidden.second) << text.toStdString();
    }
    // A rebuild keeps the filter.
    rig.view.filter_field()->setText("gyro");
    rig.view.refresh();
    EXPECT_TRUE(rig.group("a")->isHidden());
}

TEST(PeaksView, CursorLabelsAndColumnsFollowThePlacedCursors) {
    PeaksRig rig;
    QTreeWidget* tree = rig.view.tree();
    EXPECT_TRUE(tree->isColumnHidden(PeaksView::AT_A));
    EXPECT_TRUE(tree->isColumnHidden(PeaksView::AT_B));

    // The cursor at 50 Hz has a reading for "g" but not for "a", whose cell must stay blank
    // instead of showing a zero.
    rig.fake->cursors["A"] = FrequencyCursorReading{50.0, {{"g", 2.5}}};
    emit rig.fake->frequency_cursors_changed();
    EXPECT_FALSE(rig.view.cursor_label(0)->isHidden());
    EXPECT_TRUE(rig.view.cursor_label(1)->isHidden());
    EXPECT_EQ(rig.view.cursor_label(0)->text(), QStringLiteral("Cursor 50 Hz"));
    EXPECT_EQ(tree->headerItem()->text(PeaksView::AT_A), QStringLiteral("At cursor"));
    EXPECT_FALSE(tree->isColumnHidden(PeaksView::AT_A));
    EXPECT_TRUE(tree->isColumnHidden(PeaksView::AT_B));
    EXPECT_EQ(rig.group("g")->text(PeaksView::AT_A), QString::fromStdString(format_number(2.5)));
    EXPECT_EQ(rig.group("a")->text(PeaksView::AT_A), QString());  // no reading
    // Readings belong to the variable's row; its peak rows leave the column blank.
    EXPECT_EQ(rig.group("g")->child(0)->text(PeaksView::AT_A), QString());

    QTreeWidgetItem* before = rig.group("g");
    rig.fake->cursors["B"] = FrequencyCursorReading{150.0, {{"g", 0.5}, {"a", 0.125}}};
    emit rig.fake->frequency_cursors_changed();
    // The pointer is compared as well as the text: the same item means that the tree was not
    // rebuilt for a mere cursor move.
    EXPECT_EQ(rig.group("g"), before);  // cells change in place
    // With a second cursor the first is renamed from "Cursor" to "A", in the label and in the
    // column header, so the two can be told apart.
    EXPECT_EQ(rig.view.cursor_label(0)->text(), QStringLiteral("A 50 Hz"));
    EXPECT_EQ(rig.view.cursor_label(1)->text(), QStringLiteral("B 150 Hz"));
    EXPECT_EQ(tree->headerItem()->text(PeaksView::AT_A), QStringLiteral("At A"));
    EXPECT_FALSE(tree->isColumnHidden(PeaksView::AT_B));
    EXPECT_EQ(rig.group("a")->text(PeaksView::AT_B), QString::fromStdString(format_number(0.125)));
    // Each cursor's label and column header in that cursor's colour, made
    // readable where it is drawn, in every built-in scheme.
    const QString previous = theme_manager().current_name();
    // The theme is shared by the whole process. The loop uses expectations that do not abort the
    // test, so a failure in one scheme still reaches the line that restores the previous theme.
    for (const Theme& scheme : THEMES) {
        SCOPED_TRACE(scheme.name.toStdString());
        theme_manager().set_theme(scheme.name);
        // Fetched after the switch, since the palette depends on the scheme.
        const QPalette app = QApplication::palette();
        for (const auto& [index, column, color] : {std::tuple{0, PeaksView::AT_A, PeaksView::CURSOR_A_COLOR},
                                                   std::tuple{1, PeaksView::AT_B, PeaksView::CURSOR_B_COLOR}}) {
            const QColor label = rig.view.cursor_label(index)->palette().color(QPalette::WindowText);
            const QColor header = tree->headerItem()->foreground(column).color();
            // The label is drawn on the window colour and the header on the button colour, so each
            // text is judged against its own background and the two may differ.
            EXPECT_EQ(label, colour_text(QColor(color), app.color(QPalette::Window)));
            EXPECT_GE(contrast_ratio(label, app.color(QPalette::Window)), MIN_TEXT_CONTRAST);
            EXPECT_GE(contrast_ratio(header, app.color(QPalette::Button)), MIN_TEXT_CONTRAST);
            // Adjusting for contrast may change the lightness, but the hue has to stay within 6
            // degrees so the text still matches its cursor.
            EXPECT_NEAR(QColor(color).hue(), label.hue(), 6) << "the cursor's hue";
        }
    }
    theme_manager().set_theme(previous);
}

TEST(PeaksView, FoldStateLastsAsLongAsTheTarget) {
    PeaksRig rig;
    rig.group("g")->setExpanded(false);
    emit rig.fake->peaks_changed();
    EXPECT_FALSE(rig.group("g")->isExpanded());
    EXPECT_TRUE(rig.group("a")->isExpanded());
    // The other instrument has the same ids "g" and "a". Fold state kept by id alone would survive
    // the round trip, so this shows that it is dropped with the target.
    auto other = two_variables();
    rig.view.set_target(other.get());
    rig.view.set_target(rig.fake.get());
    EXPECT_TRUE(rig.group("g")->isExpanded());
}

TEST(PeaksView, SharesOnePeakSelectionWithTheInstrument) {
    PeaksRig rig;
    QTreeWidget* tree = rig.view.tree();
    // Tree to instrument: a peak row selects that peak; a group row clears it.
    rig.group("g")->child(1)->setSelected(true);
    // The fake answers the request with two signals straight away. A single recorded request shows
    // that updating the tree from them did not send a second.
    ASSERT_EQ(rig.fake->selections.size(), 1u);
    EXPECT_EQ(rig.fake->selections.back(), (PeakId{"g", 1}));
    QApplication::processEvents();  // the deferred rebuild keeps the row selected
    ASSERT_EQ(tree->selectedItems().size(), 1);
    EXPECT_EQ(tree->selectedItems().front(), rig.group("g")->child(1));
    tree->clearSelection();
    rig.group("a")->setSelected(true);
    EXPECT_EQ(rig.fake->selections.back(), std::nullopt);
    // Lets the pending rebuild run now, so that it cannot disturb the checks on the instrument's
    // side below.
    QApplication::processEvents();

    // Instrument to tree: the row follows, and a peak the recompute removed
    // leaves nothing selected.
    const auto count = rig.fake->selections.size();
    // Set directly and not through select_peak, so the fake adds no record of its own and a longer
    // list would have to come from the view.
    rig.fake->selected = PeakId{"a", 0};
    emit rig.fake->peak_selected();
    ASSERT_EQ(tree->selectedItems().size(), 1);
    EXPECT_EQ(tree->selectedItems().front(), rig.group("a")->child(0));
    EXPECT_EQ(rig.fake->selections.size(), count);  // mirroring asks nothing back
    rig.fake->selected.reset();
    // groups[1] is Accel Y, and this removes its only peak, the one that was selected.
    rig.fake->groups[1].peaks.clear();
    emit rig.fake->peaks_changed();
    // The view follows this signal at once, with no events processed in between, unlike the
    // rebuild after a change made in the tree.
    EXPECT_TRUE(tree->selectedItems().isEmpty());
}

TEST(PeaksView, InstrumentThatWentAwayIsDropped) {
    PeaksRig rig;
    // The view still has this instrument as its target and is given no new one; it has to notice
    // the destruction itself.
    rig.fake.reset();
    rig.view.refresh();
    EXPECT_EQ(rig.view.target(), nullptr);
    EXPECT_EQ(rig.view.group_count(), 0);
    EXPECT_NE(rig.view.currentWidget(), rig.view.tree()->parentWidget());
}

// ---- the Distribution module ------------------------------------------------------

class FakeHistogram : public QuietInstrument, public DistributionListing {
    Q_OBJECT
public:
    // Rows and text are handed out as they stand. Changing them announces nothing, so a test emits
    // distribution_changed itself, or leaves it out to see what the view does without it.
    std::vector<DistributionRow> distribution_rows() const override { return rows; }
    QString metadata_text() const override { return details; }

    std::vector<DistributionRow> rows;
    QString details;
};

// Collects all columns of a row, so one comparison covers the whole row and also catches a missing
// or extra column.
QStringList row_texts(const QTreeWidgetItem* item) {
    QStringList out;
    for (int c = 0; c < item->columnCount(); ++c) out << item->text(c);
    return out;
}

TEST(DistributionView, TableOfEveryVariable) {
    FakeHistogram h;
    analysis::SignalStatistics full;
    full.count = 1234567;
    full.mean = 0.5;
    full.stddev = 2.0;
    full.minimum = -3.0;
    full.maximum = 4.25;
    // Same figures with one sample and no standard deviation, so just that cell falls back to "--"
    // while the others keep their numbers.
    analysis::SignalStatistics one = full;
    one.count = 1;
    one.stddev.reset();
    // The rows cover complete figures, no statistics at all and one missing figure. The second
    // also has a default QColor, which is invalid, so its swatch turns grey.
    h.rows = {DistributionRow{"a", "speed", QColor("#00ff00"), full}, DistributionRow{"b", "empty", {}, std::nullopt},
              DistributionRow{"c", "single", QColor("#0000ff"), one}};
    h.details = QStringLiteral("32 bins (auto)  ·  width 0.5");
    DistributionView view;
    EXPECT_NE(view.currentWidget(), view.table()->parentWidget());
    EXPECT_TRUE(DistributionView::supports(&h));
    EXPECT_FALSE(DistributionView::supports(nullptr));
    view.set_target(&h);
    ASSERT_EQ(view.currentWidget(), view.table()->parentWidget());
    QTreeWidget* table = view.table();
    EXPECT_EQ(row_texts(table->headerItem()), (QStringList{"Variable", "n", "Mean", "σ", "Min", "Max"}));
    ASSERT_EQ(table->topLevelItemCount(), 3);
    // Expected figures pass through format_number, so the table below fixes which figure stands in
    // which column and not how numbers are written. The count is spelled out to fix its digit
    // grouping.
    const auto num = [](double v) { return QString::fromStdString(format_number(v)); };
    const std::vector<QStringList> expected{
        {"speed", "1,234,567", num(0.5), num(2.0), num(-3.0), num(4.25)},
        {"empty", "--", "--", "--", "--", "--"},
        {"single", "1", num(0.5), "--", num(-3.0), num(4.25)},
    };
    for (int r = 0; r < 3; ++r) EXPECT_EQ(row_texts(table->topLevelItem(r)), expected[r]);
    EXPECT_EQ(table->topLevelItem(0)->icon(0).pixmap(10, 10).toImage().pixelColor(5, 5), QColor("#00ff00"));
    EXPECT_EQ(table->topLevelItem(1)->icon(0).pixmap(10, 10).toImage().pixelColor(5, 5), QColor("#888888"));
    EXPECT_EQ(view.details()->text(), h.details);

    // New results reach the table with the instrument's signal.
    h.rows.resize(1);
    h.details = QStringLiteral("8 bins");
    emit h.distribution_changed();
    EXPECT_EQ(table->topLevelItemCount(), 1);
    EXPECT_EQ(view.details()->text(), QStringLiteral("8 bins"));

    // Away and back: the current figures at once, without a new signal.
    FakeHistogram other;
    view.set_target(&other);
    // Changed while another instrument is the target and without a signal, so the new name can
    // only appear if setting the target reads the rows afresh.
    h.rows[0].name = QStringLiteral("renamed");
    view.set_target(&h);
    EXPECT_EQ(table->topLevelItem(0)->text(0), QStringLiteral("renamed"));
    // The old target no longer reaches the view.
    view.set_target(nullptr);
    EXPECT_NE(view.currentWidget(), view.table()->parentWidget());
    EXPECT_EQ(table->topLevelItemCount(), 0);
    emit h.distribution_changed();
    EXPECT_EQ(table->topLevelItemCount(), 0);
}

TEST(DistributionView, InstrumentThatWentAwayIsDropped) {
    auto h = std::make_unique<FakeHistogram>();
    h->rows = {DistributionRow{"a", "speed", {}, std::nullopt}};
    DistributionView view;
    view.set_target(h.get());
    h.reset();
    // The instrument is gone by now, so the refresh has to drop the target before reading any rows
    // from it.
    view.refresh();
    EXPECT_EQ(view.target(), nullptr);
    EXPECT_EQ(view.table()->topLevelItemCount(), 0);
    // The details line is cleared along with the table, so no text of the vanished instrument
    // stays behind.
    EXPECT_EQ(view.details()->text(), QString());
}

}  // namespace
}  // namespace kelvara::ui

#include "test_analysis_peaks.moc"
