/*
 * Turns bursts of refresh requests into paced ticks. An armed timer leads to expire, which runs
 * the tick or, with a mouse button down, waits one more interval.
 */
#include "ui/panels/analysis/analysis_refresh.h"

#include <QGuiApplication>

namespace kelvara::ui {

QtRefreshTimer::QtRefreshTimer(int interval_ms) {
    timer_.setSingleShot(true);
    timer_.setInterval(interval_ms);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (on_timeout) on_timeout();
    });
}

bool application_mouse_button_held() { return QGuiApplication::mouseButtons() != Qt::NoButton; }

RefreshDebounce::RefreshDebounce(std::function<void()> tick, std::unique_ptr<RefreshTimer> timer,
                                 std::function<bool()> buttons_held)
    : tick_(std::move(tick)),
      timer_(timer ? std::move(timer) : std::make_unique<QtRefreshTimer>(REFRESH_DEBOUNCE_MS)),
      buttons_held_(std::move(buttons_held)) {
    // The callback captures this, so the object must stay at its address once built.
    timer_->on_timeout = [this] { expire(); };
}

void RefreshDebounce::schedule() {
    if (timer_->is_active()) return;
    timer_->start();
}

void RefreshDebounce::expire() {
    const bool held = buttons_held_ ? buttons_held_() : application_mouse_button_held();
    if (held) {
        // Nothing is rebuilt inside a drag: try again one interval later.
        timer_->start();
        return;
    }
    // The single-shot timer is already inactive here, so the tick may call schedule for the next
    // pass.
    if (tick_) tick_();
}

}  // namespace kelvara::ui
