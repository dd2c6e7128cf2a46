// Workspace files: New, Open, Open Recent, Save and Save As, and the import
// of the earlier tool's projects.
#include "ui/main_window/workspace_document.h"

#include "core/ulvero_import.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/resources.h"
#include "ui/action_registry.h"
#include "ui/dashboard/view_area.h"
#include "ui/dialogs/themed_question.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/elf_loading.h"
#include "ui/main_window/panel_strip.h"
#include "ui/main_window/workspace_naming.h"
#include "ui/modal_seams.h"
#include "ui/panels/channel_browser.h"
#include "ui/recent_menu.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <filesystem>

namespace kelvara::ui {

namespace {
const auto workspace_document_files_log = kelvara::log::get_logger("ui.main_window");

const QString FILE_MENU = QStringLiteral("&File");
const QString SAVE_WORKSPACE = QLatin1String(cmd::FILE_SAVE_WORKSPACE);

// The filter the user picks is not passed on: open_workspace_path decides from the path alone
// whether to load a workspace or import a project.
const QString OPEN_FILTERS =
    QStringLiteral("Kelvara workspace (*.kvws *.ondws);;Ulvero project (*.ulvero *.conf);;All files (*)");
const QString SAVE_FILTERS = QStringLiteral("Kelvara workspace (*.kvws);;All files (*)");

// The share of the width the right column takes in a new workspace.
constexpr double NEW_WORKSPACE_RIGHT_SHARE = 0.65;

// A relative path is resolved against the current directory at the time of the call, so the stored
// path still names the same file if that directory changes later.
QString absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

}  // namespace

// ---- commands and menus ------------------------------------------------------

void WorkspaceDocument::build_recent_menu() {
    QMenu* file = actions_.menu(FILE_MENU);
    QAction* save = actions_.action(SAVE_WORKSPACE);
    recent_menu_ = new QMenu(QStringLiteral("Open Recent"), file);
    recent_menu_->setObjectName(QStringLiteral("recent_workspaces_menu"));
    recent_menu_->setToolTipsVisible(true);
    // Both insertions go directly before the Save action, so their order gives Open Recent, then
    // the separator, then Save.
    file->insertMenu(save, recent_menu_);
    file->insertSeparator(save);
    connect(recent_menu_, &QMenu::aboutToShow, this, &WorkspaceDocument::rebuild_recent_menu);
    rebuild_recent_menu();
}

void WorkspaceDocument::rebuild_recent_menu() {
    // The list may change while there is no menu; the configuration then holds the change and
    // build_recent_menu fills the menu from it.
    if (!recent_menu_) return;
    fill_recent_menu(*recent_menu_, recent_workspaces(), this, [this](const QString& path) { open_recent(path); },
                     [this] { clear_recent_workspaces(); });
}

QStringList WorkspaceDocument::recent_workspaces() const {
    QStringList paths;
    if (!config_) return paths;
    for (const std::string& path : config_->recent_workspaces()) paths.push_back(QString::fromStdString(path));
    return paths;
}

void WorkspaceDocument::open_recent(const QString& path) {
    // Checked before the question about unsaved work, so an entry whose file is gone is dropped
    // from the list without asking the user to give up anything.
    if (!QFileInfo::exists(path)) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Workspace not found"),
                        path + QStringLiteral("\n\nThis workspace no longer exists — removing it from the recent list."),
                        QMessageBox::Ok, &host_.main_window());
        modal_hooks().run_dialog(box);
        forget_recent_workspace(path);
        return;
    }
    // open_workspace_path replaces the current workspace without asking, so the question has to
    // come first, here as in on_open_workspace.
    if (!confirm_close(QStringLiteral("opening another workspace"))) return;
    open_workspace_path(path);
}

void WorkspaceDocument::forget_recent_workspace(const QString& path) {
    if (config_) config_->drop_recent_workspace(path.toStdString());
    rebuild_recent_menu();
}

void WorkspaceDocument::clear_recent_workspaces() {
    if (config_) config_->clear_recent_workspaces();
    rebuild_recent_menu();
    workspace_document_files_log.info("Cleared the recent-workspace list");
}

void WorkspaceDocument::remember_workspace(const QString& path) {
    // Without a configuration nothing is remembered, but opening and saving still work. The last
    // workspace sets the folder where the Open dialog starts; the recent list feeds the menu.
    if (config_) {
        config_->set_last_workspace(path.toStdString());
        config_->push_recent_workspace(path.toStdString());
    }
    rebuild_recent_menu();
}

// ---- New ---------------------------------------------------------------------

void WorkspaceDocument::on_new_workspace() {
    // A refusal returns before anything has changed.
    if (!confirm_close(QStringLiteral("starting a new workspace"))) return;
    // A new workspace is an empty one sent through the same path as a loaded file, so whatever the
    // old workspace had on screen is replaced in the same way.
    apply_workspace(Workspace{});
    if (host_.is_reviewing()) host_.enter_live_plot();

    // The new workspace has no firmware.
    host_.elf_loading().reset();
    ChannelBrowserPanel* symbols = host_.symbol_panel();
    symbols->set_elf_file({});
    symbols->populate_symbols({});

    // Without a path the next Save turns into Save As, and without an imported name the proposed
    // file name no longer comes from an earlier project.
    path_.reset();
    imported_name_.clear();
    if (const auto shown = host_.view_area()->active_dashboard_id()) {
        // Zero delay puts the sizing off until control is back in the event loop, after the
        // rebuild's pending layout work. The id is copied instead of a dock pointer because the
        // dashboard may be gone by then; size_workspace_docks looks it up again. With this as the
        // context object, the call is dropped if the document is destroyed first.
        QTimer::singleShot(0, this, [this, id = shown->toStdString()] {
            size_workspace_docks(id, NEW_WORKSPACE_RIGHT_SHARE);
        });
    }
    host_.update_title();
    // Comes after the rebuild and the resets, so a modified mark set on the way does not stay on
    // an untouched workspace.
    set_modified(false);
    workspace_document_files_log.info("Started a new workspace");
}

// The right column (the dashboards, with whatever panel heads them) takes
// `fraction` of the view area's width, the ELF Symbols column the rest. The
// dashboard's own dock is sized: it is on the right in every arrangement,
// while the Variables panel may sit tabbed in the left column.
void WorkspaceDocument::size_workspace_docks(const std::string& dashboard_id, double fraction) {
    ViewArea& view_area = *host_.view_area();
    QDockWidget* dashboard = view_area.dashboard_dock(QString::fromStdString(dashboard_id));
    if (!dashboard) return;
    const int width = view_area.width();
    // A view area that has not been laid out has no width to share.
    if (width <= 0) return;
    // The left column never gets less than its strip of panel tabs needs to
    // show every title whole (up to half the width): a narrow window gives
    // the dashboards less than `fraction` rather than cut the titles short.
    const int strip = std::min(panel_strip_width(view_area, host_.panels()[0]->windowTitle()), width / 2);
    // The left column takes the larger of its share and the tab strip, and at least 1 pixel. At
    // width 1000 and fraction 0.65 with a strip of 200, the share is 1000 - 650 = 350, so left is
    // 350 and right 650. At width 500 with a strip of 240, the share is only 175, so the strip
    // wins: left 240, right 260.
    const int left = std::max({1, width - static_cast<int>(width * fraction), strip});
    const int right = std::max(1, width - left);
    // resizeDocks pairs docks and sizes by position, so both lists must keep the order left,
    // right.
    view_area.resizeDocks({host_.panels()[0], dashboard}, {left, right}, Qt::Horizontal);
}

// ---- Open --------------------------------------------------------------------

void WorkspaceDocument::on_open_workspace() {
    // The dialog starts in the last workspace's folder if it still exists, else in the shipped
    // examples; if neither is there, the start stays empty.
    QString start;
    const QString last = config_ ? QString::fromStdString(config_->last_workspace()) : QString();
    // With an error code is_directory reports a failure as false instead of throwing, so an
    // unreadable examples folder merely leaves the start empty.
    std::error_code error;
    if (!last.isEmpty() && QFileInfo(last).dir().exists()) {
        start = QFileInfo(last).absolutePath();
    } else if (const auto examples = examples_path({"workspaces"}); std::filesystem::is_directory(examples, error)) {
        start = QString::fromStdString(examples.string());
    }
    const QString chosen =
        seams_.open_file_name(&host_.main_window(), QStringLiteral("Open Workspace"), start, OPEN_FILTERS);
    // Unsaved work is asked about once there is a file to replace it with,
    // as Open Capture with its workspace does: a cancelled file dialog asks
    // nothing.
    if (chosen.isEmpty() || !confirm_close(QStringLiteral("opening another workspace"))) return;
    open_workspace_path(chosen);
}

bool WorkspaceDocument::open_workspace_path(const QString& path) {
    // Projects branch off before the timer and the load, because an import ends in a different
    // state: no path, and marked modified.
    if (is_ulvero_file(path.toStdString())) return import_ulvero_path(path);
    QElapsedTimer clock;
    clock.start();
    try {
        // The file is read completely before apply_workspace touches the window, so one that
        // cannot be loaded leaves the current workspace standing.
        const Workspace workspace = Workspace::load(path.toStdString());
        // Declared inside the try block, so the progress dialog is destroyed before the catch
        // shows its error box.
        const auto progress = workspace_progress(QStringLiteral("Opening workspace"));
        apply_workspace(workspace, progress.get());
    } catch (const std::exception& e) {
        workspace_document_files_log.error(e, "Failed to open workspace {}", path.toStdString());
        show_file_error(QStringLiteral("Open workspace failed"), QString::fromUtf8(e.what()));
        return false;
    }
    const QString opened = absolute(path);
    // Path, recent list and title change only after the load and the rebuild have succeeded; a
    // failed open leaves Save pointing at the former file.
    path_ = opened;
    imported_name_.clear();
    remember_workspace(opened);
    host_.update_title();
    set_modified(false);
    workspace_document_files_log.info("Opened workspace {} in {:.2f}s", opened.toStdString(), clock.elapsed() / 1000.0);
    // Last, because the redraw needs the new workspace's dashboards and instruments in place.
    if (host_.is_reviewing()) host_.redraw_review_for_new_workspace();
    return true;
}

bool WorkspaceDocument::import_ulvero_path(const QString& path) {
    // Declared outside the try block because the report after it still needs the counts and
    // warnings.
    UlveroImport result;
    try {
        result = import_ulvero(path.toStdString());
        const auto progress = workspace_progress(QStringLiteral("Importing project"));
        apply_workspace(result.workspace, progress.get());
    } catch (const std::exception& e) {
        workspace_document_files_log.error(e, "Failed to import Ulvero project {}", path.toStdString());
        show_file_error(QStringLiteral("Import failed"), QString::fromUtf8(e.what()));
        return false;
    }
    // A new, unsaved workspace: the first Save asks for a file of our own.
    path_.reset();
    // suggested_workspace_name prefers this name over the ELF's, so importing "motor.conf"
    // proposes "motor.kvws" at the first Save.
    imported_name_ = QFileInfo(path).completeBaseName();
    host_.update_title();
    // No workspace file holds the converted result yet, so it counts as unsaved from the start.
    set_modified(true);
    // The box is shown once path, title and modified state are settled, so the window behind it
    // already describes the imported workspace.
    report_ulvero_import(path, result);
    if (host_.is_reviewing()) host_.redraw_review_for_new_workspace();
    return true;
}

void WorkspaceDocument::report_ulvero_import(const QString& path, const UlveroImport& result) {
    const ImportReport report = ulvero_import_report(path, result);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Ulvero project imported"), report.text,
                    QMessageBox::Ok, &host_.main_window());
    box.setInformativeText(report.informative);
    // Setting a detailed text gives the message box a button to unfold it, so an import without
    // warnings goes without that button.
    if (!report.details.isEmpty()) box.setDetailedText(report.details);
    modal_hooks().run_dialog(box);
}

// Shown only once the rebuild has run for a while (the progress pump decides);
// no cancel: a half-applied workspace is not a state to leave the window in.
std::unique_ptr<QProgressDialog> WorkspaceDocument::workspace_progress(const QString& title) {
    // The window is the Qt parent for placement and modality, while the returned pointer owns the
    // dialog; deleting it early also takes it off the parent's list of children.
    auto dialog = std::make_unique<QProgressDialog>(&host_.main_window());
    dialog->setWindowTitle(title);
    dialog->setLabelText(title + QStringLiteral("…"));
    // A range of 0 to 0 would show an endless busy bar, so a placeholder range with one step is
    // set.
    dialog->setRange(0, 1);
    dialog->setCancelButton(nullptr);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    // A QProgressDialog starts a timer of its own that would show it. The reset stops that timer
    // and has to follow setMinimumDuration, which can start it again.
    dialog->reset();
    return dialog;
}

// ---- Save --------------------------------------------------------------------

bool WorkspaceDocument::on_save_workspace() {
    // path_ is set only by a successful open or save, so a new or imported workspace goes to Save
    // As, as does one that was never saved.
    if (path_) return write_workspace(*path_);
    return on_save_workspace_as();
}

bool WorkspaceDocument::on_save_workspace_as() {
    const QString chosen =
        seams_.save_file_name(&host_.main_window(), QStringLiteral("Save Workspace As"), suggested_workspace_path(),
                              SAVE_FILTERS);
    // False tells the caller that nothing was written, whether by cancelling here, by declining
    // the replacement below or by a failed write.
    if (chosen.isEmpty()) return false;
    const QString target = with_workspace_suffix(chosen);
    // The file dialog asked about replacing the name it was given, not about
    // the name with the suffix added.
    if (target != chosen && QFileInfo::exists(target)) {
        const auto answer = ask(&host_.main_window(), QStringLiteral("Replace workspace?"),
                                QFileInfo(target).fileName() + QStringLiteral(" already exists.\n\nReplace it?"),
                                QDialogButtonBox::Yes | QDialogButtonBox::No, QDialogButtonBox::No);
        if (answer != QDialogButtonBox::Yes) return false;
    }
    return write_workspace(target);
}

bool WorkspaceDocument::write_workspace(const QString& path) {
    try {
        // Collecting the state and writing it share one try block, so an exception from either
        // ends in the same error box.
        capture_workspace().save(path.toStdString());
    } catch (const std::exception& e) {
        workspace_document_files_log.error(e, "Failed to save workspace {}", path.toStdString());
        show_file_error(QStringLiteral("Save workspace failed"), QString::fromUtf8(e.what()));
        return false;
    }
    const QString saved = absolute(path);
    // Taken over only after the write went through: a failed Save As leaves the workspace tied to
    // its former file and still marked as it was.
    path_ = saved;
    remember_workspace(saved);
    host_.update_title();
    set_modified(false);
    workspace_document_files_log.info("Saved workspace {}", saved.toStdString());
    return true;
}

void WorkspaceDocument::show_file_error(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, &host_.main_window());
    modal_hooks().run_dialog(box);
}

// ---- names -------------------------------------------------------------------

QString WorkspaceDocument::suggested_workspace_name() const {
    // The qualified name is needed: inside the class the plain one finds this member, which hides
    // the free function and takes no arguments.
    return kelvara::ui::suggested_workspace_name(imported_name_, host_.elf_loading().elf_path());
}

QString WorkspaceDocument::suggested_workspace_path() const {
    // The current file's folder comes before the ELF's, while the name still comes from the import
    // or the ELF, so Save As may propose a name other than the open file's.
    return kelvara::ui::suggested_workspace_path(suggested_workspace_name(), path_, host_.elf_loading().elf_path());
}

QString WorkspaceDocument::ask_save_file_name(const QString& title, const QString& start, const QString& filter) {
    return seams_.save_file_name(&host_.main_window(), title, start, filter);
}

QString WorkspaceDocument::workspace_subfolder() const { return kelvara::ui::workspace_subfolder(path_); }

// The handlers hold a bare this, so the document has to live as long as these actions can be
// triggered. The results of the two save commands are dropped, since write_workspace has already
// reported a failure to the user.
void WorkspaceDocument::attach_commands(ActionRegistry& actions) {
    actions.attach(QLatin1String(cmd::FILE_NEW_WORKSPACE), [this] { on_new_workspace(); });
    actions.attach(QLatin1String(cmd::FILE_OPEN_WORKSPACE), [this] { on_open_workspace(); });
    actions.attach(QLatin1String(cmd::FILE_SAVE_WORKSPACE), [this] { on_save_workspace(); });
    actions.attach(QLatin1String(cmd::FILE_SAVE_WORKSPACE_AS), [this] { on_save_workspace_as(); });
}

}  // namespace kelvara::ui
