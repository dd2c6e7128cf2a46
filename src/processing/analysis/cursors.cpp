/*
 * Keeps the placed cursors in one small vector in placement order and derives the measured
 * interval from them. Operations that alter the vector end in notify(), while set(), remove() and
 * clear() return without it when they find nothing to change. place() and move() both go through
 * set(), so its test for an equal position covers them too. On the interval side frequency()
 * builds on duration(), which builds on bounds(), so an incomplete interval is absent from all
 * three.
 */
#include "processing/analysis/cursors.h"

#include <algorithm>

namespace kelvara::analysis {

std::string_view value(CursorId id) { return id == CursorId::A ? "A" : "B"; }

std::optional<std::pair<double, double>> CursorInterval::bounds() const {
    if (!is_complete()) return std::nullopt;
    // Cursors may be placed in either order: A at 5 and B at 2 give (2, 5), hence a duration of 3.
    return std::pair{std::min(*start, *end), std::max(*start, *end)};
}

std::optional<double> CursorInterval::duration() const {
    const auto b = bounds();
    if (!b) return std::nullopt;
    return b->second - b->first;
}

std::optional<double> CursorInterval::frequency() const {
    const auto d = duration();
    // The negated test refuses a NaN duration as well as zero, which `<= 0.0` would let through.
    if (!d || !(*d > 0.0)) return std::nullopt;
    return 1.0 / *d;
}

bool CursorInterval::contains(double t) const {
    const auto b = bounds();
    return b && b->first <= t && t <= b->second;
}

CursorManager::CursorManager(Callback on_change) {
    if (on_change) add_listener(std::move(on_change));
}

void CursorManager::add_listener(const Listener& listener) {
    if (!listener) return;
    // Equality here is that of the shared pointers, not of the callables they hold.
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

CursorManager::Listener CursorManager::add_listener(Callback callback) {
    // Each call makes a new pointer, so the same callable passed twice is registered twice; the
    // returned handle is what remove_listener() needs.
    auto listener = std::make_shared<const Callback>(std::move(callback));
    add_listener(listener);
    return listener;
}

void CursorManager::remove_listener(const Listener& listener) { std::erase(listeners_, listener); }

std::optional<Cursor> CursorManager::get(CursorId id) const {
    for (const auto& c : placed_) {
        if (c.id == id) return c;
    }
    return std::nullopt;
}

std::optional<double> CursorManager::timestamp(CursorId id) const {
    const auto c = get(id);
    return c ? std::optional(c->timestamp) : std::nullopt;
}

std::map<CursorId, double> CursorManager::positions() const {
    std::map<CursorId, double> out;
    for (const auto& c : placed_) out[c.id] = c.timestamp;
    return out;
}

std::optional<CursorId> CursorManager::next_slot() const {
    for (CursorId id : PLACEMENT_ORDER) {
        if (!has(id)) return id;
    }
    return std::nullopt;
}

Cursor CursorManager::set(CursorId id, double t) {
    const Cursor cursor{id, t};
    const auto it = std::find_if(placed_.begin(), placed_.end(), [id](const Cursor& c) { return c.id == id; });
    if (it != placed_.end()) {
        if (it->timestamp == t) return *it;  // a repeated drag position is no change
        *it = cursor;                        // a moved cursor keeps its placement rank
    } else {
        placed_.push_back(cursor);
    }
    notify();
    return cursor;
}

std::optional<Cursor> CursorManager::move(CursorId id, double t) {
    if (!has(id)) return std::nullopt;
    return set(id, t);
}

std::optional<CursorId> CursorManager::place(double t) {
    const auto slot = next_slot();
    if (!slot) return std::nullopt;
    set(*slot, t);
    return slot;
}

CursorId CursorManager::restart(double t) {
    // Replacing the whole vector at once means listeners never see an empty state in between.
    placed_ = {Cursor{CursorId::A, t}};
    notify();
    return CursorId::A;
}

void CursorManager::remove(CursorId id) {
    const auto removed = std::erase_if(placed_, [id](const Cursor& c) { return c.id == id; });
    if (removed > 0) notify();
}

void CursorManager::clear() {
    if (placed_.empty()) return;
    placed_.clear();
    notify();
}

void CursorManager::notify() {
    // Over a copy: a listener may add or remove listeners while it runs.
    const auto listeners = listeners_;
    // The copy also shares ownership, so a listener removed during the round still runs in it, and
    // one added waits for the next change.
    for (const auto& listener : listeners) (*listener)(*this);
}

}  // namespace kelvara::analysis
