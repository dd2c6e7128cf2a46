// Natural ordering of tree rows and the column policy of the variable trees:
// fitted columns as wide as their content, one elastic column absorbing the
// rest, never a horizontal scroll bar.
#include "ui/panels/variables/column_fit.h"
#include "ui/panels/variables/sortable_item.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeWidget>

namespace kelvara::ui {
namespace {

// Holds the expected sign of comparing a with b. Only the sign is fixed, because natural_compare
// may return a value of any size.
struct NaturalCase {
    const char* a;
    const char* b;
    int sign;
};

TEST(NaturalCompare, OrdersDigitRunsByValueAndTextWithoutCase) {
    // The two long digit runs, of 20 and 21 digits, are both above what a 64-bit integer can hold,
    // so a compare that converts them to numbers would overflow. The v007 and v7 pair shows that
    // leading zeros do not break a tie, and x before x0 that a text sorts before its own
    // extension.
    const NaturalCase cases[] = {
        {"arr[9]", "arr[10]", -1},    {"Motor2", "motor10", -1},    {"x", "x0", -1},
        {"[0-99]", "[100-199]", -1},  {"a", "B", -1},               {"abc", "ABC", 0},
        {"v007", "v7", 0},            {"", "a", -1},                {"10", "9", 1},
        {"m[2][5]", "m[2][10]", -1},  {"speed", "speed2", -1},      {"x99999999999999999999", "x100000000000000000000", -1},
    };
    for (const NaturalCase& c : cases) {
        const int got = natural_compare(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        // Reduces the result to -1, 0 or 1: for got = 5 this is 1 - 0 = 1, for got = -3 it is 0 -
        // 1 = -1.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
        // The swapped call must give the opposite sign. A sort that uses an order without this
        // symmetry can leave rows in an arbitrary sequence.
        const int back = natural_compare(QString::fromUtf8(c.b), QString::fromUtf8(c.a));
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

QStringList column_texts(QTreeWidget& tree, int column) {
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) texts << tree.topLevelItem(i)->text(column);
    return texts;
}

TEST(SortableTreeItem, NumericKeysWinOnlyWhenBothRowsHaveOne) {
    QTreeWidget tree;
    tree.setColumnCount(2);
    // Builds a row whose size text and numeric key can disagree. Without a key set_sort_key is not
    // called, so that row can be compared by its text alone.
    auto add = [&](const QString& name, const QString& size, std::optional<double> key) {
        auto* item = new SortableTreeItem(&tree);
        item->setText(0, name);
        item->setText(1, size);
        if (key) item->set_sort_key(1, *key);
    };
    // The keys decide here: 10/8 carries 1.25 and belongs between 1 and 2, while a compare of the
    // texts would read 10 first and put it after 2.
    add("word", "2", 2.0);
    add("field", "10/8", 1.25);
    add("group", "", std::nullopt);
    add("arr[10]", "1", 1.0);
    add("arr[9]", "1", 1.0);
    tree.sortItems(1, Qt::AscendingOrder);
    // The keyless row sorts by its empty text, before everything.
    EXPECT_EQ(column_texts(tree, 1), (QStringList{"", "1", "1", "10/8", "2"}));
    // No row has a key in column 0, so the names are compared as text and arr[9] comes before
    // arr[10].
    tree.sortItems(0, Qt::AscendingOrder);
    EXPECT_EQ(column_texts(tree, 0), (QStringList{"arr[9]", "arr[10]", "field", "group", "word"}));
}

// A tree whose Name column is elastic and Address and Type are fitted.
class Fitting : public ::testing::Test {
protected:
    void SetUp() override {
        tree.setColumnCount(3);
        tree.setHeaderLabels({"Name", "Address", "Type"});
        // Qt would otherwise stretch Type, the last section, to the edge of the view and compete
        // with the elastic Name column.
        tree.header()->setStretchLastSection(false);
        // The lower limit for a section. The literal 24 in the shrinking test is this value.
        tree.header()->setMinimumSectionSize(24);
        tree.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        tree.header()->resizeSection(0, 200);
        tree.header()->resizeSection(1, 96);
        tree.header()->resizeSection(2, 110);
        tree.resize(500, 300);
        // The tree is shown before the fitter is attached, so that the viewport has a real size
        // and later calls of resize reach it at once.
        tree.show();
        // Column 0 is the elastic one, columns 1 and 2 are fitted to their content.
        fitter = new ColumnFitter(&tree, 0, {1, 2});
    }
    int width(int col) const { return tree.header()->sectionSize(col); }
    // Sums the sections that are drawn. While the fitter keeps its rule, this equals viewport().
    int total() const {
        int sum = 0;
        for (int c = 0; c < tree.columnCount(); ++c) {
            if (!tree.header()->isSectionHidden(c)) sum += width(c);
        }
        return sum;
    }
    // The width inside the frame. Tests that need an exact viewport add tree.width() - viewport()
    // to the size they ask for.
    int viewport() const { return tree.viewport()->width(); }
    int advance(const QString& s) const { return QFontMetrics(tree.font()).horizontalAdvance(s); }
    // The header may use a font other than the rows' font, so header texts are measured with their
    // own metrics.
    int head_advance(const QString& s) const { return QFontMetrics(tree.header()->font()).horizontalAdvance(s); }
    void add_row(const QString& a, const QString& b, const QString& c) {
        auto* item = new SortableTreeItem(&tree);
        item->setText(0, a);
        item->setText(1, b);
        item->setText(2, c);
    }

    QTreeWidget tree;
    ColumnFitter* fitter = nullptr;
};

TEST_F(Fitting, MeasuresContentHeaderAndCapAndFillsTheViewport) {
    add_row("x", "0x20000000", "");
    // The parent is not expanded, so this row is not drawn. Its address has 12 characters against
    // 10 in the visible row and must decide the width.
    auto* folded = new SortableTreeItem(tree.topLevelItem(0));
    folded->setText(1, "0x2000000000");  // a folded row counts too
    fitter->refit();
    EXPECT_EQ(width(1), advance("0x2000000000") + ColumnFitter::CELL_PAD);
    // A column with no text is as wide as its header text plus padding.
    EXPECT_EQ(width(2), head_advance("Type") + ColumnFitter::CELL_PAD);
    EXPECT_EQ(total(), viewport());

    // Eighty wide letters need more than the cap allows, so Type stops at the cap and Name still
    // fills what is left.
    add_row("y", "", QString(80, QLatin1Char('W')));
    fitter->refit();
    EXPECT_EQ(width(2), ColumnFitter::MAX_AUTO_COLUMN_PX);
    EXPECT_EQ(total(), viewport());
}

TEST_F(Fitting, SortIndicatorAddsArrowRoom) {
    tree.setSortingEnabled(true);
    // With no rows the header text sets the width, which leaves the sort arrow as the only
    // addition to it.
    tree.sortByColumn(2, Qt::AscendingOrder);
    fitter->refit();
    EXPECT_EQ(width(2), head_advance("Type") + ColumnFitter::CELL_PAD + ColumnFitter::SORT_ARROW_PX);
}

TEST_F(Fitting, GrowingAndShrinkingTheViewGoesThroughName) {
    add_row("x", "0x20000000", "UINT32");
    fitter->refit();
    // The fitted widths are the reference for every resize below, since extra or missing space has
    // to go to Name first.
    const int addr = width(1);
    const int type = width(2);
    tree.resize(800, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(width(1), addr);
    EXPECT_EQ(width(2), type);
    EXPECT_EQ(total(), viewport());

    // Name gives up everything down to what its text needs before a fitted column shrinks.
    const int floor = fitter->elastic_floor();
    // The floor must lie above the header minimum, or there would be no range left for the last
    // step, where Name goes below its floor.
    ASSERT_GT(floor, 24);
    // Gives a viewport of floor + addr + type + 10, so with both fitted columns untouched Name is
    // left with floor + 10.
    tree.resize(floor + addr + type + tree.width() - viewport() + 10, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(width(0), floor + 10);
    EXPECT_EQ(width(2), type);
    // Then the rightmost column goes first.
    tree.resize(floor + addr + type + tree.width() - viewport() - 20, 300);
    QCoreApplication::processEvents();
    // The viewport is now 20 px short of floor + addr + type. Name stops at its floor, and the
    // missing 20 px come out of Type while Address stays whole.
    EXPECT_EQ(width(0), floor);
    EXPECT_EQ(width(1), addr);
    EXPECT_EQ(width(2), type - 20);
    // With every fitted column at the minimum, Name goes on down to it.
    tree.resize(floor + 24 + 24 + tree.width() - viewport() - 10, 300);
    QCoreApplication::processEvents();
    // The viewport is floor + 24 + 24 - 10 wide. The fitted columns hold 48 px of it, which leaves
    // floor - 10 for Name.
    EXPECT_EQ(width(0), floor - 10);
    EXPECT_EQ(width(1), 24);
    EXPECT_EQ(width(2), 24);
}

TEST_F(Fitting, NamesKeepWhatTheirTextNeedsUpToTheCap) {
    add_row("g_motor", "0x20000000", "struct motor_state");
    auto* member = new SortableTreeItem(tree.topLevelItem(0));
    member->setText(0, "position_estimate");  // a member row, indented once more
    fitter->refit();
    // The top-level row is indented once and the member twice, so the longer need of the two
    // includes the indentation and not just the text.
    const int indent = tree.indentation();
    EXPECT_EQ(fitter->elastic_floor(),
              std::max(advance("g_motor") + indent, advance("position_estimate") + 2 * indent) + ColumnFitter::CELL_PAD);
    // A narrow tree keeps the names whole and narrows Type instead.
    tree.resize(fitter->elastic_floor() + width(1) + 60 + tree.width() - viewport(), 300);
    QCoreApplication::processEvents();
    // The viewport equals the floor plus Address plus 60, so exactly 60 px remain for Type.
    EXPECT_EQ(width(0), fitter->elastic_floor());
    EXPECT_EQ(width(2), 60);

    // The cap applies to the elastic floor as well. Without it one very long name could squeeze
    // the fitted columns to their minimum.
    add_row(QString(80, QLatin1Char('W')), "", "");
    fitter->refit();
    EXPECT_EQ(fitter->elastic_floor(), ColumnFitter::MAX_AUTO_COLUMN_PX);
}

TEST_F(Fitting, HandSizedColumnKeepsItsWidthAcrossRefits) {
    add_row("x", "0x20000000", "UINT32");
    fitter->refit();
    const int name_before = width(0);
    // A section resize that does not come from the fitter is taken as the user's choice and has to
    // be told apart from the fitter's own resizes.
    tree.header()->resizeSection(1, 150);  // the user drags Address wider
    EXPECT_TRUE(fitter->resized_by_user(1));
    EXPECT_EQ(width(1), 150);
    EXPECT_LT(width(0), name_before);  // taken from Name
    EXPECT_EQ(total(), viewport());
    fitter->refit();
    // Sorting and a further refit must both respect the chosen width, and not go back to the width
    // of the address text.
    tree.sortByColumn(0, Qt::DescendingOrder);
    fitter->refit();
    EXPECT_EQ(width(1), 150);
}

TEST_F(Fitting, HidingAColumnGivesItsWidthToName) {
    add_row("x", "0x20000000", "UINT32");
    fitter->refit();
    const int name = width(0);
    const int type = width(2);
    tree.header()->hideSection(2);
    fitter->refit();
    EXPECT_EQ(width(0), name + type);
    // A hidden section has size 0. That change must not be recorded as a hand resize, or Type
    // would stay out of the fitting once it is shown again.
    EXPECT_FALSE(fitter->resized_by_user(2));
    tree.header()->showSection(2);
    fitter->refit();
    EXPECT_EQ(width(2), type);
    EXPECT_EQ(width(0), name);
}

}  // namespace
}  // namespace kelvara::ui
