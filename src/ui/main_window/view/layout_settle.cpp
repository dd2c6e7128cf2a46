/*
 * Repeats a layout callback through two single-shot timers owned by a helper object that is a
 * child of the window. One timer runs the callback on the next event-loop turn and is started
 * again by each resize; the other ends the watch after SETTLE_MS.
 */
#include "ui/main_window/view/layout_settle.h"

#include <QEvent>
#include <QWidget>

namespace kelvara::ui {

namespace {

LayoutSettle* settle_of(const QWidget& window) {
    return window.findChild<LayoutSettle*>(QStringLiteral("layout_settle"), Qt::FindDirectChildrenOnly);
}

}  // namespace

LayoutSettle::LayoutSettle(QWidget& window, std::function<void()> apply)
    : QObject(&window), window_(window), apply_(std::move(apply)) {
    setObjectName(QStringLiteral("layout_settle"));
    again_.setSingleShot(true);
    again_.setInterval(0);
    connect(&again_, &QTimer::timeout, this, [this] { apply_(); });
    settle_.setSingleShot(true);
    settle_.setInterval(SETTLE_MS);
    connect(&settle_, &QTimer::timeout, this, [this] {
        // A resize still waiting for its turn is the window manager's too.
        if (again_.isActive()) {
            again_.stop();
            apply_();
        }
        cancel(window_);
    });
    window_.installEventFilter(this);
}

void LayoutSettle::follow(QWidget& window, std::function<void()> apply) {
    cancel(window);
    auto* settle = new LayoutSettle(window, std::move(apply));
    settle->again_.start();
    settle->settle_.start();
}

void LayoutSettle::cancel(QWidget& window) {
    if (LayoutSettle* settle = settle_of(window)) {
        window.removeEventFilter(settle);
        settle->again_.stop();
        settle->settle_.stop();
        // deleteLater leaves the object a child of the window for now. Without its name settle_of
        // no longer finds it, so pending() is false at once and follow() can add a successor.
        settle->setObjectName(QString());
        settle->deleteLater();
    }
}

bool LayoutSettle::pending(const QWidget& window) { return settle_of(window) != nullptr; }

bool LayoutSettle::eventFilter(QObject* watched, QEvent* event) {
    // Only again_ restarts; the settle period still counts from follow().
    if (watched == &window_ && event->type() == QEvent::Resize) again_.start();
    return false;
}

}  // namespace kelvara::ui
