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
#include "shared/plot_style.h"
#include "ui/dashboard/view.h"
#include "ui/main_window/acquisition_control.h"
#include "ui/main_window/capture_folders.h"
#include "ui/main_window/capture_review.h"
#include "ui/main_window/csv_export.h"
#include "ui/main_window/workspace_document.h"
#include "ui/main_window/elf_loading.h"
#include "ui/main_window/operation_workers.h"
#include "ui/main_window/session_port.h"
#include "ui/model/dashboard_model.h"

#include <QDialogButtonBox>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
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
struct UlveroImport;
}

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
class InstrumentWidget;
class LiveFanout;
class TargetCommands;
class ViewArea;
class ViewModes;
class VariableCommands;
class CalcCommands;
class ConfigureViewDialog;
class HistogramPlotWidget;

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
                   private ElfLoadingHost,
                   private WorkspaceDocumentHost,
                   private CaptureReviewHost,
                   private CaptureFoldersHost,
                   private CsvExportHost {
    Q_OBJECT
public:
    static constexpr int DEFAULT_WIDTH = 1280;
    static constexpr int DEFAULT_HEIGHT = 800;
    // Width of the left panel column in the default layout, widened to show
    // every panel tab's title whole, up to a share of the view's width.
    static constexpr int DEFAULT_LEFT_COLUMN = 360;
    static constexpr double LEFT_COLUMN_MAX_SHARE = 0.4;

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
    ElfLoading& elf_loading() const override { return *elf_loading_; }
    // Capture review (open, draw, reload, leave, the reads after a load);
    // the capture folders with the last run's capture; the CSV export.
    CaptureReview& capture_review() const { return *review_; }
    CaptureFolders& capture_folders() const { return *capture_folders_; }
    CsvExport& csv_export() const { return *csv_export_; }

    // The dashboards, instruments, membership and selection the parts edit.
    DashboardModel& model() const override { return *model_; }
    const OrderedMap<std::string, Dashboard>& dashboards() const { return model_->dashboards(); }
    const OrderedMap<std::string, View>& instruments() const override { return model_->instruments(); }
    std::optional<std::string> active_dashboard_id() const { return model_->active_dashboard_id(); }
    std::optional<std::string> active_instrument_id() const override { return model_->active_instrument_id(); }
    // A new instrument of that kind in the dashboard, made the selection. An
    // empty id draws a fresh one; a workspace restore passes the saved one.
    const View& new_instrument(const QString& kind, const QString& title, const std::string& dashboard_id,
                         const std::string& id = {}) override;
    // The user's add of variables to an instrument: each new member in its
    // variable's colour, seeded with the history there is.
    void add_channels_to_instrument(const QString& instrument_id, const std::vector<std::string>& ids) override;

    // The last probe scan and whether the next result is the first one.
    const std::vector<ProbeInfo>& known_probes() const;
    bool initial_scan() const;
    WorkerHandles& workers() { return workers_; }
    // Probe picker, Start, Stop and the idle/running switch; the live
    // fan-out of chunk batches to the instruments with the rate labels.
    AcquisitionControl& acquisition() const { return *acquisition_; }
    LiveFanout& fanout() const { return *fanout_; }
    // Reset Target, Target Information, Flash Target, Compare Flash with ELF.
    TargetCommands& target_commands() const { return *target_commands_; }
    QComboBox* probe_picker() const { return probe_picker_; }
    QSpinBox* rate_box() const { return rate_box_; }

    // The files under review (empty while live); the first names the capture
    // in the title.
    QStringList reviewed_capture_paths() const override;
    // The first reviewed file, else this session's last capture; absent
    // when there is neither.
    std::optional<QString> current_capture_path() const override;
    // Announces a change of the registry of core 0 on the bus.
    void announce_registry_change();
    // The variable commands with the variables' status and availability.
    VariableCommands& variable_commands();
    CalcCommands& calc_commands();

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
    // in a left column of DEFAULT_LEFT_COLUMN pixels or what their tab titles
    // need, the dashboards on the right, the Log hidden.
    void on_reset_layout() override;
    // Edit ▸ Preferences…: runs the dialog and applies what it returns.
    void on_preferences();
    // The Properties of a dashboard or an instrument (the Workspace Explorer's
    // Properties command): edits name, description and active flag.
    void on_dashboard_properties(const QString& dashboard_id);
    void on_instrument_properties(const QString& instrument_id);
    // Rebuilds the Dashboards menu and View ▸ Visibility after a structural
    // change of dashboards or instruments.
    void refresh_dashboards_menu();
    // Hands every measuring instrument the time plots it may read (after each
    // structural change; refresh_dashboards_menu runs it).
    void push_scope_sources();
    // Enables the instrument commands from the selected instrument.
    void sync_instrument_actions();
    // ---- Selection and time links (main_window_sync.cpp) ------------------
    // Pushes the selection to its followers: the instrument commands, the
    // Cursors toolbar and the analysis target.
    void sync_selected_instrument();
    // The instrument whose widget is under the mouse pointer, or absent.
    std::optional<std::string> instrument_under_pointer() const;
    // Export Image: the instrument under the pointer, else the selected one.
    void on_export_image();
    bool any_image_export() const;
    // Links or unlinks a time or digital plot's X axis and hover cursor with
    // the other linked ones; other kinds and unchanged flags do nothing.
    void on_set_instrument_time_sync(const QString& instrument_id, bool linked);
    void restore_time_sync(const std::string& instrument_id) override;
    void instruments_rebuilt() override;
    InstrumentSync& instrument_sync() const { return *sync_; }

    // ---- Plot look of the instruments (main_window_style.cpp) ---------------
    // The instruments whose widget takes a plot theme, in instrument order.
    std::vector<std::string> plot_instruments() const;
    // Gives every plot instrument the theme; returns them.
    std::vector<std::string> apply_theme_to_all_plots(const PlotTheme& theme);
    // A preset of the store, by name, on every plot; follow flags unchanged.
    void on_apply_plot_preset(const QString& name);
    // Zoom to Fit on the selected instrument (one that cannot fit is logged).
    void on_zoom_fit_instrument();
    // Starts a probe scan on its own thread unless one is running.
    void refresh_probes();

    QByteArray default_state() const { return default_state_; }
    // Dashboard focus, full screen and the panel rails.
    ViewModes& view_modes() const { return *view_modes_; }

    // Makes a variable a member of an instrument with a style: the record,
    // the widget and the live route.
    void add_to_instrument(const std::string& instrument_id, const std::string& channel_id,
                           const ViewStyle& style) override;
    // Takes a variable off an instrument: the record, the route and the
    // widget's curve; nothing for a variable that is not a member.
    void remove_from_instrument(const std::string& instrument_id, const std::string& channel_id);
    // A Digital Plot's starting row for a variable a user just added.
    void apply_digital_defaults(const std::string& instrument_id, const std::string& channel_id);
    // A Digital Plot's buses, recomputed from its members and the ELF.
    void refresh_digital_buses(const std::string& instrument_id);

    // ---- Instrument commands (main_window_instruments.cpp) -------------------
    // Operations that take an instrument or dashboard id do nothing for an
    // id that names none.
    // A new instrument of that kind in the dashboard, with menus refreshed,
    // focused and the workspace marked modified.
    void on_explorer_new_instrument(const QString& dashboard_id, const QString& kind);
    // Asks for a kind, then a new instrument in the selected dashboard holding the variables.
    void on_new_instrument_for(const QStringList& channel_ids);
    // The kind chosen in the "New View" list, or absent when cancelled.
    std::optional<QString> ask_view_kind();
    void on_add_to_instrument(const QStringList& channel_ids, const QString& instrument_id);
    // Registry variables dropped on an instrument or its tab.
    void on_channels_dropped(const QString& instrument_id, const QStringList& channel_ids);
    // Asks, then deletes; the variables stay in the registry.
    void on_delete_instrument_id(const QString& instrument_id);
    // The delete itself: no question, no refresh.
    void delete_instrument(const std::string& instrument_id);
    void on_rename_instrument_id(const QString& instrument_id);
    void rename_instrument(const QString& instrument_id, const QString& text);
    // Refused with a notice while the instrument's dashboard is inactive.
    void on_set_instrument_active(const QString& instrument_id, bool active);
    void on_activate_all_instruments(const QString& dashboard_id);
    bool instrument_dock_visible(const QString& instrument_id) const;
    void on_set_instrument_visible(const QString& instrument_id, bool visible);
    // The widget's member order becomes the record's.
    void on_instrument_reordered(const QString& instrument_id);
    void on_instrument_remove_channel(const QString& instrument_id, const QString& channel_id);
    // ---- Edits in an instrument's rows (main_window_table_edits.cpp) --------
    // The member's name on this instrument only; the registry's name stays.
    // A blank text or the variable's display name clears the override.
    void on_instrument_rename(const QString& instrument_id, const QString& channel_id, const QString& text);
    void on_instrument_reset_names(const QString& instrument_id, const QStringList& channel_ids);
    // A value typed into a table cell: a constant takes it, any other
    // variable is written to the target through the attached probe in the
    // cell's number base; a refusal or failure is shown and the cell shows
    // its last value again.
    void on_instrument_value_edit(const QString& instrument_id, const QString& channel_id, const QString& text,
                                  const QString& base = QStringLiteral("dec"));
    void set_constant_from_cell(const QString& instrument_id, const Channel& constant, const QString& text);
    // The member's last known value shown again in place of typed text.
    void refresh_value_cell(const QString& instrument_id, const QString& channel_id);
    // Raises the instrument's dashboard and dock and makes it the selection.
    void focus_new_instrument(const std::string& instrument_id);
    // The base title + " (copy)", numbered while another instrument has it.
    std::string unique_instrument_title(const std::string& base) const;

    // ---- Configure (main_window_configure.cpp) -------------------------------
    // Edits the members of the instrument (the selected one without an id):
    // the Configure View dialog, applied after OK; an instrument under
    // capture review is configured on its recorded curves only.
    void on_configure_instrument(const QString& instrument_id = {});
    // Member id to visible flag; every member visible when the widget cannot hide one.
    QHash<QString, bool> instrument_visibility(const View& view) const;
    // Display name and qualified name of a variable; the id twice when the
    // registry does not hold it.
    std::pair<QString, QString> view_channel_info(const QString& channel_id) const;

    // ---- Dashboard commands (main_window_dashboards.cpp) ---------------------
    // A dashboard with the default name, menus refreshed, marked modified.
    QString on_new_dashboard();
    void on_rename_dashboard_id(const QString& dashboard_id);
    void rename_dashboard(const QString& dashboard_id, const QString& name);
    // Asks, then deletes the dashboard with its instruments.
    void on_delete_dashboard_id(const QString& dashboard_id);
    void delete_dashboard(const std::string& dashboard_id);
    void on_duplicate_dashboard(const QString& dashboard_id);
    // The copy's id: named by the copy rule, with a copy of every instrument.
    std::string duplicate_dashboard_clone(const std::string& dashboard_id);
    void on_set_dashboard_active(const QString& dashboard_id, bool active);
    // True (after a notice) when the instrument's dashboard is inactive.
    bool refuse_instrument_toggle_if_dashboard_inactive(const std::string& instrument_id);
    bool dashboard_dock_visible(const QString& dashboard_id) const;
    void on_set_dashboard_visible(const QString& dashboard_id, bool visible);

    // ---- Moving, reordering, duplicating (main_window_moves.cpp) -------------
    // Docks the instrument in the dashboard at a drop zone beside the anchor
    // instrument; the live widget, its members and routes are kept.
    void place_instrument(const QString& instrument_id, const QString& dashboard_id,
                          const QString& zone = QStringLiteral("tab"), const QString& anchor_id = {});
    // Offers the other dashboards, then moves the instrument there as a tab.
    void on_move_instrument_id(const QString& instrument_id);
    void move_instrument(const QString& instrument_id, const QString& dashboard_id);
    void on_explorer_instrument_dropped(const QString& instrument_id, const QString& dashboard_id,
                                        const QString& before_id);
    // Puts the instrument in the dashboard's sequence before `before_id` (last when empty or unknown).
    void reorder_instrument(const QString& instrument_id, const QString& dashboard_id, const QString& before_id);
    void on_duplicate_instrument(const QString& instrument_id);
    void on_duplicate_items(const QStringList& dashboard_ids, const QStringList& instrument_ids);
    // A copy of the instrument in the dashboard under that title; returns its id.
    std::string duplicate_instrument_into(const std::string& source_id, const std::string& dashboard_id,
                                          const std::string& title);

    // ---- The workspace document ----------------------------------------------
    // Files, capture and apply, the rebuild and the modified flag.
    WorkspaceDocument& document() const { return *document_; }
    // What the window's other parts and start-up use of it.
    std::optional<QString> workspace_path() const override { return document_->path(); }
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
    static constexpr int PROBE_PICKER_MIN_WIDTH = 220;
    void register_actions();
    void build_toolbars();
    void build_instrument_toolbar();
    void set_glyph(QAction* action, const QString& glyph);
    InstrumentWidget* selected_instrument_widget() const;
    void on_style_instrument();
    void on_configure_default_plot_style();
    void bring_forward_and_search(QDockWidget* panel);
    // The menus whose entries are data (main_window_menus.cpp).
    void build_data_menus();
    void build_panel_menu();
    void build_variables_menu();
    void build_dashboards_menu();
    void build_color_scheme_menu();
    void build_plot_style_menu();
    void populate_dashboards_menu();
    void populate_view_dashboards_menu();
    void update_view_dashboards_enabled();
    void refresh_variables_menu();
    void populate_variables_add_menu(const QStringList& ids, bool enabled);
    void rebuild_color_scheme_menu();
    void refresh_color_scheme_menu();
    void on_new_color_scheme();
    void on_edit_color_scheme();
    void on_delete_color_scheme();
    void refresh_plot_style_menu();
    void build_acquisition_controls();
    // The target commands, bound to their actions and the bus (main_window_acquisition.cpp).
    void attach_target_commands();
    void build_panels();
    void place_panels();
    void raise_default_panels();
    int left_column_width() const;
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
    // Sets each variable's hidden flag and announces the registry change.
    void on_set_hidden(const QStringList& channel_ids, bool hidden);
    // Variable ▸ Hide: hides the selection, or shows it again when every
    // selected variable is hidden.
    void on_menu_hide_variables();
    // Connects the Variables dock's remaining requests to the variable commands.
    void attach_variable_commands();
    void sync_registry_state() override;
    void recompute_dependencies() override;
    void set_running(bool running);
    // An empty id draws a fresh one; a workspace restore passes the saved one.
    const Dashboard& new_dashboard(const QString& name, const std::string& id = {}) override;
    void show_shortcuts();

    // The ELF commands and their controller (main_window_elf.cpp).
    void attach_elf_loading();
    bool elf_reload_possible() const;
    QWidget* dialog_parent() override { return this; }
    ChannelRegistry* registry() override { return registry_.get(); }
    ChannelRegistry& ensure_registry() override { return *registry_; }
    void remove_channel(const std::string& channel_id) override;
    void show_elf_info(const elf::ElfInfo& info, const elf::SymbolSummary& summary, bool stale) override;
    bool has_instrument(const QString& instrument_id) override;
    std::vector<std::string> ensure_registry_channels(const QStringList& names) override;
    void registry_attached(ChannelRegistry* registry) override;
    void mark_modified() override { mark_dirty(); }
    // Flash Target and Compare Flash with ELF follow the ELF on disk.
    void elf_actions_changed() override;

    // What the workspace document asks of the window beyond the above.
    QMainWindow& main_window() override { return *this; }
    // Every dashboard and instrument goes, with their docks and routes.
    void clear_dashboards() override;
    void focus_dashboard(const std::string& dashboard_id) override;
    QString acquisition_source() const override;
    int sample_rate() const override;
    void restore_acquisition(const QString& source, std::int64_t sample_rate) override;

    // Membership and the live route together (main_window_members.cpp).
    void rebuild_route() override;
    // Enters the member in the record and the route; null (nothing entered)
    // for an unknown instrument or variable.
    const View* enter_member(const std::string& instrument_id, const std::string& channel_id, const ViewStyle& style);
    // The widget's resolved style of a member becomes the record's.
    void adopt_member_style(const View& view, const std::string& channel_id);
    // A user's add while a capture is reviewed: the member with its recorded
    // curve. False, with nothing changed, while live or for a widget that
    // cannot show a recording.
    bool add_reviewed_member(const std::string& instrument_id, const std::string& channel_id, const ViewStyle& style);
    // Connects the widget's signals to the window by what it offers.
    void wire_instrument(const View& view);
    // An accepted Configure View result applied to a live instrument.
    void configure_histogram(const std::string& instrument_id, HistogramPlotWidget* widget);
    void apply_configuration(const std::string& instrument_id, const ConfigureViewDialog& dialog);
    void configure_review(const std::string& instrument_id);

    // ---- Capture review, capture folders, CSV export (main_window_review.cpp)
    void attach_capture_parts();
    void run_quietly(const std::function<void()>& edits) override;
    void capture_variables_added(ChannelRegistry& registry) override;
    bool confirm_replace_workspace() override { return confirm_close(QStringLiteral("opening another workspace")); }
    void apply_capture_workspace(const Workspace& workspace, const QString& capture_path,
                                 const UlveroImport* project) override;
    QString capture_browse_dir() const override;
    void reload_live() override;
    // Capture review and the capture folders replaced the samples under the
    // instruments: the Analysis panel drops its results.
    void samples_replaced() override;
    bool save_workspace() override { return on_save_workspace(); }
    QString suggested_workspace_name() const override { return document_->suggested_workspace_name(); }
    std::optional<QString> last_capture_path() const override;
    bool writing_capture() const override;
    review::ReviewDataSource* review_data_source() override;
    bool acquisition_running() const override;
    QString elf_path() const override;
    QString ask_save_file_name(const QString& title, const QString& start, const QString& filter) override;
    void show_status(const QString& text, int timeout_ms) override;

    // Declared before the window's other state: destroyed last.
    std::unique_ptr<DashboardModel> model_;
    std::unique_ptr<CaptureReview> review_;
    std::unique_ptr<CaptureFolders> capture_folders_;
    std::unique_ptr<CsvExport> csv_export_;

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
    WorkspaceExplorerPanel* explorer_panel_ = nullptr;
    QPointer<ExplorerLink> explorer_;
    std::shared_ptr<ChannelRegistry> registry_;
    // Declared after the registry: its reader thread must end first.
    std::unique_ptr<ElfLoading> elf_loading_;
    QLabel* path_label_ = nullptr;
    QLabel* rate_label_ = nullptr;
    QLabel* period_label_ = nullptr;
    QLabel* elapsed_label_ = nullptr;
    QComboBox* probe_picker_ = nullptr;
    QSpinBox* rate_box_ = nullptr;
    AcquisitionControl* acquisition_ = nullptr;
    TargetCommands* target_commands_ = nullptr;
    LiveFanout* fanout_ = nullptr;
    ViewModes* view_modes_ = nullptr;
    VariableCommands* variable_commands_ = nullptr;
    CalcCommands* calc_commands_ = nullptr;
    QByteArray default_state_;
    // The data-driven menus and what their rebuilds keep.
    QAction* plots_action_ = nullptr;
    QMenu* visibility_menu_ = nullptr;
    QList<QPointer<QAction>> visibility_rows_;
    QList<QPointer<QObject>> visibility_made_;
    QMenu* dashboards_menu_ = nullptr;
    QMenu* add_to_instrument_menu_ = nullptr;
    QMenu* color_scheme_menu_ = nullptr;
    QPointer<QActionGroup> scheme_group_;
    QHash<QString, QPointer<QAction>> scheme_actions_;
    QMenu* plot_style_menu_ = nullptr;
    // The named plot presets and the default plot look (settings store).
    PlotThemeStore theme_store_;

    WorkerHandles workers_;
    std::unique_ptr<InstrumentSync> sync_;

    // Goes with the members, before the child widgets whose signals it follows.
    std::unique_ptr<WorkspaceDocument> document_;

    bool closed_ = false;
    bool shown_once_ = false;
};

}  // namespace kelvara::ui
