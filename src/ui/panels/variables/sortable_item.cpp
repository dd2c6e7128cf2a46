#include "ui/panels/variables/sortable_item.h"

#include <QTreeWidget>

namespace kelvara::ui {
namespace {

// The end of the run starting at `i` whose characters are (or are not) digits.
qsizetype run_end(QStringView s, qsizetype i, bool digits) {
    while (i < s.size() && s[i].isDigit() == digits) ++i;
    return i;
}

int compare_text_chunks(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t ca = a[k].toLower().unicode();
        const char16_t cb = b[k].toLower().unicode();
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Digit runs of any length compare by value: leading zeros dropped, then the
// longer run is larger, then digit by digit.
int compare_number_chunks(QStringView a, QStringView b) {
    auto strip = [](QStringView s) {
        qsizetype i = 0;
        while (i + 1 < s.size() && s[i].digitValue() == 0) ++i;
        return s.mid(i);
    };
    a = strip(a);
    b = strip(b);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (qsizetype k = 0; k < a.size(); ++k) {
        const int da = a[k].digitValue();
        const int db = b[k].digitValue();
        if (da != db) return da < db ? -1 : 1;
    }
    return 0;
}

}  // namespace

int natural_compare(QStringView a, QStringView b) {
    qsizetype i = 0;
    qsizetype j = 0;
    for (;;) {
        // A text chunk (possibly empty) starts every key and follows every number.
        const qsizetype ti = run_end(a, i, false);
        const qsizetype tj = run_end(b, j, false);
        if (const int c = compare_text_chunks(a.mid(i, ti - i), b.mid(j, tj - j)); c != 0) return c;
        i = ti;
        j = tj;
        const bool a_done = i >= a.size();
        const bool b_done = j >= b.size();
        if (a_done || b_done) return a_done == b_done ? 0 : (a_done ? -1 : 1);
        const qsizetype ni = run_end(a, i, true);
        const qsizetype nj = run_end(b, j, true);
        if (const int c = compare_number_chunks(a.mid(i, ni - i), b.mid(j, nj - j)); c != 0) return c;
        i = ni;
        j = nj;
    }
}

bool SortableTreeItem::operator<(const QTreeWidgetItem& other) const {
    const QTreeWidget* tree = treeWidget();
    const int column = tree ? tree->sortColumn() : 0;
    const QVariant mine = data(column, SORT_ROLE);
    const QVariant theirs = other.data(column, SORT_ROLE);
    if (mine.isValid() && theirs.isValid()) return mine.toDouble() < theirs.toDouble();
    return natural_compare(text(column), other.text(column)) < 0;
}

}  // namespace kelvara::ui
