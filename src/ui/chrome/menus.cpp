/*
 * Builds and empties menus made from data, and adds a menu whose rows can be toggled although they
 * open a submenu. The press handler remembers an eligible row, and the release handler triggers it
 * only when the pointer is still on that row, after the base class has done its own work.
 */
#include "ui/chrome/menus.h"

#include <QMouseEvent>

namespace kelvara::ui {

QAction* add_pending(QMenu* menu, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setEnabled(false);
    return action;
}

void clear_menu(QMenu* menu) {
    // Collected before clear(), which deletes the actions the menu owns but not the submenu
    // widgets; left alone, those would pile up with every refill.
    const QList<QMenu*> submenus = menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    menu->clear();
    qDeleteAll(submenus);
}

QMenu* add_submenu(QMenu* parent, const QString& title, const char* object_name) {
    QMenu* menu = parent->addMenu(title);
    menu->setObjectName(QString::fromLatin1(object_name));
    menu->setToolTipsVisible(true);
    return menu;
}
namespace {

bool is_checkable_submenu(const QAction* action) {
    return action && action->isEnabled() && action->isCheckable() && action->menu();
}

}  // namespace

CheckableSubmenuMenu::CheckableSubmenuMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {}

void CheckableSubmenuMenu::mousePressEvent(QMouseEvent* event) {
    QAction* under = actionAt(event->position().toPoint());
    pressed_ = is_checkable_submenu(under) ? under : nullptr;
    QMenu::mousePressEvent(event);
}

void CheckableSubmenuMenu::mouseReleaseEvent(QMouseEvent* event) {
    QPointer<QAction> remembered = pressed_;
    pressed_ = nullptr;
    const QPoint pos = event->position().toPoint();
    const Qt::MouseButton button = event->button();
    // The base handler and trigger() can both run handlers that delete this menu, so everything
    // needed later is copied first and the guard is checked after each.
    QPointer<CheckableSubmenuMenu> self(this);
    QMenu::mouseReleaseEvent(event);
    if (!self || !remembered || button != Qt::LeftButton) return;
    QAction* under = actionAt(pos);
    if (under != remembered || !is_checkable_submenu(under)) return;
    under->trigger();
    if (!self) return;  // the handler rebuilt the menus
    // Close the chain: this menu and every menu it hangs from; hiding the
    // top one also releases the menu bar's highlight.
    for (QWidget* w = this; w; w = w->parentWidget()) {
        auto* menu = qobject_cast<QMenu*>(w);
        if (!menu) break;
        menu->hide();
    }
}

}  // namespace kelvara::ui
