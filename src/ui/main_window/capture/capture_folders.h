#pragma once
// Capture files outside review: the folder the next run's capture goes to,
// the save-first question at Start when captures are grouped by workspace
// name, the folder the capture dialogs start in, Show Capture in Folder, and
// the last run's own capture while acquisition is stopped: it seeds a
// variable newly added to a live instrument and recomputes calculated
// curves after an edit or on Reload. During a run the writer holds the file
// open, so nothing here reads it then. Logs as "ui.main_window".
#include "core/storage/capture_reader.h"
#include "shared/json/ordered_map.h"
#include "ui/dashboard/view.h"
#include "ui/main_window/capture/capture_folder_seams.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>

namespace kelvara {
class ChannelRegistry;
struct Channel;
}  // namespace kelvara

namespace kelvara::ui {

class ActionRegistry;

// What the capture folders need of the main window.
class CaptureFoldersHost {
public:
    virtual ~CaptureFoldersHost() = default;
    virtual QWidget* dialog_parent() = 0;
    // The registry of core 0, or null when none exists yet.
    virtual ChannelRegistry* registry() = 0;
    virtual const OrderedMap<std::string, View>& instruments() const = 0;
    // The saved workspace's file; absent while it was never saved.
    virtual std::optional<QString> workspace_path() const = 0;
    // Save Workspace; true when the file was written.
    virtual bool save_workspace() = 0;
    // The files under review, empty while live.
    virtual QStringList reviewed_capture_paths() const = 0;
    virtual bool is_reviewing() const = 0;
    // The session's last capture path (possibly empty text), or absent.
    virtual std::optional<QString> last_capture_path() const = 0;
    // A run is going or stopping: the writer holds the last capture open.
    virtual bool writing_capture() const = 0;
    // The samples under the instruments were replaced wholesale: measurements
    // made of the old ones go.
    virtual void samples_replaced() {}
};

class CaptureFolders {
public:
    CaptureFolders(CaptureFoldersHost& host, CaptureFolderSeams seams);
    CaptureFolders(const CaptureFolders&) = delete;
    CaptureFolders& operator=(const CaptureFolders&) = delete;

    void on_reveal_capture();

    // The folder of the next capture; absent for the writer's default.
    std::optional<std::filesystem::path> resolve_capture_dir() const;
    // False when Start must stop: captures grouped by workspace name and the
    // workspace still unsaved after the save-first question.
    bool ensure_workspace_saved_for_capture_grouping();
    // Where the open-capture and export dialogs start.
    QString capture_browse_dir() const;
    // The first reviewed file, else this session's last capture; absent
    // when there is neither.
    std::optional<QString> current_capture_path() const;

    // Seeds a member just added to a live instrument: history another
    // instrument holds, else the last run's capture.
    void backfill_live_history(const std::string& instrument_id, const std::string& channel_id);
    // Recomputes a calculated variable over the last run's capture after an edit.
    void redraw_calc_live(const std::string& channel_id);
    // Reload while live: every plotted calculated variable from the last run's capture.
    void reload_live_calcs();

    // Binds the commands this part carries out to their entries.
    void attach_commands(ActionRegistry& actions);

private:
    // The folder Show Capture in Folder opens when it cannot select the file.
    QString capture_reveal_dir() const;
    bool select_capture_in_file_manager(const QString& path);
    void show_box(int icon, const QString& title, const QString& text);
    // The last run's capture path when that file exists and the writer is done with it.
    std::optional<QString> readable_last_capture() const;
    void backfill_from_capture(const View& view, const Channel& channel);
    // Replaces the variable's curve on every member instrument that can; the count.
    int replace_live_history(const std::string& channel_id, const storage::Series& series);
    // The Analysis panel drops its results and the analysis instruments recompute.
    void refresh_analysis();

    CaptureFoldersHost& host_;
    CaptureFolderSeams seams_;
};

}  // namespace kelvara::ui
