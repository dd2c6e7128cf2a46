#pragma once
// Lays a saved arrangement of docks over the window again once the window
// has its final size. A window manager carries out a new size or state of a
// shown window (a restored geometry, maximised, normal again after full
// screen) some time after it was asked, and the docking layout shares every
// size change out among the docks: an arrangement laid over the window
// before then comes out with other dock sizes, a little more off at every
// save and restart. So the arrangement is applied again on the next
// event-loop turn (the toolkit settles some geometry only once the first
// pass was laid out) and after each resize of the window that arrives while
// the window settles.
#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

namespace kelvara::ui {

class LayoutSettle : public QObject {
public:
    // How long after an arrangement was laid over the window a resize still
    // counts as the window manager's answer rather than the user's.
    static constexpr int SETTLE_MS = 1500;

    // Called right after an arrangement was laid over the window: applies
    // `apply` again on the next turn and after each resize while the window
    // settles. A later call for the same window replaces the earlier one.
    static void follow(QWidget& window, std::function<void()> apply);
    // Drops a pending re-application (the arrangement is no longer wanted,
    // e.g. a view mode was entered meanwhile).
    static void cancel(QWidget& window);
    // A re-application is still pending for the window.
    static bool pending(const QWidget& window);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LayoutSettle(QWidget& window, std::function<void()> apply);

    QWidget& window_;
    std::function<void()> apply_;
    // Coalesces the resizes of one event-loop turn into one application.
    QTimer again_;
    QTimer settle_;
};

}  // namespace kelvara::ui
