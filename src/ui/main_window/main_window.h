#pragma once
// The one top-level window: a frameless QMainWindow that owns every piece of
// state the window's parts share, assembles the title bar, menus, toolbars,
// the view area with its dashboards and the five side panels, and on close
// asks about unsaved work, waits for its operation threads and shuts the
// session down. Its behaviour beyond the frame lives in separate parts.
#include "core/storage/csv_export.h"
#include "core/workspace.h"
#include "shared/dashboard_records.h"
#include "shared/ordered_map.h"
#include "ui/dashboard/view.h"
#include "ui/main_window/acquisition_control.h"
#include "ui/main_window/capture_review_seams.h"
#include "ui/main_window/elf_loading.h"
#include "ui/main_window/operation_workers.h"
#include "ui/main_window/session_port.h"
#include "ui/main_window/workspace_document.h"

#include <QDialogButtonBox>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QMenu;
class QProgressDialog;
class QDockWidget;
class QLabel;
class QSpinBox;
class QMenuBar;
class QToolBar;

namespace kelvara {
class AppConfig;
}

namespace kelvara::review {
struct RecordedCurveSpec;
struct ReviewLoad;
class ReviewDataSource;
}  // namespace kelvara::review

namespace kelvara::ui {

class ActionRegistry;
class AppTitleBar;
class ChannelBrowserPanel;
class VariableRegistryPanel;
class CursorToolbar;
class EdgeResizer;
class LiveFanout;
class ViewArea;
class AnalogPlotWidget;
struct CsvSource;
struct CSVExportOptions;

// The text an instrument shows for a member: its own label, else the
// variable's display name.
QString member_label(const Channel& channel, const ViewStyle& style);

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
};

class MainWindow : public QMainWindow, private ElfLoadingHost, private WorkspaceDocumentHost {
    Q_OBJECT
public:
    static constexpr int DEFAULT_WIDTH = 1280;
    static constexpr int DEFAULT_HEIGHT = 800;
    // Width of the left panel column in the default layout.
    static constexpr int DEFAULT_LEFT_COLUMN = 360;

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
    // Loading and re-reading the firmware's ELF (Load ELF…, Reload ELF, the
    // re-read at Start, ELF Information, Load Recent).
    ElfLoading& elf_loading() const override { return *elf_loading_; }

    const OrderedMap<std::string, Dashboard>& dashboards() const override { return dashboards_; }
    const OrderedMap<std::string, View>& instruments() const override { return instruments_; }
    std::optional<std::string> active_dashboard_id() const override { return active_dashboard_id_; }
    std::optional<std::string> active_instrument_id() const { return active_instrument_id_; }

    // The last probe scan and whether the next result is the first one.
    const std::vector<ProbeInfo>& known_probes() const;
    bool initial_scan() const;
    WorkerHandles& workers() { return workers_; }
    // Probe picker, Start, Stop and the idle/running switch; the live
    // fan-out of chunk batches to the instruments with the rate labels.
    AcquisitionControl& acquisition() const { return *acquisition_; }
    LiveFanout& fanout() const { return *fanout_; }
    QComboBox* probe_picker() const { return probe_picker_; }
    QSpinBox* rate_box() const { return rate_box_; }

    // The files under review (empty while live); the first names the capture
    // in the title.
    QStringList reviewed_capture_paths() const;
    // The first reviewed file, else this session's last capture; absent
    // when there is neither.
    std::optional<QString> current_capture_path() const;
    // Announces a change of the registry of core 0 on the bus.
    void announce_registry_change();

    // Rebuilds the title and the status bar's path text.
    void update_title() override;
    // True when the window may close (or go on to `action`): at once without
    // unsaved changes, else after Save (and a successful save) or Discard.
    bool confirm_close(const QString& action = QStringLiteral("closing")) {
        return document_->confirm_close(action);
    }
    // Restores the toolbars and docks as the window first placed them.
    void reset_layout();
    // The default panel layout (Reset Panel Layout, and a start without a
    // workspace): the window's first state, then the browsing panels tabbed
    // in a left column of DEFAULT_LEFT_COLUMN pixels, the dashboards on the
    // right, the Log hidden.
    void on_reset_layout() override;
    // Starts a probe scan on its own thread unless one is running.
    void refresh_probes();

    QByteArray default_state() const { return default_state_; }

    // Makes a variable a member of an instrument with a style: the record,
    // the widget and the live route.
    void add_to_instrument(const std::string& instrument_id, const std::string& channel_id,
                           const ViewStyle& style) override;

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
    // A probe scan ended (the list is in known_probes()).
    void probes_scanned();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build_ui();
    void register_actions();
    void register_acquisition_actions();
    void build_toolbars();
    void build_acquisition_controls();
    void build_panels();
    void place_panels();
    void raise_default_panels();
    void build_status_bar();
    void connect_signals();
    void on_registry_changed(int core_id);
    void on_app_theme_changed();
    void on_instrument_activated(const QString& instrument_id);
    void on_dashboard_activated(const QString& dashboard_id);
    // True when an ELF's symbols are loaded; otherwise says so and is false.
    bool require_elf();
    void on_add_to_registry(const QStringList& names);
    void on_rename_channel(const QString& channel_id, const QString& text);
    void on_reset_channel_names(const QStringList& channel_ids);
    void sync_registry_state() override;
    void recompute_dependencies();
    void set_running(bool running);
    // Reset Panel Layout in View ▸ Panels.
    void register_layout_actions();
    void build_panels_menu();
    // An empty id draws a fresh one; a workspace restore passes the saved one.
    Dashboard& new_dashboard(const QString& name, const std::string& id = {}) override;
    View& new_instrument(const QString& kind, const QString& title, const std::string& dashboard_id,
                         const std::string& id = {}) override;
    void close_review_detail_worker();
    void close_review_reader();
    void show_shortcuts();

    // What the workspace document asks of the window beyond the above.
    QMainWindow& main_window() override { return *this; }
    // Every dashboard and instrument goes, with their docks and routes.
    void clear_dashboards() override;
    void focus_dashboard(const std::string& dashboard_id) override;
    QString acquisition_source() const override;
    int sample_rate() const override;
    void restore_acquisition(const QString& source, std::int64_t sample_rate) override;

    // The ELF commands and their controller (main_window_elf.cpp).
    void register_elf_actions();
    void attach_elf_loading();
    bool elf_reload_possible() const;
    QWidget* dialog_parent() override { return this; }
    ChannelRegistry* registry() override { return registry_.get(); }
    ChannelRegistry& ensure_registry() override { return *registry_; }
    void remove_channel(const std::string& channel_id) override;
    void show_elf_info(const elf::ElfInfo& info, const elf::SymbolSummary& summary, bool stale) override;
    bool has_instrument(const QString& instrument_id) override;
    std::vector<std::string> ensure_registry_channels(const QStringList& names) override;
    void add_channels_to_instrument(const QString& instrument_id, const std::vector<std::string>& ids) override;
    void registry_attached(ChannelRegistry* registry) override;
    void mark_modified() override { mark_dirty(); }

    // Membership and the live route together (main_window_members.cpp).
    void remove_from_instrument(const std::string& instrument_id, const std::string& channel_id);
    void rebuild_route() override;

    // ---- Capture review (main_window_review.cpp) ----------------------------
    friend struct CaptureReviewTestAccess;
    CaptureReviewState& review_state();
    void register_capture_actions();
    void on_open_capture();
    void on_open_capture_ws();
    void on_reload_capture();
    QStringList ask_capture_files();
    // A reader over the chosen files, or null after saying why.
    std::unique_ptr<storage::AbstractReader> open_chosen_captures(const QStringList& paths);
    std::unique_ptr<storage::AbstractReader> make_reader(const QStringList& paths,
                                                         std::optional<storage::GapMode> gap_mode = {});
    // Channel ids in instrument order, then member order, first appearance only.
    std::vector<std::string> plotted_channel_ids() const;
    std::vector<review::RecordedCurveSpec> specs_from_current(const storage::AbstractReader& reader) const;
    std::vector<review::RecordedCurveSpec> specs_from_workspace(const Workspace& workspace,
                                                                const storage::AbstractReader& reader) const;
    void apply_embedded_workspace(const storage::AbstractReader& reader, const QStringList& paths,
                                  std::optional<Workspace>& parsed);
    void display_capture(std::unique_ptr<storage::AbstractReader> reader, std::vector<review::RecordedCurveSpec> specs,
                         const QStringList& paths);
    void ingest_capture_variables(const storage::AbstractReader& reader);
    void on_capture_progress(int done, int total, const QString& label);
    void on_capture_loaded(const std::shared_ptr<const review::ReviewLoad>& load);
    void on_capture_load_error(const QString& message);
    void end_capture_load();
    void draw_capture_series(const review::ReviewLoad& load, QProgressDialog* progress);
    void reload_review(std::optional<storage::GapMode> gap_mode = {}, const QString& log_message = {});
    std::vector<double> review_boundaries() const;
    void apply_review_origin(QWidget* widget);
    void apply_review_boundaries();
    // The review reader and what reads through it.
    storage::AbstractReader* open_review_reader();
    review::ReviewDataSource* review_data_source();
    void begin_review_reads(double t0);
    // A variable dragged onto an instrument while reviewing, read from the
    // capture at `budget` points (review::REVIEW_POINT_BUDGET, or 0 for every
    // sample); absent when the capture holds nothing for it.
    std::optional<storage::Series> read_recorded_channel(const Channel& channel, std::int64_t budget);
    std::optional<storage::Series> exact_review_series(const QString& channel_id, std::optional<double> t_start,
                                                       std::optional<double> t_end);
    void connect_review_detail(const std::string& instrument_id);
    void on_review_detail_requested(const QString& instrument_id, const QString& channel_id, double t_start,
                                    double t_end, int budget);
    void on_review_detail_ready(const QString& instrument_id, const QString& channel_id, double t_start, double t_end,
                                const storage::Series& series);
    // Cancels a load in progress and waits for its thread (at close).
    void stop_capture_load();

    // Capture folders and the last run's capture (main_window_capture_folders.cpp,
    // main_window_last_capture.cpp).
    friend struct CaptureFolderTestAccess;
    void register_capture_folder_actions();
    // The folder of the next capture; absent for the writer's default.
    std::optional<std::filesystem::path> resolve_capture_dir() const;
    // False when Start must stop: captures grouped by workspace name and the
    // workspace still unsaved after the save-first question.
    bool ensure_workspace_saved_for_capture_grouping();
    // Where the open-capture and export dialogs start.
    QString capture_browse_dir() const;
    // The folder Show Capture in Folder opens when it cannot select the file.
    QString capture_reveal_dir() const;
    void on_reveal_capture();
    bool select_capture_in_file_manager(const QString& path);
    // The last run's capture path, read from the session every time.
    std::optional<QString> session_capture_path() const;
    // One variable of the capture on the raw acquisition clock, or absent.
    std::optional<storage::Series> read_recorded_monotonic(const storage::AbstractReader& reader,
                                                           const Channel& channel) const;
    // Seeds a member just added to a live instrument: history another
    // instrument holds, else the last run's capture.
    void backfill_live_history(const std::string& instrument_id, const std::string& channel_id);
    void backfill_from_capture(const View& view, const Channel& channel);
    // Recomputes a calculated variable over the last run's capture after an edit.
    void redraw_calc_live(const std::string& channel_id);
    // Reload while live: every plotted calculated variable from the last run's capture.
    void reload_live_calcs();
    // Replaces the variable's curve on every member instrument that can; the count.
    int replace_live_history(const std::string& channel_id, const storage::Series& series);
    void refresh_analysis();

    // CSV export
    friend struct CsvExportTestAccess;
    void register_csv_export_actions();
    void on_export_csv_instrument();
    void on_export_csv_all();
    // One export; `view` absent for the Capture command.
    void export_csv(const View* view);
    std::optional<CsvSource> csv_source(AnalogPlotWidget* plot);
    void run_csv_export(const View* view, AnalogPlotWidget* plot, CsvSource& source);
    // Returns false when the export ends (cancelled, or nothing to write).
    bool read_csv_variables(const CSVExportOptions& options, const CsvSource& source,
                            std::vector<storage::ExportVariable>& columns);
    bool confirm_large_export(std::int64_t rows, std::int64_t columns);
    QString ask_csv_path(const View* view);
    QString csv_default_name(const View* view) const;
    void write_csv(const QString& path, const View* view, const CSVExportOptions& options, const CsvSource& source,
                   const std::vector<storage::ExportVariable>& columns);
    void report_csv_written(const QString& path, const storage::ExportResult& result);
    void csv_message(int icon, const QString& text, const QString& title = {});

    std::unique_ptr<CaptureReviewState, CaptureReviewStateDeleter> review_;

    SessionPort& session_;
    AppConfig* config_;
    MainWindowSeams seams_;

    std::unique_ptr<ActionRegistry> actions_;
    QMenuBar* menu_bar_ = nullptr;
    AppTitleBar* title_bar_ = nullptr;
    EdgeResizer* resizer_ = nullptr;
    QToolBar* acquisition_toolbar_ = nullptr;
    QToolBar* instrument_toolbar_ = nullptr;
    CursorToolbar* cursor_toolbar_ = nullptr;
    ViewArea* view_area_ = nullptr;
    std::vector<QDockWidget*> panels_;
    ChannelBrowserPanel* symbol_panel_ = nullptr;
    VariableRegistryPanel* variables_panel_ = nullptr;
    std::shared_ptr<ChannelRegistry> registry_;
    // Declared after the registry: its reader thread must end first.
    std::unique_ptr<ElfLoading> elf_loading_;
    // Goes with the members, before the child widgets whose signals it follows.
    std::unique_ptr<WorkspaceDocument> document_;
    QLabel* path_label_ = nullptr;
    QLabel* rate_label_ = nullptr;
    QLabel* period_label_ = nullptr;
    QLabel* elapsed_label_ = nullptr;
    QComboBox* probe_picker_ = nullptr;
    QSpinBox* rate_box_ = nullptr;
    AcquisitionControl* acquisition_ = nullptr;
    LiveFanout* fanout_ = nullptr;
    QByteArray default_state_;

    OrderedMap<std::string, Dashboard> dashboards_;
    OrderedMap<std::string, View> instruments_;
    std::optional<std::string> active_dashboard_id_;
    std::optional<std::string> active_instrument_id_;

    WorkerHandles workers_;

    bool closed_ = false;
    bool shown_once_ = false;
};

}  // namespace kelvara::ui
