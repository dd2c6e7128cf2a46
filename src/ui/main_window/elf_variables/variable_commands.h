#pragma once
// The window's variable commands: creating and editing variables described
// by address and constants, pointing a variable at another ELF symbol,
// value aliases, activation from the Status column, showing a variable's
// dependencies, deleting with dependency protection, removing unused or all
// variables, and the check of the variables at Start. The panels only ask;
// every change of the registry happens here (or in the window's own
// rename and hide handlers), followed by fresh state for the views.
//
// This header leaves the registry's header out: the UI layer's meta-object
// code is compiled as one unit, where it would meet the state vocabulary of
// the indicators.
#include "shared/json/ordered_map.h"
#include "shared/records/dashboard_records.h"
#include "ui/dashboard/view.h"
#include "ui/main_window/elf_variables/elf_loading.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace kelvara {
class ChannelRegistry;
struct Channel;
struct MemoryChannelSpec;
}  // namespace kelvara

namespace kelvara::ui {

class ActionRegistry;

class VariableRegistryPanel;
class VariableStatus;
struct VariableStatusContext;

// What the commands use of the window.
struct VariableCommandsContext {
    QWidget* parent = nullptr;
    // The registry of core 0 (created when needed).
    std::function<ChannelRegistry&()> registry;
    const OrderedMap<std::string, Dashboard>* dashboards = nullptr;
    const OrderedMap<std::string, View>* instruments = nullptr;
    VariableRegistryPanel* panel = nullptr;
    // Membership and its route, left together.
    std::function<void(const std::string& instrument_id, const std::string& channel_id)> remove_from_instrument;
    std::function<void()> rebuild_route;
    // Republishes the calculated-variable definitions (live and review).
    std::function<void()> refresh_calc_engines;
    // Under review, draws a changed constant and its downstream calculated
    // variables again.
    std::function<void(const std::string& channel_id)> redraw_review_dependents;
    // Hands the registry to the Variables dock again.
    std::function<void()> registry_attached;
    std::function<void()> sync_registry_state;
    // `registry_changed` for core 0 on the bus.
    std::function<void()> announce;
    std::function<void()> mark_modified;
    // The Start check's question and adoption, and whether the ELF is on disk.
    std::function<MismatchAnswer(int stale, int gone, bool elf_on_disk)> prompt_address_mismatch;
    std::function<bool(ChannelRegistry&)> adopt_elf_addresses;
    std::function<bool()> elf_on_disk;
};

class VariableCommands : public QObject {
    Q_OBJECT
public:
    VariableCommands(VariableCommandsContext context, VariableStatusContext status, QObject* parent = nullptr);
    ~VariableCommands() override;

    VariableStatus& status() { return *status_; }

    // ---- panel intents and menu commands
    void on_new_memory_variable();
    void on_edit_memory_variable(const QString& channel_id);
    void on_reassign_variable(const QString& channel_id);
    void on_edit_value_aliases(const QString& channel_id);
    void on_show_dependencies(const QString& channel_id);
    void on_toggle_variable_active(const QString& channel_id);
    void on_delete_variables(const QStringList& channel_ids);
    void on_remove_all_channels();
    void on_remove_unused_variables();
    void on_new_constant();
    void on_edit_constant(const QString& channel_id);
    // Variable ▸ Change Symbol… / Edit Address and Type…: the memory editor
    // for a user-defined variable, else Change Symbol; one selected only.
    void on_menu_edit_source(const QStringList& selection);

    // The one removal of a variable from every instrument and the registry,
    // followed by fresh state.
    void remove_channel(const std::string& channel_id);
    // Every instrument showing the variable takes its label again.
    void refresh_curves(const std::string& channel_id);
    // After a constant's value or name changed: both calculation engines
    // republished, its label on every instrument, its reviewed line and what
    // is calculated from it redrawn, then fresh state and the announcement.
    void constant_changed(const std::string& channel_id);
    // True to let Start go on; otherwise it has said why (or the user cancelled).
    bool ensure_active_channels_for_start();

    // Replaces the creation of memory variables (tests refuse one).
    void set_memory_creator(std::function<std::shared_ptr<const Channel>(ChannelRegistry&, const MemoryChannelSpec&)> create);

    // Binds the Variable menu's editors and removals to the Variables dock's selection.
    void attach_commands(ActionRegistry& actions);

    // Connects the Variables dock's requests to these commands.
    void connect_panel(VariableRegistryPanel& panel);

private:
    std::shared_ptr<const Channel> channel(const QString& channel_id) const;
    void remove_quietly(const std::string& channel_id);
    void after_removal();
    void after_redefinition(const std::string& channel_id);
    // "dashboard ▸ instrument" of every instrument showing one of the ids, sorted.
    QStringList views_using(const std::set<std::string>& ids) const;
    void info(const QString& title, const QString& text);
    void warn(const QString& title, const QString& text);
    bool ask(const QString& title, const QString& text);

    VariableCommandsContext ctx_;
    std::unique_ptr<VariableStatus> status_;
    std::function<std::shared_ptr<const Channel>(ChannelRegistry&, const MemoryChannelSpec&)> create_memory_;
};

}  // namespace kelvara::ui
