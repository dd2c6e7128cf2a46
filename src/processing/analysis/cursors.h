#pragma once
// The two measurement cursors A and B of a plot: where they are, the
// interval they span, and listeners told once per real change. Positions are
// plain numbers on the plot's x axis (seconds on a time plot, hertz on the
// FFT instrument). UI thread only; listeners run inside the changing call,
// and an exception thrown by a listener reaches the caller after the change
// was stored.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvara::analysis {

enum class CursorId { A, B };
inline constexpr std::array<CursorId, 2> PLACEMENT_ORDER{CursorId::A, CursorId::B};

// "A" or "B": the persisted value and the label shown on the plot.
std::string_view value(CursorId id);
inline std::string_view label(CursorId id) { return value(id); }

struct Cursor {
    CursorId id = CursorId::A;
    double timestamp = 0.0;
    double position() const { return timestamp; }
    bool operator==(const Cursor&) const = default;
};

// A's and B's positions as placed; derived values use them in sorted order.
struct CursorInterval {
    std::optional<double> start;
    std::optional<double> end;

    bool is_complete() const { return start.has_value() && end.has_value(); }
    std::optional<std::pair<double, double>> bounds() const;
    std::optional<double> duration() const;
    // 1 / duration; absent when incomplete or the duration is not above zero.
    std::optional<double> frequency() const;
    bool contains(double t) const;
    bool operator==(const CursorInterval&) const = default;
};

inline const CursorInterval NO_INTERVAL{};

class CursorManager {
public:
    using Callback = std::function<void(CursorManager&)>;
    // Listeners are shared callbacks, so registering the same one twice can
    // be recognised (and ignored).
    using Listener = std::shared_ptr<const Callback>;

    explicit CursorManager(Callback on_change = {});
    CursorManager(const CursorManager&) = delete;
    CursorManager& operator=(const CursorManager&) = delete;

    // Appends the listener unless it is already registered.
    void add_listener(const Listener& listener);
    Listener add_listener(Callback callback);
    void remove_listener(const Listener& listener);

    // The placed cursors, in the order they were first placed.
    std::vector<Cursor> cursors() const { return placed_; }
    std::optional<Cursor> get(CursorId id) const;
    std::optional<double> timestamp(CursorId id) const;
    std::map<CursorId, double> positions() const;
    bool has(CursorId id) const { return get(id).has_value(); }
    bool is_empty() const { return placed_.empty(); }
    bool is_complete() const { return has(CursorId::A) && has(CursorId::B); }
    CursorInterval interval() const { return {timestamp(CursorId::A), timestamp(CursorId::B)}; }
    std::optional<CursorId> next_slot() const;
    // (A's position or absent, B's position or absent).
    std::pair<std::optional<double>, std::optional<double>> fingerprint() const {
        return {timestamp(CursorId::A), timestamp(CursorId::B)};
    }

    // Places or moves a cursor; notifies only when its position changes.
    Cursor set(CursorId id, double t);
    // Moves a placed cursor; absent (and no change) for one not placed.
    std::optional<Cursor> move(CursorId id, double t);
    // Fills the next free slot; absent with no change when both are placed.
    std::optional<CursorId> place(double t);
    // Drops both cursors and places A at t, with one notification.
    CursorId restart(double t);
    void remove(CursorId id);
    void clear();

private:
    void notify();

    std::vector<Cursor> placed_;
    std::vector<Listener> listeners_;
};

}  // namespace kelvara::analysis
