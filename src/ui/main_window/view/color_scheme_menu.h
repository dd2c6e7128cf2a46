#pragma once
// View ▸ Color Scheme: one checked row per scheme, then New, Edit and Delete
// of a user's scheme (the built-in ones cannot be edited or deleted).
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

namespace kelvara::ui {

class ColorSchemeMenu : public QObject {
public:
    // Dialogs open over `dialog_parent`, which owns the menu's part.
    explicit ColorSchemeMenu(QWidget* dialog_parent);

    void build(QMenu& view_menu);

private:
    void rebuild_color_scheme_menu();
    // Checks the current scheme's row.
    void refresh_color_scheme_menu();
    void on_new_color_scheme();
    void on_edit_color_scheme();
    void on_delete_color_scheme();

    QWidget* parent_;
    QMenu* menu_ = nullptr;
    QPointer<QActionGroup> scheme_group_;
    QHash<QString, QPointer<QAction>> scheme_actions_;
};

}  // namespace kelvara::ui
