#pragma once
// Helpers shared by the docking tests: synthetic drags, layout snapshots and
// an injectable mouse-button state.
#include "ui/common/dnd.h"
#include "ui/dashboard/dock_helpers.h"
#include "ui/dashboard/instrument_dock.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDockWidget>
#include <QDropEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QTabBar>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kelvara::ui::test_support {

inline void settle(int turns = 4) {
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

inline std::unique_ptr<QMimeData> instrument_mime(const QString& id, const QString& title = "T",
                                                  const QString& kind = "plot") {
    auto data = std::make_unique<QMimeData>();
    data->setData(INSTRUMENT_MIME, (id + "\n" + title + "\n" + kind).toUtf8());
    return data;
}

inline std::unique_ptr<QMimeData> list_mime(const QString& type, const QStringList& items) {
    auto data = std::make_unique<QMimeData>();
    data->setData(type, items.join('\n').toUtf8());
    return data;
}

// Sends one drag event of `type` at `pos` to `target`; true when it was accepted.
inline bool send_drag(QWidget* target, QEvent::Type type, QPoint pos, const QMimeData* data) {
    if (type == QEvent::DragEnter) {
        QDragEnterEvent e(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
        return e.isAccepted();
    }
    if (type == QEvent::DragMove) {
        QDragMoveEvent e(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
        return e.isAccepted();
    }
    if (type == QEvent::DragLeave) {
        QDragLeaveEvent e;
        QCoreApplication::sendEvent(target, &e);
        return true;
    }
    // The toolkit delivers a drop only to the widget that took the drag's enter.
    send_drag(target, QEvent::DragEnter, pos, data);
    QDropEvent e(QPointF(pos), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
    return e.isAccepted();
}

// Visible direct-child tab bars of a docking window with at least `min_tabs` tabs.
inline std::vector<QTabBar*> visible_tab_bars(QMainWindow& window, int min_tabs = 2) {
    std::vector<QTabBar*> out;
    for (QTabBar* bar : window.findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (bar->isVisible() && bar->count() >= min_tabs) out.push_back(bar);
    }
    return out;
}

inline QStringList tab_texts(const QTabBar* bar) {
    QStringList out;
    for (int i = 0; i < bar->count(); ++i) out << bar->tabText(i);
    return out;
}

// Geometry of every visible dock and the tab groups, by object name.
struct LayoutSnapshot {
    std::map<QString, QRect> geometry;
    std::set<std::set<QString>> groups;
    friend bool operator==(const LayoutSnapshot&, const LayoutSnapshot&) = default;
};

inline void add_docks(QMainWindow& window, LayoutSnapshot& snap, QWidget* origin) {
    for (QDockWidget* dock : window.findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (is_dock_shown(dock)) snap.geometry[dock->objectName()] = QRect(dock->mapTo(origin, QPoint(0, 0)), dock->size());
        std::set<QString> group{dock->objectName()};
        for (QDockWidget* sibling : window.tabifiedDockWidgets(dock)) group.insert(sibling->objectName());
        if (group.size() > 1) snap.groups.insert(group);
    }
}

class MouseButtonsOverride {
public:
    MouseButtonsOverride() { set_mouse_buttons_probe([this] { return buttons; }); }
    ~MouseButtonsOverride() { set_mouse_buttons_probe({}); }
    Qt::MouseButtons buttons = Qt::NoButton;
};

}  // namespace kelvara::ui::test_support
