#pragma once
// The process-wide colour-scheme manager: holds the current scheme, installs
// the application style (once) and the scheme's palette, persists the
// selected name and announces every change with `theme_changed`.
//
// `theme_changed` is delivered synchronously after the application palette was
// replaced but before widgets have processed the palette-change event: a
// handler that needs a palette colour reads QApplication::palette(), never a
// widget's own.
#include "ui/theme/theme.h"
#include "ui/theme/theme_store.h"

#include <QObject>
#include <QStringList>

namespace kelvara::ui {

class ThemeManager : public QObject {
    Q_OBJECT
public:
    // Takes the saved scheme (an unknown name gives Light). Installs nothing
    // until apply_saved() or a change.
    explicit ThemeManager(QObject* parent = nullptr);

    const Theme& current_theme() const { return current_; }
    QString current_name() const { return current_.name; }
    // Names of all schemes: Dark, Light, then the user schemes in stored order.
    QStringList available_themes() const;
    bool is_builtin(const QString& name) const { return ThemeStore::is_builtin(name); }
    // The colour of a role of the current scheme (magenta for an unknown role).
    QColor color(QStringView role) const { return current_.color(role); }
    const ThemeStore& store() const { return store_; }

    // Installs the style (once) and the current palette; neither persists nor signals.
    void apply_saved();
    // Activates the named scheme, persists the name, installs and signals. An
    // unknown name only logs a warning; re-selecting the current built-in
    // scheme does nothing.
    void set_theme(const QString& name);
    // Live preview: makes `theme` current, installs and signals, without
    // persisting or logging.
    void apply_working(const Theme& theme);
    // Stores a user scheme and makes it the current, persisted scheme; a
    // built-in name is refused with a warning.
    void save_scheme(const Theme& theme);
    // Deletes a user scheme (Light takes over when it was current); returns
    // whether anything was deleted.
    bool delete_scheme(const QString& name);

signals:
    void theme_changed(const kelvara::ui::Theme& theme);

private:
    // Installs style and palette; false when there is no application yet.
    bool install();
    void make_current(const Theme& theme, bool builtin);

    ThemeStore store_;
    Theme current_;
    bool current_is_builtin_ = true;
};

// The process-wide manager, created on first use.
ThemeManager& theme_manager();
// The manager's current scheme.
const Theme& current_theme();

}  // namespace kelvara::ui

Q_DECLARE_METATYPE(kelvara::ui::Theme)
