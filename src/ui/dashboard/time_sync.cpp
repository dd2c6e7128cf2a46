/*
 * Passes a range or hover time reported by one linked instrument on to the others. The axis group
 * holds the membership and the last shared range, while the cursor group reads that membership and
 * stores no time. Each group has its own flag that drops reports arriving during its pushes, so
 * echoes cannot loop.
 */
#include "ui/dashboard/time_sync.h"

#include <algorithm>

namespace kelvara::ui {

namespace {

// Sets a flag for the life of a fan-out, also when a push throws.
class Applying {
public:
    explicit Applying(bool& flag) : flag_(flag) { flag_ = true; }
    ~Applying() { flag_ = false; }
    Applying(const Applying&) = delete;
    Applying& operator=(const Applying&) = delete;

private:
    bool& flag_;
};

}  // namespace

// With origins 1000 and 1060, t = 90 becomes 30: both mean 1090.
double translate_time(double t, std::optional<double> from_origin, std::optional<double> to_origin) {
    if (!from_origin || !to_origin || *from_origin == *to_origin) return t;
    return t + (*from_origin - *to_origin);
}

bool TimeAxisSyncGroup::is_linked(const std::string& id) const {
    return std::find(members_.begin(), members_.end(), id) != members_.end();
}

void TimeAxisSyncGroup::link(const std::string& id, const SyncedRange& current, const RangePush& push) {
    if (is_linked(id)) return;
    members_.push_back(id);
    // Also true after restore_member alone, which adds members but no range.
    if (!range_) {
        range_ = current;
        return;
    }
    if (push) {
        // A copy, so a push that unlinks the last member cannot reset the range being passed.
        const SyncedRange shared = *range_;
        const Applying guard(applying_);
        push(id, shared);
    }
}

void TimeAxisSyncGroup::unlink(const std::string& id) {
    std::erase(members_, id);
    if (members_.empty()) range_.reset();
}

void TimeAxisSyncGroup::restore_member(const std::string& id) {
    if (!is_linked(id)) members_.push_back(id);
}

void TimeAxisSyncGroup::on_range_changed(const std::string& id, const SyncedRange& range, const RangePush& push) {
    if (applying_ || !is_linked(id)) return;
    // The origin counts too: equal bounds from another origin are a new range.
    if (range_ && *range_ == range) return;
    range_ = range;
    if (!push) return;
    // Iterates a copy, since a push may link or unlink members.
    const std::vector<std::string> others = members_;
    const Applying guard(applying_);
    for (const std::string& other : others) {
        if (other != id) push(other, range);
    }
}

void TimeCursorSyncGroup::on_cursor_changed(const std::string& id, std::optional<double> time,
                                            std::optional<double> origin, const CursorPush& push) {
    if (applying_ || !axis_.is_linked(id) || !push) return;
    const std::vector<std::string> others = axis_.members();
    const Applying guard(applying_);
    for (const std::string& other : others) {
        if (other != id) push(other, time, origin);
    }
}

}  // namespace kelvara::ui
