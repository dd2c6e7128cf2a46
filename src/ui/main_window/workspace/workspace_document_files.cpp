// Workspace files: New, Open, Open Recent, Save and Save As, and the import
// of the earlier tool's projects.
#include "ui/main_window/workspace/workspace_document.h"

#include "core/workspace/ulvero_import.h"
#include "shared/program/config.h"
#include "shared/program/log.h"
#include "shared/program/resources.h"
#include "ui/chrome/action_registry.h"
#include "ui/chrome/recent_menu.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/view_area.h"
#include "ui/dialogs/common/themed_question.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/elf_variables/elf_loading.h"
#include "ui/main_window/workspace/workspace_naming.h"
#include "ui/panels/variables/channel_browser.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include "ui/dialogs/common/themed_message_box.h"
#include "ui/dialogs/common/themed_progress_dialog.h"
#include <QProgressDialog>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <filesystem>

namespace kelvara::ui {

namespace {
// Runs the workspace file commands. New, Open and Open Recent first pass the Save question in
// confirm_close, then rebuild the window through apply_workspace; Save and Save As write what
// capture_workspace returns. The path, title and modified flag are the callers' job, so they are
// updated after an apply or a write has succeeded, with path_ set before update_title because the
// title names the file. The stored path also decides whether Save writes directly or asks for a
// name. The recent list is kept in the configuration, which may be null, and its menu is refilled
// from there.
const auto workspace_document_files_log = kelvara::log::get_logger("ui.main_window");

const QString FILE_MENU = QStringLiteral("&File");
const QString SAVE_WORKSPACE = QLatin1String(cmd::FILE_SAVE_WORKSPACE);

// The chosen filter is not handed back by the file chooser: open_workspace_path decides from the
// path alone whether to load or import, so "All files" works for both kinds.
const QString OPEN_FILTERS =
    QStringLiteral("Kelvara workspace (*.kvws *.ondws);;Ulvero project (*.ulvero *.conf);;All files (*)");
const QString SAVE_FILTERS = QStringLiteral("Kelvara workspace (*.kvws);;All files (*)");

// The share of the width the right column takes in a new workspace.

QString absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

}  // namespace

// ---- commands and menus ------------------------------------------------------

void WorkspaceDocument::build_recent_menu() {
    QMenu* file = actions_.menu(FILE_MENU);
    QAction* save = actions_.action(SAVE_WORKSPACE);
    recent_menu_ = new QMenu(QStringLiteral("Open Recent"), file);
    recent_menu_->setObjectName(QStringLiteral("recent_workspaces_menu"));
    recent_menu_->setToolTipsVisible(true);
    // Both inserts go in front of Save, so the order of the calls is the order on screen: Open
    // Recent, separator, Save.
    file->insertMenu(save, recent_menu_);
    file->insertSeparator(save);
    // The menu is filled again each time it opens, so changes made to the configured list in
    // between are shown.
    connect(recent_menu_, &QMenu::aboutToShow, this, &WorkspaceDocument::rebuild_recent_menu);
    rebuild_recent_menu();
}

void WorkspaceDocument::rebuild_recent_menu() {
    // The menu exists only after build_recent_menu; opening or saving a workspace before that
    // still updates the configuration and skips the refill.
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
    // Checked before the Save question, so an entry whose file has gone costs the user no decision
    // about unsaved work.
    if (!QFileInfo::exists(path)) {
        ThemedMessageBox box(QMessageBox::Warning, QStringLiteral("Workspace not found"),
                        path + QStringLiteral("\n\nThis workspace no longer exists — removing it from the recent list."),
                        QMessageBox::Ok, &host_.main_window());
        modal_hooks().run_dialog(box);
        forget_recent_workspace(path);
        return;
    }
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

// Stores the path twice: as the last workspace, whose folder the next Open dialog starts in, and
// in the recent list. Callers pass an absolute path. Imports do not come here, as they have no
// workspace file yet.
void WorkspaceDocument::remember_workspace(const QString& path) {
    if (config_) {
        config_->set_last_workspace(path.toStdString());
        config_->push_recent_workspace(path.toStdString());
    }
    rebuild_recent_menu();
}

// ---- New ---------------------------------------------------------------------

void WorkspaceDocument::on_new_workspace() {
    if (!confirm_close(QStringLiteral("starting a new workspace"))) return;
    // New resets the content, not the user's layout: the panels stay as they
    // are (an open Log stays open), and the new dashboard takes the place and
    // size of the one shown before.
    ViewArea& view_area = *host_.view_area();
    // Measured before the apply, which removes the old dashboards and their docks. A hidden dock
    // gives no size, and the new dashboard then keeps the one it is given.
    std::optional<QSize> shown_size;
    if (const auto shown = view_area.active_dashboard_id()) {
        if (const QDockWidget* dock = view_area.dashboard_dock(*shown); dock && dock->isVisible()) {
            shown_size = dock->size();
        }
    }
    // An empty Workspace has neither window state nor view area state, which restore_window_layout
    // would otherwise answer with the default panel layout. The flag must be cleared on the
    // exception path too, or a later document without a layout would not get that default.
    keep_layout_ = true;
    try {
        apply_workspace(Workspace{});
    } catch (...) {
        keep_layout_ = false;
        throw;
    }
    keep_layout_ = false;
    if (host_.is_reviewing()) host_.enter_live_plot();

    // The new workspace has no firmware.
    host_.elf_loading().reset();
    ChannelBrowserPanel* symbols = host_.symbol_panel();
    symbols->set_elf_file({});
    symbols->populate_symbols({});

    // Without a path the next Save asks for a file instead of overwriting the previous workspace;
    // the imported name goes as well, so it cannot seed the name proposed then.
    path_.reset();
    imported_name_.clear();
    // The active dashboard is looked up again, since the id read before the apply belonged to a
    // dashboard that is now gone.
    if (const auto shown = view_area.active_dashboard_id(); shown && shown_size) {
        // Deferred to the event loop, so it runs after the flag is cleared below; the quiet scope
        // keeps the resize from marking the new workspace modified. By then the dock may have gone
        // or another apply may be running, hence the lookup by id and the check of loading_.
        QTimer::singleShot(0, this, [this, id = *shown, size = *shown_size] {
            ViewArea& area = *host_.view_area();
            QDockWidget* dock = area.dashboard_dock(id);
            if (!dock || loading_) return;
            const QuietEdits quiet(*this);
            area.resizeDocks({dock}, {size.width()}, Qt::Horizontal);
            area.resizeDocks({dock}, {size.height()}, Qt::Vertical);
        });
    }
    host_.update_title();
    set_modified(false);
    workspace_document_files_log.info("Started a new workspace");
}

// ---- Open --------------------------------------------------------------------

void WorkspaceDocument::on_open_workspace() {
    QString start;
    const QString last = config_ ? QString::fromStdString(config_->last_workspace()) : QString();
    std::error_code error;
    // Only the folder has to exist: with /work/a/b.kvws as the last workspace the dialog starts in
    // /work/a even if the file was deleted. Otherwise the examples folder is tried, and failing
    // that the start stays empty.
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
    if (is_ulvero_file(path.toStdString())) return import_ulvero_path(path);
    QElapsedTimer clock;
    clock.start();
    try {
        // The file is read completely before the window is touched, so one that cannot be read
        // throws here and leaves the current content in place.
        const Workspace workspace = Workspace::load(path.toStdString());
        const auto progress = workspace_progress(QStringLiteral("Opening workspace"));
        apply_workspace(workspace, progress.get());
    } catch (const std::exception& e) {
        workspace_document_files_log.error(e, "Failed to open workspace {}", path.toStdString());
        show_file_error(QStringLiteral("Open workspace failed"), QString::fromUtf8(e.what()));
        return false;
    }
    // Made absolute so that the stored path still holds when the working directory changes:
    // bench/a.kvws opened from /work is kept as /work/bench/a.kvws.
    const QString opened = absolute(path);
    path_ = opened;
    imported_name_.clear();
    remember_workspace(opened);
    host_.update_title();
    // Comes after the apply, which leaves the flag alone. Clearing it also drops the clean layout,
    // so the next layout check takes the restored one as its baseline.
    set_modified(false);
    workspace_document_files_log.info("Opened workspace {} in {:.2f}s", opened.toStdString(), clock.elapsed() / 1000.0);
    if (host_.is_reviewing()) host_.redraw_review_for_new_workspace();
    return true;
}

bool WorkspaceDocument::import_ulvero_path(const QString& path) {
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
    // Drops only the last suffix: rig.v2.ulvero gives rig.v2.
    imported_name_ = QFileInfo(path).completeBaseName();
    host_.update_title();
    // The imported content exists in no workspace file yet, so New or Open must ask before
    // discarding it.
    set_modified(true);
    report_ulvero_import(path, result);
    if (host_.is_reviewing()) host_.redraw_review_for_new_workspace();
    return true;
}

void WorkspaceDocument::report_ulvero_import(const QString& path, const UlveroImport& result) {
    const ImportReport report = ulvero_import_report(path, result);
    ThemedMessageBox box(QMessageBox::Information, QStringLiteral("Ulvero project imported"), report.text,
                    QMessageBox::Ok, &host_.main_window());
    box.setInformativeText(report.informative);
    if (!report.details.isEmpty()) box.setDetailedText(report.details);
    modal_hooks().run_dialog(box);
}

// Shown only once the rebuild has run for a while (the progress pump decides);
// no cancel: a half-applied workspace is not a state to leave the window in.
std::unique_ptr<QProgressDialog> WorkspaceDocument::workspace_progress(const QString& title) {
    // The callers hold the dialog inside their try block, so an exception destroys it before the
    // error box is shown.
    auto dialog = std::make_unique<ThemedProgressDialog>(&host_.main_window());
    dialog->setWindowTitle(title);
    dialog->setLabelText(title + QStringLiteral("…"));
    dialog->setRange(0, 1);
    dialog->setCancelButton(nullptr);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    // A QProgressDialog starts a timer on construction that would show it by itself; reset stops
    // that timer.
    dialog->reset();
    return dialog;
}

// ---- Save --------------------------------------------------------------------

bool WorkspaceDocument::on_save_workspace() {
    if (path_) return write_workspace(*path_);
    return on_save_workspace_as();
}

bool WorkspaceDocument::on_save_workspace_as() {
    const QString chosen =
        seams_.save_file_name(&host_.main_window(), QStringLiteral("Save Workspace As"), suggested_workspace_path(),
                              SAVE_FILTERS);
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
        // Capturing and writing share one handler: if either throws, the path, recent list and
        // modified flag stay as they were, and the false result tells the caller that nothing was
        // saved.
        capture_workspace().save(path.toStdString());
    } catch (const std::exception& e) {
        workspace_document_files_log.error(e, "Failed to save workspace {}", path.toStdString());
        show_file_error(QStringLiteral("Save workspace failed"), QString::fromUtf8(e.what()));
        return false;
    }
    const QString saved = absolute(path);
    path_ = saved;
    remember_workspace(saved);
    host_.update_title();
    set_modified(false);
    workspace_document_files_log.info("Saved workspace {}", saved.toStdString());
    return true;
}

void WorkspaceDocument::show_file_error(const QString& title, const QString& text) {
    ThemedMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, &host_.main_window());
    modal_hooks().run_dialog(box);
}

// ---- names -------------------------------------------------------------------

QString WorkspaceDocument::suggested_workspace_name() const {
    // The qualification is needed: inside the class the plain name finds this member, which hides
    // the free function that takes the arguments.
    return kelvara::ui::suggested_workspace_name(imported_name_, host_.elf_loading().elf_path());
}

QString WorkspaceDocument::suggested_workspace_path() const {
    return kelvara::ui::suggested_workspace_path(suggested_workspace_name(), path_, host_.elf_loading().elf_path());
}

QString WorkspaceDocument::ask_save_file_name(const QString& title, const QString& start, const QString& filter) {
    return seams_.save_file_name(&host_.main_window(), title, start, filter);
}

QString WorkspaceDocument::workspace_subfolder() const { return kelvara::ui::workspace_subfolder(path_); }

// The handlers capture this, so the document must outlive their use by the registry. The results
// of the save commands are dropped here because write_workspace has already reported a failure to
// the user.
void WorkspaceDocument::attach_commands(ActionRegistry& actions) {
    actions.attach(QLatin1String(cmd::FILE_NEW_WORKSPACE), [this] { on_new_workspace(); });
    actions.attach(QLatin1String(cmd::FILE_OPEN_WORKSPACE), [this] { on_open_workspace(); });
    actions.attach(QLatin1String(cmd::FILE_SAVE_WORKSPACE), [this] { on_save_workspace(); });
    actions.attach(QLatin1String(cmd::FILE_SAVE_WORKSPACE_AS), [this] { on_save_workspace_as(); });
}

}  // namespace kelvara::ui
