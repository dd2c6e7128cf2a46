#pragma once
// Helpers of the menus whose entries are data, and a menu whose rows can be
// a check box and a submenu at once. Qt draws the
// check of a checkable action that owns a submenu but never toggles it on
// release; this menu toggles it on a left click that starts and ends on the
// same row, then closes the whole menu chain.
#include <QMenu>
#include <QPointer>

namespace kelvara::ui {

// An entry whose command is not in this build yet, or a note: shown, disabled.
QAction* add_pending(QMenu* menu, const QString& text);
// Empties a menu of data entries, with the submenus it made.
void clear_menu(QMenu* menu);
// A submenu with its object name and tool tips on.
QMenu* add_submenu(QMenu* parent, const QString& title, const char* object_name);

// A menu whose rows can be a check box and a submenu at once.
class CheckableSubmenuMenu : public QMenu {
    Q_OBJECT
public:
    explicit CheckableSubmenuMenu(const QString& title, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QAction> pressed_;
};

}  // namespace kelvara::ui
