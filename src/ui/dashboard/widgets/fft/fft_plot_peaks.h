#pragma once
// The FFT's peaks: which members' peaks are analysed, the selected peak, the
// markers and frequency labels on the canvas (labels that would overlap give
// way to the selected and then the stronger peaks) and the hit test of a
// click. Peaks are marked only while the amplitude is drawn.
#include "processing/analysis/spectral/peaks.h"
#include "processing/analysis/spectral/spectrum_types.h"
#include "shared/json/json_value.h"
#include "ui/dashboard/widgets/spectral_capabilities.h"
#include "ui/plot/marker_items.h"
#include "ui/plot/plot_fwd.h"

#include <QPointF>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvara::ui {

class FftSpectra;

inline constexpr double PEAK_SELECT_RADIUS_PX = 14.0;

class FftPeaks {
public:
    FftPeaks(plot::PlotWidget& plot, const FftSpectra& spectra);

    // One group per shown id, in display order.
    std::vector<analysis::PeakGroup> groups() const;
    bool analysed(const std::string& id) const { return !off_.contains(id); }
    // False when it already was.
    bool set_analysed(const std::string& id, bool analysed);
    // The peaks listed for snapping: every analysed shown id's.
    std::vector<analysis::SpectrumPeak> snap_list() const;

    const std::optional<PeakId>& selected() const { return selected_; }
    // `wanted` when it names a listed peak, else none.
    std::optional<PeakId> valid(const std::optional<PeakId>& wanted) const;
    void select(const std::optional<PeakId>& peak) { selected_ = peak; }
    // A member is gone: its switch and its selected peak go too.
    void forget(const std::string& id);

    // Marks and labels the listed peaks again; the selection stays while its
    // peak is still listed.
    void draw();
    // Takes every mark off the canvas.
    void clear();
    // The listed peak whose marker is nearest `px` (viewport pixels), within
    // PEAK_SELECT_RADIUS_PX.
    std::optional<PeakId> at(QPointF px) const;

    // The record's "peaks_off": written only when some are off.
    void save(JsonValue::Object& record) const;
    void load(const JsonValue::Object& record);

private:
    struct Listed {
        PeakId id;
        analysis::SpectrumPeak peak;
    };
    std::vector<Listed> listed() const;
    void draw_selected_ring();

    plot::PlotWidget& plot_;
    const FftSpectra& spectra_;
    std::set<std::string> off_;
    std::optional<PeakId> selected_;
    plot::ScatterItem* markers_ = nullptr;
    plot::ScatterItem* selected_ring_ = nullptr;
    plot::LabelSetItem* labels_ = nullptr;
    // The markers of the last draw, kept for their room.
    std::vector<plot::ScatterPoint> points_;
};

}  // namespace kelvara::ui
