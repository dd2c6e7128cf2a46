#pragma once
// The window's acquisition control: the probe picker and the background
// scans that fill it, Start with its chain of guards, Stop with its teardown
// on a worker thread, the reaction to a probe lost during a run, and the one
// routine that switches every acquisition control between idle, running and
// stopping.
//
// Start runs on the main thread (including the synchronous re-scan of the
// probe guard and the session's attach); scans and the teardown run on the
// workers of workers.h and report back queued.
#include "shared/json/ordered_map.h"
#include "shared/records/dashboard_records.h"
#include "ui/dashboard/view.h"
#include "ui/main_window/acquisition/session_port.h"
#include "ui/main_window/operation_workers.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QMainWindow;
class QSpinBox;

namespace kelvara {
struct AcquisitionPlan;
struct DependencyReport;
}  // namespace kelvara

namespace kelvara::ui {

class ActionRegistry;
class LiveFanout;

// The steps of Start and of the state switch that other parts of the window
// carry out. Each has a neutral default (a guard that lets Start go on, a
// step that does nothing), so Start works before those parts are wired in.
struct AcquisitionSteps {
    // Leaves capture review: every instrument back in live mode.
    std::function<void()> leave_review;
    // The capture-folder guard; false abandons the start.
    std::function<bool()> ensure_capture_folder;
    // Re-reads an ELF rebuilt since it was loaded, then calls `then` (which
    // may happen later, after a background read).
    std::function<void(std::function<void()> then)> reconcile_elf;
    // The variable guard; false abandons the start (it shows its own message).
    std::function<bool()> ensure_active_channels;
    std::function<void()> recompute_dependencies;
    // The workspace document of the moment, as JSON.
    std::function<std::string()> capture_workspace_json;
    // Absent: the capture writer's default folder.
    std::function<std::optional<std::filesystem::path>()> capture_dir;
    // Invalidates the Analysis panel and re-measuring instruments.
    std::function<void()> invalidate_analysis;
    std::function<void()> update_title;
    // Re-evaluates Reset Target, Target Information, Flash Target, Compare.
    std::function<void()> target_commands_changed;
    std::function<void()> sync_elf_info_action;
    // Whether an ELF path is set and its file exists.
    std::function<bool()> reload_elf_possible;
    // The sentence explaining that known probes are plugged in but not
    // accessible; absent otherwise.
    std::function<std::optional<QString>()> access_hint;
};

// What the control works on: all of it is owned by the window.
struct AcquisitionContext {
    SessionPort* session = nullptr;
    QMainWindow* window = nullptr;  // dialog parent and status bar
    ActionRegistry* actions = nullptr;
    WorkerHandles* workers = nullptr;
    const OrderedMap<std::string, Dashboard>* dashboards = nullptr;
    const OrderedMap<std::string, View>* instruments = nullptr;
    LiveFanout* fanout = nullptr;
    QComboBox* picker = nullptr;
    QSpinBox* rate_box = nullptr;
    // The ELF Symbols and Variables panels (locked while running); a dock is
    // locked by its content.
    std::vector<QPointer<QWidget>> locked_panels;
};

// The probe's status against the last scan.
enum class ProbeStatus { Ok, Busy, Absent };

// The unique id of a source naming a specific probe ("swd:" and at least one
// character), else empty.
QString probe_uid_of(const QString& source_id);

class AcquisitionControl : public QObject {
    Q_OBJECT
public:
    AcquisitionControl(AcquisitionContext context, AcquisitionSteps steps, QObject* parent = nullptr);
    ~AcquisitionControl() override;

    // ---- probe picker ---------------------------------------------------------
    QString current_source() const;
    bool has_probe_entries() const;
    // Rebuilds the picker from the probes, keeping `keep` (else the current
    // source) selected when it is listed.
    void populate_source_combo(const std::vector<ProbeInfo>& probes, const std::optional<QString>& keep = {});
    // Selects the entry with that source; a specific probe becomes the saved
    // source whether or not it is listed now.
    void select_source(const QString& source_id);
    QString selected_probe_uid() const;
    ProbeStatus probe_status(const QString& uid) const;

    // ---- scans -------------------------------------------------------------------
    // Starts a background scan (idle only, one at a time).
    void on_refresh_probes();
    // Hands the debug adapters (the stored ones and this run's) to the
    // session and scans again, at once when idle, else as soon as the
    // controls are idle again, so that the picker lists them.
    void apply_debug_adapters();
    void on_probes_found(const std::vector<ProbeInfo>& probes);

    // ---- start and stop ----------------------------------------------------------
    bool verify_source_available(const QString& source_id);
    void on_start();
    void on_stop();
    void on_probe_lost(int probe_id, const QString& reason);
    // Switches the controls to idle (false) or running (true).
    void set_running(bool running);
    // The channel ids that count as acquired: the running plan's while a run
    // is in progress, else what the next Start would acquire.
    std::set<std::string> resolve_acquired_ids(const DependencyReport& report, const ChannelRegistry* registry) const;

    // ---- state -----------------------------------------------------------------------
    std::optional<int> active_probe_id() const { return active_probe_id_; }
    bool running() const { return active_probe_id_.has_value(); }
    bool stopping() const { return stopping_; }
    const AcquisitionPlan* running_plan() const { return running_plan_.get(); }
    const std::vector<ProbeInfo>& known_probes() const { return known_probes_; }
    bool initial_scan() const { return initial_scan_; }
    const QString& saved_source() const { return saved_source_; }
    void set_saved_source(const QString& source) { saved_source_ = source; }
    // The probe source a workspace saves: the picker's, else the one last restored.
    QString workspace_source() const;
    int sample_rate() const;
    // A workspace's source and rate (0: keep the rate); the rate is clamped to the box's range.
    void restore(const QString& source, std::int64_t sample_rate);
    const std::optional<QString>& no_probe_hint() const { return no_probe_hint_; }

    // Test seam: shows a message box and returns when it is answered.
    using MessageBox = std::function<void(int icon, const QString& title, const QString& text,
                                          const QString& informative, const QString& details)>;
    void set_message_box(MessageBox box) { message_box_ = std::move(box); }

    // Binds the commands this part carries out to their entries.
    void attach_commands(ActionRegistry& actions);

signals:
    // A scan result was applied (the list is in known_probes()).
    void probes_scanned();
    // The controls switched (after Start, at the end of Stop).
    void running_changed(bool running);


private:
    void continue_start(const QString& source);
    void enter_stopping_state();
    void on_stop_finished();
    void show_message(int icon, const QString& title, const QString& text, const QString& informative = {},
                      const QString& details = {});
    // The last scan's record of the probe a source names, or null.
    const ProbeInfo* known_probe(const QString& source_id) const;
    // How a message names the probe behind a source: its picker label (a
    // debug adapter as such), else the source id.
    QString source_label(const QString& source_id) const;
    void status_message(const QString& text, int timeout_ms);
    void set_action_enabled(const char* id, bool enabled);
    void set_panels_enabled(bool enabled);
    void prepare_instruments_for_run();

    AcquisitionContext ctx_;
    AcquisitionSteps steps_;
    MessageBox message_box_;

    std::optional<int> active_probe_id_;
    std::unique_ptr<AcquisitionPlan> running_plan_;
    std::vector<ProbeInfo> known_probes_;
    bool initial_scan_ = true;
    QString saved_source_;
    std::optional<QString> no_probe_hint_;
    bool stopping_ = false;
    // A Start waiting on the ELF re-read; a second Start is refused meanwhile.
    bool start_pending_ = false;
    // The debug adapters changed while a scan or a run was under way.
    bool rescan_pending_ = false;
};

}  // namespace kelvara::ui
