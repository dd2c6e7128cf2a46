#pragma once
// The one top-level window: a frameless QMainWindow that owns every piece of
// state the window's parts share, assembles the title bar, menus, toolbars,
// the view area with its dashboards and the five side panels, and on close
// asks about unsaved work, waits for its operation threads and shuts the
// session down. Its behaviour beyond the frame lives in separate parts.
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/csv_export.h"
#include "core/workspace/workspace.h"
#include "shared/json/ordered_map.h"
#include "shared/records/dashboard_records.h"
#include "ui/dashboard/view.h"
#include "ui/main_window/acquisition/acquisition_control.h"
#include "ui/main_window/acquisition/acquisition_toolbar.h"
#include "ui/main_window/acquisition/session_port.h"
#include "ui/main_window/capture/capture_link.h"
#include "ui/main_window/elf_variables/elf_link.h"
#include "ui/main_window/instruments/instrument_commands.h"
#include "ui/main_window/instruments/instrument_members.h"
#include "ui/main_window/operation_workers.h"
#include "ui/main_window/view/panel_layout.h"
#include "ui/main_window/workspace/workspace_document.h"
#include "ui/model/dashboard_model.h"

class QComboBox;
class QProgressDialog;
class QDockWidget;
class QLabel;
class QSpinBox;
class QMenuBar;
class QToolBar;

namespace kelvara {
class AppConfig;
struct UlveroImport;
}  // namespace kelvara

namespace kelvara::ui {

class ActionRegistry;
class AppTitleBar;
class ChannelBrowserPanel;
class VariableRegistryPanel;
class CursorToolbar;
class EdgeResizer;
class ExplorerLink;
class WorkspaceExplorerPanel;
class InstrumentSync;
class InstrumentConfigure;
class InstrumentToolbar;
class DashboardsMenus;
class PlotLooks;
class RegistryLink;
class TableEdits;
class WindowStatus;
class LiveFanout;
class TargetCommands;
class ViewArea;
class ViewModes;
class VariableCommands;
class CalcCommands;

// The places where the window hands control to the user or to parts built
// elsewhere; tests replace them. The Save question and the file choosers
// are the workspace document's.
struct MainWindowSeams : WorkspaceDocumentSeams {
    // Waits for one operation thread at close.
    ThreadWaiter wait_thread;
    // Steps of Start carried out by other parts (empty ones keep their defaults).
    AcquisitionSteps acquisition;
    // Capture review's dialogs and reader factory.
    CaptureReviewSeams review;
    // Where the mouse pointer is, in global coordinates (QCursor::pos when empty).
    std::function<QPoint()> pointer_pos;
};

class MainWindow : public QMainWindow,
                   private WorkspaceDocumentHost,
                   private InstrumentCommandsHost,
                   private InstrumentMembersHost {
    Q_OBJECT
public:
    static constexpr int DEFAULT_WIDTH = 1280;
    static constexpr int DEFAULT_HEIGHT = 800;
    static constexpr int DEFAULT_LEFT_COLUMN = PanelLayout::DEFAULT_LEFT_COLUMN;
    static constexpr double LEFT_COLUMN_MAX_SHARE = PanelLayout::LEFT_COLUMN_MAX_SHARE;

    MainWindow(SessionPort& session, AppConfig* config = nullptr, MainWindowSeams seams = {});
    ~MainWindow() override;

    // The populated menu bar below the title bar.
    QMenuBar* menuBar() const;

    // The five closable panels in menu order: ELF Symbols, Workspace
    // Explorer, Variables, Analysis, Log.
    const std::vector<QDockWidget*>& panels() const override { return panels_; }
    ViewArea* view_area() const override { return view_area_; }
    AppTitleBar* title_bar() const { return title_bar_; }
    ActionRegistry& actions() const { return *actions_; }
    ChannelBrowserPanel* symbol_panel() const { return symbol_panel_; }
    ChannelBrowserPanel* symbol_panel() override { return symbol_panel_; }
    VariableRegistryPanel* variables_panel() const { return variables_panel_; }
    WorkspaceExplorerPanel* explorer_panel() const { return explorer_panel_; }
    // Loading and re-reading the firmware's ELF (Load ELF…, Reload ELF, the
    // re-read at Start, ELF Information, Load Recent).
    ElfLoading& elf_loading() const override { return elf_->loading(); }
    // Capture review (open, draw, reload, leave, the reads after a load);
    // the capture folders with the last run's capture; the CSV export.
    CaptureReview& capture_review() const override { return captures_->review(); }
    CaptureFolders& capture_folders() const { return captures_->folders(); }
    CsvExport& csv_export() const { return captures_->csv_export(); }

    // The dashboards, instruments, membership and selection the parts edit.
    DashboardModel& model() const override { return *model_; }
    const OrderedMap<std::string, Dashboard>& dashboards() const { return model_->dashboards(); }
    const OrderedMap<std::string, View>& instruments() const { return model_->instruments(); }
    std::optional<std::string> active_dashboard_id() const { return model_->active_dashboard_id(); }
    std::optional<std::string> active_instrument_id() const { return model_->active_instrument_id(); }
    // A new instrument of that kind in the dashboard, made the selection. An
    // empty id draws a fresh one; a workspace restore passes the saved one.
    const View& new_instrument(const QString& kind, const QString& title, const std::string& dashboard_id,
                               const std::string& id = {}) override {
        return instrument_commands_->new_instrument(kind, title, dashboard_id, id);
    }
    // The user's add of variables to an instrument: each new member in its
    // variable's colour, seeded with the history there is.
    void add_channels_to_instrument(const QString& instrument_id, const std::vector<std::string>& ids) override;

    WorkerHandles& workers() { return workers_; }
    // Probe picker, Start, Stop and the idle/running switch; the live
    // fan-out of chunk batches to the instruments with the rate labels.
    AcquisitionControl& acquisition() const { return *acquisition_; }
    LiveFanout& fanout() const { return *fanout_; }
    // Reset Target, Target Information, Flash Target, Compare Flash with ELF.
    TargetCommands& target_commands() const { return *target_commands_; }
    QComboBox* probe_picker() const { return acquisition_bar_.picker; }
    QSpinBox* rate_box() const { return acquisition_bar_.rate_box; }

    // The registry of core 0: null until the panels are built.
    ChannelRegistry* registry() override { return registry_.get(); }
    ChannelRegistry& ensure_registry() override { return *registry_; }
    // Announces a change of the registry of core 0 on the bus.
    void announce_registry_change() override;
    // A refilled registry: the Variables dock takes it and the registry state is pushed.
    void registry_attached(ChannelRegistry* registry) override;
    void sync_registry_state() override;
    // Judges anew which variables can be shown (the Variables dock, the explorer's summary).
    void recompute_dependencies() override;
    // Flash Target and Compare Flash with ELF follow the ELF on disk.
    void elf_actions_changed() override;
    // The variable commands with the variables' status and availability.
    VariableCommands& variable_commands();
    CalcCommands& calc_commands();

    // Rebuilds the title and the status bar's path text.
    void update_title() override;
    // True when the window may close (or go on to `action`): at once without
    // unsaved changes, else after Save (and a successful save) or Discard.
    bool confirm_close(const QString& action = QStringLiteral("closing")) { return document_->confirm_close(action); }
    // Reset Panel Layout, and the layout of a start without a workspace.
    void on_reset_layout() override { layout_->on_reset_layout(); }
    // Rebuilds the Dashboards menu and View ▸ Visibility after a structural
    // change of dashboards or instruments.
    void refresh_dashboards_menu() override;
    // Enables the instrument commands from the selected instrument.
    void sync_instrument_actions() override;
    // Pushes the selection to its followers: the instrument commands, the
    // Cursors toolbar and the analysis target.
    void sync_selected_instrument() override;
    void restore_time_sync(const std::string& instrument_id) override;
    void instruments_rebuilt() override { members_->instruments_rebuilt(); }
    InstrumentSync& instrument_sync() const { return *sync_; }

    // The plots' look: Style, the default look, presets, Zoom to Fit.
    PlotLooks& plot_looks() const { return *plot_looks_; }
    // Starts a probe scan on its own thread unless one is running.
    void refresh_probes();

    QByteArray default_state() const { return layout_->default_state(); }
    // Dashboard focus, full screen and the panel rails.
    ViewModes& view_modes() const { return *view_modes_; }

    // Membership with the live route, a Digital Plot's rows and buses, the
    // time plots the measuring instruments read.
    InstrumentMembers& members() const override { return *members_; }
    void add_to_instrument(const std::string& instrument_id, const std::string& channel_id,
                           const ViewStyle& style) override {
        members_->add_to_instrument(instrument_id, channel_id, style);
    }

    // ---- Dashboards and instruments -------------------------------------------
    // Creation, delete, rename, flags, docks and Properties of instruments;
    // moving and duplicating; the commands on whole dashboards.
    InstrumentCommands& instrument_commands() const { return *instrument_commands_; }
    InstrumentMoves& instrument_moves() const { return *instrument_moves_; }
    DashboardCommands& dashboard_commands() const { return *dashboard_commands_; }
    // The Configure View command on an instrument.
    InstrumentConfigure& instrument_configure() const { return *configure_; }
    // Names and values edited in an instrument's rows.
    TableEdits& table_edits() const { return *table_edits_; }

    // ---- The workspace document ----------------------------------------------
    // Files, capture and apply, the rebuild and the modified flag.
    WorkspaceDocument& document() const { return *document_; }
    // What the window's other parts and start-up use of it.
    std::optional<QString> workspace_path() const { return document_->path(); }
    // Sets the path and retitles the window.
    void set_workspace_path(const std::optional<QString>& path);
    Workspace capture_workspace() const { return document_->capture_workspace(); }
    void apply_workspace(const Workspace& workspace, QProgressDialog* progress = nullptr) {
        document_->apply_workspace(workspace, progress);
    }
    bool open_workspace_path(const QString& path) { return document_->open_workspace_path(path); }
    bool on_save_workspace() { return document_->on_save_workspace(); }
    void set_modified(bool modified) { document_->set_modified(modified); }
    void mark_dirty() { document_->mark_dirty(); }
    using QuietEdits = WorkspaceDocument::QuietEdits;
    [[nodiscard]] QuietEdits quiet_edits() { return document_->quiet_edits(); }

    // ---- Capture review ----------------------------------------------------
    // True while a recorded capture is shown in place of live data.
    bool is_reviewing() const override;
    // Leaves review: every instrument back to its live members.
    void enter_live_plot() override;
    // Re-reads the reviewed capture into the instruments a just-opened
    // workspace built; nothing while live.
    void redraw_review_for_new_workspace() override;

signals:
    // A probe scan ended (the list is in acquisition().known_probes()).
    void probes_scanned();
    // The selection changed: the instrument the Analysis panel measures
    // (null widget and empty id when none).
    void analysis_target_changed(const QString& instrument_id, QWidget* widget);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The Workspace Explorer's snapshots and intents (explorer_link.cpp).
    friend class ExplorerLink;
    void build_ui();
    void build_parts();
    void register_actions();
    void build_toolbars();
    // The menus whose entries are data (main_window_menus.cpp).
    void build_data_menus();
    void build_acquisition_controls();
    // The target commands, bound to their actions and the bus (main_window_acquisition.cpp).
    void attach_target_commands();
    void build_panels();
    void connect_signals();
    // Connects the Variables dock's remaining requests to the variable commands.
    void attach_variable_commands();
    // An empty id draws a fresh one; a workspace restore passes the saved one.
    const Dashboard& new_dashboard(const QString& name, const std::string& id = {}) override {
        return instrument_commands_->new_dashboard(name, id);
    }
    QWidget* dialog_parent() override { return this; }
    void mark_modified() override { mark_dirty(); }

    // What the workspace document asks of the window beyond the above.
    QMainWindow& main_window() override { return *this; }
    // Every dashboard and instrument goes, with their docks and routes.
    void clear_dashboards() override { instrument_commands_->clear(); }
    void focus_dashboard(const std::string& dashboard_id) override {
        dashboard_commands_->focus_dashboard(dashboard_id);
    }
    QString acquisition_source() const override { return acquisition_->workspace_source(); }
    int sample_rate() const override { return acquisition_->sample_rate(); }
    void restore_acquisition(const QString& source, std::int64_t rate) override { acquisition_->restore(source, rate); }

    LiveFanout* live_fanout() override { return fanout_; }
    void backfill_live_history(const std::string& instrument_id, const std::string& channel_id) override;
    void analysis_inputs_changed() override;
    // A new instrument's widget joins the window: its signals by what it
    // offers, its review detail and its time link; and leaves it.
    void instrument_built(const View& view) override;
    void instrument_entered(const View& view) override;
    void instrument_leaving(const std::string& instrument_id) override;
    void all_instruments_leaving() override;

    // Declared before the window's other state: destroyed last.
    std::unique_ptr<DashboardModel> model_;
    std::unique_ptr<CaptureLink> captures_;

    SessionPort& session_;
    AppConfig* config_;
    MainWindowSeams seams_;

    std::unique_ptr<ActionRegistry> actions_;
    QMenuBar* menu_bar_ = nullptr;
    AppTitleBar* title_bar_ = nullptr;
    EdgeResizer* resizer_ = nullptr;
    InstrumentToolbar* instrument_toolbar_ = nullptr;
    CursorToolbar* cursor_toolbar_ = nullptr;
    ViewArea* view_area_ = nullptr;
    std::vector<QDockWidget*> panels_;
    ChannelBrowserPanel* symbol_panel_ = nullptr;
    VariableRegistryPanel* variables_panel_ = nullptr;
    WorkspaceExplorerPanel* explorer_panel_ = nullptr;
    QPointer<ExplorerLink> explorer_;
    std::shared_ptr<ChannelRegistry> registry_;
    // Declared after the registry: the ELF reader thread must end first.
    std::unique_ptr<ElfLink> elf_;
    WindowStatus* status_ = nullptr;
    AcquisitionToolbar acquisition_bar_;
    InstrumentMembers* members_ = nullptr;
    InstrumentCommands* instrument_commands_ = nullptr;
    InstrumentMoves* instrument_moves_ = nullptr;
    DashboardCommands* dashboard_commands_ = nullptr;
    InstrumentConfigure* configure_ = nullptr;
    TableEdits* table_edits_ = nullptr;
    PlotLooks* plot_looks_ = nullptr;
    DashboardsMenus* dashboards_menus_ = nullptr;
    PanelLayout* layout_ = nullptr;
    RegistryLink* registry_link_ = nullptr;
    AcquisitionControl* acquisition_ = nullptr;
    TargetCommands* target_commands_ = nullptr;
    LiveFanout* fanout_ = nullptr;
    ViewModes* view_modes_ = nullptr;
    VariableCommands* variable_commands_ = nullptr;
    CalcCommands* calc_commands_ = nullptr;

    WorkerHandles workers_;
    std::unique_ptr<InstrumentSync> sync_;

    // Goes with the members, before the child widgets whose signals it follows.
    std::unique_ptr<WorkspaceDocument> document_;

    bool closed_ = false;
    bool shown_once_ = false;
};

}  // namespace kelvara::ui
