#pragma once
// The window's side of the variable panels: symbols entered into the
// registry from the ELF Symbols dock, renames and the hidden flag from the
// Variables dock, the registry state both docks show, the search commands
// that bring either dock forward, and the Variable menu's
// selection-dependent states with its Add to Instrument submenu.
#include <QObject>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

class QMenu;

namespace kelvara {
class ChannelRegistry;
}

namespace kelvara::ui {

class ActionRegistry;
class ChannelBrowserPanel;
class DashboardModel;
class InstrumentCommandsHost;
class VariableRegistryPanel;

class RegistryLink : public QObject {
public:
    RegistryLink(DashboardModel& model, ChannelBrowserPanel& symbols, VariableRegistryPanel& variables,
                 ActionRegistry& actions, InstrumentCommandsHost& host, QObject* parent);

    // The registry of that core changed: the counts and the marks of entered symbols.
    void on_registry_changed(int core_id);
    // True when an ELF's symbols are loaded; otherwise says so and is false.
    bool require_elf();
    void on_add_to_registry(const QStringList& names);
    // The ids of the named symbols' variables, entering those not yet in the
    // registry; symbols the ELF does not hold are logged and skipped.
    std::vector<std::string> ensure_registry_channels(const QStringList& names);
    void on_rename_channel(const QString& channel_id, const QString& text);
    void on_reset_channel_names(const QStringList& channel_ids);
    // Sets each variable's hidden flag and announces the registry change.
    void on_set_hidden(const QStringList& channel_ids, bool hidden);
    // Variable ▸ Hide: hides the selection, or shows it again when every
    // selected variable is hidden.
    void on_menu_hide_variables();
    // The instruments and used variables both docks show, then the counts.
    void sync_registry_state();
    // Adds Add to Instrument to the Variable menu, refreshed as it opens.
    void build_variables_menu();

    // Binds the commands this part carries out to their entries.
    void attach_commands(ActionRegistry& actions);

private:
    void refresh_variables_menu();
    void populate_variables_add_menu(const QStringList& ids, bool enabled);
    ChannelRegistry& registry();

    DashboardModel& model_;
    ChannelBrowserPanel& symbols_;
    VariableRegistryPanel& variables_;
    ActionRegistry& actions_;
    InstrumentCommandsHost& host_;
    QMenu* add_to_instrument_menu_ = nullptr;
};

}  // namespace kelvara::ui
