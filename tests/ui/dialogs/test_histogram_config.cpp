// The histogram's Configure dialog: the row table and its results, the
// one-row and grouped edits, moving and removing rows, names that follow
// the variable, and the borrowed span panel handed back however it closes.
#include "ui/common/modal_seams.h"
#include "ui/dashboard/widgets/histogram/histogram_plot.h"
#include "ui/dialogs/common/color_button.h"
#include "ui/dialogs/configure/histogram_config.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <array>

namespace kelvara::ui {
namespace {

// A plot, its record and a dialog over both. The dialog is declared last and so destroyed first,
// while the plot whose span panel it borrows still exists.
struct Rig {
    HistogramPlotWidget histogram;
    Instrument record;
    std::unique_ptr<HistogramConfigDialog> dialog;

    // Creates members c0, c1 and so on. In the record c0 has no colour and the others are green,
    // while the plot holds #abcdef for each of them. A swatch therefore tells which of the two
    // sources its colour came from.
    explicit Rig(int members) {
        record.title = "Spread";
        record.kind = "histogram";
        for (int i = 0; i < members; ++i) {
            const std::string id = "c" + std::to_string(i);
            ViewStyle style;
            style.color = i == 0 ? "" : "#00ff00";
            record.members.insert_or_assign(id, style);
            ViewStyle held = style;
            held.color = "#abcdef";
            histogram.add_channel(QString::fromStdString(id), QString::fromStdString("v" + std::to_string(i)), held);
        }
        // The callback answers with a pair of texts for an id. For c0 the first is "base c0",
        // which is the name the table shows while the member has no label of its own.
        dialog = std::make_unique<HistogramConfigDialog>(
            record, &histogram, [](const QString& id) { return std::make_pair(QStringLiteral("base ") + id, id); });
    }
    HistogramConfigDialog& d() { return *dialog; }
    // Replaces the selection by exactly these rows. Going through the selection model with the
    // Rows flag allows several rows at once, and one index in column 0 is enough to cover the
    // whole row.
    void select(std::initializer_list<int> rows) {
        d().table()->clearSelection();
        for (int r : rows) {
            d().table()->selectionModel()->select(d().table()->model()->index(r, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // The cast is unchecked, so the style column must hold a combo box in this row; width_cell
    // relies in the same way on a spin box.
    QComboBox* style_cell(int row) {
        return static_cast<QComboBox*>(d().table()->cellWidget(row, HistogramConfigDialog::COL_STYLE));
    }
    QSpinBox* width_cell(int row) {
        return static_cast<QSpinBox*>(d().table()->cellWidget(row, HistogramConfigDialog::COL_LINE));
    }
    QStringList order() {
        QStringList out;
        for (int r = 0; r < d().table()->rowCount(); ++r) {
            // Reads the id stored in the first cell, not its text, since the user can edit the
            // text. This makes the order of the rows visible after a move.
            out << d().table()->item(r, 0)->data(Qt::UserRole).toString();
        }
        return out;
    }
};

TEST(HistogramConfigDialog, OpensOnTheMembersWithTheFirstRowSelected) {
    Rig rig(2);
    EXPECT_EQ(rig.d().windowTitle(), QStringLiteral("Configure Histogram \u2014 Spread"));
    EXPECT_EQ(rig.order(), (QStringList{"c0", "c1"}));
    EXPECT_EQ(rig.d().table()->item(0, 0)->text(), QStringLiteral("base c0"));
    // No colour of its own: the one the instrument holds.
    EXPECT_EQ(static_cast<ChannelColorButton*>(rig.d().table()->cellWidget(0, 1))->color(), QStringLiteral("#abcdef"));
    EXPECT_EQ(static_cast<ChannelColorButton*>(rig.d().table()->cellWidget(1, 1))->color(), QStringLiteral("#00ff00"));
    EXPECT_EQ(rig.style_cell(0)->currentData().toString(), QStringLiteral("filled"));
    EXPECT_FALSE(rig.d().apply_button()->isEnabled());
    // isVisibleTo asks whether the combo would show if the dialog did, so the dialog need not be
    // opened. It also shows that the span panel now lives inside the dialog.
    EXPECT_TRUE(rig.histogram.span_combo()->isVisibleTo(&rig.d()));
}

TEST(HistogramConfigDialog, OneRowIsEditedAtOnceSeveralThroughApply) {
    Rig rig(3);
    rig.select({1});
    // With one row selected the panel writes straight through to the table, so Apply stays
    // disabled.
    rig.d().panel_width()->setValue(4);
    EXPECT_EQ(rig.width_cell(1)->value(), 4);
    EXPECT_FALSE(rig.d().apply_button()->isEnabled());

    rig.select({0, 1, 2});
    EXPECT_TRUE(rig.d().apply_button()->isEnabled());
    // With three rows selected the change only ticks the style box. Row 0 still has index 0 until
    // Apply is pressed, which then clears the tick.
    rig.d().panel_style()->setCurrentIndex(2);
    EXPECT_TRUE(rig.d().style_check()->isChecked());
    EXPECT_EQ(rig.style_cell(0)->currentIndex(), 0);
    rig.d().apply_button()->click();
    for (int r = 0; r < 3; ++r) EXPECT_EQ(rig.style_cell(r)->currentData().toString(), QStringLiteral("step")) << r;
    EXPECT_FALSE(rig.d().style_check()->isChecked());
    rig.d().accept();
    const auto styles = rig.d().histogram_styles();
    ASSERT_EQ(styles.size(), 3u);
    EXPECT_EQ(styles[2].second, QStringLiteral("step"));
    // Apply wrote the style alone: row 1 still has the width 4 it was given on its own earlier.
    EXPECT_EQ(rig.d().styles()[1].second.width, 4);
}

TEST(HistogramConfigDialog, MovesGatherTheSelectionIntoOneBlock) {
    Rig rig(4);
    rig.select({0, 2});
    // Rows 0 and 2 move down by one and close up: c0 takes place 1 and c2 follows directly, so c0
    // c1 c2 c3 becomes c1 c0 c2 c3.
    rig.d().move_selected(1);
    EXPECT_EQ(rig.order(), (QStringList{"c1", "c0", "c2", "c3"}));
    rig.select({0});
    // The first row cannot go higher, so the order stays as it was.
    rig.d().move_selected(-1);
    EXPECT_EQ(rig.order(), (QStringList{"c1", "c0", "c2", "c3"}));
    rig.select({0, 1, 2, 3});
    rig.d().remove_selected();
    EXPECT_EQ(rig.d().table()->rowCount(), 0);
    rig.d().accept();
    EXPECT_EQ(rig.d().removed_ids(), (QSet<QString>{"c0", "c1", "c2", "c3"}));
    // An emptied table is a valid result: every id is reported as removed and the order is empty.
    EXPECT_TRUE(rig.d().ordered_ids().isEmpty());
}

TEST(HistogramConfigDialog, NamesEqualToTheVariablesOwnOrBlankFollowTheVariable) {
    Rig rig(3);
    rig.d().table()->item(0, 0)->setText(QStringLiteral("base c0"));
    // A name of spaces counts as blank. Like the variable's own name in row 0, it is stored as an
    // empty label.
    rig.d().table()->item(1, 0)->setText(QStringLiteral("  "));
    rig.d().table()->item(2, 0)->setText(QStringLiteral("mine"));
    rig.d().accept();
    const auto styles = rig.d().styles();
    EXPECT_EQ(styles[0].second.label, "");
    EXPECT_EQ(styles[1].second.label, "");
    EXPECT_EQ(styles[2].second.label, "mine");
}

// As the window adds them, members carry no colour of their own and are
// drawn in the palette colour of their place. The dialog shows that colour,
// and a plain OK keeps them without one (so they keep following the
// scheme); a picked colour is kept.
TEST(HistogramConfigDialog, MembersWithoutAColourShowTheirDrawnColourAndOkKeepsThemWithout) {
    // Built by hand because Rig gives the plot's members a held colour, and here neither side may
    // have one.
    HistogramPlotWidget histogram;
    Instrument record;
    record.title = "Spread";
    record.kind = "histogram";
    for (const char* id : {"a", "b", "c"}) {
        record.members.insert_or_assign(id, ViewStyle{});
        histogram.add_channel(id, id, ViewStyle{});
    }
    const auto info = [](const QString& id) { return std::make_pair(id, id); };
    const auto swatch = [](HistogramConfigDialog& d, int row) {
        return static_cast<ChannelColorButton*>(d.table()->cellWidget(row, HistogramConfigDialog::COL_COLOR));
    };
    {
        HistogramConfigDialog dialog(record, &histogram, info);
        for (int row = 0; row < 3; ++row) {
            const QString id = QString::fromLatin1(std::array{"a", "b", "c"}[static_cast<std::size_t>(row)]);
            // Two different readings of a swatch: shown_color() is what is drawn, color() is what
            // the member itself carries and stays empty.
            EXPECT_EQ(swatch(dialog, row)->shown_color(), histogram.member_color(id)) << row;
            EXPECT_TRUE(swatch(dialog, row)->color().isEmpty()) << row;
        }
        // The grouped panel shows the selected row's drawn colour too.
        EXPECT_EQ(dialog.panel_color()->shown_color(), histogram.member_color("a"));
        // Moved up, a row shows the colour its new place is drawn in.
        dialog.table()->selectRow(1);
        dialog.move_selected(-1);
        // Member b went from place 1 to place 0, so its swatch must now show palette colour 0
        // instead of 1.
        EXPECT_EQ(swatch(dialog, 0)->shown_color(), HistogramPlotWidget::palette_color(0));
        dialog.accept();
        for (const auto& [id, style] : dialog.styles()) EXPECT_EQ(style.color, "") << id.toStdString();
    }
    {
        HistogramConfigDialog dialog(record, &histogram, info);
        // The second hook stands in for the colour picker, so the click below returns #123456
        // without opening a window. The hook lasts until the end of this block.
        ScopedModalHooks picks({{}, [](const QColor&, QWidget*, const QString&) { return QColor("#123456"); }, {}, {}, {}});
        swatch(dialog, 2)->click();
        dialog.accept();
        EXPECT_EQ(dialog.styles()[2].second.color, "#123456");
        EXPECT_EQ(dialog.styles()[0].second.color, "");
    }
}

TEST(HistogramConfigDialog, TheSpanPanelGoesBackHiddenAndItsChangesStay) {
    Rig rig(1);
    // The combo edits the plot itself. That is why Manual survives reject(), unlike the table's
    // edits, which wait in the dialog.
    rig.histogram.span_combo()->setCurrentIndex(rig.histogram.span_combo()->findText(QStringLiteral("Manual")));
    rig.d().reject();
    EXPECT_EQ(rig.histogram.config().range_mode, analysis::RangeMode::Manual);
    QWidget* panel = rig.histogram.span_combo()->parentWidget();
    EXPECT_EQ(panel->parentWidget(), &rig.histogram);
    EXPECT_FALSE(panel->isVisibleTo(&rig.histogram));
    // The panel must already be back with the plot here. If the dialog still owned it, this would
    // destroy the combo along with it.
    rig.dialog.reset();
    EXPECT_EQ(rig.histogram.span_combo()->parentWidget(), panel);
}

}  // namespace
}  // namespace kelvara::ui
