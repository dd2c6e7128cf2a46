/*
 * Keeps a test's data and settings out of the user's own folders while a guard object lives. The
 * constructor saves two XDG variables and the application's names, then points them, and the
 * QSettings paths, at folders of the guard's own. The destructor puts the variables and names
 * back, but not the QSettings paths.
 */
#include "support/isolated_settings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

#include <cstdlib>

namespace kelvara::testing {
namespace {

// A variable set to "" comes back as an empty string, not nullopt, so restore_env can tell it from
// an unset one.
std::optional<std::string> get_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

void restore_env(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

// setPath affects only QSettings objects created afterwards; existing ones keep their files.
void point_settings_at(const std::filesystem::path& root) {
    const auto user = QString::fromStdString((root / "config").string());
    const auto system = QString::fromStdString((root / "system").string());
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, user);
        QSettings::setPath(format, QSettings::SystemScope, system);
    }
}

}  // namespace

// The initializers must read the old values before the body overwrites them.
IsolatedSettings::IsolatedSettings()
    : saved_data_home_{"XDG_DATA_HOME", get_env("XDG_DATA_HOME")},
      saved_config_home_{"XDG_CONFIG_HOME", get_env("XDG_CONFIG_HOME")},
      saved_org_(QCoreApplication::organizationName()),
      saved_app_(QCoreApplication::applicationName()) {
    std::filesystem::create_directories(data_home());
    std::filesystem::create_directories(config_home());
    ::setenv("XDG_DATA_HOME", data_home().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
    QStandardPaths::setTestModeEnabled(true);
    // A default-constructed QSettings picks its file by these two names.
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvara"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvara"));
    point_settings_at(root());
}

IsolatedSettings::~IsolatedSettings() {
    restore_env(saved_data_home_.name, saved_data_home_.value);
    restore_env(saved_config_home_.name, saved_config_home_.value);
    QCoreApplication::setOrganizationName(saved_org_);
    QCoreApplication::setApplicationName(saved_app_);
    // Settings made after this point must still never reach the user's store:
    // leave them pointed at a folder that no longer exists rather than at HOME.
    point_settings_at(root() / "gone");
}

}  // namespace kelvara::testing
