/*
 * Carries range and hover changes between linked instruments. A SyncRelay adds the instrument's id
 * to a widget signal and calls InstrumentSync, which hands the value and the sender's time origin
 * to a group; the group calls back into push_range or push_cursor for each receiver. Widgets are
 * looked up by id on every step, so no widget pointer is kept here.
 */
#include "ui/main_window/instruments/instrument_sync.h"

#include "ui/dashboard/widgets/instrument_base.h"

#include <QWidget>

namespace kelvara::ui {

namespace {

InstrumentWidget* instrument_of(QWidget* widget) { return widget ? instrument_widget_of(widget) : nullptr; }

}  // namespace

InstrumentSync::InstrumentSync(WidgetLookup lookup, QObject* parent) : QObject(parent), lookup_(std::move(lookup)) {
    reset();
}

InstrumentSync::~InstrumentSync() = default;

// The cursor group is built on a reference to the axis group, so it is destroyed first and rebuilt
// last. Replacing axis_ while the old cursor group lived would leave that reference dangling.
void InstrumentSync::reset() {
    cursor_.reset();
    axis_ = std::make_unique<TimeAxisSyncGroup>();
    cursor_ = std::make_unique<TimeCursorSyncGroup>(*axis_);
}

void InstrumentSync::watch(const std::string& id, QWidget* widget) {
    InstrumentBase* instrument = instrument_base_of(widget);
    if (!instrument) return;
    // The widget owns the relay. Each call adds another one, so a widget is to be watched once, or
    // its signals arrive twice.
    auto* relay = new SyncRelay(id, this, widget);
    connect(instrument, &InstrumentBase::x_range_changed, relay, &SyncRelay::on_range);
    connect(instrument, &InstrumentBase::cursor_time_changed, relay, &SyncRelay::on_cursor);
}

std::optional<double> InstrumentSync::origin_of(QWidget* widget) const {
    InstrumentWidget* instrument = instrument_of(widget);
    const auto* axis = instrument ? capability<TimeRangeControl>(*instrument) : nullptr;
    return axis ? axis->time_origin() : std::nullopt;
}

bool InstrumentSync::set_linked(const std::string& id, bool linked) {
    if (axis_->is_linked(id) == linked) return false;
    QWidget* widget = lookup_(id);
    InstrumentWidget* instrument = instrument_of(widget);
    if (linked) {
        // Linking needs a current range to join with, so a missing widget or one without
        // TimeRangeControl stays unlinked. Unlinking works without a widget, so a member whose
        // widget is gone can still leave.
        const auto* range = instrument ? capability<TimeRangeControl>(*instrument) : nullptr;
        if (!range) return false;
        const auto [lo, hi] = range->x_range();
        axis_->link(id, SyncedRange{lo, hi, origin_of(widget)},
                    [this](const std::string& to, const SyncedRange& r) { push_range(to, r); });
    } else {
        axis_->unlink(id);
    }
    if (auto* timeline = instrument ? capability<TimelineSync>(*instrument) : nullptr) {
        timeline->set_synchronized(linked);
    }
    return true;
}

void InstrumentSync::restore_member(const std::string& id) { axis_->restore_member(id); }

void InstrumentSync::on_range_changed(const std::string& id, double x_min, double x_max) {
    axis_->on_range_changed(id, SyncedRange{x_min, x_max, origin_of(lookup_(id))},
                            [this](const std::string& to, const SyncedRange& r) { push_range(to, r); });
}

void InstrumentSync::on_cursor_changed(const std::string& id, std::optional<double> time) {
    cursor_->on_cursor_changed(id, time, origin_of(lookup_(id)),
                               [this](const std::string& to, std::optional<double> t, std::optional<double> origin) {
                                   push_cursor(to, t, origin);
                               });
}

void InstrumentSync::push_range(const std::string& id, const SyncedRange& range) {
    QWidget* widget = lookup_(id);
    InstrumentWidget* instrument = instrument_of(widget);
    auto* target = instrument ? capability<TimeRangeControl>(*instrument) : nullptr;
    if (!target) return;
    // Both ends are translated with the same pair of origins, sender's and receiver's.
    const auto own = origin_of(widget);
    target->set_x_range(translate_time(range.min, range.origin, own), translate_time(range.max, range.origin, own));
}

void InstrumentSync::push_cursor(const std::string& id, std::optional<double> time, std::optional<double> origin) {
    QWidget* widget = lookup_(id);
    InstrumentWidget* instrument = instrument_of(widget);
    auto* target = instrument ? capability<TimelineSync>(*instrument) : nullptr;
    if (!target) return;
    // An absent time skips the translation and is passed on as absent.
    if (time) time = translate_time(*time, origin, origin_of(widget));
    target->set_synced_cursor(time);
}

SyncRelay::SyncRelay(std::string id, InstrumentSync* owner, QObject* parent)
    : QObject(parent), id_(std::move(id)), owner_(owner) {}

void SyncRelay::on_range(double x_min, double x_max) {
    // The relay belongs to the widget, which may outlive the InstrumentSync; the QPointer is null
    // by then and the signal is dropped.
    if (owner_) owner_->on_range_changed(id_, x_min, x_max);
}

void SyncRelay::on_cursor(std::optional<double> time) {
    if (owner_) owner_->on_cursor_changed(id_, time);
}

}  // namespace kelvara::ui
