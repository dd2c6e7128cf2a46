#pragma once
// The dock sizes a user arranges and expects back after a save and a
// restart or a view mode: the side panels' widths, the Log's height and the
// heights of one dashboard's two instruments split one above the other.
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"
#include "ui/main_window/main_window.h"

#include <QDockWidget>

#include <map>
#include <string>

namespace kelvara::ui::layout_sizes {

using Sizes = std::map<std::string, int>;

inline QDockWidget* panel(MainWindow& w, const char* name) {
    for (QDockWidget* dock : w.panels()) {
        if (dock->objectName() == QLatin1String(name)) return dock;
    }
    return nullptr;
}

// The first dashboard's area and its instruments' docks, in instrument order.
inline DashboardArea* first_area(MainWindow& w) {
    return w.view_area()->dashboard_area(QString::fromStdString(w.dashboards().begin()->first));
}

inline Sizes sizes_of(MainWindow& w) {
    Sizes sizes;
    sizes["ELF Symbols width"] = panel(w, "elf_symbols_dock")->width();
    sizes["Variables width"] = panel(w, "variables_dock")->width();
    sizes["Log height"] = panel(w, "log_dock")->height();
    int n = 0;
    for (const auto& [id, view] : w.instruments()) {
        if (InstrumentDock* dock = first_area(w)->dock(QString::fromStdString(id))) {
            sizes["instrument " + std::to_string(++n) + " height"] = dock->height();
        }
    }
    return sizes;
}

// Splits the first dashboard into its first plot over a second one and
// drags every splitter away from where the docking layout put it.
inline void arrange(MainWindow& w) {
    const std::string dashboard = w.dashboards().begin()->first;
    const std::string top = w.instruments().begin()->first;
    const std::string bottom = w.new_instrument(QStringLiteral("plot"), QStringLiteral("Lower"), dashboard).record.id;
    w.instrument_moves().place_instrument(QString::fromStdString(bottom), QString::fromStdString(dashboard), QStringLiteral("bottom"),
                       QString::fromStdString(top));
    panel(w, "log_dock")->show();
    DashboardArea* area = first_area(w);
    area->resizeDocks({area->dock(QString::fromStdString(top))}, {150}, Qt::Vertical);
    w.view_area()->resizeDocks({panel(w, "elf_symbols_dock")}, {455}, Qt::Horizontal);
    w.view_area()->resizeDocks({panel(w, "variables_dock")}, {300}, Qt::Horizontal);
    w.view_area()->resizeDocks({panel(w, "log_dock")}, {180}, Qt::Vertical);
}

}  // namespace kelvara::ui::layout_sizes
