// The FFT's peaks: listing, markers and labels, the hit test and the
// selected peak.
#include "ui/dashboard/widgets/fft_plot.h"

#include "ui/plot/marker_items.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/label_set_item.h"
#include "ui/plot/view_box.h"

#include <array>
#include <cmath>
#include <limits>

namespace kelvara::ui {

using analysis::SpectrumQuantity;

// Lists the peaks channel by channel in shown_ids order, leaving out channels whose analysis is
// switched off. A PeakId holds the channel and an index into the peaks of the spectrum now
// displayed, so it has to be checked again after a recompute.
std::vector<FFTPlotWidget::ListedPeak> FFTPlotWidget::all_peaks() const {
    std::vector<ListedPeak> out;
    for (const std::string& id : shown_ids()) {
        if (peaks_off_.contains(id)) continue;
        const auto& peaks = displayed(id)->peaks();
        for (std::size_t i = 0; i < peaks.size(); ++i) out.push_back({PeakId{id, i}, peaks[i]});
    }
    return out;
}

// Drops the ids and keeps the order of all_peaks. The cursors need only the peaks themselves to
// snap to, so channels switched off there attract no cursor either.
std::vector<analysis::SpectrumPeak> FFTPlotWidget::snap_peaks() const {
    std::vector<analysis::SpectrumPeak> out;
    for (const ListedPeak& p : all_peaks()) out.push_back(p.peak);
    return out;
}

// A channel that is switched off still gets a group, with analysed false and no peaks, so a list
// can show it and offer to switch it back on. The index stored with a peak is the one PeakId uses,
// so a row can be handed to select_peak.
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
    // The set holds the channels that are off, hence the negation. For an id not in the set the
    // current state is true, so asking for true returns here without a redraw or an announcement.
    if (analysed == !peaks_off_.contains(id)) return;
    if (analysed) {
        peaks_off_.erase(id);
    } else {
        peaks_off_.insert(id);
    }
    // The spectra already hold their peaks, and the set only filters them, so a redraw is enough
    // and no recompute is scheduled.
    render_peaks();
    announce();
}

void FFTPlotWidget::set_max_peaks(std::int64_t count) {
    // Clamping comes before the comparison, so a request for 0 or -3 means 1 and does nothing if
    // the limit is already 1.
    count = std::max<std::int64_t>(count, 1);
    if (count == config_.max_peaks) return;
    config_.max_peaks = count;
    announce();
    // The limit is part of the configuration given to the engine, so the peaks have to be computed
    // again. A redraw would only show the old list.
    schedule_recompute();
}

// Redraws markers, labels and the ring from the displayed spectra. A quantity other than amplitude
// skips the fill, so the count stays 0 and the calls at the end empty both items. The selection is
// checked first because the label ranks and the ring depend on it.
void FFTPlotWidget::render_peaks() {
    // The selected peak stays while its variable is shown and analysed and
    // still has that many peaks.
    if (selected_peak_) {
        bool listed = false;
        // The match is by channel and index only. A selection at index 4 is dropped when the
        // channel now has 3 peaks, while one at index 2 stays and names whichever peak now sits
        // there.
        for_each_shown([&](const std::string& id) {
            listed = listed || (id == selected_peak_->first && !peaks_off_.contains(id) &&
                                selected_peak_->second < displayed(id)->peaks().size());
        });
        if (!listed) selected_peak_.reset();
    }
    // The markers and labels of the last render are rewritten in place: a
    // steady render makes no item and formats no text that did not change.
    static std::vector<plot::ScatterPoint> points;  // UI thread only; kept storage
    points.clear();
    std::vector<plot::LabelSetItem::Label>& labels = peak_labels_->labels();
    std::size_t count = 0;
    if (quantity_ == SpectrumQuantity::Amplitude) {
        std::array<char, FREQUENCY_TEXT_CAPACITY> text{};
        for_each_shown([&](const std::string& id) {
            if (peaks_off_.contains(id) || hidden_.contains(id)) return;
            const QColor color = curve_color(id);
            const auto& peaks = displayed(id)->peaks();
            for (std::size_t i = 0; i < peaks.size(); ++i) {
                const analysis::SpectrumPeak& peak = peaks[i];
                // Finite on the current axis; placed in data units, which the
                // axis maps (log or linear) like the markers.
                if (!std::isfinite(display_y(peak.amplitude))) continue;
                points.push_back({peak.frequency, peak.amplitude, color});
                // This only views the shared buffer, which the next peak overwrites. The
                // assignment to label.text below makes the copy that lasts.
                const QLatin1String label_text(text.data(),
                                               static_cast<qsizetype>(format_frequency_to(peak.frequency, text)));
                // count is the number of labels in use, and the vector grows only once the old
                // ones are used up. After a render with 5 labels, one with 3 rewrites the first
                // three, and the resize below drops the other two.
                if (count == labels.size()) labels.emplace_back();
                plot::LabelSetItem::Label& label = labels[count++];
                if (label.text != label_text) label.text = label_text;
                label.color = color;
                label.pos = QPointF(peak.frequency, peak.amplitude);
                // Where labels would overlap, the selected peak keeps its
                // label, then the strongest peaks keep theirs.
                const bool selected = selected_peak_ && selected_peak_->first == id && selected_peak_->second == i;
                // Infinity outranks any finite amplitude, so the selected peak wins even when a
                // stronger neighbour would cover its label.
                label.rank = selected ? std::numeric_limits<double>::infinity() : peak.amplitude;
            }
        });
    }
    labels.resize(count);
    // The labels were edited through a reference, so the item has to be told. One call after the
    // resize covers all the edits.
    peak_labels_->changed_labels();
    peak_markers_->assign_points(points);
    draw_selected_ring();
    emit peaks_changed();
}

// The ring is drawn only if there is a selection, amplitude is shown, the index still exists and
// the point is finite on the axis. If one of these fails, control reaches the clear at the end, so
// no ring is left from an earlier render.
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

// Finds the nearest peak within the radius, measured in screen pixels, so zooming doesn't change
// how close a click must be. Of two peaks 6 and 4 pixels away, both within the radius, the second
// is returned. Markers exist only for amplitude, so other quantities never hit.
std::optional<PeakId> FFTPlotWidget::peak_at(QPointF px) const {
    if (quantity_ != SpectrumQuantity::Amplitude) return std::nullopt;
    const plot::ViewBox* view = plot_->view_box();
    std::optional<PeakId> best;
    double best_d = std::numeric_limits<double>::infinity();
    for (const ListedPeak& p : all_peaks()) {
        const double y = display_y(p.peak.amplitude);
        if (!std::isfinite(y)) continue;
        // The view maps axis coordinates, so the amplitude goes through display_y first. A raw
        // amplitude would miss the marker on a log axis.
        const QPointF at = view->map_to_view(QPointF(p.peak.frequency, y));
        const double d = std::hypot(at.x() - px.x(), at.y() - px.y());
        if (d <= PEAK_SELECT_RADIUS_PX && d <= best_d) {  // the later peak wins a tie
            best_d = d;
            best = p.id;
        }
    }
    return best;
}

// Passing no peak clears the selection, and a peak that is switched off or out of range is treated
// the same way. The validity test must come before the peak is read by index further down.
void FFTPlotWidget::select_peak(const std::optional<PeakId>& wanted, bool move_cursor) {
    std::optional<PeakId> peak = wanted;
    if (peak) {
        const bool valid = !peaks_off_.contains(peak->first) && peak->second < displayed(peak->first)->peaks().size();
        if (!valid) peak.reset();
    }
    // Selecting the same peak again normally does nothing. With move_cursor it goes on, so
    // clicking a selected peak brings a cursor back to it after the cursor was dragged away.
    if (peak == selected_peak_ && !(peak && move_cursor)) return;
    selected_peak_ = peak;
    std::optional<analysis::SpectrumPeak> chosen;
    if (peak) {
        chosen = displayed(peak->first)->peaks()[peak->second];
        if (move_cursor) {
            // Only this channel's peaks are offered, so a close peak of another channel can't draw
            // the cursor away from the one that was clicked.
            const auto& own = displayed(peak->first)->peaks();
            cursors_->move_to(chosen->frequency, own);
        }
    }
    // render_peaks reads selected_peak_ for the label rank and the ring, so the assignment above
    // has to come first. The signal follows the redraw and carries no peak when the selection was
    // cleared.
    render_peaks();
    update_frequency_row();
    emit peak_selected(chosen);
}

}  // namespace kelvara::ui
