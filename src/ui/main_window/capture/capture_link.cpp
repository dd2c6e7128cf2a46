/*
 * Builds the capture review, the capture folders and the CSV export, and answers the questions
 * they ask of their host. One object implements all three host interfaces, so a shared question
 * such as the registry or the last capture path has a single answer. Most answers forward to the
 * main window or the session, while some go from one part to another, as when the export asks
 * whether a review is open. Opening a capture with its workspace takes the longest path: the
 * review asks for confirmation here, then hands over the workspace, which is applied before the
 * document's name and modified state are reset.
 */
#include "ui/main_window/capture/capture_link.h"

#include <QFileInfo>
#include <QStatusBar>

#include "core/variables/channel_registry.h"
#include "ui/main_window/instruments/analysis_link.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/variables/variable_registry.h"

namespace kelvara::ui {

CaptureLink::CaptureLink(MainWindow& window, SessionPort& session, const CaptureReviewSeams& seams)
    : window_(window), session_(session) {
    // The host bases are private, so the conversions are made here, where they are accessible;
    // make_unique could not convert *this itself. The parts are created one after another while
    // the later pointers are still null, so a part's constructor must not call a host method that
    // goes through another part.
    CaptureReviewHost& review_host = *this;
    CaptureFoldersHost& folders_host = *this;
    CsvExportHost& export_host = *this;
    review_ = std::make_unique<CaptureReview>(review_host, seams);
    folders_ = std::make_unique<CaptureFolders>(folders_host, seams.folders);
    csv_export_ = std::make_unique<CsvExport>(export_host);
}

void CaptureLink::attach_commands(ActionRegistry& actions) {
    review_->attach_commands(actions);
    folders_->attach_commands(actions);
    csv_export_->attach_commands(actions);
}

QWidget* CaptureLink::dialog_parent() { return &window_; }

ChannelRegistry* CaptureLink::registry() { return window_.registry(); }

const OrderedMap<std::string, View>& CaptureLink::instruments() const { return window_.instruments(); }

std::optional<QString> CaptureLink::last_capture_path() const { return session_.last_capture_path(); }

std::optional<QString> CaptureLink::workspace_path() const { return window_.workspace_path(); }

void CaptureLink::samples_replaced() { invalidate_analysis(window_); }

ChannelRegistry& CaptureLink::ensure_registry() { return window_.ensure_registry(); }

void CaptureLink::run_quietly(const std::function<void()>& edits) {
    // The guard lives until the function returns, so it covers everything `edits` does and is
    // released even if that throws.
    const MainWindow::QuietEdits quiet = window_.quiet_edits();
    edits();
}

void CaptureLink::capture_variables_added(ChannelRegistry& registry) {
    // The panel gets its registry before the change is announced, and the guard below spans both
    // the announcement and the sync.
    window_.variables_panel()->set_registry(&registry);
    const MainWindow::QuietEdits quiet = window_.quiet_edits();
    window_.announce_registry_change();
    window_.sync_registry_state();
}

bool CaptureLink::confirm_replace_workspace() {
    return window_.confirm_close(QStringLiteral("opening another workspace"));
}

// The order matters: applying comes first, then the document's state is set over whatever applying
// left behind. Clearing the path keeps a later Save from writing over the file of the workspace
// that was replaced, and the title is updated once the name and the modified flag are final.
void CaptureLink::apply_capture_workspace(const Workspace& workspace, const QString& capture_path,
                                          const UlveroImport* project) {
    WorkspaceDocument& document = window_.document();
    window_.apply_workspace(workspace);
    // A recording of the earlier application brings its project: the
    // workspace is named after the first file until it is saved.
    document.set_path(std::nullopt);
    // Only the last suffix is cut: "bench.run7.hdf5" gives "bench.run7". Without a project the
    // name is cleared, so none is left over from an earlier import.
    document.set_imported_name(project ? QFileInfo(capture_path).completeBaseName() : QString());
    document.set_modified(false);
    window_.update_title();
    if (project) document.report_ulvero_import(capture_path, *project);
}

void CaptureLink::recompute_dependencies() { window_.recompute_dependencies(); }

void CaptureLink::update_title() { window_.update_title(); }

bool CaptureLink::save_workspace() { return window_.on_save_workspace(); }

bool CaptureLink::writing_capture() const {
    const AcquisitionControl& acquisition = window_.acquisition();
    // Stopping counts too, because the writer can still hold the file after running has ended.
    // acquisition_running below leaves that phase out.
    return acquisition.running() || acquisition.stopping();
}

std::optional<std::string> CaptureLink::active_instrument_id() const { return window_.active_instrument_id(); }

review::ReviewDataSource* CaptureLink::review_data_source() {
    // Null outside review, so the export can take the pointer itself as the answer to whether
    // there is review data.
    return review_->is_reviewing() ? review_->data_source() : nullptr;
}

bool CaptureLink::acquisition_running() const { return window_.acquisition().running(); }

QString CaptureLink::elf_path() const { return window_.elf_loading().elf_path(); }

QString CaptureLink::suggested_workspace_name() const { return window_.document().suggested_workspace_name(); }

QString CaptureLink::ask_save_file_name(const QString& title, const QString& start, const QString& filter) {
    return window_.document().ask_save_file_name(title, start, filter);
}

void CaptureLink::show_status(const QString& text, int timeout_ms) {
    window_.statusBar()->showMessage(text, timeout_ms);
}

}  // namespace kelvara::ui
