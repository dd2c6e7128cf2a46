/*
 * Moves, reorders and duplicates instruments, and clones whole dashboards. Moves end in
 * place_instrument, which either shifts a dock inside its own area or carries the existing widget,
 * with its record, to another dashboard. Copies end in duplicate_instrument_into, which creates a
 * new instrument and replays the source's saved record around its members. Creating instruments
 * can move the model's records in memory, so values needed afterwards are copied out and views are
 * looked up again by id. The duplicating helpers leave menus, registry state and the modified mark
 * to the handlers that call them.
 */
#include <QMainWindow>
#include "ui/dialogs/common/themed_message_box.h"
#include <algorithm>
#include <map>
#include <unordered_set>

#include "core/variables/channel_registry.h"
#include "core/workspace/workspace.h"
#include "shared/program/log.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/main_window/instruments/input_prompts.h"
#include "ui/main_window/instruments/instrument_commands.h"
#include "ui/main_window/instruments/instrument_members.h"
#include "ui/main_window/instruments/instrument_titles.h"
#include "ui/model/dashboard_model.h"

namespace kelvara::ui {

namespace {
const auto instrument_moves_log = kelvara::log::get_logger("ui.main_window");

// Restores a dock area's options when it goes, also when docking throws.
class DockOptionsGuard {
public:
    // Clears AnimatedDocks and keeps the other options. The area is held by a bare pointer, so it
    // must outlive the guard.
    explicit DockOptionsGuard(QMainWindow* area) : area_(area), saved_(area->dockOptions()) {
        area_->setDockOptions(saved_ & ~QMainWindow::AnimatedDocks);
    }
    ~DockOptionsGuard() { area_->setDockOptions(saved_); }
    // A copy would restore the options a second time, possibly after someone else had changed
    // them.
    DockOptionsGuard(const DockOptionsGuard&) = delete;
    DockOptionsGuard& operator=(const DockOptionsGuard&) = delete;

private:
    QMainWindow* area_;
    QMainWindow::DockOptions saved_;
};

// The picker's entries: dashboard names, a name that several dashboards
// share numbered by its order among them, so that each stays reachable.
QStringList picker_labels(const std::vector<std::string>& names) {
    // Counting needs its own pass, because the first of several equal names must be numbered too,
    // before the later ones have been seen. Main, Aux, Main becomes "Main (1)", "Aux", "Main (2)".
    std::map<std::string, int> count;
    for (const std::string& name : names) ++count[name];
    std::map<std::string, int> seen;
    // Labels keep the order of the names, since the caller turns a picked label back into a
    // dashboard by its index.
    QStringList labels;
    for (const std::string& name : names) {
        QString label = QString::fromStdString(name);
        if (count[name] > 1) label += QStringLiteral(" (%1)").arg(++seen[name]);
        labels << label;
    }
    return labels;
}

}  // namespace

InstrumentMoves::InstrumentMoves(DashboardModel& model, ViewArea& view_area, InstrumentCommands& instruments,
                                 InstrumentCommandsHost& host, QObject* parent)
    : QObject(parent), model_(model), view_area_(view_area), instruments_(instruments), host_(host) {}

// ---- moving -----------------------------------------------------------------------

void InstrumentMoves::place_instrument(const QString& instrument_id, const QString& dashboard_id, const QString& zone,
                                       const QString& anchor_id) {
    const View* view = model_.instrument(instrument_id.toStdString());
    DashboardArea* destination = view_area_.dashboard_area(dashboard_id);
    // The dashboard must be known both to the view area and to the model; with either missing,
    // nothing is touched.
    if (!view || !destination || !model_.has_dashboard(dashboard_id.toStdString())) {
        instrument_moves_log.debug("place instrument no-op: id={} dst_dashboard={} (missing instrument or area)",
                                   instrument_id.toStdString(), dashboard_id.toStdString());
        return;
    }
    // Copied by value, because set_instrument_dashboard below changes the record's dashboard while
    // the old one is still being referred to as the source.
    const std::string source_id = view->record.dashboard_id;
    const bool within = source_id == dashboard_id.toStdString();
    instrument_moves_log.debug("placing instrument: id={} {} src_dashboard={} -> dst_dashboard={} zone={} anchor={}",
                               instrument_id.toStdString(), within ? "within" : "across", source_id,
                               dashboard_id.toStdString(), zone.toStdString(), anchor_id.toStdString());
    // The anchor is looked up in the destination area, so an instrument can be placed only
    // relative to a dock on the dashboard it is going to.
    InstrumentDock* anchor = anchor_id.isEmpty() ? nullptr : destination->dock(anchor_id);

    // Within one dashboard the dock is reused and repositioned. The record's dashboard stays the
    // same, so the registry and menu updates of the longer path are not needed.
    if (within) {
        InstrumentDock* own = destination->dock(instrument_id);
        if (!own) return;
        destination->place_instrument(own, anchor, zone);
        own->show();
        own->raise();
        host_.mark_modified();
        return;
    }

    DashboardArea* source = view_area_.dashboard_area(QString::fromStdString(source_id));
    // The widget itself is carried over and not rebuilt, so its curves and settings survive the
    // move. It has to be taken from the old area before the new one docks it; without a source
    // area the view's own pointer serves.
    QWidget* widget = source ? source->take_instrument_widget(instrument_id) : view->widget.data();
    model_.set_instrument_dashboard(instrument_id.toStdString(), dashboard_id.toStdString());
    {
        // The block limits the guard to docking: animation stays off through both adding and
        // placing, and the options are back before the dashboard is activated.
        const DockOptionsGuard options(destination);
        InstrumentDock* dock =
            destination->add_instrument(instrument_id, QString::fromStdString(view->record.title),
                                        QString::fromStdString(view->record.kind), widget, anchor == nullptr);
        // With an anchor the new dock is added first and then positioned, since place_instrument
        // needs a dock that already exists.
        if (anchor) destination->place_instrument(dock, anchor, zone);
    }
    // The moved instrument becomes the selection on its new dashboard before the actions are
    // synced, so that they are updated for it.
    view_area_.set_active_dashboard(dashboard_id);
    model_.select(dashboard_id.toStdString(), instrument_id.toStdString());
    host_.sync_instrument_actions();
    host_.refresh_dashboards_menu();
    host_.sync_registry_state();
    host_.mark_modified();
}

void InstrumentMoves::move_instrument(const QString& instrument_id, const QString& dashboard_id) {
    // Across dashboards the empty anchor means the zone has no effect beyond the log; within one
    // dashboard "tab" is passed on to the area.
    place_instrument(instrument_id, dashboard_id, QStringLiteral("tab"), QString());
}

void InstrumentMoves::on_move_instrument_id(const QString& instrument_id) {
    const View* view = model_.instrument(instrument_id.toStdString());
    if (!view) return;
    // Two parallel lists: position i in the names, and so in the labels, belongs to ids[i].
    std::vector<std::string> ids;
    std::vector<std::string> names;
    for (const auto& [id, dashboard] : model_.dashboards()) {
        // The instrument's present dashboard is left out, so a dashboard picked here leads to a
        // real move.
        if (id == view->record.dashboard_id) continue;
        ids.push_back(id);
        names.push_back(dashboard.name);
    }
    if (ids.empty()) {
        ThemedMessageBox box(QMessageBox::Information, QStringLiteral("Move Instrument"),
                        QStringLiteral("There is no other dashboard to move this instrument to. Create another "
                                       "dashboard first."),
                        QMessageBox::Ok, host_.dialog_parent());
        modal_hooks().run_dialog(box);
        return;
    }
    const QStringList labels = picker_labels(names);
    const std::optional<QString> picked = prompt_choice(host_.dialog_parent(), QStringLiteral("Move Instrument"),
                                                        QStringLiteral("Move to dashboard:"), labels);
    // No value means the prompt ended without a choice.
    if (!picked) return;
    const qsizetype chosen = labels.indexOf(*picked);
    if (chosen < 0) return;
    // The view found earlier is not used after the prompt. place_instrument looks up instrument
    // and dashboard again, so one that disappeared meanwhile makes this a no-op.
    move_instrument(instrument_id, QString::fromStdString(ids[static_cast<std::size_t>(chosen)]));
}

void InstrumentMoves::on_explorer_instrument_dropped(const QString& instrument_id, const QString& dashboard_id,
                                                     const QString& before_id) {
    const View* view = model_.instrument(instrument_id.toStdString());
    // An instrument dropped before itself has no new position, so the workspace is not marked
    // modified.
    if (!view || !model_.has_dashboard(dashboard_id.toStdString()) || before_id == instrument_id) return;
    // The move comes first because the order is set within the destination dashboard. A drop on
    // the instrument's own dashboard skips it and leaves the dock layout alone.
    if (view->record.dashboard_id != dashboard_id.toStdString()) move_instrument(instrument_id, dashboard_id);
    reorder_instrument(instrument_id, dashboard_id, before_id);
    // A move has already refreshed the menu, but before the reordering; this second refresh shows
    // the final order.
    host_.refresh_dashboards_menu();
    host_.mark_modified();
}

void InstrumentMoves::reorder_instrument(const QString& instrument_id, const QString& dashboard_id,
                                         const QString& before_id) {
    model_.reorder_instrument(instrument_id.toStdString(), dashboard_id.toStdString(), before_id.toStdString());
}

// ---- duplicating ----------------------------------------------------------------------

std::string InstrumentMoves::duplicate_instrument_into(const std::string& source_id, const std::string& dashboard_id,
                                                       const std::string& title) {
    const View* found = model_.instrument(source_id);
    // An empty id tells the caller that nothing was created.
    if (!found) return {};
    // Copied first: creating the copy may move the instruments in memory.
    const Instrument source = found->record;
    // A QPointer turns null if the widget is destroyed, so the capability checks below would skip
    // it and not reach a dead object.
    const QPointer<QWidget> source_widget = found->widget;

    // The id is copied out of the returned view at once; the view is then fetched again by that
    // id.
    const std::string copy_id =
        instruments_.new_instrument(QString::fromStdString(source.kind), QString::fromStdString(title), dashboard_id)
            .record.id;
    model_.restore_instrument_state(copy_id, source.description, source.active);
    const View* copy = model_.instrument(copy_id);
    InstrumentWidget* from = instrument_widget_of(source_widget);
    InstrumentWidget* to = instrument_widget_of(copy->widget);
    // A copy is a load of the source's saved record, around the members as a
    // restore does. Its legend and statistics overlays start from the
    // defaults (the copy's own, saved before the load) and the time link is
    // never copied. A copy shows its source's look but follows the colour
    // scheme even when the source's look is pinned: the next scheme switch
    // gives it the scheme's colours (its time format and value scale stay).
    const InstrumentBase* source_instrument = instrument_base_of(source_widget);
    InstrumentBase* copy_instrument = instrument_base_of(copy->widget);
    WorkspaceView record;
    if (source_instrument && copy_instrument) {
        WorkspaceView defaults;
        // The copy's defaults must be saved before anything is loaded into it, otherwise they
        // would already hold the source's legend and overlays.
        copy_instrument->save_record(defaults);
        source_instrument->save_record(record);
        record.legend = defaults.legend;
        record.overlays = defaults.overlays;
    }
    if (from && to) {
        const auto* look = capability<PlotAppearance>(*from);
        auto* copy_look = capability<PlotAppearance>(*to);
        // The look is carried over only when both widgets support it. Following the application's
        // theme is switched on first, and the source's current theme is then applied on top.
        if (look && copy_look) {
            copy_look->set_follows_app_theme(true);
            copy_look->apply_theme(look->theme());
        }
    }
    // The first of two loads of the same record; the second runs once the members exist, for the
    // settings that belong to that stage.
    if (copy_instrument && source_instrument) copy_instrument->load_record(record, RecordStage::BeforeMembers);

    if (ChannelRegistry* registry = host_.registry()) {
        const auto* visibility = from ? capability<ChannelVisibility>(*from) : nullptr;
        auto* copy_visibility = to ? capability<ChannelVisibility>(*to) : nullptr;
        // The loop walks the local copy of the source's members, so adding members to the model
        // cannot disturb it.
        for (const auto& [channel_id, style] : source.members) {
            // A member whose variable has left the registry stays with the source but is not
            // carried into the copy.
            if (!registry->channel(channel_id)) continue;
            // The seeded add gives the copy recorded samples during a capture review and live
            // history otherwise, as a user's own add would.
            host_.members().add_seeded_member(copy_id, channel_id, style);
            const QString id = QString::fromStdString(channel_id);
            // Hiding follows the add because the copy's member must exist first. Visible members
            // need no call.
            if (visibility && copy_visibility && !visibility->is_channel_visible(id))
                copy_visibility->set_channel_visible(id, false);
        }
    }
    if (copy_instrument && source_instrument) copy_instrument->load_record(record, RecordStage::AfterMembers);
    // Grouping comes last, when the copy's widget has all the channels it is going to get.
    host_.members().refresh_digital_buses(copy_id);
    return copy_id;
}

std::string InstrumentMoves::duplicate_dashboard_clone(const std::string& dashboard_id) {
    const Dashboard* source = model_.dashboard(dashboard_id);
    if (!source) return {};
    // Taken before anything is created: the copy's instruments are not the source's.
    const std::vector<std::string> members = model_.dashboard_instruments(dashboard_id);
    // Description and state are read out now because new_dashboard may invalidate the source
    // pointer.
    const std::string description = source->description;
    const bool active = source->active;
    std::unordered_set<std::string> taken;
    for (const auto& [id, dashboard] : model_.dashboards()) taken.insert(dashboard.name);
    // The names of all dashboards, the source's included, are passed as taken, so that the copy
    // can be given a name of its own.
    const std::string name = copy_name(source->name, taken);
    const std::string copy_id = instruments_.new_dashboard(QString::fromStdString(name)).id;
    model_.restore_dashboard_state(copy_id, active, description, {});
    for (const std::string& instrument_id : members) {
        // Looked up anew in every round, since the previous copy may have moved the records.
        const View* view = model_.instrument(instrument_id);
        if (!view) continue;
        const std::string title = view->record.title;  // a copy: creation moves the records
        // Titles are kept as they are inside a cloned dashboard, unlike copies made beside their
        // source, which get a unique title.
        duplicate_instrument_into(instrument_id, copy_id, title);
    }
    return copy_id;
}

void InstrumentMoves::on_duplicate_instrument(const QString& instrument_id) {
    const View* view = model_.instrument(instrument_id.toStdString());
    if (!view) return;
    // Dashboard and title are copied before the duplication, after which the view must not be
    // used.
    const std::string dashboard_id = view->record.dashboard_id;
    const std::string title = instruments_.unique_instrument_title(view->record.title);
    const std::string copy = duplicate_instrument_into(instrument_id.toStdString(), dashboard_id, title);
    host_.refresh_dashboards_menu();
    host_.sync_registry_state();
    // Focus is given last, once the menu and the registry state include the copy.
    instruments_.focus_new_instrument(copy);
    host_.mark_modified();
}

void InstrumentMoves::on_duplicate_items(const QStringList& dashboard_ids, const QStringList& instrument_ids) {
    bool copied = false;
    std::vector<std::string> copied_dashboards;
    // Dashboards go first, so the instrument loop knows which sources have been copied with them.
    // With dashboard D1 and instruments I1 (on D1) and I2 (on D2) selected, D1 is cloned with I1,
    // I1 is then skipped, and I2 is duplicated on D2.
    for (const QString& dashboard_id : dashboard_ids) {
        if (!model_.has_dashboard(dashboard_id.toStdString())) continue;
        duplicate_dashboard_clone(dashboard_id.toStdString());
        // The source's id is recorded, not the clone's, because the selected instruments still
        // belong to the source.
        copied_dashboards.push_back(dashboard_id.toStdString());
        copied = true;
    }
    for (const QString& instrument_id : instrument_ids) {
        const View* view = model_.instrument(instrument_id.toStdString());
        if (!view) continue;
        // Copied already with its dashboard.
        if (std::find(copied_dashboards.begin(), copied_dashboards.end(), view->record.dashboard_id) !=
            copied_dashboards.end())
            continue;
        const std::string dashboard_id = view->record.dashboard_id;
        duplicate_instrument_into(instrument_id.toStdString(), dashboard_id,
                                  instruments_.unique_instrument_title(view->record.title));
        copied = true;
    }
    // If none of the ids exists any more, the workspace stays unmodified. Otherwise the refreshes
    // run once for the whole batch.
    if (!copied) return;
    host_.refresh_dashboards_menu();
    host_.sync_registry_state();
    host_.mark_modified();
}

}  // namespace kelvara::ui
