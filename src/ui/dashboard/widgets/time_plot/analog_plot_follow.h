#pragma once
// The time plot's follow state: whether the view follows the newest sample
// and over which width, and whether the value axis is fitted every frame.
// The user taking the view over ends both; a click in open space resumes
// following at the width shown.
#include <optional>
#include <utility>

namespace kelvara::ui {

class AnalogFollow {
public:
    bool following() const { return following_; }
    std::optional<double> window() const { return window_; }
    bool auto_fit_y() const { return auto_fit_y_; }

    // Follows over `window_seconds` (absent or not above zero: the whole run,
    // else clamped to the zoom limits) and fits the value axis.
    void begin(std::optional<double> window_seconds);
    // The user took the view over: no following, no value fit.
    void take_over() {
        following_ = false;
        stop_value_fit();
    }
    // The user set the value axis: no value fit.
    void stop_value_fit() { auto_fit_y_ = false; }
    // Follows again at the width shown (at least a millisecond); the value
    // fit stays as it is.
    void relock(double shown_span);
    // A framed view: following stops and its width is forgotten.
    void stop() {
        following_ = false;
        window_.reset();
    }
    // The range shown while following: the window up to `now`, or the run
    // from `earliest` (at most the widest zoom span).
    std::pair<double, double> range_at(double now, double earliest) const;

private:
    bool following_ = true;
    std::optional<double> window_;
    bool auto_fit_y_ = true;
};

}  // namespace kelvara::ui
