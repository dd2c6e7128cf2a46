#pragma once
// The row class of the two variable trees: a column sorts numerically when
// both rows carry a numeric key for it, otherwise in natural, case-insensitive
// text order ("arr[9]" before "arr[10]", "Motor2" before "motor10").
#include <QStringView>
#include <QTreeWidgetItem>

namespace kelvara::ui {

// Compares two texts by their natural keys: runs of decimal digits compare
// by value, the text between them lower-cased and by code unit, and a key
// that is a prefix of the other sorts first. Negative, zero or positive.
int natural_compare(QStringView a, QStringView b);

class SortableTreeItem : public QTreeWidgetItem {
public:
    // The item data role that holds a column's optional numeric sort key.
    static constexpr int SORT_ROLE = Qt::UserRole + 100;

    using QTreeWidgetItem::QTreeWidgetItem;

    void set_sort_key(int column, double value) { setData(column, SORT_ROLE, value); }

    // Orders by the tree's sort column (column 0 outside a tree).
    bool operator<(const QTreeWidgetItem& other) const override;
};

}  // namespace kelvara::ui
