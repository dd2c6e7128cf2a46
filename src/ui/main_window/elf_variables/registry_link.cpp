/*
 * Connects the ELF Symbols and Variables docks, the Variable menu and the host window to the
 * channel registry. Requests from a dock or the menu arrive as symbol names or channel ids, change
 * the registry, and end in one host announcement when something was changed or added, except that
 * resetting several names announces once per variable. In the other direction, the sync and change
 * handlers push the instruments, the used variables and the already entered names back to the
 * docks. Selections are read from the Variables dock when a command runs or the menu opens. Apart
 * from the menu refresh, the code expects the host to have a registry.
 */
#include "ui/main_window/elf_variables/registry_link.h"

#include <QMenu>
#include "ui/dialogs/common/themed_message_box.h"
#include <map>

#include "core/variables/channel_registry.h"
#include "shared/program/errors.h"
#include "shared/program/log.h"
#include "ui/chrome/action_registry.h"
#include "ui/chrome/menus.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/elf_variables/variable_menu_state.h"
#include "ui/main_window/instruments/instrument_commands.h"
#include "ui/model/dashboard_model.h"
#include "ui/panels/variables/channel_browser.h"
#include "ui/panels/variables/variable_registry.h"

namespace kelvara::ui {

namespace {
const auto registry_link_log = kelvara::log::get_logger("ui.main_window");

// A search command: the dock comes forward with its filter focused.
template <class Panel>
void bring_forward_and_search(Panel& panel) {
    // A closed dock has to be shown before raising it can bring it in front of the docks it is
    // tabbed with; focus goes to the filter last, once the dock is up.
    panel.show();
    panel.raise();
    panel.focus_filter();
}

// The names of the registry's acquired variables: what the ELF Symbols dock
// marks as already entered.
QSet<QString> imported_names(const ChannelRegistry& registry) {
    QSet<QString> names;
    for (const ChannelPtr& channel : registry.channels()) {
        // Derived variables are left out because their names are not symbols to be entered. A
        // user-defined variable that is not derived does pass the test, so its name joins the set
        // too.
        if (!channel->is_derived()) names.insert(QString::fromStdString(channel->qualified_name));
    }
    return names;
}
}  // namespace

// Keeps references, so the model, both panels, the actions and the host have to outlive this
// object. Nothing is connected here: the menu and the commands work once build_variables_menu and
// attach_commands have run.
RegistryLink::RegistryLink(DashboardModel& model, ChannelBrowserPanel& symbols, VariableRegistryPanel& variables,
                           ActionRegistry& actions, InstrumentCommandsHost& host, QObject* parent)
    : QObject(parent), model_(model), symbols_(symbols), variables_(variables), actions_(actions), host_(host) {}

// Asks the host on each call instead of keeping a reference, so the answer follows the host's
// present registry. The pointer is not tested, so callers need one to exist;
// refresh_variables_menu asks the host itself because it allows for none.
ChannelRegistry& RegistryLink::registry() { return *host_.registry(); }

void RegistryLink::on_registry_changed(int core_id) {
    // The docks show a single core's registry, so a change in another core's registry is ignored.
    if (core_id != registry().core_id()) return;
    host_.recompute_dependencies();
    symbols_.set_imported(imported_names(registry()));
}

bool RegistryLink::require_elf() {
    const auto symbols = registry().symbols();
    // A missing map and an empty one both count as no ELF. The box is shown before returning
    // false, so callers just stop without a message of their own.
    if (symbols && !symbols->empty()) return true;
    ThemedMessageBox box(QMessageBox::Information, QStringLiteral("No ELF loaded"),
                    QStringLiteral("Load an ELF before adding variables to the registry."), QMessageBox::Ok,
                    host_.dialog_parent());
    modal_hooks().run_dialog(box);
    return false;
}

void RegistryLink::on_add_to_registry(const QStringList& names) {
    if (!require_elf()) return;
    // The set is extended as names are added, so a repeated name counts as present the second
    // time. With b already entered, the names a, a, b give one added and two skipped.
    QSet<QString> present = imported_names(registry());
    int added = 0;
    int skipped = 0;
    for (const QString& name : names) {
        if (present.contains(name)) {
            ++skipped;
            continue;
        }
        try {
            registry().add_channel(name.toStdString());
            present.insert(name);
            ++added;
        } catch (const LookupError&) {
            // An unknown symbol costs just its own entry and the loop goes on with the next name.
            // Other exception types are not caught here.
            registry_link_log.warning("Symbol not found in ELF: {}", name.toStdString());
        }
    }
    registry_link_log.info("Added {} variable(s) to the registry ({} already present)", added, skipped);
    // Announced once after the loop, so a large selection does not make the window refresh for
    // each symbol, and not at all when nothing was added.
    if (added > 0) host_.announce_registry_change();
}

// Differs from on_add_to_registry in also returning the ids of variables that were there before.
// Unknown symbols leave no gap, so the result can be shorter than names and must not be paired
// with it by index. A name given twice yields its id twice.
std::vector<std::string> RegistryLink::ensure_registry_channels(const QStringList& names) {
    if (!require_elf()) return {};
    std::vector<std::string> ids;
    bool added = false;
    for (const QString& name : names) {
        const std::string qualified = name.toStdString();
        ChannelPtr found;
        // The channels are read again for every name, so one added earlier in the loop is found
        // instead of being added twice. Derived variables are passed over even if the name
        // matches.
        for (const ChannelPtr& channel : registry().channels()) {
            if (!channel->is_derived() && channel->qualified_name == qualified) found = channel;
        }
        if (!found) {
            try {
                found = registry().add_channel(qualified);
                added = true;
            } catch (const LookupError&) {
                registry_link_log.warning("Symbol not found in ELF: {}", qualified);
                continue;
            }
        }
        ids.push_back(found->id);
    }
    if (added) host_.announce_registry_change();
    return ids;
}

// Stores the text as the variable's alias, then relabels the instruments that show it. An id the
// registry does not know is ignored, without an announcement.
void RegistryLink::on_rename_channel(const QString& channel_id, const QString& text) {
    const std::string id = channel_id.toStdString();
    const ChannelPtr channel = registry().channel(id);
    if (!channel) return;
    const std::string trimmed = text.trimmed().toStdString();
    const std::string& qualified = channel->qualified_name;
    const auto slash = qualified.rfind('/');
    // The default name is the part after the last slash: "drive/speed" gives "speed", and a name
    // with no slash is used whole.
    const std::string default_name = slash == std::string::npos ? qualified : qualified.substr(slash + 1);
    ChannelEdit edit;
    // Typing the default name back stores an empty alias instead of a copy of that name. Empty
    // text ends up the same way, which is what on_reset_channel_names relies on.
    edit.alias = trimmed == default_name ? std::string() : trimmed;
    // channel was fetched before the edit, so the labels below are built from the returned object,
    // which carries the new alias.
    const ChannelPtr renamed = registry().edit_channel(id, edit);
    // Every instrument showing the variable takes the new label, unless it
    // names the member itself.
    for (const auto& [instrument_id, view] : model_.instruments()) {
        const ViewStyle* style = view.record.members.find(id);
        auto* widget = dynamic_cast<InstrumentWidget*>(view.widget.data());
        // style is null when the instrument does not hold the variable, and widget is null when
        // there is none or it is of another kind; both are passed over.
        if (style && widget) widget->update_channel(channel_id, member_label(*renamed, *style), *style);
    }
    host_.announce_registry_change();
}

void RegistryLink::on_reset_channel_names(const QStringList& channel_ids) {
    // An empty text clears the alias. Each id goes through the full rename, with its own
    // relabelling and announcement.
    for (const QString& id : channel_ids) on_rename_channel(id, QString());
}

// Rebuilds both docks' view of the dashboards from the model in a single pass. An instrument whose
// dashboard is not found keeps its entry with an empty dashboard name, and a variable shown by
// several instruments counts once in used.
void RegistryLink::sync_registry_state() {
    std::vector<InstrumentEntry> entries;
    QSet<QString> used;
    for (const auto& [id, view] : model_.instruments()) {
        const Dashboard* dashboard = model_.dashboard(view.record.dashboard_id);
        entries.push_back(InstrumentEntry{QString::fromStdString(id),
                                          dashboard ? QString::fromStdString(dashboard->name) : QString(),
                                          QString::fromStdString(view.record.title)});
        for (const auto& [channel_id, style] : view.record.members) used.insert(QString::fromStdString(channel_id));
    }
    symbols_.set_instruments(entries);
    // The move leaves entries unusable, so the panel that takes it this way has to come second.
    variables_.set_instruments(std::move(entries));
    symbols_.set_imported(imported_names(registry()));
    variables_.set_used(used);
    host_.recompute_dependencies();
}

// ---- Variable menu ------------------------------------------------------------------

void RegistryLink::build_variables_menu() {
    QMenu* menu = actions_.menu(QStringLiteral("&Variable"));
    menu->setToolTipsVisible(true);
    add_to_instrument_menu_ = new QMenu(QStringLiteral("Add to Instrument"), menu);
    add_to_instrument_menu_->setObjectName(QStringLiteral("add_to_instrument_menu"));
    add_to_instrument_menu_->setToolTipsVisible(true);
    // The submenu is placed directly above Hide, so the Hide action has to exist in the action
    // registry before this runs.
    menu->insertMenu(actions_.action(QLatin1String(cmd::VAR_HIDE)), add_to_instrument_menu_);
    connect(menu, &QMenu::aboutToShow, this, &RegistryLink::refresh_variables_menu);
    // The menu is refreshed again each time it opens, since the selection may have changed; this
    // call sets the states once before the first opening.
    refresh_variables_menu();
}

// Describes the selected variables to variable_menu_state and applies what it returns: which
// commands are enabled, the wording of Hide and of the source command, and whether the submenu is
// usable. Ids the registry no longer knows are left out of that description.
void RegistryLink::refresh_variables_menu() {
    const QStringList ids = variables_.selected_ids();
    std::vector<SelectedVariable> selection;
    for (const QString& channel_id : ids) {
        const ChannelPtr channel = host_.registry() ? host_.registry()->channel(channel_id.toStdString()) : nullptr;
        if (!channel) continue;
        selection.push_back({channel->is_calculated(), channel->is_constant(), channel->user_defined, channel->hidden});
    }
    const VariableMenuState state = variable_menu_state(selection);
    for (const auto& [command, enabled] : state.enabled) actions_.set_enabled(command, enabled);
    actions_.action(QLatin1String(cmd::VAR_HIDE))->setText(state.hide_text);
    actions_.action(QLatin1String(cmd::VAR_EDIT_SOURCE))->setText(state.source_edit_text);
    populate_variables_add_menu(ids, state.add_to_instrument);
}

void RegistryLink::populate_variables_add_menu(const QStringList& ids, bool enabled) {
    QMenu* menu = add_to_instrument_menu_;
    clear_menu(menu);
    // Set before the early return, so the state also holds when the menu has just its placeholder.
    menu->setEnabled(enabled);
    if (model_.instruments().empty()) {
        add_pending(menu, QStringLiteral("(no instruments)"));
        return;
    }
    // Dashboards that share a name share a submenu.
    std::map<QString, QMenu*> by_name;
    for (const auto& [instrument_id, view] : model_.instruments()) {
        const Dashboard* dashboard = model_.dashboard(view.record.dashboard_id);
        // Names are trimmed before grouping, so "Motor" and " Motor " share a submenu. Instruments
        // with a nameless or missing dashboard are gathered under "Dashboard", along with those of
        // a dashboard really called that.
        QString name = dashboard ? QString::fromStdString(dashboard->name).trimmed() : QString();
        if (name.isEmpty()) name = QStringLiteral("Dashboard");
        // The reference points into the map: a new name starts as a null pointer, and assigning
        // the created menu through it stores it for the next instrument. Submenus appear in the
        // order in which their first instrument comes up, not sorted by the map.
        QMenu*& group = by_name[name];
        if (!group) group = menu->addMenu(name);
        QAction* entry = group->addAction(QString::fromStdString(view.record.title));
        // The entry keeps copies of the instrument id and the selected ids, because the loop's
        // references are gone by the time it is triggered. It therefore adds the variables that
        // were selected when the menu was built.
        connect(entry, &QAction::triggered, this, [this, target = QString::fromStdString(instrument_id), ids] {
            std::vector<std::string> channel_ids;
            for (const QString& channel_id : ids) channel_ids.push_back(channel_id.toStdString());
            host_.add_channels_to_instrument(target, channel_ids);
        });
    }
}

void RegistryLink::on_set_hidden(const QStringList& channel_ids, bool hidden) {
    bool changed = false;
    for (const QString& channel_id : channel_ids) {
        // set_hidden stands on the left of the || so that it runs for every id. With the operands
        // swapped, the first success would short-circuit the rest and leave them unchanged.
        changed = registry().set_hidden(channel_id.toStdString(), hidden) != nullptr || changed;
    }
    if (changed) host_.announce_registry_change();
}

void RegistryLink::on_menu_hide_variables() {
    const QStringList ids = variables_.selected_ids();
    // An empty selection starts as false, and an id missing from the registry counts as not
    // hidden. One hidden and one visible variable therefore hide both; two hidden ones are both
    // shown again.
    bool all_hidden = !ids.isEmpty();
    for (const QString& channel_id : ids) {
        const ChannelPtr channel = registry().channel(channel_id.toStdString());
        all_hidden = all_hidden && channel && channel->hidden;
    }
    on_set_hidden(ids, !all_hidden);
}

// The bindings capture this object, so it has to live as long as they can be triggered.
void RegistryLink::attach_commands(ActionRegistry& actions) {
    actions.attach(QLatin1String(cmd::ELF_SYMBOL_SEARCH), [this] { bring_forward_and_search(symbols_); });
    actions.attach(QLatin1String(cmd::VAR_FIND), [this] { bring_forward_and_search(variables_); });
    actions.attach(QLatin1String(cmd::VAR_HIDE), [this] { on_menu_hide_variables(); });
    actions.attach(QLatin1String(cmd::VAR_RESET_NAME), [this] { on_reset_channel_names(variables_.selected_ids()); });
}

}  // namespace kelvara::ui
