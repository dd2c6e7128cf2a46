#pragma once
// The window's command table: every user command of the main window as data,
// in registration order. The order decides the menus on the bar, the items
// in each menu, the toolbar buttons and the rows of the shortcut sheet. The
// handlers are bound separately, by id; a command whose handler is not given
// is still registered and placed, but stays disabled.
#include "ui/main_window/command_ids.h"

#include <QHash>
#include <QString>
#include <QStyle>

#include <functional>
#include <span>

namespace kelvara::ui {

class ActionRegistry;

struct CommandRow {
    const char* id;
    const char* menu;  // top-level menu title; empty when a data-driven menu places it
    const char* text;
    const char* shortcut;
    const char* group;  // "idle", "running" or empty (always)
    bool separator_before;
    bool toolbar;
    bool checkable;
    int icon;  // a QStyle::StandardPixmap, or NO_ICON
    const char* tip;
};

inline constexpr int NO_ICON = -1;

// The rows in registration order.
std::span<const CommandRow> command_table();
// The id after which the View menu takes its place on the bar: it follows
// Acquisition even though its first commands are registered later.
inline constexpr const char* RESERVE_VIEW_AFTER = cmd::ACQ_REFRESH_PROBES;

using CommandHandlers = QHash<QString, std::function<void()>>;

// Registers every row with the handler of its id; rows without one are
// registered unavailable. A handler for an id the table does not hold throws
// kelvara::ValueError.
void register_command_table(ActionRegistry& registry, const QStyle& style, const CommandHandlers& handlers);

}  // namespace kelvara::ui
