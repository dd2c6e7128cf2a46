/*
 * Fills a menu with instruments grouped into one submenu per dashboard name, and reports the
 * chosen one by its id.
 */
#include "ui/panels/variables/instrument_menu.h"

#include <QMenu>

namespace kelvara::ui {

void fill_instrument_menu(QMenu& menu, const std::vector<InstrumentEntry>& instruments,
                          const std::function<void(const QString&)>& chosen) {
    if (instruments.empty()) {
        menu.addAction(QStringLiteral("(no instruments)"))->setEnabled(false);
        return;
    }
    std::vector<std::pair<QString, QMenu*>> dashboards;
    for (const InstrumentEntry& entry : instruments) {
        QMenu* sub = nullptr;
        // Compares the stored name, not the displayed title, so an empty name and one spelled
        // "Dashboard" keep separate submenus.
        for (const auto& [name, existing] : dashboards) {
            if (name == entry.dashboard_name) sub = existing;
        }
        if (!sub) {
            sub = menu.addMenu(entry.dashboard_name.isEmpty() ? QStringLiteral("Dashboard") : entry.dashboard_name);
            dashboards.emplace_back(entry.dashboard_name, sub);
        }
        // The handler runs after this loop has ended, so it holds its own copies of the id and the
        // callback.
        const QString id = entry.instrument_id;
        QObject::connect(sub->addAction(entry.title), &QAction::triggered, &menu, [chosen, id] { chosen(id); });
    }
}

}  // namespace kelvara::ui
