/*
 * Feeds a numeric table, changes its selection and reads its cells as displayed text. Rows are
 * addressed by number or, through the table's own order, by channel id.
 */
#pragma once
// Helpers of the numeric table tests: styles, sample batches, cell texts.
#include "ui/dashboard/widgets/table/numeric_table.h"
#include "ui/dashboard/widgets/table/reorder_table.h"

#include "support/event_pump.h"
#include "support/log_capture.h"

#include <QItemSelectionModel>

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

namespace kelvara::ui::numeric_table_test {

using kelvara::testing::LogCapture;

inline const std::string LOGGER = "ui.widgets.numeric_table";

inline ViewStyle in_base(const std::string& base) {
    ViewStyle style;
    style.base = base;
    return style;
}

inline Samples array(std::vector<double> v) { return make_shared_array(std::move(v)); }

inline void feed(NumericTableWidget& table, const QString& id, std::vector<double> values) {
    // The table gets one time per value; all are zero, so the samples differ only in value.
    std::vector<double> times(values.size(), 0.0);
    table.on_samples(id, array(std::move(times)), array(std::move(values)));
}

// Column 0 holds the name and column 1 the value. The row must exist, since the item is used
// without a null check.
inline QString name_text(const NumericTableWidget& t, int row) { return t.table()->item(row, 0)->text(); }
inline QString value_text(const NumericTableWidget& t, int row) { return t.table()->item(row, 1)->text(); }
inline QString value_of(const NumericTableWidget& t, const QString& id) {
    // indexOf gives -1 for an unknown id, so the id must belong to the table.
    return value_text(t, static_cast<int>(t.ordered_ids().indexOf(id)));
}

// The condition never holds, so only the 30 ms limit ends the wait.
inline void flush_fit() { kelvara::testing::pump_until([] { return false; }, std::chrono::milliseconds(30)); }

// A table with members a..e named "grp.a" .. "grp.e".
inline void add_rows(NumericTableWidget& table, const QStringList& ids) {
    for (const QString& id : ids) table.add_channel(id, "grp." + id, in_base("dec"));
}

inline void select_rows(NumericTableWidget& table, std::initializer_list<int> rows) {
    // Select adds to what is already selected, so the old selection has to go first.
    table.table()->clearSelection();
    for (int row : rows) {
        table.table()->selectionModel()->select(table.table()->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

}  // namespace kelvara::ui::numeric_table_test
