// The window's side of capture review, the capture folders and the CSV
// export: building the three parts, and what they ask of the window (its
// registry, instruments and document, the session's last capture, the run
// state, the file chooser and the status bar).
#include "ui/main_window/main_window.h"

#include "core/channel_registry.h"
#include "ui/action_registry.h"
#include "ui/main_window/analysis_link.h"
#include "ui/main_window/window_title.h"
#include "ui/panels/variable_registry.h"

#include <QFileInfo>
#include <QStatusBar>

namespace kelvara::ui {

// Runs before the other commands are registered: the parts' commands keep
// their place in the Capture and Instrument menus.
void MainWindow::attach_capture_parts() {
    CaptureReviewHost& review_host = *this;
    CaptureFoldersHost& folders_host = *this;
    CsvExportHost& export_host = *this;
    review_ = std::make_unique<CaptureReview>(review_host, seams_.review);
    capture_folders_ = std::make_unique<CaptureFolders>(folders_host, seams_.review.folders);
    csv_export_ = std::make_unique<CsvExport>(export_host);
}

bool MainWindow::is_reviewing() const { return review_ && review_->is_reviewing(); }

QStringList MainWindow::reviewed_capture_paths() const { return review_ ? review_->reviewed_paths() : QStringList{}; }

std::optional<QString> MainWindow::current_capture_path() const { return capture_folders_->current_capture_path(); }

void MainWindow::enter_live_plot() { review_->enter_live_plot(); }

void MainWindow::redraw_review_for_new_workspace() { review_->redraw_for_new_workspace(); }

void MainWindow::run_quietly(const std::function<void()>& edits) {
    const QuietEdits quiet = quiet_edits();
    edits();
}

void MainWindow::capture_variables_added(ChannelRegistry& registry) {
    variables_panel_->set_registry(&registry);
    const QuietEdits quiet = quiet_edits();
    announce_registry_change();
    sync_registry_state();
}

void MainWindow::apply_capture_workspace(const Workspace& workspace, const QString& capture_path,
                                         const UlveroImport* project) {
    apply_workspace(workspace);
    // A recording of the earlier application brings its project: the
    // workspace is named after the first file until it is saved.
    document_->set_path(std::nullopt);
    document_->set_imported_name(project ? QFileInfo(capture_path).completeBaseName() : QString());
    set_modified(false);
    update_title();
    if (project) document_->report_ulvero_import(capture_path, *project);
}

QString MainWindow::capture_browse_dir() const { return capture_folders_->capture_browse_dir(); }

void MainWindow::reload_live() { capture_folders_->reload_live_calcs(); }

void MainWindow::samples_replaced() { invalidate_analysis(*this); }

std::optional<QString> MainWindow::last_capture_path() const { return session_.last_capture_path(); }

bool MainWindow::writing_capture() const { return acquisition_->running() || acquisition_->stopping(); }

review::ReviewDataSource* MainWindow::review_data_source() {
    return review_->is_reviewing() ? review_->data_source() : nullptr;
}

bool MainWindow::acquisition_running() const { return acquisition_->running(); }

QString MainWindow::elf_path() const { return elf_loading_->elf_path(); }

QString MainWindow::ask_save_file_name(const QString& title, const QString& start, const QString& filter) {
    return document_->ask_save_file_name(title, start, filter);
}

void MainWindow::show_status(const QString& text, int timeout_ms) { statusBar()->showMessage(text, timeout_ms); }

}  // namespace kelvara::ui
