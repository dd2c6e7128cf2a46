#pragma once
// Every user command is declared once as an ActionSpec and registered here,
// which makes it one Qt action surfaced through its menu entry, its toolbar
// button and its keyboard shortcut at once; the same table feeds the
// keyboard-shortcut sheet, so the sheet shows the keys that really fire.
#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

namespace kelvara::ui {

struct ActionSpec {
    QString id;                      // unique, dotted, prefix = area ("file.open")
    QString text;                    // menu text, may hold "&" mnemonics and a trailing "…"
    std::function<void()> callback;  // run on trigger (the checked state is not passed)
    QString shortcut;                // portable key text ("Ctrl+Shift+O")
    QString tip;                     // tooltip, status tip, sheet description
    QString menu;                    // top-level menu title ("&File"); empty for none
    bool toolbar = false;            // also on the main toolbar
    bool checkable = false;
    QString group;                   // enabling group: "idle", "running" or empty (always)
    QIcon icon;                      // null for none
    bool separator_before = false;   // opens a new group in its menu and on the toolbar
    QString category;                // sheet heading; empty = the menu's title
    // False for a command whose feature is not in this build yet: it is
    // registered and placed but stays disabled (its tip still shows) until a
    // handler is attached.
    bool available = true;
};

// One row of the shortcut sheet.
struct ShortcutEntry {
    QString id;
    QString label;        // plain label of the command's text
    QString keys;         // the live shortcut in the platform's native text
    QString description;  // the command's tip, possibly empty
    QString category;     // plain label of the category, else of the menu, else "Other"

    bool operator==(const ShortcutEntry&) const = default;
};

// A menu text without mnemonics ("&&" becomes "&", other "&" go), trailing
// dots and ellipses, and surrounding white space.
QString plain_label(const QString& text);

class ActionRegistry {
public:
    // Bound to the main window, which parents every action.
    explicit ActionRegistry(QWidget* window);
    ActionRegistry(const ActionRegistry&) = delete;
    ActionRegistry& operator=(const ActionRegistry&) = delete;

    // Creates the command's action (see ActionSpec) and adds it to the window
    // so its shortcut works anywhere in it. A registered id throws
    // kelvara::ValueError "duplicate action id: <id>" and changes nothing.
    QAction* register_action(const ActionSpec& spec);
    // Gives a menu its place on the bar now, unless it already has one.
    void reserve_menu(const QString& title);

    // An unknown id throws kelvara::ValueError.
    QAction* action(const QString& id) const;
    const ActionSpec& spec(const QString& id) const;
    bool contains(const QString& id) const { return index_.contains(id); }
    const QStringList& menu_order() const { return menu_order_; }

    // Switches a group's commands; unavailable commands stay disabled.
    void set_group_enabled(const QString& group, bool enabled);
    // Enables or disables one command; an unavailable one stays disabled.
    void set_enabled(const QString& id, bool enabled);
    bool is_available(const QString& id) const { return entry(id).spec.available; }
    // Gives an unavailable command its handler and makes it available: it is
    // enabled unless its group is switched off. An available id throws
    // kelvara::ValueError.
    void attach(const QString& id, std::function<void()> callback);

    // One menu per reserved title, in order, holding its commands in
    // registration order; separator_before gives a separator unless the menu
    // is still empty. Called once.
    void build_menus(QMenuBar* menubar);
    // The top-level menu of that title, added at the end of the bar when it
    // does not exist yet; null before build_menus.
    QMenu* menu(const QString& title);
    // Adds every toolbar command in registration order; separator_before gives
    // a separator unless it is the first toolbar command.
    void build_toolbar(QToolBar* toolbar);

    // One row per command that has a shortcut, in registration order.
    std::vector<ShortcutEntry> shortcut_entries() const;

private:
    struct Entry {
        QAction* action;
        ActionSpec spec;
    };
    const Entry& entry(const QString& id) const;
    Entry& entry(const QString& id);
    bool group_on(const QString& group) const { return group.isEmpty() || !groups_off_.contains(group); }

    QWidget* window_;
    std::vector<Entry> entries_;
    QHash<QString, size_t> index_;
    QStringList menu_order_;
    QMenuBar* menubar_ = nullptr;
    QHash<QString, QMenu*> menus_;
    QStringList groups_off_;
};

}  // namespace kelvara::ui
