// The main window's instrument commands: creation from a dashboard's New
// Instrument menu and from the Variables panel, adding variables, the wiring
// of each widget's signals, delete, rename, the active flag and showing or
// hiding an instrument's dock.
#include "ui/main_window/main_window.h"

#include "core/channel_registry.h"
#include "shared/log.h"
#include "ui/cursor_toolbar.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dialogs/themed_question.h"
#include "ui/main_window/input_prompts.h"
#include "ui/main_window/instrument_sync.h"
#include "ui/main_window/instrument_titles.h"
#include "ui/main_window/instrument_wiring.h"
#include "ui/modal_seams.h"

#include <QMessageBox>

#include <unordered_set>

namespace kelvara::ui {

namespace {
// Carries instrument changes from the widgets, menus and panels to the model, the docks and the
// toolbars. wire_instrument sends each widget's signals to the handlers here, which check the id
// again, because a request can outlive its instrument. The handlers refresh the menu and set the
// modified flag where the change calls for it, while helpers such as delete_instrument leave that
// to their callers. Docks are reached through the dashboard: the record gives the dashboard id,
// the view area gives its DashboardArea, and the area gives the dock. Any of these can be missing
// and is tested.
const auto log = kelvara::log::get_logger("ui.main_window");

// Converts the Qt ids to the model's string type, keeping order and duplicates; an empty list
// gives an empty vector.
std::vector<std::string> to_ids(const QStringList& ids) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(ids.size()));
    for (const QString& id : ids) out.push_back(id.toStdString());
    return out;
}


}  // namespace

// The handlers capture only the window and get the instrument id with each signal. They keep no
// reference to view, whose record can move when other instruments are created.
void MainWindow::wire_instrument(const View& view) {
    const QString instrument_id = QString::fromStdString(view.record.id);
    InstrumentSignalHandlers handlers;
    handlers.channels_dropped = [this](const QString& id, const QStringList& ids) { on_channels_dropped(id, ids); };
    handlers.symbols_dropped = [this](const QString& id, const QStringList& names) {
        elf_loading_->on_symbols_dropped(id, names);
    };
    handlers.configure_requested = [this](const QString& id) { on_configure_instrument(id); };
    // A changed setting is already in effect in the widget, so the workspace only has to be marked
    // as modified.
    handlers.settings_changed = [this] { mark_dirty(); };
    handlers.order_changed = [this](const QString& id) { on_instrument_reordered(id); };
    handlers.remove_requested = [this](const QString& id, const QString& channel_id) {
        on_instrument_remove_channel(id, channel_id);
    };
    handlers.rename_requested = [this](const QString& id, const QString& channel_id, const QString& text) {
        on_instrument_rename(id, channel_id, text);
    };
    handlers.reset_name_requested = [this](const QString& id, const QStringList& channel_ids) {
        on_instrument_reset_names(id, channel_ids);
    };
    handlers.value_edit_requested = [this](const QString& id, const QString& channel_id, const QString& text,
                                           const QString& base) {
        on_instrument_value_edit(id, channel_id, text, base);
    };
    wire_instrument_signals(view.widget, instrument_id, std::move(handlers));
}

// ---- creation ------------------------------------------------------------------

void MainWindow::on_explorer_new_instrument(const QString& dashboard_id, const QString& kind) {
    if (!model_->has_dashboard(dashboard_id.toStdString())) return;
    // The id is copied out of the returned view at once, so the calls below don't depend on a
    // reference into the model.
    const std::string id = new_instrument(kind, QString(), dashboard_id.toStdString()).record.id;
    refresh_dashboards_menu();
    focus_new_instrument(id);
    mark_dirty();
}

// Offers the kinds by their display nouns and translates the chosen noun back to its kind. Both
// loops walk INSTRUMENT_CREATION_ORDER, so every label offered has a kind to return to; if two
// kinds shared a noun, the first would be returned.
std::optional<QString> MainWindow::ask_view_kind() {
    QStringList labels;
    for (const std::string_view kind : INSTRUMENT_CREATION_ORDER) {
        const std::string_view noun = instrument_kind(kind).noun;
        labels << QString::fromUtf8(noun.data(), static_cast<qsizetype>(noun.size()));
    }
    const std::optional<QString> picked =
        prompt_choice(this, QStringLiteral("New View"), QStringLiteral("View type:"), labels);
    // Cancelling is passed on as no value, which callers must keep apart from the plot kind
    // returned at the end when no noun matches.
    if (!picked) return std::nullopt;
    const std::string chosen = picked->toStdString();
    for (const std::string_view kind : INSTRUMENT_CREATION_ORDER) {
        if (instrument_kind(kind).noun == chosen) return QString::fromUtf8(kind.data(), static_cast<qsizetype>(kind.size()));
    }
    return QString::fromLatin1(Instrument::KIND_PLOT);
}

void MainWindow::on_new_instrument_for(const QStringList& channel_ids) {
    const std::optional<QString> kind = ask_view_kind();
    if (!kind) return;
    // The instrument is created only after a kind was picked, so cancelling leaves no empty
    // instrument behind. No dashboard is named here: the id passed is empty.
    const std::string id = new_instrument(*kind, QString(), {}).record.id;
    refresh_dashboards_menu();
    // The variables are added before the instrument is focused, so it already has its members when
    // it comes to the front and the toolbar actions are synchronised.
    add_channels_to_instrument(QString::fromStdString(id), to_ids(channel_ids));
    focus_new_instrument(id);
    mark_dirty();
}

void MainWindow::on_add_to_instrument(const QStringList& channel_ids, const QString& instrument_id) {
    // The id may come from a menu or a drop that is older than the instrument's deletion; such a
    // request is dropped.
    if (!model_->has_instrument(instrument_id.toStdString())) return;
    add_channels_to_instrument(instrument_id, to_ids(channel_ids));
}

void MainWindow::on_channels_dropped(const QString& instrument_id, const QStringList& channel_ids) {
    on_add_to_instrument(channel_ids, instrument_id);
}

// Works from the outside in: the dashboard is brought forward, then the instrument's dock is shown
// and raised, and last the model's selection is set. The toolbar actions follow at the end because
// they depend on that selection.
void MainWindow::focus_new_instrument(const std::string& instrument_id) {
    const View* view = model_->instrument(instrument_id);
    if (!view) return;
    const QString dashboard_id = QString::fromStdString(view->record.dashboard_id);
    // Tested first because a dashboard in the model need not have a dock. The selection below is
    // made either way.
    if (view_area_->dashboard_dock(dashboard_id)) view_area_->set_active_dashboard(dashboard_id);
    const DashboardArea* area = view_area_->dashboard_area(dashboard_id);
    if (InstrumentDock* dock = area ? area->dock(QString::fromStdString(instrument_id)) : nullptr) {
        dock->show();
        dock->raise();
    }
    model_->select(view->record.dashboard_id, instrument_id);
    sync_instrument_actions();
}

std::string MainWindow::unique_instrument_title(const std::string& base) const {
    std::unordered_set<std::string> taken;
    // Titles are collected from all dashboards, not just the active one, so the result is unique
    // across the whole workspace.
    for (const auto& [id, view] : model_->instruments()) taken.insert(view.record.title);
    return copy_name(base, taken);
}

// ---- removal and membership --------------------------------------------------------

void MainWindow::on_delete_instrument_id(const QString& instrument_id) {
    const View* view = model_->instrument(instrument_id.toStdString());
    if (!view) return;
    const QString text =
        QStringLiteral("Delete instrument '%1'?").arg(QString::fromStdString(view->record.title));
    if (ask(this, QStringLiteral("Delete instrument"), text, QDialogButtonBox::Yes | QDialogButtonBox::No,
            QDialogButtonBox::No) != QDialogButtonBox::Yes)
        return;
    // The dialog has run in between, so deletion starts again from the id; delete_instrument does
    // nothing if the instrument is gone by then.
    delete_instrument(instrument_id.toStdString());
    refresh_dashboards_menu();
    sync_registry_state();
    mark_dirty();
}

// Deletes without asking and without refreshing the menu or setting the modified flag, so that
// delete_dashboard can call it in a loop and do both once. The widget's outside ties are released
// first, then its members and its record, and the widget itself goes last.
void MainWindow::delete_instrument(const std::string& instrument_id) {
    const View* view = model_->instrument(instrument_id);
    if (!view) return;
    const QString id = QString::fromStdString(instrument_id);
    // The cursor controls the plot borrowed go back before the widget goes.
    cursor_toolbar_->forget(id);
    // A deleted plot leaves the X-axis link, so no push is ever aimed at it.
    sync_->set_linked(instrument_id, false);
    // Looked up while the record still exists, since the dashboard id is read from it. The area is
    // needed again after the record has been removed.
    DashboardArea* area = view_area_->dashboard_area(QString::fromStdString(view->record.dashboard_id));
    for (const std::string& channel_id : view->record.members.keys()) remove_from_instrument(instrument_id, channel_id);
    // Has to be read before remove_instrument, after which the model can no longer tell whether
    // this instrument was the selected one.
    const bool selected = model_->active_instrument_id() == instrument_id;
    // Removing the record invalidates view, so only id, area and this guarded pointer are used
    // from here on. The QPointer becomes null by itself if the widget is destroyed elsewhere.
    const QPointer<QWidget> widget = model_->remove_instrument(instrument_id);
    if (area && area->dock(id)) {
        // With a dock, the area removes the instrument and the widget is not deleted here a second
        // time. A widget without a dock is left to deleteLater, which waits for the event loop, so
        // a deletion started from the widget's own signal does not destroy it while its code is
        // still running.
        area->remove_instrument(id);
    } else if (widget) {
        widget->deleteLater();
    }
    // The selection goes to the instrument the dashboard shows next, if any.
    if (selected) {
        // Asked after the dock has gone, so the area can no longer name the deleted instrument. If
        // an unselected instrument was deleted, the selection is left as it is.
        const auto next = area ? area->active_instrument_id() : std::nullopt;
        if (next) model_->select_instrument(next->toStdString());
    }
    sync_instrument_actions();
}

void MainWindow::on_instrument_remove_channel(const QString& instrument_id, const QString& channel_id) {
    const View* view = model_->instrument(instrument_id.toStdString());
    // A variable that is no longer a member ends the call here, so a repeated request does not
    // mark the workspace as modified.
    if (!view || !view->record.members.contains(channel_id.toStdString())) return;
    remove_from_instrument(instrument_id.toStdString(), channel_id.toStdString());
    sync_registry_state();
    mark_dirty();
}

void MainWindow::on_instrument_reordered(const QString& instrument_id) {
    const View* view = model_->instrument(instrument_id.toStdString());
    InstrumentWidget* widget = view ? instrument_widget_of(view->widget) : nullptr;
    // Only widgets that offer RowOrder take part. The widget already shows the new order, and the
    // model is brought in line with it, so that what is saved matches what is seen.
    const auto* order = widget ? capability<RowOrder>(*widget) : nullptr;
    if (!order) return;
    std::vector<std::string> ids;
    for (const QString& id : order->ordered_ids()) ids.push_back(id.toStdString());
    model_->reorder_members(view->record.id, ids);
    mark_dirty();
}

// ---- rename, active flag, visibility -------------------------------------------------

void MainWindow::on_rename_instrument_id(const QString& instrument_id) {
    const View* view = model_->instrument(instrument_id.toStdString());
    if (!view) return;
    const std::optional<QString> typed = prompt_text(this, QStringLiteral("Rename Instrument"),
                                                     QStringLiteral("Instrument name:"),
                                                     QString::fromStdString(view->record.title));
    if (typed) rename_instrument(instrument_id, *typed);
}

void MainWindow::rename_instrument(const QString& instrument_id, const QString& text) {
    if (!model_->rename_instrument(instrument_id.toStdString(), text.toStdString())) return;
    const QString title = text.trimmed();
    // Needs no null test: the rename succeeded, so the instrument exists.
    const View* view = model_->instrument(instrument_id.toStdString());
    const DashboardArea* area = view_area_->dashboard_area(QString::fromStdString(view->record.dashboard_id));
    if (InstrumentDock* dock = area ? area->dock(instrument_id) : nullptr) dock->set_title(title);
    refresh_dashboards_menu();
    sync_registry_state();
    mark_dirty();
}

// Returns true when the toggle was refused and the user has been told. An unknown instrument or an
// active dashboard gives false and shows nothing.
bool MainWindow::refuse_instrument_toggle_if_dashboard_inactive(const std::string& instrument_id) {
    const View* view = model_->instrument(instrument_id);
    const Dashboard* dashboard = view ? model_->dashboard(view->record.dashboard_id) : nullptr;
    if (!dashboard || dashboard->active) return false;
    // Both names go into one arg call, which replaces the two markers in a single pass. With two
    // chained calls, an instrument titled "%2" would be overwritten by the dashboard's name.
    QMessageBox box(QMessageBox::Information, QStringLiteral("Dashboard is inactive"),
                    QStringLiteral("'%1' belongs to the inactive dashboard '%2'.\n\nInstruments in an inactive "
                                   "dashboard cannot be activated or deactivated individually. Activate the "
                                   "dashboard first.")
                        .arg(QString::fromStdString(view->record.title), QString::fromStdString(dashboard->name)),
                    QMessageBox::Ok, this);
    modal_hooks().run_dialog(box);
    return true;
}

void MainWindow::on_set_instrument_active(const QString& instrument_id, bool active) {
    const std::string id = instrument_id.toStdString();
    // The model reports one of several outcomes. DashboardInactive brings up the explanation and
    // then stops at the next test, an unchanged flag stops there silently, and only Changed goes
    // on to the refresh.
    const DashboardModel::Toggle toggled = model_->set_instrument_active(id, active);
    if (toggled == DashboardModel::Toggle::DashboardInactive) refuse_instrument_toggle_if_dashboard_inactive(id);
    if (toggled != DashboardModel::Toggle::Changed) return;
    refresh_dashboards_menu();
    // What an active instrument shows is read: the required set and the counts change.
    recompute_dependencies();
    mark_dirty();
}

void MainWindow::on_activate_all_instruments(const QString& dashboard_id) {
    // False means that no flag changed, so the dependencies are not recomputed and the workspace
    // stays unmodified.
    if (!model_->activate_all(dashboard_id.toStdString())) return;
    refresh_dashboards_menu();
    // What an active instrument shows is read: the required set and the counts change.
    recompute_dependencies();
    mark_dirty();
}

bool MainWindow::instrument_dock_visible(const QString& instrument_id) const {
    const View* view = model_->instrument(instrument_id.toStdString());
    // An unknown instrument counts as visible, as does one without a dock, so only a dock hidden
    // on purpose is reported as hidden.
    if (!view) return true;
    const DashboardArea* area = view_area_->dashboard_area(QString::fromStdString(view->record.dashboard_id));
    const InstrumentDock* dock = area ? area->dock(instrument_id) : nullptr;
    return !dock || !is_dock_hidden_on_purpose(dock);
}

void MainWindow::on_set_instrument_visible(const QString& instrument_id, bool visible) {
    const View* view = model_->instrument(instrument_id.toStdString());
    if (!view) return;
    const DashboardArea* area = view_area_->dashboard_area(QString::fromStdString(view->record.dashboard_id));
    InstrumentDock* dock = area ? area->dock(instrument_id) : nullptr;
    if (!dock) return;
    // A layout change only: the window's layout check judges it.
    dock->setVisible(visible);
    // A dock that shares its place with others would otherwise stay behind the current tab. Hiding
    // needs no such step.
    if (visible) dock->raise();
}

}  // namespace kelvara::ui
