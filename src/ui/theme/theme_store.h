#pragma once
// The user's own colour schemes, kept in the settings store as one JSON object
// that maps each scheme's name to its dictionary form, in the order the
// schemes were first saved. Built-in schemes are never stored.
#include "ui/theme/theme.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvara::ui {

// Settings key holding the JSON text of the user schemes.
inline const QString USER_THEMES_KEY = QStringLiteral("color_schemes/user_themes");

class ThemeStore {
public:
    // Whether `name` is "Dark" or "Light".
    static bool is_builtin(const QString& name);

    // Every stored user scheme in stored order (each named by its key);
    // entries under a built-in name are skipped. Unreadable stored text logs
    // "Could not read colour schemes: ..." and gives none.
    std::vector<Theme> user_themes() const;
    // Dark, Light, then the user schemes; re-reads the store on every call.
    std::vector<Theme> all_themes() const;
    // The scheme of that name from all_themes(), or null.
    std::optional<Theme> find(const QString& name) const;

    // Adds the scheme at the end, or replaces one of the same name in place.
    // A built-in name is refused with a warning; returns whether it was stored.
    bool save_theme(const Theme& theme) const;
    // Removes a stored user scheme; false for a built-in or unknown name.
    bool delete_theme(const QString& name) const;
};

}  // namespace kelvara::ui
