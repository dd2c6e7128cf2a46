#pragma once
// The workspace's links between time-based instruments: one group whose
// members share their visible X range, and one over the same membership that
// shares the hover time. The groups hold instrument ids only and reach the
// widgets through push callbacks the caller gives on every call, so they
// never outlive a widget and need no widgets themselves. UI thread only.
//
// Each instrument counts seconds from a zero of its own, whose wall-clock
// epoch it knows once it has one (its origin). A range or time always
// travels with the origin of the instrument that reported it, and every push
// names that origin, so the receiver can translate it onto its own axis and
// linked instruments line up in wall-clock time.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::ui {

// A time on an axis whose zero is `from_origin`, moved onto an axis whose
// zero is `to_origin` (both wall-clock epochs). Unchanged unless both are known.
double translate_time(double t, std::optional<double> from_origin, std::optional<double> to_origin);

struct SyncedRange {
    double min = 0.0;
    double max = 0.0;
    std::optional<double> origin;
    bool operator==(const SyncedRange&) const = default;
};

class TimeAxisSyncGroup {
public:
    // (instrument id, the range and the origin it is counted from).
    using RangePush = std::function<void(const std::string& id, const SyncedRange& range)>;

    const std::vector<std::string>& members() const { return members_; }
    bool is_linked(const std::string& id) const;
    const std::optional<SyncedRange>& range() const { return range_; }

    // Adds a member. The first member's range becomes the group's and
    // nothing moves; a later member is pushed the group's range at once. A
    // member linked again changes nothing.
    void link(const std::string& id, const SyncedRange& current, const RangePush& push);
    // Removes a member (an unknown id is accepted); its view stays as it is.
    // The last one out takes the group's range with it.
    void unlink(const std::string& id);
    // Adds a member without reading or pushing any range (a restored link).
    void restore_member(const std::string& id);
    // A member's view moved: the range is stored and pushed to every other
    // member. Ignored while a push is under way (the pushed members' own
    // echoes), for ids that are not members, and for the range already held.
    void on_range_changed(const std::string& id, const SyncedRange& range, const RangePush& push);

private:
    std::vector<std::string> members_;
    std::optional<SyncedRange> range_;
    bool applying_ = false;
};

class TimeCursorSyncGroup {
public:
    // (instrument id, hover time or nothing, the origin the time counts from).
    using CursorPush =
        std::function<void(const std::string& id, std::optional<double> time, std::optional<double> origin)>;

    // Follows the membership of `axis`, which must outlive it.
    explicit TimeCursorSyncGroup(const TimeAxisSyncGroup& axis) : axis_(axis) {}

    // A member's hover moved (or ended, with nothing): pushed to every other
    // member. Ignored while a push is under way and for non-members.
    void on_cursor_changed(const std::string& id, std::optional<double> time, std::optional<double> origin,
                           const CursorPush& push);

private:
    const TimeAxisSyncGroup& axis_;
    bool applying_ = false;
};

}  // namespace kelvara::ui
