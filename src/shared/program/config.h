#pragma once
// The application's one settings store, the one-time port of the earlier
// application's store, and the recent-file lists and last workspace.
#include <QSettings>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

inline constexpr std::string_view SETTINGS_ORG = "Kelvara";
inline constexpr std::string_view SETTINGS_APP = "Kelvara";
inline constexpr std::string_view LEGACY_SETTINGS_ORG = "Ondrel";
inline constexpr std::string_view LEGACY_SETTINGS_APP = "Ondrel";
inline constexpr std::size_t MAX_RECENT_WORKSPACES = 10;
inline constexpr std::size_t MAX_RECENT_ELFS = 10;

inline constexpr std::string_view KEY_LAST_WORKSPACE = "workspace/last";
inline constexpr std::string_view KEY_RECENT_WORKSPACES = "workspace/recent";
inline constexpr std::string_view KEY_RECENT_ELFS = "elf/recent";

// A handle on the application's settings store (native format, user scope,
// organisation and application "Kelvara"). Handles are cheap and all address
// the same data; one handle belongs to one thread.
std::unique_ptr<QSettings> settings();

// When the current store is empty, copies every key of the earlier
// application's store ("Ondrel") into it and returns how many; a store that
// holds any key is never touched (returns 0). The earlier store is left as is.
int migrate_legacy_settings();

// The recent lists as stored: a JSON array text of path texts, newest first.
// Reading drops anything that is not a non-empty text; a value that is not a
// JSON array reads as an empty list.
std::vector<std::string> parse_recent_list(const QString& stored);
// Drops empty entries and repeats (the first stays), keeps `limit` entries,
// and writes them as a JSON array text.
QString encode_recent_list(const std::vector<std::string>& entries, std::size_t limit);

// The last workspace and the recent lists. Used on the UI thread.
class AppConfig {
public:
    AppConfig();
    explicit AppConfig(std::shared_ptr<QSettings> store);

    std::string last_workspace() const;
    void set_last_workspace(const std::string& path);

    std::vector<std::string> recent_workspaces() const;
    void set_recent_workspaces(const std::vector<std::string>& paths);
    void push_recent_workspace(const std::string& path);
    void drop_recent_workspace(const std::string& path);
    void clear_recent_workspaces();

    std::vector<std::string> recent_elfs() const;
    void set_recent_elfs(const std::vector<std::string>& paths);
    void push_recent_elf(const std::string& path);
    void drop_recent_elf(const std::string& path);
    void clear_recent_elfs();

    QSettings& store() const { return *store_; }

private:
    std::vector<std::string> read_list(std::string_view key) const;
    void write_list(std::string_view key, const std::vector<std::string>& paths, std::size_t limit);
    void push(std::string_view key, const std::string& path, std::size_t limit);
    void drop(std::string_view key, const std::string& path, std::size_t limit);

    std::shared_ptr<QSettings> store_;
};

}  // namespace kelvara
