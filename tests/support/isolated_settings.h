#pragma once
// An isolated settings store: while one of these lives, every QSettings made
// in the process (native or INI format, user or system scope) and the per-user
// data folder (XDG_DATA_HOME / XDG_CONFIG_HOME) live in a fresh temporary
// folder, never in the user's own store. The test main installs one for the
// whole run; a test that needs a fresh empty store makes its own.
#include "support/temp_dir.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace kelvara::testing {

class IsolatedSettings {
public:
    IsolatedSettings();
    ~IsolatedSettings();
    IsolatedSettings(const IsolatedSettings&) = delete;
    IsolatedSettings& operator=(const IsolatedSettings&) = delete;

    const std::filesystem::path& root() const { return dir_.path(); }
    // Folder that stands in for the per-user data folder base (XDG_DATA_HOME).
    std::filesystem::path data_home() const { return dir_.path() / "data"; }
    std::filesystem::path config_home() const { return dir_.path() / "config"; }

private:
    struct SavedEnv {
        std::string name;
        std::optional<std::string> value;
    };
    TempDir dir_{"kelvara-settings"};
    SavedEnv saved_data_home_;
    SavedEnv saved_config_home_;
    QString saved_org_;
    QString saved_app_;
};

}  // namespace kelvara::testing
