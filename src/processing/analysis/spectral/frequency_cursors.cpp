/*
 * Keeps the cursors placed on a spectrum and decides where a requested frequency lands and which
 * cursor takes it. A request goes through resolve, which applies peak snapping, and then into
 * cursors_, whose listener passes changes on to the callbacks through notify. Mode and snap
 * changes mute that listener while they edit cursors, then notify once themselves. cursors_ calls
 * its positions timestamps, but here they hold frequencies, and mode_ decides which of them count.
 */
#include "processing/analysis/spectral/frequency_cursors.h"

#include <algorithm>
#include <cmath>

#include "processing/analysis/enum_table.h"

namespace kelvara::analysis {
namespace {

constexpr std::array<EnumText<FrequencyCursorMode>, 2> kModes{{
    {FrequencyCursorMode::Single, "single", "Single", "One cursor — reads the frequency and amplitude under it"},
    {FrequencyCursorMode::Dual, "dual", "Dual", "Two cursors — also reads the frequency difference Δf = fB - fA"},
}};

constexpr std::array<EnumText<PeakSnap>, 2> kSnaps{{
    {PeakSnap::Off, "off", "Off", "Cursors go exactly where they are placed"},
    {PeakSnap::Peaks, "peaks", "Snap to peaks", "Cursors align to the nearest detected peak"},
}};

constexpr std::array<CursorId, 1> kSingleSlots{CursorId::A};

// Unmutes when it leaves scope, also when the change it guards fails.
class MuteGuard {
public:
    // The destructor writes false rather than the earlier value, so guards on the same flag must
    // not be nested: the inner one would end the outer one's mute.
    explicit MuteGuard(bool& muted) : muted_(muted) { muted_ = true; }
    ~MuteGuard() { muted_ = false; }
    MuteGuard(const MuteGuard&) = delete;
    MuteGuard& operator=(const MuteGuard&) = delete;

private:
    bool& muted_;
};

}  // namespace

std::string_view value(FrequencyCursorMode m) { return enum_entry(kModes, m).value; }
std::string_view label(FrequencyCursorMode m) { return enum_entry(kModes, m).label; }
std::string_view tooltip(FrequencyCursorMode m) { return enum_entry(kModes, m).tooltip; }
FrequencyCursorMode frequency_cursor_mode_from_value(std::string_view v, FrequencyCursorMode fallback) {
    return enum_lookup(kModes, v).value_or(fallback);
}
std::span<const CursorId> cursor_slots(FrequencyCursorMode m) {
    if (m == FrequencyCursorMode::Single) return kSingleSlots;
    return PLACEMENT_ORDER;
}

std::string_view value(PeakSnap s) { return enum_entry(kSnaps, s).value; }
std::string_view label(PeakSnap s) { return enum_entry(kSnaps, s).label; }
std::string_view tooltip(PeakSnap s) { return enum_entry(kSnaps, s).tooltip; }
PeakSnap peak_snap_from_value(std::string_view v, PeakSnap fallback) {
    return enum_lookup(kSnaps, v).value_or(fallback);
}

std::optional<std::size_t> nearest_peak_index(std::optional<double> frequency, PeakList peaks) {
    if (peaks.empty() || !frequency || !std::isfinite(*frequency)) return std::nullopt;
    std::optional<std::size_t> best;
    double best_distance = 0.0;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        // For peaks at 100 and 200 and a frequency of 150, both distances are 50 and index 0 is
        // kept.
        const double d = std::abs(peaks[i].frequency - *frequency);
        if (!best || d < best_distance) {  // strict: the earlier (stronger) peak wins a tie
            best = i;
            best_distance = d;
        }
    }
    return best;
}

std::optional<SpectrumPeak> nearest_peak(std::optional<double> frequency, PeakList peaks) {
    const auto i = nearest_peak_index(frequency, peaks);
    return i ? std::optional(peaks[*i]) : std::nullopt;
}

double snap_to_peaks(double frequency, PeakList peaks) {
    const auto peak = nearest_peak(frequency, peaks);
    return peak ? peak->frequency : frequency;
}

FrequencyCursorManager::FrequencyCursorManager(Callback on_change, FrequencyCursorMode mode, PeakSnap snap)
    : mode_(mode), snap_(snap) {
    if (on_change) callbacks_.push_back(std::move(on_change));
    // The lambda holds this object's address, so the manager must stay in place for as long as
    // cursors_ can call it.
    cursors_.add_listener([this](CursorManager&) {
        if (!muted_) notify();
    });
}

void FrequencyCursorManager::notify() {
    // Iterating over a copy lets a callback change callbacks_ without invalidating the loop; the
    // change counts from the next notification.
    const auto callbacks = callbacks_;
    for (const auto& callback : callbacks) callback(*this);
}

void FrequencyCursorManager::set_mode(FrequencyCursorMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    {
        // Muting folds the removal of B into the single notify below. The guard's block closes
        // before that notify, so cursor changes made by the callbacks are heard again.
        MuteGuard guard(muted_);
        // A placed but unread cursor would draw a line no readout explains.
        if (mode == FrequencyCursorMode::Single) cursors_.remove(CursorId::B);
    }
    notify();
}

void FrequencyCursorManager::set_snap(PeakSnap snap, PeakList peaks) {
    if (snap == snap_) return;
    snap_ = snap;
    {
        MuteGuard guard(muted_);
        // Switching snapping off, or having no peaks, leaves placed cursors where they are.
        // Otherwise each cursor snaps by itself, so cursors at 140 and 150 both land on a lone
        // peak at 145.
        if (enabled(snap) && !peaks.empty()) {
            for (const auto& cursor : cursors_.cursors())
                cursors_.set(cursor.id, snap_to_peaks(cursor.timestamp, peaks));
        }
    }
    notify();
}

std::map<CursorId, double> FrequencyCursorManager::positions() const {
    std::map<CursorId, double> out;
    // A cursor outside the mode's slots is left out, so is_empty and is_complete, which count this
    // map, ignore it too.
    for (CursorId id : cursor_slots(mode_)) {
        if (const auto t = cursors_.timestamp(id)) out[id] = *t;
    }
    return out;
}

bool FrequencyCursorManager::is_empty() const { return positions().empty(); }
bool FrequencyCursorManager::is_complete() const { return positions().size() == cursor_slots(mode_).size(); }

std::optional<CursorId> FrequencyCursorManager::next_slot() const {
    for (CursorId id : cursor_slots(mode_)) {
        if (!cursors_.has(id)) return id;
    }
    return std::nullopt;
}

double FrequencyCursorManager::resolve(double frequency, PeakList peaks) const {
    return enabled(snap_) ? snap_to_peaks(frequency, peaks) : frequency;
}

double FrequencyCursorManager::set(CursorId id, double frequency, PeakList peaks) {
    const double landed = resolve(frequency, peaks);
    cursors_.set(id, landed);
    return landed;
}

std::optional<double> FrequencyCursorManager::move(CursorId id, double frequency, PeakList peaks) {
    // An unplaced cursor is refused here because set would place it.
    if (!cursors_.has(id)) return std::nullopt;
    return set(id, frequency, peaks);
}

// In dual mode the free slots are filled first; once none is left, restart takes the landed
// frequency and supplies the id to return.
CursorId FrequencyCursorManager::place(double frequency, PeakList peaks) {
    const double landed = resolve(frequency, peaks);
    if (mode_ == FrequencyCursorMode::Single) {
        cursors_.set(CursorId::A, landed);  // a second click re-aims the one cursor
        return CursorId::A;
    }
    if (const auto slot = next_slot()) {
        cursors_.set(*slot, landed);
        return *slot;
    }
    return cursors_.restart(landed);
}

// Differs from place once the slots are full: an existing cursor moves and restart is not used.
// With A at 100 and B at 200, a request that lands on 130 moves A, which is 30 away against 70.
// The distance counts from the landed frequency, so snapping can change which cursor is chosen.
CursorId FrequencyCursorManager::move_to(double frequency, PeakList peaks) {
    const double landed = resolve(frequency, peaks);
    if (const auto slot = next_slot()) {
        cursors_.set(*slot, landed);
        return *slot;
    }
    // Every slot is placed: refine the nearer end; a tie goes to the cursor
    // placed longest.
    std::optional<Cursor> nearest;
    for (const auto& cursor : cursors_.cursors()) {
        const auto used = cursor_slots(mode_);
        if (std::find(used.begin(), used.end(), cursor.id) == used.end()) continue;
        if (!nearest || std::abs(cursor.timestamp - landed) < std::abs(nearest->timestamp - landed)) nearest = cursor;
    }
    // nearest holds a cursor by now: no free slot means each slot of the mode is placed, so the
    // loop has met at least one of them.
    cursors_.set(nearest->id, landed);
    return nearest->id;
}

}  // namespace kelvara::analysis
