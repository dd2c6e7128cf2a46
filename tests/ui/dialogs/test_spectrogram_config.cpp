// The spectrogram and FFT Configure dialog: its title, the block moves and
// removals of its variable list, and the settings panel it borrows and
// always gives back.
#include "ui/dialogs/configure/spectrogram_config.h"

#include "support/isolated_settings.h"
#include "ui/dashboard/widgets/fft/fft_plot.h"
#include "ui/dashboard/widgets/spectrogram/spectrogram_plot.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace kelvara::ui {
namespace {

// Wraps a live plot widget in a view for the dialog. The view only points at the widget, so the
// caller keeps it alive. Members are stored by id with a default style, so an id given twice would
// leave one entry.
View view_of(QWidget* widget, const char* kind, const QStringList& members) {
    View v;
    v.record.kind = kind;
    v.record.title = "Tones";
    v.widget = widget;
    for (const QString& id : members) v.record.members.insert_or_assign(id.toStdString(), ViewStyle{});
    return v;
}

// Answers with the upper-cased id first and the id itself second, so a test can tell the text a
// row shows from the id it carries: "a" is listed as "A".
std::pair<QString, QString> info(const QString& id) { return {id.toUpper(), id}; }

// Replaces the selection instead of adding to it. The rows count from zero and must exist, since
// item() gives null past the end.
void select_rows(QListWidget* list, const std::vector<int>& rows) {
    list->clearSelection();
    for (int r : rows) list->item(r)->setSelected(true);
}

QStringList selected(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->isSelected()) out << list->item(i)->data(Qt::UserRole).toString();
    }
    return out;
}

TEST(SpectrogramConfigDialog, MovesSelectedRowsAsOneBlock) {
    testing::IsolatedSettings settings;
    SpectrogramPlotWidget sg;
    const View v = view_of(&sg, "spectrogram", {"r1", "r2", "r3", "r4", "r5"});
    struct Case {
        const char* name;
        std::vector<int> rows;
        int step;
        QStringList order;
        QStringList still_selected;
    };
    // The block lands one step from its leading row. With rows 0 and 2 moved down, r1 and r3 close
    // up below r2, giving r2, r1, r3, r4, r5. With rows 2 and 3 moved up, r3 and r4 go above r2.
    // At either edge the order stays.
    const std::vector<Case> cases{
        {"gathered down", {0, 2}, 1, {"r2", "r1", "r3", "r4", "r5"}, {"r1", "r3"}},
        {"top row up", {0}, -1, {"r1", "r2", "r3", "r4", "r5"}, {"r1"}},
        {"bottom row down", {4}, 1, {"r1", "r2", "r3", "r4", "r5"}, {"r5"}},
        {"two up", {2, 3}, -1, {"r1", "r3", "r4", "r2", "r5"}, {"r3", "r4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so that every move starts from r1 to r5 in order.
        SpectrogramConfigDialog dialog(v, info);
        select_rows(dialog.list(), c.rows);
        (c.step < 0 ? dialog.up_button() : dialog.down_button())->click();
        EXPECT_EQ(dialog.ordered_ids(), c.order);
        EXPECT_EQ(selected(dialog.list()), c.still_selected);
    }
}

TEST(SpectrogramConfigDialog, RemovesRowsAndGivesThePanelBackHoweverItCloses) {
    testing::IsolatedSettings settings;
    SpectrogramPlotWidget sg;
    QWidget* panel = sg.settings_panel();
    {
        SpectrogramConfigDialog dialog(view_of(&sg, "spectrogram", {"a", "b"}), info);
        EXPECT_EQ(dialog.windowTitle(), "Configure Spectrogram \u2014 Tones");
        EXPECT_EQ(dialog.list()->item(0)->text(), "A");
        EXPECT_TRUE(dialog.isAncestorOf(panel));
        // The borrowed controls act at once.
        auto* map = panel->findChild<QComboBox*>(QStringLiteral("spectrogram_map_combo"));
        map->setCurrentIndex(map->findData(QStringLiteral("magma")));
        EXPECT_EQ(sg.display_settings().color_map, "magma");
        select_rows(dialog.list(), {0, 1});
        dialog.remove_button()->click();
        EXPECT_EQ(dialog.ordered_ids(), QStringList());
        QStringList removed = dialog.removed_ids();
        // Sorted because the order in which the removals are reported is not part of the check.
        removed.sort();
        EXPECT_EQ(removed, (QStringList{"a", "b"}));
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_EQ(panel->parentWidget(), &sg);
        EXPECT_TRUE(panel->isHidden());
    }
    // Destroyed without finishing, the dialog still gives the panel back.
    {
        // Held by pointer so that the end of the scope destroys it with neither accept() nor
        // reject() called.
        auto dialog = std::make_unique<SpectrogramConfigDialog>(view_of(&sg, "spectrogram", {"a"}), info);
        ASSERT_TRUE(dialog->isAncestorOf(panel));
    }
    EXPECT_EQ(panel->parentWidget(), &sg);

    FFTPlotWidget fft;
    SpectrogramConfigDialog fft_dialog(view_of(&fft, "fft", {"a"}), info);
    EXPECT_EQ(fft_dialog.windowTitle(), "Configure FFT \u2014 Tones");
    EXPECT_TRUE(fft_dialog.isAncestorOf(fft.settings_panel()));
    // Accepting is the third way out, after Escape and plain destruction, and must return the
    // panel as well.
    fft_dialog.accept();
    EXPECT_EQ(fft.settings_panel()->parentWidget(), &fft);
}

}  // namespace
}  // namespace kelvara::ui
