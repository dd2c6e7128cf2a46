/*
 * Creates, deletes, renames and toggles instruments while keeping the model's record, the dock in
 * the dashboard's area and the host's menus and registry state in step. The slots check the id,
 * ask the user where needed, change the model, then update the dock and tell the host. A new view
 * gets its widget and dock before it is moved into the model; on removal the widget goes with its
 * dock, or is deleted later when it has none. new_instrument and delete_instrument do not mark
 * anything modified and leave that to their callers.
 */
#include "ui/main_window/instruments/instrument_commands.h"

#include <QLabel>
#include "ui/dialogs/common/themed_message_box.h"
#include <unordered_set>

#include "shared/program/log.h"
#include "shared/records/dashboard_ops.h"
#include "ui/common/modal_seams.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/instrument_kinds.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dialogs/common/themed_question.h"
#include "ui/dialogs/configure/properties_dialog.h"
#include "ui/main_window/instruments/input_prompts.h"
#include "ui/main_window/instruments/instrument_members.h"
#include "ui/main_window/instruments/instrument_sync.h"
#include "ui/main_window/instruments/instrument_titles.h"
#include "ui/model/dashboard_model.h"
#include "ui/theme/theme_manager.h"

namespace kelvara::ui {

namespace {

const auto log = kelvara::log::get_logger("ui.main_window");

// Stands in for an instrument widget of a kind whose widget is not built;
// shows the instrument's noun so the dock is recognisable.
QWidget* make_instrument_placeholder(const QString& kind) {
    // Made without a parent, so the label belongs to the caller until it is placed in a dock.
    auto* label = new QLabel(kind_noun(kind));
    label->setObjectName(QStringLiteral("instrument_placeholder"));
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    return label;
}

}  // namespace

// The model, the view area, the time links and the host are held by reference and have to outlive
// this object. own_widget may be empty; make_widget then goes straight to the known kinds.
InstrumentCommands::InstrumentCommands(DashboardModel& model, ViewArea& view_area, InstrumentSync& time_links,
                                       InstrumentCommandsHost& host, WidgetSeam own_widget, QObject* parent)
    : QObject(parent),
      model_(model),
      view_area_(view_area),
      time_links_(time_links),
      host_(host),
      own_widget_(std::move(own_widget)) {}

// ---- creation ------------------------------------------------------------------

const Dashboard& InstrumentCommands::new_dashboard(const QString& name, const std::string& id_wanted) {
    // The id is read back from the record the model made, so the view area and the selection use
    // the one the model settled on.
    const std::string id = model_.add_dashboard(name.toStdString(), id_wanted).id;
    view_area_.add_dashboard(QString::fromStdString(id), name);
    // The present instrument is passed through, so only the dashboard half of the selection moves.
    model_.select(id, model_.active_instrument_id());
    host_.refresh_dashboards_menu();
    // The result refers into the model. Callers copy what they need from it, as new_instrument
    // does with the id.
    return *model_.dashboard(id);
}

QWidget* InstrumentCommands::make_widget(const QString& kind) {
    // The seam is asked first and answers null for a kind it does not supply. The known kinds come
    // next and the placeholder last, so an unknown kind still gets a widget to put in its dock.
    if (QWidget* own = own_widget_ ? own_widget_(kind) : nullptr) return own;
    if (const InstrumentKind* known = find_instrument_kind(kind)) return known->make();
    return make_instrument_placeholder(kind);
}

const View& InstrumentCommands::new_instrument(const QString& kind, const QString& title,
                                               const std::string& dashboard_id, const std::string& id_wanted) {
    // The dashboard passed in, else the selected one; a new one when that names none.
    std::string target = dashboard_id.empty() ? model_.active_dashboard_id().value_or(std::string()) : dashboard_id;
    // Reached with no dashboard given and none selected, and also with an id that no longer
    // exists. new_dashboard selects the dashboard it makes and refreshes the menu while it is
    // still empty; the refresh further down adds the instrument.
    if (!model_.has_dashboard(target)) target = new_dashboard(QString::fromStdString(model_.next_dashboard_name())).id;
    View view;
    // Without a wanted id the one the fresh record carries is kept.
    if (!id_wanted.empty()) view.record.id = id_wanted;
    // Set before the title, because the default title is made from the kind and the number of
    // instruments already in the model: 0 for the first one.
    view.record.kind = kind.toStdString();
    // Titles are not made unique: "Plot 2" may come twice after a delete.
    view.record.title = title.isEmpty()
                            ? default_instrument_title(view.record.kind, static_cast<int>(model_.instruments().size()))
                            : title.toStdString();
    view.record.dashboard_id = target;
    view.widget = make_widget(kind);
    // A new plot starts in the colour scheme's look, following it.
    if (InstrumentWidget* instrument = instrument_widget_of(view.widget)) {
        // A widget that offers no PlotAppearance keeps its own look.
        if (auto* look = capability<PlotAppearance>(*instrument)) look->apply_theme(current_theme().plot_theme());
    }
    // Copied now because the view is moved into the model below, and the final lookup needs the id
    // after that.
    const std::string id = view.record.id;
    // The host sees the view here before it has a dock or a place in the model, so looking it up
    // by id would fail. instrument_entered below passes the stored one.
    host_.instrument_built(view);
    // The dock is made before the move, since it reads the title and the widget from the local
    // view.
    if (DashboardArea* area = view_area_.dashboard_area(QString::fromStdString(target))) {
        area->add_instrument(QString::fromStdString(id), QString::fromStdString(view.record.title), kind, view.widget);
    }
    host_.instrument_entered(model_.add_instrument(std::move(view)));
    host_.sync_selected_instrument();
    host_.refresh_dashboards_menu();
    // The host may have no registry yet, and the state is synced only when there is one.
    if (host_.registry()) host_.sync_registry_state();
    return *model_.instrument(id);
}

void InstrumentCommands::clear() {
    // The host is told first, while the records, docks and widgets still exist.
    host_.all_instruments_leaving();
    for (const auto& [id, view] : model_.instruments()) {
        const QString instrument_id = QString::fromStdString(id);
        DashboardArea* area = view_area_.dashboard_area(QString::fromStdString(view.record.dashboard_id));
        if (InstrumentDock* dock = area ? area->dock(instrument_id) : nullptr) {
            // Qt matches docks by object name when it restores a layout. Should the removed dock
            // linger until the event loop deletes it, it can no longer be mistaken for a new one
            // under the same name.
            dock->setObjectName(QString());
            area->remove_instrument(instrument_id);
        } else if (view.widget) {
            // With no dock to take the widget along, it has to be deleted here. Deferring that
            // lets events still being handled for it finish.
            view.widget->deleteLater();
        }
    }
    // Emptied only after the loop, which walks this very collection. The dashboards follow the
    // instruments because their areas were needed to find the docks.
    model_.clear_instruments();
    for (const std::string& id : model_.dashboards().keys()) {
        const QString dashboard_id = QString::fromStdString(id);
        if (DashboardDock* dock = view_area_.dashboard_dock(dashboard_id)) dock->setObjectName(QString());
        view_area_.remove_dashboard(dashboard_id);
    }
    model_.clear();
    // Comes after the model is empty, so the host syncs to no selection.
    host_.sync_selected_instrument();
    host_.refresh_dashboards_menu();
}

void InstrumentCommands::on_explorer_new_instrument(const QString& dashboard_id, const QString& kind) {
    if (!model_.has_dashboard(dashboard_id.toStdString())) return;
    // The id is copied out of the returned view, which lives in the model, and not kept as a
    // reference across the calls below.
    const std::string id = new_instrument(kind, QString(), dashboard_id.toStdString()).record.id;
    host_.refresh_dashboards_menu();
    focus_new_instrument(id);
    host_.mark_modified();
}

std::optional<QString> InstrumentCommands::ask_view_kind() {
    QStringList labels;
    for (const InstrumentKind& kind : instrument_kinds()) labels << qtext(kind.noun);
    const std::optional<QString> picked =
        prompt_choice(host_.dialog_parent(), QStringLiteral("New View"), QStringLiteral("View type:"), labels);
    if (!picked) return std::nullopt;
    // The prompt returns the label shown, which is the noun, so the kind is found by comparing
    // nouns. Should two kinds share one, the first in the list would be taken.
    const std::string chosen = picked->toStdString();
    for (const InstrumentKind& kind : instrument_kinds()) {
        if (kind.noun == chosen) return kind_text(kind);
    }
    // The list cannot be edited, so this is reached only if the returned text matches no noun.
    return kind_text(default_instrument_kind());
}

void InstrumentCommands::on_new_instrument_for(const QStringList& channel_ids) {
    // Asked before anything is created, so a cancel leaves no empty instrument behind.
    const std::optional<QString> kind = ask_view_kind();
    if (!kind) return;
    // The empty dashboard id makes new_instrument use the selected dashboard, or create one.
    const std::string id = new_instrument(*kind, QString(), {}).record.id;
    host_.refresh_dashboards_menu();
    // The host is given only the id, so the instrument has to be in the model by now.
    host_.add_channels_to_instrument(QString::fromStdString(id), std_texts(channel_ids));
    focus_new_instrument(id);
    host_.mark_modified();
}

void InstrumentCommands::on_add_to_instrument(const QStringList& channel_ids, const QString& instrument_id) {
    if (!model_.has_instrument(instrument_id.toStdString())) return;
    host_.add_channels_to_instrument(instrument_id, std_texts(channel_ids));
}

void InstrumentCommands::focus_new_instrument(const std::string& instrument_id) {
    const View* view = model_.instrument(instrument_id);
    if (!view) return;
    const QString dashboard_id = QString::fromStdString(view->record.dashboard_id);
    // The dashboard comes forward first, then the instrument's dock inside it; raising a dock in a
    // dashboard that stays behind would not bring it into view.
    if (view_area_.dashboard_dock(dashboard_id)) view_area_.set_active_dashboard(dashboard_id);
    const DashboardArea* area = view_area_.dashboard_area(dashboard_id);
    if (InstrumentDock* dock = area ? area->dock(QString::fromStdString(instrument_id)) : nullptr) {
        dock->show();
        dock->raise();
    }
    // Selected last, so this choice stands whatever raising the docks did to the selection. An
    // instrument without a dock is selected too.
    model_.select(view->record.dashboard_id, instrument_id);
    host_.sync_instrument_actions();
}

std::string InstrumentCommands::unique_instrument_title(const std::string& base) const {
    std::unordered_set<std::string> taken;
    // Titles are gathered from the instruments of every dashboard, not just the one the copy goes
    // to.
    for (const auto& [id, view] : model_.instruments()) taken.insert(view.record.title);
    return copy_name(base, taken);
}

// ---- removal and membership --------------------------------------------------------

void InstrumentCommands::on_delete_instrument_id(const QString& instrument_id) {
    const View* view = model_.instrument(instrument_id.toStdString());
    if (!view) return;
    const QString text = QStringLiteral("Delete instrument '%1'?").arg(QString::fromStdString(view->record.title));
    if (ask(host_.dialog_parent(), QStringLiteral("Delete instrument"), text,
            QDialogButtonBox::Yes | QDialogButtonBox::No, QDialogButtonBox::No) != QDialogButtonBox::Yes)
        return;
    delete_instrument(instrument_id.toStdString());
    host_.refresh_dashboards_menu();
    host_.sync_registry_state();
    host_.mark_modified();
}

// Deletes without asking, refreshing the dashboards menu or marking anything modified, so a batch
// can call it repeatedly and do those once. An unknown id is ignored.
void InstrumentCommands::delete_instrument(const std::string& instrument_id) {
    const View* view = model_.instrument(instrument_id);
    if (!view) return;
    const QString id = QString::fromStdString(instrument_id);
    // Told while the record, the dock and the widget are all still there.
    host_.instrument_leaving(instrument_id);
    // Looked up before the removal, because view must not be used once the model has dropped the
    // instrument.
    DashboardArea* area = view_area_.dashboard_area(QString::fromStdString(view->record.dashboard_id));
    for (const std::string& channel_id : view->record.members.keys()) {
        // Members leave one by one on the same path as on_instrument_remove_channel, instead of
        // vanishing with the record.
        host_.members().remove_from_instrument(instrument_id, channel_id);
    }
    // Has to be read before the removal, after which the model no longer holds this instrument to
    // be selected.
    const bool selected = model_.active_instrument_id() == instrument_id;
    // The QPointer turns null if the widget is destroyed in the meantime, so the later test does
    // not touch a dead one.
    const QPointer<QWidget> widget = model_.remove_instrument(instrument_id);
    if (area && area->dock(id)) {
        area->remove_instrument(id);
    } else if (widget) {
        widget->deleteLater();
    }
    // The selection goes to the instrument the dashboard shows next, if any.
    if (selected) {
        // Asked after the dock is gone, so the area names one of those left. If it names none, no
        // new selection is made here.
        const auto next = area ? area->active_instrument_id() : std::nullopt;
        if (next) model_.select_instrument(next->toStdString());
    }
    host_.sync_instrument_actions();
}

void InstrumentCommands::on_instrument_remove_channel(const QString& instrument_id, const QString& channel_id) {
    const View* view = model_.instrument(instrument_id.toStdString());
    // A channel that is not a member ends here, so nothing is marked modified for a request that
    // changes nothing.
    if (!view || !view->record.members.contains(channel_id.toStdString())) return;
    host_.members().remove_from_instrument(instrument_id.toStdString(), channel_id.toStdString());
    host_.sync_registry_state();
    host_.mark_modified();
}

void InstrumentCommands::on_instrument_reordered(const QString& instrument_id) {
    const View* view = model_.instrument(instrument_id.toStdString());
    InstrumentWidget* widget = view ? instrument_widget_of(view->widget) : nullptr;
    const auto* order = widget ? capability<RowOrder>(*widget) : nullptr;
    if (!order) return;
    // The widget's rows already stand in the new order; the record is brought in line with them. A
    // widget without RowOrder returned above.
    model_.reorder_members(view->record.id, std_texts(order->ordered_ids()));
    host_.mark_modified();
}

// ---- rename, active flag, visibility, properties ---------------------------------------

void InstrumentCommands::on_rename_instrument_id(const QString& instrument_id) {
    const View* view = model_.instrument(instrument_id.toStdString());
    if (!view) return;
    const std::optional<QString> typed =
        prompt_text(host_.dialog_parent(), QStringLiteral("Rename Instrument"), QStringLiteral("Instrument name:"),
                    QString::fromStdString(view->record.title));
    // A cancel stops here, but an accepted empty text is passed on and left to the model to judge.
    if (typed) rename_instrument(instrument_id, *typed);
}

void InstrumentCommands::rename_instrument(const QString& instrument_id, const QString& text) {
    // A name the model does not take ends the call before the dock or the menus are touched.
    // Success implies that the instrument exists, which is why the lookup below is used without a
    // null check.
    if (!model_.rename_instrument(instrument_id.toStdString(), text.toStdString())) return;
    const View* view = model_.instrument(instrument_id.toStdString());
    const DashboardArea* area = view_area_.dashboard_area(QString::fromStdString(view->record.dashboard_id));
    if (InstrumentDock* dock = area ? area->dock(instrument_id) : nullptr) dock->set_title(text.trimmed());
    host_.refresh_dashboards_menu();
    host_.sync_registry_state();
    host_.mark_modified();
}

void InstrumentCommands::refuse_toggle_in_inactive_dashboard(const std::string& instrument_id) {
    const View* view = model_.instrument(instrument_id);
    const Dashboard* dashboard = model_.dashboard_of(instrument_id);
    // The message names both the instrument and its dashboard, so it is skipped when either is
    // gone.
    if (!view || !dashboard) return;
    ThemedMessageBox box(QMessageBox::Information, QStringLiteral("Dashboard is inactive"),
                    QStringLiteral("'%1' belongs to the inactive dashboard '%2'.\n\nInstruments in an inactive "
                                   "dashboard cannot be activated or deactivated individually. Activate the "
                                   "dashboard first.")
                        .arg(QString::fromStdString(view->record.title), QString::fromStdString(dashboard->name)),
                    QMessageBox::Ok, host_.dialog_parent());
    modal_hooks().run_dialog(box);
}

void InstrumentCommands::on_set_instrument_active(const QString& instrument_id, bool active) {
    const std::string id = instrument_id.toStdString();
    const DashboardModel::Toggle toggled = model_.set_instrument_active(id, active);
    // A refused toggle explains itself and then stops at the next line. Any other result but
    // Changed stops without a word.
    if (toggled == DashboardModel::Toggle::DashboardInactive) refuse_toggle_in_inactive_dashboard(id);
    if (toggled != DashboardModel::Toggle::Changed) return;
    host_.refresh_dashboards_menu();
    // What an active instrument shows is read: the required set and the counts change.
    host_.recompute_dependencies();
    host_.mark_modified();
}

bool InstrumentCommands::instrument_dock_visible(const QString& instrument_id) const {
    const View* view = model_.instrument(instrument_id.toStdString());
    // An unknown instrument counts as visible, as does one without a dock below.
    if (!view) return true;
    const DashboardArea* area = view_area_.dashboard_area(QString::fromStdString(view->record.dashboard_id));
    const InstrumentDock* dock = area ? area->dock(instrument_id) : nullptr;
    // Not the same as isVisible(), which is false also while a parent is hidden, as for a dock in
    // a dashboard that is not showing.
    return !dock || !is_dock_hidden_on_purpose(dock);
}

void InstrumentCommands::on_set_instrument_visible(const QString& instrument_id, bool visible) {
    const View* view = model_.instrument(instrument_id.toStdString());
    if (!view) return;
    const DashboardArea* area = view_area_.dashboard_area(QString::fromStdString(view->record.dashboard_id));
    InstrumentDock* dock = area ? area->dock(instrument_id) : nullptr;
    if (!dock) return;
    // A layout change only: the window's layout check judges it.
    dock->setVisible(visible);
    // Raised only when shown, so that a dock sharing a tab group comes to the front of it.
    if (visible) dock->raise();
}

void InstrumentCommands::on_set_instrument_time_sync(const QString& instrument_id, bool linked) {
    const View* view = model_.instrument(instrument_id.toStdString());
    // Kinds that cannot be linked are ignored, and so is a request for the state already recorded,
    // which would otherwise mark the document modified.
    if (!view || !kind_can_time_sync(view->record.kind) || view->record.time_sync == linked) return;
    // The link itself changes first. If that is refused the record stays as it is, so the stored
    // flag does not claim a link that was not made.
    if (!time_links_.set_linked(view->record.id, linked)) return;
    model_.set_time_sync(view->record.id, linked);
    log.info("Time Plot {} the X-axis synchronization group: {}", linked ? "linked to" : "unlinked from",
             view->record.title);
    host_.mark_modified();
}

void InstrumentCommands::on_instrument_properties(const QString& instrument_id) {
    const View* view = model_.instrument(instrument_id.toStdString());
    if (!view) return;
    const Dashboard* dashboard = model_.dashboard(view->record.dashboard_id);
    // An instrument whose dashboard is not found counts as unlocked.
    const bool locked = dashboard && !dashboard->active;
    const QString reason = locked ? QStringLiteral("Locked because the dashboard '") +
                                        QString::fromStdString(dashboard->name) +
                                        QStringLiteral(
                                            "' is inactive. Activate the dashboard to change instrument "
                                            "state.")
                                  : QString();
    PropertiesDialog dialog(QStringLiteral("Instrument"), QString::fromStdString(view->record.title),
                            QString::fromStdString(view->record.description), view->record.active,
                            host_.dialog_parent(), !locked, reason);
    // Nothing is written to the model while the dialog is open; its values are applied only after
    // it was accepted.
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    const PropertiesValues values = dialog.values();
    const std::string id = view->record.id;
    bool changed = false;
    // Name, description and active flag are applied one by one, and changed gathers whether the
    // model took any of them. The dock's title follows only a name that was accepted.
    if (model_.rename_instrument(id, values.name.toStdString())) {
        const DashboardArea* area = view_area_.dashboard_area(QString::fromStdString(view->record.dashboard_id));
        if (InstrumentDock* dock = area ? area->dock(instrument_id) : nullptr) dock->set_title(values.name);
        changed = true;
    }
    changed |= model_.set_instrument_description(id, values.description.toStdString());
    // Skipped while locked, since the model answers a toggle in an inactive dashboard with
    // DashboardInactive. Name and description can still be changed then.
    if (!locked) changed |= model_.set_instrument_active(id, values.active) == DashboardModel::Toggle::Changed;
    // Accepting the dialog without an edit leaves the document unmodified.
    if (!changed) return;
    host_.refresh_dashboards_menu();
    host_.sync_registry_state();
    host_.mark_modified();
}

}  // namespace kelvara::ui
