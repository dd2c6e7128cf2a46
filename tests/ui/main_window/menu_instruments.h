#pragma once
// Finding menu entries and the instruments they create in a main window.
#include "ui/main_window/main_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

#include <string>
#include <utility>

namespace kelvara::ui::menu_instruments {

// The menu bar's menu titled `title` ("&Dashboards"), or null.
inline QMenu* top_menu(MainWindow& w, const QString& title) {
    for (QAction* action : w.menuBar()->actions()) {
        if (action->text() == title) return action->menu();
    }
    return nullptr;
}

// The action of `text` in a submenu titled `parent`, anywhere under `menu`.
inline QAction* find_in(QMenu* menu, const QString& parent, const QString& text) {
    for (QAction* a : menu->actions()) {
        QMenu* sub = a->menu();
        if (!sub) continue;
        if (sub->title() == parent) {
            for (QAction* b : sub->actions()) {
                if (b->text() == text) return b;
            }
        }
        if (QAction* inner = find_in(sub, parent, text)) return inner;
    }
    return nullptr;
}

// The action of `text` in a submenu titled `parent`, anywhere in the menu bar.
inline QAction* menu_bar_action(MainWindow& w, const QString& parent, const QString& text) {
    for (QAction* top : w.menuBar()->actions()) {
        if (QMenu* menu = top->menu()) {
            if (QAction* a = find_in(menu, parent, text)) return a;
        }
    }
    return nullptr;
}

// Dashboards ▸ <dashboard> ▸ New Instrument ▸ `kind` (the first dashboard's).
inline QAction* new_instrument_action(MainWindow& w, const QString& kind) {
    return menu_bar_action(w, QStringLiteral("New Instrument"), kind);
}

// The first instrument whose widget is a W, with its id.
template <typename W>
std::pair<std::string, W*> only(const MainWindow& w) {
    for (const auto& [id, view] : w.instruments()) {
        if (auto* found = dynamic_cast<W*>(view.widget.data())) return {id, found};
    }
    return {{}, nullptr};
}

// Creates an instrument of `kind` from the menu and returns the first W.
template <typename W>
W* create(MainWindow& w, const QString& kind) {
    QAction* action = new_instrument_action(w, kind);
    if (!action) return nullptr;
    action->trigger();
    QCoreApplication::processEvents();  // the menu's commands run on the next turn
    return only<W>(w).second;
}

}  // namespace kelvara::ui::menu_instruments
