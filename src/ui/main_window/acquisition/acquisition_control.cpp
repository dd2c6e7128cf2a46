/*
 * Fills the probe picker from background scans and takes one acquisition run from Start to the end
 * of its teardown. The state lies in active_probe_id_, set while a run is on, stopping_, set
 * during the teardown, and start_pending_, set while reconcile_elf has yet to call back. A start
 * passes from on_start through verify_source_available and reconcile_elf to continue_start, which
 * plans the channels, attaches the session and calls set_running. A stop passes from on_stop to
 * on_stop_finished, which calls set_running again. Scan results land in known_probes_, which the
 * picker shows and probe_status reads. A rescan asked for at a busy moment waits in
 * rescan_pending_.
 */
#include "ui/main_window/acquisition/acquisition_control.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <algorithm>

#include "acquisition/drivers/usb_access.h"
#include "core/variables/acquisition_planner.h"
#include "services/session.h"
#include "shared/program/log.h"
#include "ui/app/app_settings.h"
#include "ui/app/debug_adapter_list.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/widgets/instrument_sequences.h"
#include "ui/dialogs/common/themed_message_box.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/workers.h"

namespace kelvara::ui {
namespace {

// The logger is created on first use and then shared by every call in this file.
const log::Logger& logger() {
    static const auto log = log::get_logger("ui.main_window");
    return log;
}

std::string text(const QString& s) { return s.toStdString(); }

const QString SWD_PREFIX = QStringLiteral("swd:");

// Fills the steps nobody provided with their neutral defaults.
AcquisitionSteps with_defaults(AcquisitionSteps s) {
    // Once this function has run, no step is an empty std::function, so the rest of the class
    // calls the steps without testing them. A step added to AcquisitionSteps needs a default here
    // too, because calling an empty std::function throws.
    if (!s.leave_review) s.leave_review = [] {};
    if (!s.ensure_capture_folder) s.ensure_capture_folder = [] { return true; };
    // The default calls back at once, so on_start must also cope with `then` running before
    // reconcile_elf returns.
    if (!s.reconcile_elf) s.reconcile_elf = [](std::function<void()> then) { then(); };
    if (!s.ensure_active_channels) s.ensure_active_channels = [] { return true; };
    if (!s.recompute_dependencies) s.recompute_dependencies = [] {};
    if (!s.capture_workspace_json) s.capture_workspace_json = [] { return std::string(); };
    if (!s.capture_dir) s.capture_dir = [] { return std::optional<std::filesystem::path>(); };
    if (!s.invalidate_analysis) s.invalidate_analysis = [] {};
    if (!s.update_title) s.update_title = [] {};
    if (!s.target_commands_changed) s.target_commands_changed = [] {};
    if (!s.sync_elf_info_action) s.sync_elf_info_action = [] {};
    if (!s.reload_elf_possible) s.reload_elf_possible = [] { return false; };
    // Unlike the other defaults, this one does real work: it asks the USB driver layer why a
    // plugged-in probe cannot be opened.
    if (!s.access_hint) {
        s.access_hint = []() -> std::optional<QString> {
            const auto hint = acquisition::drivers::access_hint();
            if (!hint) return std::nullopt;
            return QString::fromStdString(*hint);
        };
    }
    return s;
}

}  // namespace

// "swd:0123" gives "0123", while a bare "swd:" or a source with another prefix gives an empty
// string, which callers take as no specific probe.
QString probe_uid_of(const QString& source_id) {
    if (!source_id.startsWith(SWD_PREFIX) || source_id.size() <= SWD_PREFIX.size()) return {};
    return source_id.mid(SWD_PREFIX.size());
}

// The steps get their defaults in the initializer list because the body already uses them:
// populate_source_combo calls access_hint and target_commands_changed. Steps handed in must
// therefore bear being called before the constructor has returned.
AcquisitionControl::AcquisitionControl(AcquisitionContext context, AcquisitionSteps steps, QObject* parent)
    : QObject(parent), ctx_(std::move(context)), steps_(with_defaults(std::move(steps))) {
    // The box is built from ctx_ at the time of each call and run through modal_hooks, and
    // set_message_box can replace the whole function. The icon travels as an int and is cast back
    // to QMessageBox::Icon here.
    message_box_ = [this](int icon, const QString& title, const QString& body, const QString& informative,
                          const QString& details) {
        ThemedMessageBox box(static_cast<QMessageBox::Icon>(icon), title, body, QMessageBox::Ok, ctx_.window);
        if (!informative.isEmpty()) box.setInformativeText(informative);
        if (!details.isEmpty()) box.setDetailedText(details);
        modal_hooks().run_dialog(box);
    };
    // The picker starts with no probes listed; the first scan lists the debug adapters too.
    populate_source_combo({});
    if (ctx_.session) ctx_.session->set_debug_adapters(effective_debug_adapters());
}

AcquisitionControl::~AcquisitionControl() = default;

// ---- probe picker -------------------------------------------------------------

QString AcquisitionControl::current_source() const {
    if (!ctx_.picker || ctx_.picker->currentIndex() < 0) return {};
    // The "No probes discovered" entry carries an empty but valid string, so it yields an empty
    // source and not its label. The label is used only for an entry that has no data at all.
    const QVariant data = ctx_.picker->currentData();
    return data.isValid() ? data.toString() : ctx_.picker->currentText();
}

bool AcquisitionControl::has_probe_entries() const {
    if (!ctx_.picker) return false;
    for (int i = 0; i < ctx_.picker->count(); ++i) {
        // An entry counts as a probe only when its source id is not empty, which rules out the
        // placeholder.
        if (!ctx_.picker->itemData(i).toString().isEmpty()) return true;
    }
    return false;
}

void AcquisitionControl::populate_source_combo(const std::vector<ProbeInfo>& probes,
                                               const std::optional<QString>& keep) {
    QComboBox* combo = ctx_.picker;
    if (!combo) return;
    // The current source must be read before clear() empties the picker, or the selection would be
    // lost on each rebuild.
    const QString to_keep = keep ? *keep : current_source();
    {
        // Clearing and refilling would send index changes for half-built lists, so the combo's
        // signals are held back. Listeners learn of the outcome through target_commands_changed,
        // called once the blocker is gone.
        const QSignalBlocker blocker(combo);
        combo->clear();
        for (const ProbeInfo& probe : probes) combo->addItem(probe.label(), probe.source_id());
        // Qt makes the first item added to an empty combo the current one, so when the source to
        // keep is not listed the first probe ends up selected. A specific probe to keep is still
        // stored in saved_source_ by this call.
        select_source(to_keep);
        if (!has_probe_entries()) {
            combo->clear();
            combo->addItem(QStringLiteral("No probes discovered"), QString());
            // The cast fails for a combo with another kind of model; the entry then stays enabled,
            // but the combo as a whole is disabled below all the same.
            if (auto* model = qobject_cast<QStandardItemModel*>(combo->model())) {
                if (QStandardItem* item = model->item(0)) item->setEnabled(false);
            }
            combo->setEnabled(false);
            // The hint is asked for again on each rebuild without probes, and on_probes_found
            // reads it afterwards to tell denied access from nothing plugged in.
            no_probe_hint_ = steps_.access_hint();
            combo->setToolTip(no_probe_hint_.value_or(QString()));
        } else {
            no_probe_hint_.reset();
            combo->setToolTip(QString());
            // Locked while a run holds the probe or its teardown is under way.
            combo->setEnabled(!running() && !stopping_);
        }
    }
    steps_.target_commands_changed();
}

void AcquisitionControl::select_source(const QString& source_id) {
    if (source_id.isEmpty()) return;
    // Saved before the picker is consulted, so a workspace's probe is remembered while it is
    // unplugged. A source without a probe id never replaces the saved one here.
    if (!probe_uid_of(source_id).isEmpty()) saved_source_ = source_id;
    if (!ctx_.picker) return;
    const int index = ctx_.picker->findData(source_id);
    if (index >= 0) ctx_.picker->setCurrentIndex(index);
}

QString AcquisitionControl::selected_probe_uid() const { return probe_uid_of(current_source()); }

// The answer is as old as the last scan: before the first one, and for an id it did not list, the
// result is Absent.
ProbeStatus AcquisitionControl::probe_status(const QString& uid) const {
    for (const ProbeInfo& probe : known_probes_) {
        if (probe.unique_id == uid) return probe.accessible ? ProbeStatus::Ok : ProbeStatus::Busy;
    }
    return ProbeStatus::Absent;
}

// ---- scans ----------------------------------------------------------------------

void AcquisitionControl::on_refresh_probes() {
    // The session and the worker handles are used without a null check here, so both must be set
    // before the first scan.
    OperationWorker& slot = ctx_.workers->probe_scan;
    // A request that comes at a busy moment is dropped, not queued. Callers that need the scan
    // later set rescan_pending_ first.
    if (running() || stopping_ || slot.running()) return;
    set_action_enabled(cmd::ACQ_REFRESH_PROBES, false);
    auto* worker = make_probe_scan_worker(*ctx_.session, ctx_.window);
    slot.thread = worker;
    worker->on_done(this, [this, worker](const ProbeList& probes) {
        // The slot is emptied before on_probes_found runs, because that may start the pending
        // rescan and must find the slot free. The comparison leaves the slot alone if it has come
        // to hold another worker.
        if (ctx_.workers->probe_scan.thread == worker) ctx_.workers->probe_scan.thread = nullptr;
        abandon_thread(worker);  // deleted once its run has returned
        on_probes_found(probes);
    });
    worker->start();
}

void AcquisitionControl::apply_debug_adapters() {
    if (ctx_.session) ctx_.session->set_debug_adapters(effective_debug_adapters());
    // A scan under way may have begun with the former adapters, so the wish for a new one is noted
    // first. If the controls are not idle, on_probes_found or on_stop_finished picks it up.
    rescan_pending_ = true;
    if (!running() && !stopping_ && !ctx_.workers->probe_scan.running()) {
        rescan_pending_ = false;
        on_refresh_probes();
    }
}

void AcquisitionControl::on_probes_found(const std::vector<ProbeInfo>& probes) {
    known_probes_ = probes;
    // Only the first result may choose a probe by itself. Later ones leave `keep` unset, so
    // populate_source_combo holds on to what is selected.
    const bool initial = initial_scan_;
    initial_scan_ = false;

    std::optional<QString> keep;
    const QString saved_before = saved_source_;
    bool fallback = false;
    if (initial) {
        // A source already selected in the picker goes before the saved one, and it is kept only
        // if this scan found it accessible.
        const QString wanted = current_source().isEmpty() ? saved_source_ : current_source();
        const QString uid = probe_uid_of(wanted);
        if (!uid.isEmpty() && probe_status(uid) == ProbeStatus::Ok) {
            keep = wanted;
        } else {
            // The first accessible probe stands in for a wanted one that cannot be used. If none
            // is accessible, `keep` stays unset and the picker may settle on a busy probe, which
            // the check further down reports.
            for (const ProbeInfo& probe : known_probes_) {
                if (!probe.accessible) continue;
                keep = probe.source_id();
                fallback = true;
                break;
            }
        }
    }
    populate_source_combo(known_probes_, keep);
    // A probe chosen only because the remembered one is busy or gone does
    // not replace the remembered one.
    if (fallback && !saved_before.isEmpty()) saved_source_ = saved_before;
    // A scan that ends during a run or a teardown leaves the action as it is, since refreshing is
    // refused in those states.
    if (!running() && !stopping_) set_action_enabled(cmd::ACQ_REFRESH_PROBES, true);

    if (!known_probes_.empty()) {
        status_message(QStringLiteral("%1 SWD probe(s) found").arg(known_probes_.size()), 4000);
    } else if (no_probe_hint_) {
        status_message(QStringLiteral("No SWD probes found — USB access denied"), 8000);
        logger().warning("{}", text(*no_probe_hint_));
    } else {
        status_message(QStringLiteral("No SWD probes found"), 4000);
    }
    // This comes after the count message on purpose: the status bar shows one message at a time,
    // so the busy notice replaces the count.
    const QString uid = selected_probe_uid();
    if (!uid.isEmpty() && probe_status(uid) == ProbeStatus::Busy) {
        logger().warning("Selected probe {} is busy (in use elsewhere)", text(uid));
        status_message(QStringLiteral("Probe %1 busy").arg(uid), 5000);
    }
    emit probes_scanned();
    // Checked last, so listeners of probes_scanned see this result before the next scan starts.
    // The flag is cleared first, or each finished scan would start another.
    if (rescan_pending_ && !running() && !stopping_) {
        rescan_pending_ = false;
        on_refresh_probes();
    }
}

// ---- start ------------------------------------------------------------------------

bool AcquisitionControl::verify_source_available(const QString& source_id) {
    if (source_id.isEmpty()) {
        show_message(QMessageBox::Warning, QStringLiteral("No probe selected"),
                     QStringLiteral("No SWD probe is selected. Connect a probe and click “Refresh Probes”, then "
                                    "choose it from the probe list."));
        return false;
    }
    std::vector<ProbeInfo> probes;
    try {
        probes = ctx_.session->list_probes();
    } catch (const std::exception& e) {
        // A failed scan counts as one that found nothing: the list stays empty and the chosen
        // probe comes out as Absent below.
        logger().warning(e, "Probe scan failed");
    }
    known_probes_ = std::move(probes);
    const QString uid = probe_uid_of(source_id);
    switch (probe_status(uid)) {
        case ProbeStatus::Ok:
            return true;
        case ProbeStatus::Busy:
            logger().warning("Probe {} is busy — cannot start acquisition", text(uid));
            show_message(QMessageBox::Warning, QStringLiteral("Probe busy"),
                         QStringLiteral("The selected probe (%1) is busy — it is in use by another program (e.g. a "
                                        "debugger).\n\nClose the other program, then click “Refresh Probes”.")
                             .arg(uid));
            break;
        case ProbeStatus::Absent:
            logger().warning("Probe {} is not accessible — not connected", text(uid));
            show_message(QMessageBox::Warning, QStringLiteral("Probe not connected"),
                         QStringLiteral("The selected probe (%1) is not accessible.\n\nIt is no longer listed. "
                                        "Reconnect it and click “Refresh Probes”.")
                             .arg(uid));
            break;
    }
    // Reached only for a busy or absent probe. On success the picker is left alone here, and
    // continue_start rebuilds it once the run has begun.
    populate_source_combo(known_probes_);
    return false;
}

// The guards run in order and the first refusal ends the start with nothing to undo but the review
// mode already left. The source is read once and carried through, so changing the picker while the
// ELF is re-read does not swap the probe that was checked.
void AcquisitionControl::on_start() {
    if (running() || stopping_ || start_pending_) return;
    steps_.leave_review();
    if (!steps_.ensure_capture_folder()) return;
    const QString source = current_source();
    if (!verify_source_available(source)) return;
    // Set before the call because `then` may run inside it. Only the callback clears the flag, so
    // a reconcile_elf step must call `then` however its own work ends, or later starts stay
    // refused.
    start_pending_ = true;
    // The callback may come after the control has been destroyed; the QPointer is null by then and
    // the callback does nothing.
    QPointer<AcquisitionControl> self(this);
    steps_.reconcile_elf([self, source] {
        if (!self) return;
        self->start_pending_ = false;
        self->continue_start(source);
    });
}

void AcquisitionControl::continue_start(const QString& source) {
    // Asked again because reconcile_elf may have returned to the event loop since on_start looked.
    if (running() || stopping_) return;
    if (!steps_.ensure_active_channels()) return;

    const AcquisitionScope scope = acquisition_scope_from_value(text(app_settings::acquisition_scope()));
    std::vector<Dashboard> dashboards;
    for (const auto& [id, dashboard] : *ctx_.dashboards) dashboards.push_back(dashboard);
    std::vector<Instrument> instruments;
    for (const auto& [id, view] : *ctx_.instruments) instruments.push_back(view.record);
    // Core 0 is used here and again in start.core_id; the two must agree, since the addresses to
    // sample are planned from this registry.
    const std::shared_ptr<ChannelRegistry> registry = ctx_.session->ensure_registry(0);
    auto plan =
        std::make_unique<AcquisitionPlan>(AcquisitionPlanner().plan(dashboards, instruments, registry.get(), scope));
    // An empty plan is refused before the session is touched, so no probe is attached for a run
    // that would read nothing. The hint follows the scope, because the remedy differs.
    if (plan->is_empty()) {
        const QString hint =
            scope == AcquisitionScope::ALL
                ? QStringLiteral(
                      "Add at least one variable to the registry and make sure it is active before "
                      "starting acquisition.")
                : QStringLiteral(
                      "Add at least one variable to an active instrument in an active dashboard before "
                      "starting acquisition.");
        show_message(QMessageBox::Warning, QStringLiteral("Start failed"),
                     QStringLiteral("No variables are required for acquisition.\n\n") + hint);
        return;
    }
    // Without a rate box a run samples at 200, whereas sample_rate() then reports 0.
    const int rate = ctx_.rate_box ? ctx_.rate_box->value() : 200;

    AcquisitionStart start;
    start.core_id = 0;
    start.workspace_json = steps_.capture_workspace_json();
    start.addresses = plan->addresses();
    start.capture_dir = steps_.capture_dir();
    int probe_id = -1;
    try {
        probe_id = ctx_.session->start_acquisition(source, rate, start);
    } catch (const services::ProbeConnectError& e) {
        // Nothing ran: the instruments keep the last run, and there is no capture of this one.
        logger().error(e, "start_acquisition failed");
        show_message(QMessageBox::Critical, QStringLiteral("Start failed"),
                     QStringLiteral("Could not connect to %1.").arg(source_label(source)),
                     QStringLiteral("Nothing was started: the plots keep the last run and no capture was made. Check "
                                    "that the probe (or the server a debug adapter's configuration names) is "
                                    "reachable and the target is powered, then press Start again."),
                     QString::fromStdString(e.reason()));
        return;
    } catch (const std::exception& e) {
        logger().error(e, "start_acquisition failed");
        show_message(QMessageBox::Critical, QStringLiteral("Start failed"), QString::fromUtf8(e.what()));
        return;
    }
    // From here running() is true. The id and the plan are stored before any step is called,
    // because recomputing the dependencies may ask for the acquired ids and must get this run's
    // plan.
    active_probe_id_ = probe_id;
    running_plan_ = std::move(plan);
    steps_.recompute_dependencies();
    if (ctx_.fanout) ctx_.fanout->reset_acq_stats();
    steps_.update_title();
    // Shows the list scanned by verify_source_available and, as running() is now true, leaves the
    // picker locked.
    populate_source_combo(known_probes_);
    prepare_instruments_for_run();
    steps_.invalidate_analysis();
    // Comes last because it emits running_changed: listeners then find the plan in place and the
    // instruments prepared.
    set_running(true);
    logger().info("Acquisition started: probe={} @ {} Hz", probe_id, rate);
}

void AcquisitionControl::prepare_instruments_for_run() {
    std::vector<InstrumentWidget*> widgets;
    for (const auto& [id, view] : *ctx_.instruments) widgets.push_back(instrument_widget_of(view.widget.data()));
    // The settings are read at each start, so a change to them takes effect with the next run.
    prepare_instruments_for_start(widgets, app_settings::clear_plots_on_start(), app_settings::follow_window_s());
}

// ---- stop ---------------------------------------------------------------------------

void AcquisitionControl::on_stop() {
    if (!running()) return;
    // The id is copied for the worker and then cleared at once, which makes a second on_stop, or a
    // late on_probe_lost for this run, return without effect.
    const int probe_id = *active_probe_id_;
    active_probe_id_.reset();
    running_plan_.reset();
    // Called after the plan is dropped, so resolve_acquired_ids answers from the dependency report
    // again and not from the finished run.
    steps_.recompute_dependencies();
    enter_stopping_state();
    auto* worker = make_stop_worker(*ctx_.session, probe_id, ctx_.window);
    ctx_.workers->stop.thread = worker;
    worker->on_done(this, [this, worker] {
        if (ctx_.workers->stop.thread == worker) ctx_.workers->stop.thread = nullptr;
        abandon_thread(worker);
        on_stop_finished();
    });
    worker->start();
}

// Switches off both command groups, which set_running cannot do because it always enables one of
// them. No running_changed is sent here; listeners hear of the stop once the teardown is over.
void AcquisitionControl::enter_stopping_state() {
    stopping_ = true;
    if (ctx_.actions) {
        ctx_.actions->set_group_enabled(QStringLiteral("idle"), false);
        ctx_.actions->set_group_enabled(QStringLiteral("running"), false);
    }
    set_action_enabled(cmd::ACQ_RESET_TARGET, false);
    if (ctx_.picker) ctx_.picker->setEnabled(false);
    if (ctx_.rate_box) ctx_.rate_box->setEnabled(false);
    set_panels_enabled(false);
}

void AcquisitionControl::on_stop_finished() {
    // Cleared before set_running, so that whoever reacts to running_changed finds the control idle
    // and may start a scan or a run.
    stopping_ = false;
    set_running(false);
    logger().info("Acquisition stopped");
    if (rescan_pending_) {
        rescan_pending_ = false;
        on_refresh_probes();
    }
}

void AcquisitionControl::on_probe_lost(int probe_id, const QString& reason) {
    // A report about another probe id, or one that arrives after on_stop has cleared the id, is
    // ignored, so one loss is handled once.
    if (!running() || *active_probe_id_ != probe_id) return;
    logger().error("Probe {} lost during acquisition: {}", probe_id, text(reason));
    // A debug adapter is named as such: it may be no SWD probe at all.
    const ProbeInfo* lost = known_probe(current_source());
    const bool adapter = lost && lost->adapter;
    // The wording is settled before anything else changes: `lost` points into known_probes_ and
    // must not be used once entries are erased below. Only the copied flag and text are needed
    // after that.
    const QString what =
        adapter ? QStringLiteral("The debug adapter “%1”").arg(lost->label()) : QStringLiteral("The SWD probe");
    // The teardown starts before the message box opens, so the run does not go on while the user
    // reads.
    on_stop();
    // A lost USB probe is offered again once a scan finds it; a debug
    // adapter is a configuration every scan lists, so it stays (the user may
    // fix what made it fail and start again).
    const QString uid = selected_probe_uid();
    if (!uid.isEmpty()) {
        std::erase_if(known_probes_, [&uid](const ProbeInfo& p) { return p.unique_id == uid && !p.adapter; });
        // The teardown is still under way, so the rebuilt picker stays locked until
        // set_running(false). If the lost probe was the only one, the placeholder appears and
        // saved_source_ keeps the probe's id.
        populate_source_combo(known_probes_);
    }
    QString body = what + QStringLiteral(" was disconnected or stopped responding during acquisition");
    if (!reason.isEmpty()) body += QStringLiteral(" (") + reason + QStringLiteral(")");
    body += adapter ? QStringLiteral(
                          ".\n\nAcquisition has been stopped. Reconnect the adapter — or restart the server "
                          "its configuration names — and press Start again.")
                    : QStringLiteral(
                          ".\n\nAcquisition has been stopped. Reconnect the probe and click “Refresh "
                          "Probes”.");
    show_message(QMessageBox::Warning, QStringLiteral("Probe disconnected"), body);
}

// ---- control switch -------------------------------------------------------------------

void AcquisitionControl::set_running(bool running_now) {
    if (ctx_.actions) {
        ctx_.actions->set_group_enabled(QStringLiteral("idle"), !running_now);
        ctx_.actions->set_group_enabled(QStringLiteral("running"), running_now);
    }
    set_action_enabled(cmd::FILE_RELOAD_ELF, !running_now && steps_.reload_elf_possible());
    steps_.sync_elf_info_action();
    // Being idle is not enough to open the picker: with only the placeholder in it, it stays
    // disabled.
    if (ctx_.picker) ctx_.picker->setEnabled(!running_now && has_probe_entries());
    if (ctx_.rate_box) ctx_.rate_box->setEnabled(!running_now);
    set_panels_enabled(!running_now);
    steps_.target_commands_changed();
    emit running_changed(running_now);
}

std::set<std::string> AcquisitionControl::resolve_acquired_ids(const DependencyReport& report,
                                                               const ChannelRegistry* registry) const {
    // The plan is fixed when a run starts, so edits to dashboards or instruments during the run do
    // not change which ids count as acquired.
    if (running_plan_) return running_plan_->channel_ids();
    std::set<std::string> ids;
    for (const PlannedVariable& v : AcquisitionPlanner::resolve(report, registry)) ids.insert(v.channel_id);
    return ids;
}

// ---- helpers ----------------------------------------------------------------------------

void AcquisitionControl::show_message(int icon, const QString& title, const QString& body, const QString& informative,
                                      const QString& details) {
    if (message_box_) message_box_(icon, title, body, informative, details);
}

const ProbeInfo* AcquisitionControl::known_probe(const QString& source_id) const {
    const QString uid = probe_uid_of(source_id);
    for (const ProbeInfo& probe : known_probes_) {
        // A source without a probe id matches nothing, even a record whose own id is empty. The
        // returned pointer is good only until known_probes_ is next replaced or trimmed.
        if (!uid.isEmpty() && probe.unique_id == uid) return &probe;
    }
    return nullptr;
}

QString AcquisitionControl::source_label(const QString& source_id) const {
    const ProbeInfo* probe = known_probe(source_id);
    if (!probe) return source_id;
    return probe->adapter ? QStringLiteral("the debug adapter “%1”").arg(probe->label()) : probe->label();
}

void AcquisitionControl::status_message(const QString& message, int timeout_ms) {
    if (ctx_.window) ctx_.window->statusBar()->showMessage(message, timeout_ms);
}

void AcquisitionControl::set_panels_enabled(bool enabled) {
    for (const QPointer<QWidget>& panel : ctx_.locked_panels) {
        // A panel destroyed in the meantime leaves a null QPointer and is skipped.
        if (!panel) continue;
        // A dock keeps its tab usable; only its content is locked.
        auto* dock = qobject_cast<QDockWidget*>(panel.data());
        QWidget* body = dock ? dock->widget() : panel.data();
        if (body) body->setEnabled(enabled);
    }
}

void AcquisitionControl::set_action_enabled(const char* id, bool enabled) {
    const QString key = QString::fromLatin1(id);
    // An id the registry does not contain is ignored, so a window may leave out commands.
    if (ctx_.actions && ctx_.actions->contains(key)) ctx_.actions->action(key)->setEnabled(enabled);
}

void AcquisitionControl::attach_commands(ActionRegistry& actions) {
    // The handlers hold a bare `this`, so the control must outlive any use of these two commands.
    actions.attach(QLatin1String(cmd::ACQ_START), [this] { on_start(); });
    actions.attach(QLatin1String(cmd::ACQ_STOP), [this] { on_stop(); });
}

QString AcquisitionControl::workspace_source() const {
    const QString source = current_source();
    return source.isEmpty() ? saved_source_ : source;
}

int AcquisitionControl::sample_rate() const { return ctx_.rate_box ? ctx_.rate_box->value() : 0; }

void AcquisitionControl::restore(const QString& source, std::int64_t sample_rate) {
    // Assigned even when empty, so a workspace without a source clears the one remembered from the
    // workspace before it. A source that is not a specific probe is also kept, which select_source
    // alone would not do.
    saved_source_ = source;
    if (!source.isEmpty()) select_source(source);
    if (sample_rate != 0 && ctx_.rate_box) {
        QSpinBox& box = *ctx_.rate_box;
        // Clamped as a 64-bit number before narrowing to int. With a box of 1 to 1000, a stored
        // 4294967301 becomes 1000; narrowed first, it would wrap to 5 and pass as a valid rate.
        box.setValue(static_cast<int>(std::clamp<std::int64_t>(sample_rate, box.minimum(), box.maximum())));
    }
}

}  // namespace kelvara::ui
