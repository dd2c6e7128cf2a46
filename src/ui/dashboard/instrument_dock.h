#pragma once
// The dock that carries one instrument widget inside a dashboard area.
#include "ui/dashboard/bordered_dock.h"

namespace kelvara::ui {

// Class name recognised by the application style: keep it.
class InstrumentDock : public BorderedDock {
    Q_OBJECT
public:
    // Object name "viewdock_" + id; `widget` becomes the content inside the border.
    InstrumentDock(const QString& instrument_id, const QString& title, const QString& kind, QWidget* widget,
                   QWidget* parent = nullptr);

    const QString& instrument_id() const { return instrument_id_; }
    const QString& kind() const { return kind_; }
    QWidget* content_widget() const;

signals:
    // The dock became visible while docked (a tab raise, a show, a restore).
    void activated(const QString& instrument_id);
    // A mouse press anywhere inside the dock.
    void pressed(const QString& instrument_id);

private:
    QString instrument_id_;
    QString kind_;
};

// Watches a widget and every descendant, present and future, for mouse
// presses and reports them as its parent dock's `pressed`. Never consumes.
class PressWatcher : public QObject {
    Q_OBJECT
public:
    explicit PressWatcher(InstrumentDock* dock);
    void watch(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A press that no widget takes travels up through the watched parents
    // (and may be delivered again in a new event): report it once.
    quint64 last_press_time_ = 0;
    QPointF last_press_pos_;
    bool has_last_press_ = false;
};

// Whether the dock can be seen: shown, and not a tab behind its group's
// current one (those stay visible but are moved out of view).
bool is_dock_shown(const QDockWidget* dock);
// Whether the dock was hidden (its close button, a hide): a tab behind
// another, or a dock of a window not shown yet, is not.
bool is_dock_hidden_on_purpose(const QDockWidget* dock);

}  // namespace kelvara::ui
