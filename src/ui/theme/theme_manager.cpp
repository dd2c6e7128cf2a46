/*
 * Holds one current scheme and pushes it out to the application. set_theme, save_scheme and
 * apply_working follow the same path: copy the scheme into current_, install style and palette,
 * then emit theme_changed, so handlers find the new palette already set. The first two write the
 * name to the settings before installing, while a preview leaves the saved name alone. Schemes are
 * looked up in the store by name, and deleting the current one goes back through set_theme.
 */
#include "ui/theme/theme_manager.h"

#include "shared/program/log.h"
#include "ui/app/app_settings.h"
#include "ui/theme/control_style.h"
#include "ui/theme/indicators.h"

#include <QApplication>

namespace kelvara::ui {
namespace {

const auto theme_manager_log = kelvara::log::get_logger("ui.theme");

std::string quoted_for_log(const QString& name) {
    const std::string text = name.toStdString();
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    out += text;
    out += '\'';
    return out;
}

// Gives null both before an application exists and for a QCoreApplication without widgets, because
// the cast fails.
QApplication* widget_application() {
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

bool style_installed() {
    return widget_application() && qobject_cast<ThemedControlStyle*>(QApplication::style()) != nullptr;
}

}  // namespace

ThemeManager::ThemeManager(QObject* parent) : QObject(parent) {
    // The first receiver of every change, connected before any widget can
    // connect its own: the state icons are repainted in the new colours
    // whoever asks for them next.
    connect(this, &ThemeManager::theme_changed, this, [] { forget_indicator_icons(); });
    const QString saved = app_settings::theme();
    if (auto found = store_.find(saved)) {
        make_current(*found, ThemeStore::is_builtin(saved));
    } else {
        make_current(*builtin_theme(DEFAULT_THEME_NAME), true);
    }
}

// Sets the scheme and its flag as a pair, because set_theme and delete_scheme judge the current
// scheme by both.
void ThemeManager::make_current(const Theme& theme, bool builtin) {
    current_ = theme;
    current_is_builtin_ = builtin;
}

QStringList ThemeManager::available_themes() const {
    QStringList names;
    for (const auto& theme : store_.all_themes()) names.append(theme.name);
    return names;
}

bool ThemeManager::install() {
    if (!widget_application()) return false;
    // setStyle takes ownership of the new style, so it is made only when the installed one is of
    // another type; the palette is replaced on every call.
    if (!style_installed()) QApplication::setStyle(new ThemedControlStyle);
    QApplication::setPalette(current_.to_qpalette());
    return true;
}

void ThemeManager::apply_saved() {
    install();
}

void ThemeManager::set_theme(const QString& name) {
    const auto found = store_.find(name);
    if (!found) {
        theme_manager_log.warning("set_theme: unknown theme {}", quoted_for_log(name));
        return;
    }
    const bool builtin = ThemeStore::is_builtin(name);
    // The flag matters here: a preview named "Dark" is current with the flag false, so choosing
    // Dark still restores the built-in colours. User schemes are always reapplied, as a preview
    // may have changed them under the same name.
    if (builtin && current_is_builtin_ && current_.name == name && style_installed()) return;
    make_current(*found, builtin);
    app_settings::set_theme(name);
    install();
    theme_manager_log.info("Theme changed to {}", quoted_for_log(name));
    emit theme_changed(current_);
}

void ThemeManager::apply_working(const Theme& theme) {
    make_current(theme, false);
    install();
    emit theme_changed(current_);
}

void ThemeManager::save_scheme(const Theme& theme) {
    // Checked before the store is asked, so that a refused scheme never becomes current or
    // persisted.
    if (ThemeStore::is_builtin(theme.name)) {
        theme_manager_log.warning("save_scheme: {} clashes with a built-in", quoted_for_log(theme.name));
        return;
    }
    store_.save_theme(theme);
    make_current(theme, false);
    app_settings::set_theme(theme.name);
    install();
    theme_manager_log.info("Colour scheme {} saved", quoted_for_log(theme.name));
    emit theme_changed(current_);
}

bool ThemeManager::delete_scheme(const QString& name) {
    if (!store_.delete_theme(name)) return false;
    theme_manager_log.info("Colour scheme {} deleted", quoted_for_log(name));
    // A preview that carries the deleted name counts as current too and is replaced by the default
    // scheme.
    if (current_.name == name && !current_is_builtin_) set_theme(DEFAULT_THEME_NAME);
    return true;
}

ThemeManager& theme_manager() {
    // Lives until the end of the process; it owns nothing Qt must free first.
    static ThemeManager* manager = new ThemeManager;
    return *manager;
}

const Theme& current_theme() {
    return theme_manager().current_theme();
}

}  // namespace kelvara::ui
