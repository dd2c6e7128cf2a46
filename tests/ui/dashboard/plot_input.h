/*
 * Builds mouse and wheel events and hands them straight to the target with sendEvent, so the
 * widget has handled each one by the time the helper returns. Clicks, double clicks and drags are
 * sequences of mouse().
 */
#pragma once
// Synthetic pointer input for the plot canvas tests.
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace kelvara::ui::test_input {

inline void wheel(QWidget* target, QPointF at, int delta) {
    // The pixel delta stays null; delta is the vertical angle, where 120 is one notch of a common
    // wheel.
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// held is the state after the event: a press includes its own button, a release no longer does.
inline void mouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button,
                  Qt::MouseButtons held = Qt::NoButton) {
    QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

inline void click(QWidget* target, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    mouse(target, QEvent::MouseButtonPress, at, button, button);
    mouse(target, QEvent::MouseButtonRelease, at, button);
}

// Press, release, double-click, release: what a real double click delivers.
inline void double_click(QWidget* target, QPointF at) {
    click(target, at);
    mouse(target, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    mouse(target, QEvent::MouseButtonRelease, at, Qt::LeftButton);
}

inline void drag(QWidget* target, QPointF from, QPointF to) {
    mouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // A move names no changed button, only the held one. Dragging from (0,0) to (100,40) passes
    // through (50,20).
    mouse(target, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    mouse(target, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(target, QEvent::MouseButtonRelease, to, Qt::LeftButton);
}

inline void move(QWidget* target, QPointF at) { mouse(target, QEvent::MouseMove, at, Qt::NoButton); }

}  // namespace kelvara::ui::test_input
