#pragma once
// The FFT instrument's measurement cursors: one or two cursors on the
// frequency axis (hertz) that may snap to the nearest detected peak. Built on
// the measurement-cursor model; every positioning operation takes the
// current peaks and applies the snap setting itself. UI thread only.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "processing/analysis/cursors.h"
#include "processing/analysis/spectral/spectrum_types.h"

namespace kelvara::analysis {

enum class FrequencyCursorMode { Single, Dual };
enum class PeakSnap { Off, Peaks };

std::string_view value(FrequencyCursorMode m);
std::string_view label(FrequencyCursorMode m);
std::string_view tooltip(FrequencyCursorMode m);
FrequencyCursorMode frequency_cursor_mode_from_value(std::string_view v,
                                                     FrequencyCursorMode fallback = FrequencyCursorMode::Single);
// The cursors a mode uses, in placement order ("slots" is a Qt keyword macro).
std::span<const CursorId> cursor_slots(FrequencyCursorMode m);

std::string_view value(PeakSnap s);
std::string_view label(PeakSnap s);
std::string_view tooltip(PeakSnap s);
PeakSnap peak_snap_from_value(std::string_view v, PeakSnap fallback = PeakSnap::Off);
inline bool enabled(PeakSnap s) { return s == PeakSnap::Peaks; }

using PeakList = std::span<const SpectrumPeak>;

// The peak nearest in frequency (equal distance: the earlier, stronger one);
// absent without peaks or for an absent or non-finite frequency.
std::optional<std::size_t> nearest_peak_index(std::optional<double> frequency, PeakList peaks);
std::optional<SpectrumPeak> nearest_peak(std::optional<double> frequency, PeakList peaks);
// The nearest peak's frequency, or the frequency unchanged without one.
double snap_to_peaks(double frequency, PeakList peaks);

class FrequencyCursorManager {
public:
    using Callback = std::function<void(FrequencyCursorManager&)>;

    explicit FrequencyCursorManager(Callback on_change = {}, FrequencyCursorMode mode = FrequencyCursorMode::Single,
                                    PeakSnap snap = PeakSnap::Off);
    FrequencyCursorManager(const FrequencyCursorManager&) = delete;
    FrequencyCursorManager& operator=(const FrequencyCursorManager&) = delete;

    void add_callback(Callback callback) { callbacks_.push_back(std::move(callback)); }

    FrequencyCursorMode mode() const { return mode_; }
    PeakSnap snap() const { return snap_; }
    void set_mode(FrequencyCursorMode mode);
    void set_snap(PeakSnap snap, PeakList peaks = {});

    // The placed cursors the mode uses, and no others.
    std::map<CursorId, double> positions() const;
    bool is_empty() const;
    bool is_complete() const;
    std::optional<CursorId> next_slot() const;
    const CursorManager& cursors() const { return cursors_; }

    double resolve(double frequency, PeakList peaks = {}) const;
    double set(CursorId id, double frequency, PeakList peaks = {});
    // Only for a placed cursor: a drag never creates one.
    std::optional<double> move(CursorId id, double frequency, PeakList peaks = {});
    // One click of the placement gesture; the cursor it filled.
    CursorId place(double frequency, PeakList peaks = {});
    // A click on a peak: fills a free slot, else moves the nearer cursor.
    CursorId move_to(double frequency, PeakList peaks = {});
    void clear() { cursors_.clear(); }

private:
    void notify();

    CursorManager cursors_;
    FrequencyCursorMode mode_;
    PeakSnap snap_;
    std::vector<Callback> callbacks_;
    bool muted_ = false;
};

}  // namespace kelvara::analysis
