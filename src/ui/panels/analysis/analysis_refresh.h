#pragma once
// The Analysis panel's refresh pacing: a single-shot timer that is never
// restarted while it is pending, so that triggers arriving faster than its
// interval (live chunk batches every 50 ms or less) still give one pass per
// interval instead of postponing the pass for ever. A tick while a mouse
// button is held (a native dock drag) only arms the timer again.
#include <QTimer>
#include <functional>
#include <memory>

namespace kelvara::ui {

// The timer the pacing runs on; tests drive a manual one.
class RefreshTimer {
public:
    virtual ~RefreshTimer() = default;
    virtual bool is_active() const = 0;
    // Arms the timer for one interval; `on_timeout` runs when it expires.
    virtual void start() = 0;
    virtual void stop() = 0;
    std::function<void()> on_timeout;
};

// A QTimer-backed RefreshTimer.
class QtRefreshTimer final : public RefreshTimer {
public:
    explicit QtRefreshTimer(int interval_ms);
    bool is_active() const override { return timer_.isActive(); }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    const QTimer& timer() const { return timer_; }

private:
    QTimer timer_;
};

// Whether any mouse button is held anywhere in the application.
bool application_mouse_button_held();

class RefreshDebounce {
public:
    static constexpr int REFRESH_DEBOUNCE_MS = 250;

    // `tick` runs at most once per interval. A null timer makes a QTimer of
    // REFRESH_DEBOUNCE_MS; an empty `buttons_held` asks the application.
    explicit RefreshDebounce(std::function<void()> tick, std::unique_ptr<RefreshTimer> timer = nullptr,
                             std::function<bool()> buttons_held = {});

    // Arms the timer unless it is already pending (a pending deadline stays).
    void schedule();
    bool pending() const { return timer_->is_active(); }
    void cancel() { timer_->stop(); }
    void set_buttons_held(std::function<bool()> held) { buttons_held_ = std::move(held); }
    RefreshTimer& timer() { return *timer_; }

private:
    void expire();

    std::function<void()> tick_;
    std::unique_ptr<RefreshTimer> timer_;
    std::function<bool()> buttons_held_;
};

}  // namespace kelvara::ui
