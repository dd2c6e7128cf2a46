// Capture folders: where the next run's capture goes, the save-first check
// at Start when captures are grouped by workspace name, the folder the
// capture dialogs start in, and Show Capture in Folder.
#include "ui/main_window/capture/capture_folders.h"

#include "core/storage/capture_naming.h"
#include "shared/program/log.h"
#include "shared/program/resources.h"
#include "ui/app/app_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/workspace/workspace_naming.h"

#include <QDate>
#include <QDesktopServices>
#include <QFileInfo>
#include "ui/dialogs/common/themed_message_box.h"
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QWidget>

namespace kelvara::ui {

namespace {
const auto folders_log = kelvara::log::get_logger("ui.main_window");

namespace fs = std::filesystem;

QString text_of(const fs::path& path) { return QString::fromStdString(path.string()); }
fs::path path_of(const QString& text) { return fs::path(text.toStdString()); }

bool is_folder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

}  // namespace

CaptureFolders::CaptureFolders(CaptureFoldersHost& host, CaptureFolderSeams seams)
    : host_(host), seams_(std::move(seams)) {}

// The icon travels as an int, so the header needs no message box type; callers pass a
// QMessageBox::Icon value and it is cast back here.
void CaptureFolders::show_box(int icon, const QString& title, const QString& text) {
    ThemedMessageBox box(static_cast<QMessageBox::Icon>(icon), title, text, QMessageBox::Ok, host_.dialog_parent());
    modal_hooks().run_dialog(box);
}

// Only composes a path; nothing is created on disk. The result is absent just when no base folder
// is set and both groupings are off. Otherwise the day's folder comes outside the workspace's: a
// base of "/data" with both groupings on gives "/data", then the day as yyyy-MM-dd, then the
// workspace subfolder.
std::optional<fs::path> CaptureFolders::resolve_capture_dir() const {
    const QString base = app_settings::captures_dir();
    const bool by_date = app_settings::captures_by_date();
    const bool by_workspace = app_settings::captures_by_workspace();
    if (base.isEmpty() && !by_date && !by_workspace) return std::nullopt;
    // A grouping needs a concrete root to append to, so the default folder is spelled out here
    // instead of being left to the writer.
    fs::path dir = base.isEmpty() ? storage::default_captures_dir() : path_of(base);
    if (by_date) dir /= QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    if (by_workspace) dir /= workspace_subfolder(host_.workspace_path()).toStdString();
    return dir;
}

// Asks only when grouping by workspace is on and the workspace has no file, because
// resolve_capture_dir derives the subfolder from that file's path.
bool CaptureFolders::ensure_workspace_saved_for_capture_grouping() {
    if (!app_settings::captures_by_workspace() || host_.workspace_path()) return true;
    ThemedMessageBox box(QMessageBox::Warning, QStringLiteral("Save workspace first"),
                    QStringLiteral("Captures are set to be grouped into a subfolder named after the workspace, but "
                                   "this workspace hasn't been saved yet."),
                    QMessageBox::NoButton, host_.dialog_parent());
    box.setInformativeText(QStringLiteral("Save the workspace now, or turn off 'Organize captures by workspace name' "
                                          "in Preferences, before starting acquisition."));
    QPushButton* save = box.addButton(QStringLiteral("Save Workspace…"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(save);
    modal_hooks().run_dialog(box);
    // Any way out of the box other than the save button, Cancel and Escape included, refuses the
    // Start.
    if (box.clickedButton() != save) return false;
    // The path is looked up again after the save: a reported success without a path would still
    // leave the subfolder without a name.
    return host_.save_workspace() && host_.workspace_path().has_value();
}

// Tries folders in turn: the remembered one, the shipped examples, the next run's folder, then the
// plain base. The examples come up only while nothing has been remembered; a remembered folder
// that has since vanished skips them. The last fallback is returned unchecked, so callers can
// receive a folder that does not exist.
QString CaptureFolders::capture_browse_dir() const {
    const QString last = app_settings::last_capture_open_dir();
    if (is_folder(last)) return last;
    if (last.isEmpty()) {
        const auto& examples = seams_.example_captures_dir;
        const QString shipped = text_of(examples ? examples() : examples_path({"captures"}));
        if (is_folder(shipped)) return shipped;
    }
    // The next run's folder often does not exist yet, for example the day's folder before the
    // first capture of that day; the dialogs then start at the base.
    if (const auto next = resolve_capture_dir(); next && is_folder(text_of(*next))) return text_of(*next);
    const QString base = app_settings::captures_dir();
    return base.isEmpty() ? text_of(storage::default_captures_dir()) : base;
}

std::optional<QString> CaptureFolders::current_capture_path() const {
    const QStringList reviewed = host_.reviewed_capture_paths();
    if (!reviewed.isEmpty()) return reviewed.front();
    auto last = host_.last_capture_path();
    // The host may report an empty path as well as none; both become absent, so callers test one
    // condition.
    if (!last || last->isEmpty()) return std::nullopt;
    return last;
}

// Uses the capture's folder even when the file itself is gone, as long as the folder is still
// there.
QString CaptureFolders::capture_reveal_dir() const {
    if (const auto current = current_capture_path()) {
        const QString folder = QFileInfo(*current).absolutePath();
        if (is_folder(folder)) return folder;
    }
    return capture_browse_dir();
}

bool CaptureFolders::select_capture_in_file_manager(const QString& path) {
    // Read once and handed to both steps, so the command is run under the same platform rules it
    // was built for.
    const RevealPlatform platform = current_reveal_platform();
    return select_in_file_manager(select_in_file_manager_cmd(path, platform, seams_.find_executable), platform,
                                  seams_.run_program);
}

void CaptureFolders::on_reveal_capture() {
    const auto current = current_capture_path();
    // The path can outlive its file, which may have been moved or deleted since; selecting is
    // tried only for a file that is there. When selecting fails, control falls through to opening
    // the folder.
    if (current && QFileInfo::exists(*current)) {
        folders_log.info("Revealing capture: {}", current->toStdString());
        if (select_capture_in_file_manager(*current)) return;
    }
    const QString folder = capture_reveal_dir();
    // capture_browse_dir can end in a folder that was never created. That is normal before a first
    // run, so it gets an information box and no attempt to open it.
    if (!QFileInfo::exists(folder)) {
        show_box(QMessageBox::Information, QStringLiteral("No captures folder yet"),
                 QStringLiteral("'%1' does not exist yet — it is created when acquisition first writes a capture.")
                     .arg(folder));
        return;
    }
    folders_log.info("Opening captures folder: {}", folder.toStdString());
    const QUrl url = QUrl::fromLocalFile(folder);
    if (seams_.open_url ? seams_.open_url(url) : QDesktopServices::openUrl(url)) return;
    show_box(QMessageBox::Warning, QStringLiteral("Cannot open folder"),
             QStringLiteral("The system file manager could not open:\n") + folder);
}

void CaptureFolders::attach_commands(ActionRegistry& actions) {
    actions.attach(QLatin1String(cmd::CAPTURE_REVEAL), [this] { on_reveal_capture(); });
}

}  // namespace kelvara::ui
