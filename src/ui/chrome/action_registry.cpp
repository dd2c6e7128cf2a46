/*
 * Keeps the window's actions in registration order and builds menus, toolbar and shortcut list
 * from that one sequence. Actions are registered first, which also fixes the order of the menus,
 * and then build_menus and build_toolbar place them. An action can be registered as unavailable,
 * stays disabled whatever its group says, and becomes usable once attach gives it a handler.
 */
#include "ui/chrome/action_registry.h"

#include "shared/program/errors.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>

namespace kelvara::ui {

// A single ampersand marks a mnemonic and is dropped, a double one stands for a real ampersand,
// and full stops or ellipsis characters at the end are cut: "&Save && Close..." becomes "Save &
// Close".
QString plain_label(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out.append(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == u'&') {
            out.append(u'&');
            ++i;
        }
    }
    qsizetype end = out.size();
    while (end > 0 && (out[end - 1] == u'.' || out[end - 1] == QChar(0x2026))) --end;
    out.truncate(end);
    return out.trimmed();
}

ActionRegistry::ActionRegistry(QWidget* window) : window_(window) {}

QAction* ActionRegistry::register_action(const ActionSpec& spec) {
    // Checked before the QAction is made, so a refused id leaves nothing behind on the window.
    if (index_.contains(spec.id)) throw ValueError("duplicate action id: " + spec.id.toStdString());
    auto* action = new QAction(spec.text, window_);
    if (!spec.icon.isNull()) action->setIcon(spec.icon);
    QString tip = spec.tip.isEmpty() ? spec.text : spec.tip;
    if (!spec.shortcut.isEmpty()) {
        // The spec is parsed in Qt's portable form but shown in the platform's own. Tip "Save the
        // workspace" with Ctrl+S reads "Save the workspace  (Ctrl+S)" on Linux and Windows.
        const QKeySequence keys(spec.shortcut, QKeySequence::PortableText);
        action->setShortcut(keys);
        tip += QStringLiteral("  (") + keys.toString(QKeySequence::NativeText) + u')';
    }
    action->setToolTip(tip);
    action->setStatusTip(tip);
    action->setCheckable(spec.checkable);
    action->setEnabled(spec.available && group_on(spec.group));
    if (spec.callback) {
        QObject::connect(action, &QAction::triggered, action, [callback = spec.callback] { callback(); });
    }
    // Makes the shortcut work even for an action that appears in no menu or toolbar.
    window_->addAction(action);
    // The size before the insertion is the new entry's position: with three entries the fourth
    // gets 3. Swapping this line with the next would make every lookup miss by one.
    index_.insert(spec.id, entries_.size());
    entries_.push_back({action, spec});
    if (!spec.menu.isEmpty()) reserve_menu(spec.menu);
    return action;
}

// The first mention of a title sets its place in the menu bar; later ones change nothing. Called
// ahead of registration, it can hold a place for a menu filled later.
void ActionRegistry::reserve_menu(const QString& title) {
    if (!menu_order_.contains(title)) menu_order_.append(title);
}

const ActionRegistry::Entry& ActionRegistry::entry(const QString& id) const {
    const auto it = index_.constFind(id);
    if (it == index_.constEnd()) throw ValueError("unknown action id: " + id.toStdString());
    return entries_[*it];
}

ActionRegistry::Entry& ActionRegistry::entry(const QString& id) {
    const auto it = index_.constFind(id);
    if (it == index_.constEnd()) throw ValueError("unknown action id: " + id.toStdString());
    return entries_[*it];
}

QAction* ActionRegistry::action(const QString& id) const {
    return entry(id).action;
}

const ActionSpec& ActionRegistry::spec(const QString& id) const {
    return entry(id).spec;
}

void ActionRegistry::set_group_enabled(const QString& group, bool enabled) {
    // Removed first so that turning a group off twice lists it once.
    groups_off_.removeAll(group);
    if (!enabled) groups_off_.append(group);
    for (const auto& e : entries_) {
        if (e.spec.group == group) e.action->setEnabled(enabled && e.spec.available);
    }
}

// Does not look at the group, so the last call wins: a later set_group_enabled on the action's
// group overwrites this state.
void ActionRegistry::set_enabled(const QString& id, bool enabled) {
    const Entry& e = entry(id);
    e.action->setEnabled(enabled && e.spec.available);
}

// Gives a handler to an action registered as unavailable. It works once per action, since the
// available flag set here makes a second call throw. The action is enabled only if its group is
// on.
void ActionRegistry::attach(const QString& id, std::function<void()> callback) {
    Entry& e = entry(id);
    if (e.spec.available) throw ValueError("action already has a handler: " + id.toStdString());
    e.spec.available = true;
    e.spec.callback = callback;
    QObject::connect(e.action, &QAction::triggered, e.action, [callback = std::move(callback)] {
        if (callback) callback();
    });
    e.action->setEnabled(group_on(e.spec.group));
}

void ActionRegistry::build_menus(QMenuBar* menubar) {
    // Must be set before the loops, since menu() creates nothing without a menu bar.
    menubar_ = menubar;
    // Creates all reserved menus first, even those without entries, so their order follows
    // menu_order_ and not the order in which actions happen to name them.
    for (const QString& title : menu_order_) menu(title);
    for (const auto& e : entries_) {
        if (e.spec.menu.isEmpty()) continue;
        QMenu* target = menu(e.spec.menu);
        if (e.spec.separator_before && !target->actions().isEmpty()) target->addSeparator();
        target->addAction(e.action);
    }
}

// Gives null for an unknown title until build_menus has run. After that, a new title is added at
// the end of the bar.
QMenu* ActionRegistry::menu(const QString& title) {
    if (QMenu* existing = menus_.value(title)) return existing;
    if (!menubar_) return nullptr;
    QMenu* created = menubar_->addMenu(title);
    menus_.insert(title, created);
    reserve_menu(title);
    return created;
}

void ActionRegistry::build_toolbar(QToolBar* toolbar) {
    bool first = true;
    for (const auto& e : entries_) {
        if (!e.spec.toolbar) continue;
        // Tracks what is already on the toolbar, not the position in entries_, so the first action
        // shown never gets a separator before it.
        if (e.spec.separator_before && !first) toolbar->addSeparator();
        toolbar->addAction(e.action);
        first = false;
    }
}

std::vector<ShortcutEntry> ActionRegistry::shortcut_entries() const {
    std::vector<ShortcutEntry> rows;
    for (const auto& e : entries_) {
        // Read from the action and not the spec, so a shortcut changed after registration is
        // listed as it is now.
        const QKeySequence keys = e.action->shortcut();
        if (keys.isEmpty()) continue;
        QString category = plain_label(e.spec.category);
        // An empty category falls back to the menu title, so "&File" gives "File"; an action with
        // neither goes under "Other".
        if (category.isEmpty()) category = plain_label(e.spec.menu);
        if (category.isEmpty()) category = QStringLiteral("Other");
        rows.push_back({e.spec.id, plain_label(e.spec.text), keys.toString(QKeySequence::NativeText), e.spec.tip,
                        category});
    }
    return rows;
}

}  // namespace kelvara::ui
