// The FFT's peaks: listing, markers and labels, the hit test and the
// selected peak.
#include "ui/dashboard/widgets/fft_plot.h"

#include "ui/plot/marker_items.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/text_item.h"
#include "ui/plot/view_box.h"

#include <cmath>
#include <limits>

namespace kelvara::ui {

using analysis::SpectrumQuantity;

std::vector<FFTPlotWidget::ListedPeak> FFTPlotWidget::all_peaks() const {
    std::vector<ListedPeak> out;
    for (const std::string& id : shown_ids()) {
        if (peaks_off_.contains(id)) continue;
        const auto& peaks = displayed(id)->peaks();
        for (std::size_t i = 0; i < peaks.size(); ++i) out.push_back({PeakId{id, i}, peaks[i]});
    }
    return out;
}

std::vector<analysis::SpectrumPeak> FFTPlotWidget::snap_peaks() const {
    std::vector<analysis::SpectrumPeak> out;
    for (const ListedPeak& p : all_peaks()) out.push_back(p.peak);
    return out;
}

std::vector<analysis::PeakGroup> FFTPlotWidget::peak_groups() const {
    std::vector<analysis::PeakGroup> out;
    for (const std::string& id : shown_ids()) {
        analysis::PeakGroup group;
        group.channel_id = id;
        group.label = channel_label(QString::fromStdString(id)).toStdString();
        group.color = curve_color(id).name().toStdString();
        group.analysed = !peaks_off_.contains(id);
        if (group.analysed) {
            const auto& peaks = displayed(id)->peaks();
            for (std::size_t i = 0; i < peaks.size(); ++i) {
                group.peaks.push_back({i, peaks[i].frequency, peaks[i].amplitude});
            }
        }
        out.push_back(std::move(group));
    }
    return out;
}

void FFTPlotWidget::set_peaks_analysed(const QString& channel_id, bool analysed) {
    const std::string id = channel_id.toStdString();
    if (analysed == !peaks_off_.contains(id)) return;
    if (analysed) {
        peaks_off_.erase(id);
    } else {
        peaks_off_.insert(id);
    }
    render_peaks();
    announce();
}

void FFTPlotWidget::set_max_peaks(std::int64_t count) {
    count = std::max<std::int64_t>(count, 1);
    if (count == config_.max_peaks) return;
    config_.max_peaks = count;
    announce();
    schedule_recompute();
}

void FFTPlotWidget::render_peaks() {
    const std::vector<ListedPeak> listed = all_peaks();
    if (selected_peak_ && std::none_of(listed.begin(), listed.end(),
                                       [&](const ListedPeak& p) { return p.id == *selected_peak_; })) {
        selected_peak_.reset();
    }
    for (plot::TextItem* label : peak_labels_) plot_->view_box()->remove_item(label);
    peak_labels_.clear();
    std::vector<plot::ScatterPoint> points;
    if (quantity_ == SpectrumQuantity::Amplitude) {
        for (const ListedPeak& p : listed) {
            if (hidden_.contains(p.id.first)) continue;
            // Finite on the current axis; placed in data units, which the
            // axis maps (log or linear) like the markers.
            if (!std::isfinite(display_y(p.peak.amplitude))) continue;
            const QColor color = curve_color(p.id.first);
            points.push_back({p.peak.frequency, p.peak.amplitude, color});
            plot::TextPlate plate;
            plate.text = format_frequency(p.peak.frequency);
            plate.color = color;
            plate.anchor = QPointF(0.5, 1.2);
            auto* label = new plot::TextItem(plate);
            label->set_pos(QPointF(p.peak.frequency, p.peak.amplitude));
            label->set_z(30);
            plot_->view_box()->add_item(label, true);
            peak_labels_.push_back(label);
        }
    }
    peak_markers_->set_points(std::move(points));
    draw_selected_ring();
    emit peaks_changed();
}

void FFTPlotWidget::draw_selected_ring() {
    if (selected_peak_ && quantity_ == SpectrumQuantity::Amplitude) {
        const auto& peaks = displayed(selected_peak_->first)->peaks();
        if (selected_peak_->second < peaks.size()) {
            const auto& p = peaks[selected_peak_->second];
            if (std::isfinite(display_y(p.amplitude))) {
                selected_ring_->set_points({{p.frequency, p.amplitude, std::nullopt}});
                return;
            }
        }
    }
    selected_ring_->clear();
}

std::optional<PeakId> FFTPlotWidget::peak_at(QPointF px) const {
    if (quantity_ != SpectrumQuantity::Amplitude) return std::nullopt;
    const plot::ViewBox* view = plot_->view_box();
    std::optional<PeakId> best;
    double best_d = std::numeric_limits<double>::infinity();
    for (const ListedPeak& p : all_peaks()) {
        const double y = display_y(p.peak.amplitude);
        if (!std::isfinite(y)) continue;
        const QPointF at = view->map_to_view(QPointF(p.peak.frequency, y));
        const double d = std::hypot(at.x() - px.x(), at.y() - px.y());
        if (d <= PEAK_SELECT_RADIUS_PX && d <= best_d) {  // the later peak wins a tie
            best_d = d;
            best = p.id;
        }
    }
    return best;
}

void FFTPlotWidget::select_peak(const std::optional<PeakId>& wanted, bool move_cursor) {
    std::optional<PeakId> peak = wanted;
    if (peak) {
        const bool valid = !peaks_off_.contains(peak->first) && peak->second < displayed(peak->first)->peaks().size();
        if (!valid) peak.reset();
    }
    if (peak == selected_peak_ && !(peak && move_cursor)) return;
    selected_peak_ = peak;
    std::optional<analysis::SpectrumPeak> chosen;
    if (peak) {
        chosen = displayed(peak->first)->peaks()[peak->second];
        if (move_cursor) {
            const auto& own = displayed(peak->first)->peaks();
            cursors_->move_to(chosen->frequency, own);
        }
    }
    render_peaks();
    update_frequency_row();
    emit peak_selected(chosen);
}

}  // namespace kelvara::ui
