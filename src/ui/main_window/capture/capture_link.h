#pragma once
// Capture review, the capture folders and the CSV export, with what they ask
// of the window answered from its other parts: the registry and the
// instruments, the workspace document, the session's last capture, the run
// state, the loaded ELF, the save-file chooser and the status bar.
#include <memory>

#include "ui/main_window/capture/capture_folders.h"
#include "ui/main_window/capture/capture_review.h"
#include "ui/main_window/capture/csv_export.h"

namespace kelvara::ui {

class ActionRegistry;
class MainWindow;
class SessionPort;

class CaptureLink : private CaptureReviewHost, private CaptureFoldersHost, private CsvExportHost {
public:
    CaptureLink(MainWindow& window, SessionPort& session, const CaptureReviewSeams& seams);

    CaptureReview& review() const { return *review_; }
    CaptureFolders& folders() const { return *folders_; }
    CsvExport& csv_export() const { return *csv_export_; }
    // The three parts' commands, in their places in the Capture and Instrument menus.
    void attach_commands(ActionRegistry& actions);

private:
    // ---- shared by the three parts
    QWidget* dialog_parent() override;
    ChannelRegistry* registry() override;
    const OrderedMap<std::string, View>& instruments() const override;
    QStringList reviewed_capture_paths() const override { return review_->reviewed_paths(); }
    std::optional<QString> last_capture_path() const override;
    std::optional<QString> workspace_path() const override;
    QString capture_browse_dir() const override { return folders_->capture_browse_dir(); }
    // Capture review and the capture folders replaced the samples under the
    // instruments: the Analysis panel drops its results.
    void samples_replaced() override;

    // ---- capture review
    ChannelRegistry& ensure_registry() override;
    void run_quietly(const std::function<void()>& edits) override;
    void capture_variables_added(ChannelRegistry& registry) override;
    bool confirm_replace_workspace() override;
    void apply_capture_workspace(const Workspace& workspace, const QString& capture_path,
                                 const UlveroImport* project) override;
    void recompute_dependencies() override;
    void update_title() override;
    void reload_live() override { folders_->reload_live_calcs(); }

    // ---- capture folders
    bool save_workspace() override;
    bool is_reviewing() const override { return review_->is_reviewing(); }
    bool writing_capture() const override;

    // ---- CSV export
    std::optional<std::string> active_instrument_id() const override;
    review::ReviewDataSource* review_data_source() override;
    bool acquisition_running() const override;
    QString elf_path() const override;
    std::optional<QString> current_capture_path() const override { return folders_->current_capture_path(); }
    QString suggested_workspace_name() const override;
    QString ask_save_file_name(const QString& title, const QString& start, const QString& filter) override;
    void show_status(const QString& text, int timeout_ms) override;

    MainWindow& window_;
    SessionPort& session_;
    std::unique_ptr<CaptureReview> review_;
    std::unique_ptr<CaptureFolders> folders_;
    std::unique_ptr<CsvExport> csv_export_;
};

}  // namespace kelvara::ui
