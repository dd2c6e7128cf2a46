#pragma once
// The window as a workspace document: capturing it as a Workspace (the file's
// content and the text embedded in every capture) and applying one back
// (registry, ELF, probe and rate, dashboards and instruments, layout); the
// File commands New, Open, Open Recent, Save and Save As with the import of
// the earlier tool's projects and the Save question before discarding; and
// the modified flag, fed by explicit edits and by a debounced check of the
// dock layout against a clean baseline.
//
// The window owns the dashboards, instruments, registry and panels; the
// document reads and rebuilds them through WorkspaceDocumentHost. Everything
// here runs on the main thread.
//
// This header leaves the registry's header out (see elf_loading.h).
#include "core/workspace/workspace.h"
#include "shared/json/ordered_map.h"
#include "shared/records/dashboard_records.h"
#include "ui/dashboard/view.h"
#include "ui/model/dashboard_model.h"

#include <QByteArray>
#include <QDialogButtonBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QDockWidget;
class QMainWindow;
class QMenu;
class QProgressDialog;
class QWidget;

namespace kelvara {
class AppConfig;
class ChannelRegistry;
struct UlveroImport;
}  // namespace kelvara

namespace kelvara::ui {

class ActionRegistry;
class ChannelBrowserPanel;
class ElfLoading;
class ViewArea;

// What the workspace document needs of the main window.
class WorkspaceDocumentHost {
public:
    virtual ~WorkspaceDocumentHost() = default;

    // The window itself: dialog parent, the modified marker, its own dock and
    // toolbar state and its geometry.
    virtual QMainWindow& main_window() = 0;
    virtual ViewArea* view_area() const = 0;
    // The side panels in menu order; the first (ELF Symbols) heads the left column.
    virtual const std::vector<QDockWidget*>& panels() const = 0;
    virtual ChannelBrowserPanel* symbol_panel() = 0;
    virtual ElfLoading& elf_loading() const = 0;
    // The registry of core 0, or null when none exists yet.
    virtual ChannelRegistry* registry() = 0;
    // The registry of core 0, created when needed.
    virtual ChannelRegistry& ensure_registry() = 0;
    // Hands a refilled registry to the Variables dock and the indicators.
    virtual void registry_attached(ChannelRegistry* registry) = 0;
    // The actions that depend on the ELF (Flash Target, Compare Flash).
    virtual void elf_actions_changed() {}

    // The dashboards, instruments and selection; the window builds their widgets.
    virtual DashboardModel& model() const = 0;
    // An empty id draws a fresh one; a restore passes the saved one.
    virtual const Dashboard& new_dashboard(const QString& name, const std::string& id) = 0;
    virtual const View& new_instrument(const QString& kind, const QString& title, const std::string& dashboard_id,
                                 const std::string& id) = 0;
    // Makes a variable a member of an instrument with a style (record, widget, live route).
    virtual void add_to_instrument(const std::string& instrument_id, const std::string& channel_id,
                                   const ViewStyle& style) = 0;
    // Removes every dashboard and instrument.
    virtual void clear_dashboards() = 0;
    // Raises a dashboard and makes it the selection.
    virtual void focus_dashboard(const std::string& dashboard_id) = 0;
    // A saved X-axis link: the instrument rejoins its group without moving.
    virtual void restore_time_sync(const std::string& /*instrument_id*/) {}
    // Every instrument of a loaded workspace is built with its members.
    virtual void instruments_rebuilt() {}
    // The default panel layout (Reset Panel Layout).
    virtual void on_reset_layout() = 0;

    // The probe source to save: the picker's, else the one last restored.
    virtual QString acquisition_source() const = 0;
    virtual int sample_rate() const = 0;
    // Takes a saved source and rate (an empty source or a rate of 0 leaves that control alone).
    virtual void restore_acquisition(const QString& source, std::int64_t sample_rate) = 0;

    // Capture review, which a new document ends (New) or redraws (Open).
    virtual bool is_reviewing() const = 0;
    virtual void enter_live_plot() = 0;
    virtual void redraw_review_for_new_workspace() = 0;
    // Rebuilds the title, which names the document's file.
    virtual void update_title() = 0;
};

// The places where the document hands control to the user; tests replace
// them. Empty ones take the defaults.
struct WorkspaceDocumentSeams {
    // The Save / Discard / Cancel question (default: the themed question box).
    std::function<QDialogButtonBox::StandardButton(QWidget* parent, const QString& title, const QString& text)>
        ask_save;
    // Saves the workspace; true when it was saved (default: Save Workspace).
    std::function<bool(QWidget* parent)> save_workspace;
    // The file choosers (default: the toolkit's file dialogs); `filters` as
    // "Name (*.a *.b);;All files (*)". Empty text means cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& start, const QString& filters)>
        open_file_name;
    std::function<QString(QWidget* parent, const QString& title, const QString& start, const QString& filters)>
        save_file_name;
};

class WorkspaceDocument : public QObject {
    Q_OBJECT
public:
    // How long the layout must stay still before it is compared with the clean one.
    static constexpr int LAYOUT_SETTLE_MS = 300;

    // `config` may be null (no recent list, no remembered folder then).
    WorkspaceDocument(WorkspaceDocumentHost& host, ActionRegistry& actions, AppConfig* config,
                      WorkspaceDocumentSeams seams = {});
    ~WorkspaceDocument() override;

    // ---- commands and menus ----------------------------------------------------
    // Open Recent, before Save; once the menus are built.
    void build_recent_menu();

    // ---- the window to and from a Workspace ------------------------------------
    // The window as a document; changes nothing, so it may run at any time.
    Workspace capture_workspace() const;
    // Replaces the window's content (registry, dashboards, instruments,
    // layout) with the document's; leaves the path, title and modified flag
    // to the caller. `progress` is advanced per rebuilt instrument.
    void apply_workspace(const Workspace& workspace, QProgressDialog* progress = nullptr);

    // ---- files ------------------------------------------------------------------
    // Opens (or imports) a workspace file; false when it could not be read,
    // with the window unchanged.
    bool open_workspace_path(const QString& path);
    // The File commands. Save and Save As answer true when the file was written.
    void on_new_workspace();
    void on_open_workspace();
    bool on_save_workspace();
    bool on_save_workspace_as();
    // True when the window may go on to `action`: at once without unsaved
    // changes, else after Save (and a successful save) or Discard.
    bool confirm_close(const QString& action);
    // The summary box after a project of the earlier tool was imported.
    void report_ulvero_import(const QString& path, const UlveroImport& result);

    // The file the document was last opened from or saved to.
    const std::optional<QString>& path() const { return path_; }
    // Sets the path without retitling the window.
    void set_path(const std::optional<QString>& path) { path_ = path; }
    // Stem of an imported project; seeds the suggested save name only.
    void set_imported_name(const QString& name) { imported_name_ = name; }
    // The name and the start path Save As proposes, and the capture
    // subfolder named after the workspace.
    QString suggested_workspace_name() const;
    // The save-file chooser (the toolkit's dialog unless a test replaced it),
    // shared by every command of the window that asks for a file to write.
    QString ask_save_file_name(const QString& title, const QString& start, const QString& filter);
    QString suggested_workspace_path() const;
    QString workspace_subfolder() const;

    // ---- the modified flag ----------------------------------------------------
    // True while a workspace is applied.
    bool loading() const { return loading_; }
    // Sets or clears the window's modified marker. Clearing it also forgets
    // the clean layout, which the next layout check takes anew.
    void set_modified(bool modified);
    // Marks the workspace modified, except while a workspace is applied or a
    // quiet block of programmatic edits runs.
    void mark_dirty();
    // A layout change: compared with the clean layout once it has settled.
    void schedule_layout_check();
    // A raised tab: the next layout check takes the layout as clean.
    void note_layout_navigation();
    // A layout check is waiting for the layout to stay still.
    bool layout_check_pending() const { return layout_timer_.isActive(); }

    // ---- view modes -------------------------------------------------------------
    // What the window's view modes (dashboard focus, full screen) tell the
    // document: the layout and geometry to save in place of the live ones
    // while a mode is on, how to leave every mode before a layout is laid
    // over the window, and what to re-derive once it has been. Empty members
    // mean no view modes: the live layout is saved.
    struct ViewModeHooks {
        std::function<std::pair<QByteArray, QByteArray>()> normal_layout;
        std::function<QByteArray()> normal_geometry;
        std::function<void()> leave;
        std::function<void()> layout_restored;
    };
    void set_view_mode_hooks(ViewModeHooks hooks) { view_modes_ = std::move(hooks); }

    // While one of these lives, edits do not mark the workspace modified
    // (programmatic redraws and ingests); scopes nest.
    class QuietEdits {
    public:
        explicit QuietEdits(WorkspaceDocument& document);
        ~QuietEdits();
        QuietEdits(const QuietEdits&) = delete;
        QuietEdits& operator=(const QuietEdits&) = delete;

    private:
        WorkspaceDocument& document_;
    };
    [[nodiscard]] QuietEdits quiet_edits() { return QuietEdits(*this); }
    bool quiet() const { return quiet_depth_ > 0; }

    // Binds the commands this part carries out to their entries.
    void attach_commands(ActionRegistry& actions);

private:
    // The window's own dock and toolbar state and the view area's state blob.
    using LayoutSignature = std::pair<QByteArray, QByteArray>;

    // Capture and apply (workspace_document_apply.cpp).
    // One instrument as a workspace view: record, members' styles and the
    // settings its widget offers.
    WorkspaceView capture_instrument(const View& view) const;
    // The registry's acquired variables and the ELF Symbols dock.
    void restore_acquired_channels(ChannelRegistry& registry, const Workspace& workspace);
    // Acquired variables from the addresses and types a workspace embeds.
    void restore_channels_embedded(ChannelRegistry& registry, const Workspace& workspace);
    // Acquired variables by name from a freshly loaded ELF (older files).
    void restore_channels_from_elf(ChannelRegistry& registry, const Workspace& workspace);
    // Constants first, then calculated variables (which may read them).
    void restore_derived_channels(ChannelRegistry& registry, const Workspace& workspace);
    // Window geometry, window state and the view area's layout (applied twice).
    void restore_window_layout(const Workspace& workspace);
    void restore_geometry(QMainWindow& window, const QByteArray& geometry);
    // The second application of the view area's and dashboards' layouts.
    void reapply_view_area_state(const QByteArray& state);

    // Dashboards and instruments (workspace_document_rebuild.cpp).
    void rebuild_instruments(const Workspace& workspace, QProgressDialog* progress);
    // The instrument's id (the saved one, or a fresh one when that is unusable).
    std::string rebuild_one_instrument(const WorkspaceView& stored, const std::string& dashboard_id);
    void restore_area_state(const std::string& dashboard_id, const std::string& text);

    // Files (workspace_document_files.cpp).
    void rebuild_recent_menu();
    QStringList recent_workspaces() const;
    void open_recent(const QString& path);
    void forget_recent_workspace(const QString& path);
    void clear_recent_workspaces();
    void remember_workspace(const QString& path);
    bool write_workspace(const QString& path);
    bool import_ulvero_path(const QString& path);
    std::unique_ptr<QProgressDialog> workspace_progress(const QString& title);
    void show_file_error(const QString& title, const QString& text);

    // The layout check (workspace_document.cpp).
    LayoutSignature layout_signature() const;
    void check_layout();

    WorkspaceDocumentHost& host_;
    ActionRegistry& actions_;
    AppConfig* config_;
    WorkspaceDocumentSeams seams_;

    std::optional<QString> path_;
    QString imported_name_;
    QMenu* recent_menu_ = nullptr;

    // Decoded layouts of the dashboards' areas, kept for the deferred re-apply.
    std::map<QString, QByteArray> pending_instrument_area_states_;
    // Each rebuilt instrument's stored view: the settings its widget cannot
    // take or give back (a placeholder's look, per-kind records) are saved
    // again unchanged.
    std::map<std::string, WorkspaceView> stored_views_;
    // The dashboard the last rebuild focuses.
    std::optional<std::string> restored_focus_dashboard_;
    // Counts applies, so a deferred re-apply of an earlier one does nothing.
    unsigned apply_generation_ = 0;

    ViewModeHooks view_modes_;

    bool loading_ = false;
    // Set while New applies its empty workspace: the layout on screen stays.
    bool keep_layout_ = false;
    int quiet_depth_ = 0;
    bool layout_navigated_ = false;
    std::optional<LayoutSignature> clean_layout_;
    QTimer layout_timer_;
};

}  // namespace kelvara::ui
