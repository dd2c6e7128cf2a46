#pragma once
// The "Add to…" listing both variable docks share: instruments grouped by
// dashboard name, dashboards in the order they first appear.
#include <QString>

#include <functional>
#include <vector>

class QMenu;

namespace kelvara::ui {

struct InstrumentEntry {
    QString instrument_id;
    QString dashboard_name;
    QString title;
};

// Adds one submenu per dashboard name ("Dashboard" for an empty one) with one
// entry per instrument, which calls `chosen` with the instrument's id; with no
// instruments a disabled "(no instruments)" entry.
void fill_instrument_menu(QMenu& menu, const std::vector<InstrumentEntry>& instruments,
                          const std::function<void(const QString&)>& chosen);

}  // namespace kelvara::ui
