// The keyboard-shortcut sheet: key splitting, key matching and filtering that
// only hides rows and headings.
#include "ui/dialogs/help/key_caps.h"
#include "ui/dialogs/help/shortcuts.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <climits>

namespace kelvara::ui {
namespace {

TEST(SplitKeys, StrokesAndKeys) {
    struct Case {
        QString sequence;
        std::vector<QStringList> strokes;
    };
    // A comma separates strokes and a plus separates keys. A plus that follows a separating plus
    // is itself a key, so "Ctrl++" gives Ctrl and +. In "Ctrl+," the comma cuts first, and the
    // plus left at the end adds no key. Blank pieces are dropped, so " , " yields no strokes at
    // all.
    const Case cases[] = {
        {"Ctrl+Shift+O", {{"Ctrl", "Shift", "O"}}},
        {"Ctrl+K, Ctrl+S", {{"Ctrl", "K"}, {"Ctrl", "S"}}},
        {"Ctrl++", {{"Ctrl", "+"}}},
        {"+", {{"+"}}},
        {"F5", {{"F5"}}},
        {"\u2318\u21e7S", {{"\u2318\u21e7S"}}},  // a macOS glyph string is one cap
        {"Ctrl+,", {{"Ctrl"}}},                  // the comma splits the stroke
        {" , ", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_keys(c.sequence), c.strokes) << c.sequence.toStdString();
}

TEST(KeysMatch, WholeKeysOrAPrefixOfOneKey) {
    struct Case {
        QString sequence;
        QString query;
        bool match;
    };
    // The query is cut at spaces and pluses, ignoring case, and its words must match neighbouring
    // keys. "ctrl s" fails on Ctrl+Shift+S because Shift lies between, and on Ctrl+Shift+O because
    // with two words "s" must be a whole key. A single word may be the start of a key, so "f1"
    // finds F11 but "trl" finds nothing. Neighbours may span two strokes, as "k ctrl" does, and a
    // query without words matches nothing.
    const Case cases[] = {
        {"Ctrl+S", "ctrl+s", true},        {"Ctrl+S", "ctrl s", true},
        {"Ctrl+S", "  CTRL   s ", true},   {"Ctrl+Shift+S", "ctrl s", false},
        {"Ctrl+Shift+O", "ctrl s", false}, {"Ctrl+Shift+S", "shift+s", true},
        {"F11", "f1", true},               {"F1", "f1", true},
        {"Shift+F5", "f5", true},          {"Ctrl+S", "ct", true},
        {"Ctrl+S", "trl", false},          {"Ctrl+S", "ctrl+sh", false},
        {"Ctrl+S", "+", false},            {"Ctrl+S", "", false},
        {"Ctrl+K, Ctrl+S", "k ctrl", true}, {"Ctrl+S", "+ctrl+", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys_match(c.sequence, c.query), c.match)
            << c.sequence.toStdString() << " / '" << c.query.toStdString() << "'";
    }
}

// Each entry gives id, name, keys, description and category. The entries are chosen to overlap: F1
// with F11, Ctrl+S with Ctrl+Shift+S, and F5 in two rows. Changing a name or a key here can change
// the expected results of the queries below.
std::vector<ShortcutEntry> sheet() {
    return {
        {"file.open", "Open Workspace", "Ctrl+O", "Open a workspace file", "File"},
        {"file.save", "Save Workspace", "Ctrl+S", "", "File"},
        {"file.save_as", "Save Workspace As", "Ctrl+Shift+S", "", "File"},
        {"elf.open", "Load ELF", "Ctrl+Shift+O", "", "ELF"},
        {"acq.start", "Start", "F5", "Begin acquiring", "Acquisition"},
        {"acq.restart", "Restart", "Shift+F5", "", "Acquisition"},
        {"view.full", "Full Screen", "F11", "", "View"},
        {"help.manual", "Manual", "F1", "", "Help"},
    };
}

class ShortcutsDialogTest : public ::testing::Test {
protected:
    // Setting the text filters at once; the tests read the result on the next line without running
    // the event loop.
    void type(const QString& text) { dialog_.search_field()->setText(text); }
    ShortcutsDialog dialog_{sheet()};
};

TEST_F(ShortcutsDialogTest, OpensWithEverythingInRegistrationOrder) {
    EXPECT_EQ(dialog_.windowTitle(), "Keyboard Shortcuts");
    EXPECT_EQ(dialog_.shown_ids(), (QStringList{"file.open", "file.save", "file.save_as", "elf.open", "acq.start",
                                                "acq.restart", "view.full", "help.manual"}));
    // Categories appear in the order of their first entry, not sorted by name.
    EXPECT_EQ(dialog_.shown_categories(), (QStringList{"File", "ELF", "Acquisition", "View", "Help"}));
    EXPECT_FALSE(dialog_.showing_empty_state());
    EXPECT_EQ(dialog_.width(), SHORTCUTS_DEFAULT_WIDTH);
    EXPECT_EQ(dialog_.search_field()->placeholderText(), "Search shortcuts\u2026");
}

TEST_F(ShortcutsDialogTest, QueriesFilterRowsAndHideEmptyGroups) {
    struct Case {
        QString query;
        QStringList ids;
        QStringList categories;
    };
    // The same dialog takes these queries one after another without clearing, so each must filter
    // the full sheet: "s" finds seven rows right after "f1" left two. For "s", Load ELF matches
    // only through its Shift key and Full Screen through its name, while Manual on F1 has no match
    // anywhere. "BEGIN" is found in a description, and the double space in "workspace  as" makes
    // no difference.
    const Case cases[] = {
        {"ctrl s", {"file.save"}, {"File"}},
        {"f5", {"acq.start", "acq.restart"}, {"Acquisition"}},
        {"f1", {"view.full", "help.manual"}, {"View", "Help"}},
        // Name, description or a key starting with "s".
        {"s",
         {"file.open", "file.save", "file.save_as", "elf.open", "acq.start", "acq.restart", "view.full"},
         {"File", "ELF", "Acquisition", "View"}},
        {"BEGIN", {"acq.start"}, {"Acquisition"}},
        {"workspace  as", {"file.save_as"}, {"File"}},
    };
    for (const auto& c : cases) {
        type(c.query);
        EXPECT_EQ(dialog_.shown_ids(), c.ids) << c.query.toStdString();
        EXPECT_EQ(dialog_.shown_categories(), c.categories) << c.query.toStdString();
    }
}

TEST_F(ShortcutsDialogTest, NoMatchShowsEmptyStateAndClearingRestoresAll) {
    // The list is kept from before the search, so clearing has to bring back the same rows in the
    // same order.
    const QStringList all = dialog_.shown_ids();
    type("zzz");
    EXPECT_TRUE(dialog_.showing_empty_state());
    EXPECT_TRUE(dialog_.shown_ids().isEmpty());
    type("");
    EXPECT_FALSE(dialog_.showing_empty_state());
    EXPECT_EQ(dialog_.shown_ids(), all);
}

TEST_F(ShortcutsDialogTest, EscapeClearsTheSearchBeforeClosing) {
    dialog_.show();
    QSignalSpy rejected(&dialog_, &QDialog::rejected);
    type("f5");
    // Escape has two steps: with text in the field it only clears the search, and with an empty
    // field it rejects the dialog. The count of 0 proves that the first press went no further than
    // the field.
    QTest::keyClick(dialog_.search_field(), Qt::Key_Escape);
    EXPECT_TRUE(dialog_.search_field()->text().isEmpty());
    EXPECT_EQ(rejected.count(), 0);
    QTest::keyClick(dialog_.search_field(), Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
}

// A sheet taller than the window scrolls: every row keeps its own height
// and no row is drawn over another.
TEST(ShortcutsDialog, ALongSheetScrollsInsteadOfSqueezingItsRows) {
    std::vector<ShortcutEntry> entries;
    // Sixty rows are meant to exceed the window's height. The ids and names differ, but the
    // letters repeat after 26, so rows 0 and 26 share the same keys, which the sheet must show as
    // separate rows.
    for (int i = 0; i < 60; ++i) {
        const QString n = QString::number(i);
        entries.push_back({"cmd." + n, "Command " + n, "Ctrl+Shift+" + QString(QChar(u'A' + i % 26)), "",
                           i < 30 ? "File" : "View"});
    }
    ShortcutsDialog dialog(entries);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QList<CommandLabel*> labels = dialog.findChildren<CommandLabel*>();
    ASSERT_EQ(labels.size(), 60);
    // The lowest integer lets the first row pass, whatever its position.
    int previous_bottom = INT_MIN;
    for (const CommandLabel* label : labels) {
        const QWidget* row = label->parentWidget();
        // Positions are taken relative to the dialog, so rows with different parents can be
        // compared. The comparison relies on findChildren returning the labels in the order they
        // stand on the sheet.
        const int top = row->mapTo(&dialog, QPoint(0, 0)).y();
        EXPECT_GE(row->height(), row->sizeHint().height()) << label->text().toStdString();
        EXPECT_GE(top, previous_bottom) << label->text().toStdString();
        previous_bottom = top + row->height();
    }
    const auto* scroll = dialog.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A maximum above zero means the content is taller than the visible area, so the full row
    // heights come from scrolling and not from a window that grew to fit.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

TEST(ShortcutsDialog, NoEntriesOpensOnTheEmptyState) {
    ShortcutsDialog dialog({});
    EXPECT_TRUE(dialog.showing_empty_state());
    // With no rows to give it height, the dialog must still open at a usable size.
    EXPECT_GE(dialog.height(), 300);
}

}  // namespace
}  // namespace kelvara::ui
