#pragma once
// What both docking levels (the view area and each dashboard area) share: a
// nested main window whose docks nest and tab (tabs on top, the central
// widget hidden) and take drops; it hears every dock it adds, prepares the
// toolkit's shared tab bars as they appear (close, move, raise and click),
// runs a deferred tab-title pass, and keeps its own docks by id in the order
// they were added, one of them active.
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class QDockWidget;
class QTabBar;

namespace kelvara::ui {

class TitlePassTimer;

class DockArea : public QMainWindow {
    Q_OBJECT
public:
    // Adding a dock also watches it: its events pass this area's filter and
    // its moves, floats and visibility changes schedule a tab-title pass.
    void addDockWidget(Qt::DockWidgetArea area, QDockWidget* dock);
    void addDockWidget(Qt::DockWidgetArea area, QDockWidget* dock, Qt::Orientation orientation);

    void schedule_tab_title_sync();
    bool tab_title_sync_pending() const;

signals:
    void tab_raised();
    void layout_changed();

protected:
    // `tab_bar_property` is the property that marks the shared tab bars this
    // area has prepared.
    DockArea(const char* tab_bar_property, QWidget* parent);

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // ---- kept docks ---------------------------------------------------------

    // Keeps `dock` under `id`: docks it into `where` (with `orientation` when
    // given), tabbed onto the active dock when `tabify` and one is active, and
    // makes it active.
    void keep_dock(const QString& id, QDockWidget* dock, bool tabify, Qt::DockWidgetArea where,
                   std::optional<Qt::Orientation> orientation = std::nullopt);
    QDockWidget* kept_dock(const QString& id) const;
    // Kept docks still alive, in the order they were added.
    QList<QDockWidget*> kept_docks() const;
    QStringList kept_ids() const;
    // The kept dock a tab of a shared bar names, or null.
    QDockWidget* kept_dock_for_tab(const QTabBar* bar, int index) const;
    // Forgets the dock kept under `id` and hands it back (null for an id not
    // kept); the caller finishes with discard_released.
    QDockWidget* release_dock(const QString& id);
    // Takes a released dock out of the layout, deletes it on a later turn
    // (with `retained`), schedules a title pass and, when it was the active
    // one, activates the first dock still kept.
    void discard_released(const QString& id, QDockWidget* dock, std::vector<QObject*> retained = {});

    const std::optional<QString>& active_id() const { return active_id_; }
    // Makes kept dock `id` active and announces it when that changed.
    void set_active(const QString& id);
    // Makes kept dock `id` active and announces it as pressed, also when it
    // already was the active one.
    void press(const QString& id);
    virtual void announce_active(const QString& id, bool pressed) = 0;

    // ---- hooks --------------------------------------------------------------

    // A drag event over the area itself, the pointer in area coordinates (a
    // null point for a leave); true when dealt with. A leave always goes on
    // to the toolkit too.
    virtual bool area_drag(QEvent* event, QPoint pos) = 0;
    // Events of a prepared shared tab bar; true when taken.
    virtual bool filter_tab_bar(QTabBar* bar, QEvent* event) = 0;
    // The dock the close button of a tab of a shared bar closes.
    virtual QDockWidget* closable_dock_for_tab(const QTabBar* bar, int index) const;
    // Brings the tab chrome of this area's docks in step.
    virtual void run_title_pass() = 0;

    // Of `candidates`, the dock a tab names by title: the shown, docked one,
    // else the first that matches; null for none or an index out of range.
    static QDockWidget* dock_named_by_tab(const QTabBar* bar, int index, const QList<QDockWidget*>& candidates);

private:
    void watch_dock(QDockWidget* dock);
    void prepare_tab_bar(QTabBar* bar);
    static void hide_emptied_bar(QTabBar* bar);

    const char* tab_bar_property_;
    std::vector<std::pair<QString, QPointer<QDockWidget>>> kept_;
    std::optional<QString> active_id_;
    TitlePassTimer* title_pass_ = nullptr;
};

}  // namespace kelvara::ui
