/*
 * Fills a submenu with one exclusive, checkable row per available theme and with the commands that
 * create, edit or delete a scheme. The rows are thrown away and built again each time the submenu
 * is about to show, so they follow the theme manager's current list. A theme change in between
 * only moves the check mark. The theme manager holds the current scheme; nothing here keeps a copy
 * of it.
 */
#include "ui/main_window/view/color_scheme_menu.h"

#include <QActionGroup>

#include "ui/chrome/menus.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/common/themed_question.h"
#include "ui/dialogs/preferences/color_scheme_dialog.h"
#include "ui/theme/theme_manager.h"

namespace kelvara::ui {

ColorSchemeMenu::ColorSchemeMenu(QWidget* dialog_parent) : QObject(dialog_parent), parent_(dialog_parent) {
    // The theme can change before build() has run, when there is no menu to refresh. Edit and
    // Delete are not updated here; their enabling is worked out again at the next rebuild.
    connect(&theme_manager(), &ThemeManager::theme_changed, this, [this] {
        if (menu_) refresh_color_scheme_menu();
    });
}

void ColorSchemeMenu::build(QMenu& view_menu) {
    menu_ = add_submenu(&view_menu, QStringLiteral("Color Scheme"), "color_scheme_menu");
    connect(menu_, &QMenu::aboutToShow, this, &ColorSchemeMenu::rebuild_color_scheme_menu);
    rebuild_color_scheme_menu();
}

void ColorSchemeMenu::rebuild_color_scheme_menu() {
    QMenu* menu = menu_;
    menu->clear();
    scheme_actions_.clear();
    // Clearing the menu deletes the actions it owns but not the group, which is merely its child
    // object. Without this delete, every opening would leave another group behind.
    delete scheme_group_;
    auto* group = new QActionGroup(menu);
    scheme_group_ = group;
    group->setExclusive(true);
    ThemeManager& themes = theme_manager();
    for (const QString& name : themes.available_themes()) {
        QAction* entry = menu->addAction(name);
        entry->setCheckable(true);
        group->addAction(entry);
        connect(entry, &QAction::triggered, this, [name] { theme_manager().set_theme(name); });
        scheme_actions_.insert(name, entry);
    }
    refresh_color_scheme_menu();
    menu->addSeparator();
    // Taken once per rebuild, so Edit and Delete are both greyed out while a built-in scheme is
    // current.
    const bool user_scheme = !themes.is_builtin(themes.current_name());
    connect(menu->addAction(QStringLiteral("New Color Scheme…")), &QAction::triggered, this,
            &ColorSchemeMenu::on_new_color_scheme);
    QAction* edit = menu->addAction(QStringLiteral("Edit Current Scheme…"));
    edit->setEnabled(user_scheme);
    connect(edit, &QAction::triggered, this, &ColorSchemeMenu::on_edit_color_scheme);
    QAction* remove = menu->addAction(QStringLiteral("Delete Current Scheme…"));
    remove->setEnabled(user_scheme);
    connect(remove, &QAction::triggered, this, &ColorSchemeMenu::on_delete_color_scheme);
}

void ColorSchemeMenu::refresh_color_scheme_menu() {
    const QString current = theme_manager().current_name();
    for (auto it = scheme_actions_.cbegin(); it != scheme_actions_.cend(); ++it) {
        if (it.value()) it.value()->setChecked(it.key() == current);
    }
}

void ColorSchemeMenu::on_new_color_scheme() {
    ColorSchemeDialog dialog(theme_manager().current_theme(), parent_, true);
    modal_hooks().run_dialog(dialog);
}

void ColorSchemeMenu::on_edit_color_scheme() {
    ThemeManager& themes = theme_manager();
    if (themes.is_builtin(themes.current_name())) return;
    ColorSchemeDialog dialog(themes.current_theme(), parent_);
    modal_hooks().run_dialog(dialog);
}

void ColorSchemeMenu::on_delete_color_scheme() {
    ThemeManager& themes = theme_manager();
    const QString name = themes.current_name();
    if (themes.is_builtin(name)) return;
    const auto answer = ask(parent_, QStringLiteral("Delete colour scheme"),
                            QStringLiteral("Delete the colour scheme \u201c%1\u201d?").arg(name),
                            QDialogButtonBox::Yes | QDialogButtonBox::No, QDialogButtonBox::No);
    // The name was copied before the question, so the scheme deleted is the one the user was asked
    // about.
    if (answer == QDialogButtonBox::Yes) themes.delete_scheme(name);
}

}  // namespace kelvara::ui
