/*
 * Drives the CSV export dialog through its accessors and compares what it shows with the options
 * record it hands back. Every case starts from the same three variables, the last of which cannot
 * be exported, and builds its own dialog, so nothing carries over between cases. Ticks, the
 * filter, the range buttons and the two custom fields feed the summary label and the OK button.
 * The options stay at their defaults until accept() goes through, so the tests read them after
 * that call.
 */
#include "ui/chrome/window_chrome.h"
#include "ui/dialogs/configure/csv_export_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTreeWidget>

namespace kelvara::ui {
namespace {

// Row order matters: the tests address rows by index, so speed is 0, temp is 1 and gone is 2. The
// false in the last entry marks it as unavailable, and only speed carries a detail text.
std::vector<VariableChoice> three_variables() {
    VariableChoice speed{"id-speed", "speed", "motor.speed", "acquired", "0x20000000  FLOAT32", true, {}};
    VariableChoice temp{"id-temp", "temp", "board.temp", "acquired", {}, true, {}};
    VariableChoice gone{"id-gone", "gone", "gone", "acquired", {}, false, {}};
    return {speed, temp, gone};
}

// Works on the row's position among the top-level items, hidden or not, without checking that it
// exists. The check box sits in column 0.
void tick(CSVExportDialog& dialog, int row, bool on = true) {
    dialog.list()->topLevelItem(row)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

TEST(CsvExportDialog, WithoutOfferedRangesEntireRunIsChosenAndSummarySaysEverything) {
    CSVExportDialog dialog(nullptr, three_variables(), {"id-speed"});
    // An ASSERT rather than an EXPECT, because the next lines index element 0 and would read past
    // the end of an empty list.
    ASSERT_EQ(dialog.range_buttons().size(), 1u);
    EXPECT_EQ(dialog.range_buttons()[0]->text(), "Entire run");
    EXPECT_TRUE(dialog.range_buttons()[0]->isChecked());
    EXPECT_FALSE(dialog.custom_start()->isEnabled());
    EXPECT_EQ(dialog.summary_label()->text(), "1 variable \u00b7 everything recorded");
    EXPECT_TRUE(dialog.ok_button()->isEnabled());
    tick(dialog, 1);
    EXPECT_EQ(dialog.summary_label()->text(), "2 variables \u00b7 everything recorded");
    // Both remaining ticks go, leaving zero variables. The summary then turns into an instruction
    // and OK is disabled.
    tick(dialog, 0, false);
    tick(dialog, 1, false);
    EXPECT_EQ(dialog.summary_label()->text(), "Tick at least one variable.");
    EXPECT_FALSE(dialog.ok_button()->isEnabled());
}

// Like every other dialog it wears the application's title bar and frame,
// is resized from its edges, and its close button cancels.
TEST(CsvExportDialog, WearsTheApplicationsTitleBarAndFrame) {
    CSVExportDialog dialog(nullptr, three_variables(), {"id-speed"});
    const DialogChrome* chrome = dialog_chrome(&dialog);
    ASSERT_NE(chrome, nullptr);
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(chrome->title_bar()->title_label()->text(), "Export to CSV");
    EXPECT_NE(dialog.findChild<EdgeResizer*>(), nullptr);
    EXPECT_TRUE(chrome->body()->isAncestorOf(dialog.list()));
    dialog.show();
    // A signal spy counts only from its construction on, so it has to exist before the click.
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    chrome->title_bar()->close_button()->click();
    EXPECT_EQ(rejected.count(), 1);
}

TEST(CsvExportDialog, RangesWithoutBoundsAreDisabledAndNeverChosen) {
    // The first range has no bounds and the second runs from 1.0 to 3.5. The pre-chosen button
    // must therefore be the second one, although it is not first in the list.
    std::vector<RangeChoice> ranges{{RANGE_VISIBLE, "Visible range", std::nullopt, "tip"},
                                    {RANGE_CURSORS, "Between cursors A–B", std::make_pair(1.0, 3.5), {}}};
    CSVExportDialog dialog(nullptr, three_variables(), {"id-temp"}, ranges);
    EXPECT_FALSE(dialog.range_buttons()[0]->isEnabled());
    EXPECT_EQ(dialog.range_buttons()[0]->text(), "Visible range  (not available)");
    EXPECT_EQ(dialog.range_buttons()[0]->toolTip(), "tip");
    EXPECT_TRUE(dialog.range_buttons()[1]->isChecked());
    // The button adds the length to the bounds, 3.5 - 1.0 = 2.500 s, while the summary below shows
    // the bounds alone.
    EXPECT_EQ(dialog.range_buttons()[1]->text(), "Between cursors A–B   1.000 \u2013 3.500 s  (2.500 s)");
    EXPECT_EQ(dialog.summary_label()->text(), "1 variable \u00b7 1.000 \u2013 3.500 s");
    dialog.accept();
    const CSVExportOptions& options = dialog.result_options();
    EXPECT_EQ(options.range_key, RANGE_CURSORS);
    // The recorded label is the name as offered, without the bounds the button appends to it.
    EXPECT_EQ(options.range_label, "Between cursors A–B");
    EXPECT_EQ(options.t_start, 1.0);
    EXPECT_EQ(options.t_end, 3.5);
    EXPECT_EQ(options.channel_ids, QStringList{"id-temp"});
}

TEST(CsvExportDialog, NoEnabledOfferedRangeStartsOnCustomWithEmptyFields) {
    CSVExportDialog dialog(nullptr, three_variables(), {"id-speed"},
                           {{RANGE_VISIBLE, "Visible range", std::nullopt, {}}});
    // With a single offered range that has no bounds, no enabled offered button is left, so the
    // choice falls on Custom. There are no full bounds to copy either, hence the empty fields.
    EXPECT_TRUE(dialog.custom_button()->isChecked());
    EXPECT_TRUE(dialog.custom_start()->isEnabled());
    EXPECT_TRUE(dialog.custom_start()->text().isEmpty());
    // An empty field is an open end and shows up in the summary as the word start or end.
    EXPECT_EQ(dialog.summary_label()->text(), "1 variable \u00b7 start \u2013 end s");
}

TEST(CsvExportDialog, CustomSpanIsValidatedAndCopiedFromFullBounds) {
    CSVExportDialog dialog(nullptr, three_variables(), {"id-speed"},
                           {{RANGE_FULL, "Everything", std::make_pair(0.5, 9.25), {}}});
    dialog.custom_button()->setChecked(true);
    // The bounds of the full range are copied in with six decimals when Custom is chosen, so 9.25
    // reads 9.250000.
    EXPECT_EQ(dialog.custom_start()->text(), "0.500000");
    EXPECT_EQ(dialog.custom_end()->text(), "9.250000");
    // One pair of field texts and the summary it must give. A comma works as a decimal point,
    // spaces around a number are ignored, and one empty field is accepted.
    struct Case {
        const char* start;
        const char* end;
        const char* summary;  // null: invalid
    } cases[] = {
        {"1,5", "", "1 variable \u00b7 1.500 \u2013 end s"},
        {"", "-2e1", "1 variable \u00b7 start \u2013 -20.000 s"},
        {"2", "2", nullptr},
        {"3", "1", nullptr},
        {"abc", "", nullptr},
        {"1.5.2", "", nullptr},
        {" +1 ", " 4 ", "1 variable \u00b7 1.000 \u2013 4.000 s"},
    };
    // All cases share one dialog. The check for empty channel ids holds only because no accept()
    // has succeeded yet, so a successful accept has to stay after the loop.
    for (const Case& c : cases) {
        dialog.custom_start()->setText(c.start);
        dialog.custom_end()->setText(c.end);
        SCOPED_TRACE(std::string(c.start) + " .. " + c.end);
        if (c.summary) {
            EXPECT_EQ(dialog.summary_label()->text(), QString::fromUtf8(c.summary));
            EXPECT_TRUE(dialog.ok_button()->isEnabled());
        } else {
            EXPECT_EQ(dialog.summary_label()->text(), "Custom range needs two numbers, the second larger.");
            EXPECT_FALSE(dialog.ok_button()->isEnabled());
            dialog.accept();  // stays open, no result
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            // Rejected is also the result a QDialog starts with, so the empty id list is the
            // stronger proof that accept() recorded nothing.
            EXPECT_TRUE(dialog.result_options().channel_ids.isEmpty());
        }
    }
    dialog.custom_start()->setText("1,5");
    dialog.custom_end()->setText("");
    dialog.accept();
    EXPECT_EQ(dialog.result_options().range_key, RANGE_CUSTOM);
    EXPECT_EQ(dialog.result_options().range_label, "Custom range");
    EXPECT_EQ(dialog.result_options().t_start, 1.5);
    // An empty field becomes an absent value, not zero, so an open end can be told from a span
    // ending at 0.
    EXPECT_FALSE(dialog.result_options().t_end.has_value());
    // Leaving Custom disables the fields and keeps their text.
    dialog.range_buttons()[0]->setChecked(true);
    EXPECT_FALSE(dialog.custom_start()->isEnabled());
    EXPECT_EQ(dialog.custom_start()->text(), "1,5");
}

TEST(CsvExportDialog, FilterSelectAllAndUnavailableRows) {
    CSVExportDialog dialog(nullptr, three_variables(), {"id-gone"});
    QTreeWidgetItem* gone = dialog.list()->topLevelItem(2);
    // Preselecting an unavailable variable has no effect: its row starts without a tick and is
    // disabled.
    EXPECT_EQ(gone->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(gone->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(gone->toolTip(0), "Nothing can supply this variable for an export");
    EXPECT_EQ(dialog.list()->topLevelItem(0)->toolTip(0), "motor.speed");

    dialog.filter_field()->setText("  MOTOR ");  // matches the qualified name
    EXPECT_FALSE(dialog.list()->topLevelItem(0)->isHidden());
    EXPECT_TRUE(dialog.list()->topLevelItem(1)->isHidden());
    // Select all reaches the rows the filter leaves visible. With temp hidden, only speed gets a
    // tick.
    dialog.select_all_button()->click();
    EXPECT_EQ(dialog.selected_ids(), QStringList{"id-speed"});
    dialog.filter_field()->setText("");
    dialog.select_all_button()->click();
    // With the filter cleared both available rows are ticked, while gone stays out because nothing
    // can supply it.
    EXPECT_EQ(dialog.selected_ids(), (QStringList{"id-speed", "id-temp"}));
    dialog.filter_field()->setText("temp");
    // Clears the visible temp row alone.
    dialog.select_none_button()->click();
    // The hidden row keeps its tick and still counts.
    EXPECT_EQ(dialog.selected_ids(), QStringList{"id-speed"});
    EXPECT_EQ(dialog.summary_label()->text(), "1 variable \u00b7 everything recorded");
}

TEST(CsvExportDialog, OptionsRecordCarriesSeparatorAndSwitches) {
    {
        // The empty list offers no ranges, and the final false makes the wall clock unavailable.
        CSVExportDialog dialog(nullptr, three_variables(), {"id-speed", "id-temp"}, {}, "Heading", false);
        EXPECT_FALSE(dialog.wall_clock_box()->isEnabled());
        EXPECT_FALSE(dialog.wall_clock_box()->isChecked());
        dialog.wall_clock_box()->setChecked(true);  // disabled: still no column
        dialog.metadata_box()->setChecked(false);
        dialog.delimiter_box()->setCurrentIndex(2);
        EXPECT_EQ(dialog.result_options().channel_ids, QStringList{});  // defaults before acceptance
        dialog.accept();
        const CSVExportOptions& options = dialog.result_options();
        EXPECT_EQ(options.channel_ids, (QStringList{"id-speed", "id-temp"}));
        EXPECT_EQ(options.delimiter, "\t");
        EXPECT_FALSE(options.include_metadata);
        EXPECT_FALSE(options.include_wall_clock);
        EXPECT_EQ(options.range_key, RANGE_FULL);
        EXPECT_EQ(options.range_label, "Entire run");
        // Tests presence, not value: the entire run is recorded as two absent bounds.
        EXPECT_FALSE(options.t_start || options.t_end);
    }
    CSVExportDialog dialog(nullptr, three_variables(), {"id-speed"});
    QStringList labels;
    for (int i = 0; i < dialog.delimiter_box()->count(); ++i) labels << dialog.delimiter_box()->itemText(i);
    EXPECT_EQ(labels, (QStringList{"Comma  ,", "Semicolon  ;", "Tab"}));
    dialog.delimiter_box()->setCurrentIndex(1);
    dialog.accept();
    EXPECT_EQ(dialog.result_options().delimiter, ";");
    // Without the last constructor argument the wall clock is available, and both switches start
    // on.
    EXPECT_TRUE(dialog.result_options().include_wall_clock);
    EXPECT_TRUE(dialog.result_options().include_metadata);
}

}  // namespace
}  // namespace kelvara::ui
