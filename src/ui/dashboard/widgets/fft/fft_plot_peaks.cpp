/*
 * Marks the peaks of the shown spectra with markers, frequency labels and a ring round the
 * selected one, and lists them for snapping and for peak tables. A peak is identified by its
 * curve's id and its index in that spectrum's peak list, so an identity holds only as long as the
 * list has that index. Ids whose peaks are switched off are kept in off_; an id not in it counts
 * as analysed. set_analysed(), forget() and load() change only this state, and draw() brings the
 * canvas into line. Markers are drawn and can be hit only while the amplitude is displayed, but
 * the lists do not depend on that.
 */
#include "ui/dashboard/widgets/fft/fft_plot_peaks.h"

#include "ui/dashboard/widgets/fft/fft_plot_spectra.h"
#include "ui/plot/label_set_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"

#include <QPen>

#include <array>
#include <cmath>
#include <limits>

namespace kelvara::ui {

FftPeaks::FftPeaks(plot::PlotWidget& plot, const FftSpectra& spectra) : plot_(plot), spectra_(spectra) {
    markers_ = new plot::ScatterItem();
    markers_->set_symbol(QStringLiteral("t"), 9);
    markers_->set_pen(QPen(QColor(QStringLiteral("#f5a623")), 1.5));
    // Stacking from here up: markers at 20, the selection ring at 25 and the labels at 30, so the
    // ring never covers a label.
    markers_->set_z(20);
    plot_.add_item(markers_, true);
    selected_ring_ = new plot::ScatterItem();
    selected_ring_->set_symbol(QStringLiteral("o"), 17);
    selected_ring_->set_pen(QPen(QColor(QStringLiteral("#f5a623")), 2));
    selected_ring_->set_brush(QColor(245, 166, 35, 70));
    selected_ring_->set_z(25);
    plot_.add_item(selected_ring_, true);
    // Each peak's frequency above its marker; labels that would overlap give
    // way to the stronger peak's. The legend sits over the top-left corner,
    // where the strongest low-frequency peaks rise: a label it would hide
    // goes below it.
    plot::TextPlate label_style;
    label_style.anchor = QPointF(0.5, 1.2);
    labels_ = new plot::LabelSetItem(label_style);
    labels_->set_keep_out([this](const QRectF& view_rect) {
        // The legend is looked up on each call, so one installed after this constructor is
        // respected too. The empty rectangle keeps nothing out.
        const plot::LegendItem* legend = plot_.legend();
        return legend && legend->is_visible() ? legend->geometry(view_rect) : QRectF();
    });
    labels_->set_z(30);
    plot_.add_item(labels_, true);
}

std::vector<FftPeaks::Listed> FftPeaks::listed() const {
    std::vector<Listed> out;
    spectra_.for_each_shown([&](const std::string& id) {
        if (off_.contains(id)) return;
        const auto& peaks = spectra_.displayed(id)->peaks();
        // The index is the one in the spectrum's own list, the same numbering that groups() and
        // draw() use, so a PeakId from one can be used with the others.
        for (std::size_t i = 0; i < peaks.size(); ++i) out.push_back({PeakId{id, i}, peaks[i]});
    });
    return out;
}

std::vector<analysis::SpectrumPeak> FftPeaks::snap_list() const {
    std::vector<analysis::SpectrumPeak> out;
    for (const Listed& p : listed()) out.push_back(p.peak);
    return out;
}

std::vector<analysis::PeakGroup> FftPeaks::groups() const {
    std::vector<analysis::PeakGroup> out;
    spectra_.for_each_shown([&](const std::string& id) {
        // A switched-off curve still gets a group, with no peaks in it, so that it remains listed
        // and can be told apart by its analysed flag.
        analysis::PeakGroup group;
        group.channel_id = id;
        group.label = spectra_.label(QString::fromStdString(id)).toStdString();
        group.color = spectra_.color(id).name().toStdString();
        group.analysed = analysed(id);
        if (group.analysed) {
            const auto& peaks = spectra_.displayed(id)->peaks();
            for (std::size_t i = 0; i < peaks.size(); ++i) {
                group.peaks.push_back({i, peaks[i].frequency, peaks[i].amplitude});
            }
        }
        out.push_back(std::move(group));
    });
    return out;
}

bool FftPeaks::set_analysed(const std::string& id, bool analysed) {
    // The parameter hides the method of the same name, hence this->. False means nothing changed.
    if (analysed == this->analysed(id)) return false;
    if (analysed) {
        off_.erase(id);
    } else {
        // A selection on this curve is left alone here; the next draw() drops it.
        off_.insert(id);
    }
    return true;
}

std::optional<PeakId> FftPeaks::valid(const std::optional<PeakId>& wanted) const {
    // The order matters: the empty case has to be ruled out before wanted is dereferenced. With
    // three peaks the indices 0 to 2 pass and 3 gives none.
    if (!wanted || off_.contains(wanted->first) ||
        wanted->second >= spectra_.displayed(wanted->first)->peaks().size()) {
        return std::nullopt;
    }
    return wanted;
}

void FftPeaks::forget(const std::string& id) {
    // Erasing the entry returns the id to the default, so if it is added again later its peaks are
    // analysed.
    off_.erase(id);
    if (selected_ && selected_->first == id) selected_.reset();
}

void FftPeaks::draw() {
    // The selected peak stays while its variable is shown and analysed and
    // still has that many peaks.
    if (selected_) {
        bool listed = false;
        spectra_.for_each_shown([&](const std::string& id) {
            // The visit cannot stop early, so the result is carried along with "or". A selection
            // with index 2 is dropped once the new spectrum has only two peaks.
            listed = listed || (id == selected_->first && !off_.contains(id) &&
                                selected_->second < spectra_.displayed(id)->peaks().size());
        });
        if (!listed) selected_.reset();
    }
    // The markers and labels of the last draw are rewritten in place: a
    // steady draw makes no item and formats no text that did not change.
    points_.clear();
    // This is the label item's own vector, edited in place; count tells how many entries this draw
    // has used. After a draw with five labels, one with three rewrites the first three and the
    // resize below cuts the other two.
    std::vector<plot::LabelSetItem::Label>& labels = labels_->labels();
    std::size_t count = 0;
    // In any other quantity count stays 0 and points_ stays empty, so the calls below remove the
    // old labels and markers.
    if (spectra_.amplitude()) {
        std::array<char, FREQUENCY_TEXT_CAPACITY> text{};
        spectra_.for_each_shown([&](const std::string& id) {
            if (off_.contains(id) || spectra_.hidden(id)) return;
            const QColor color = spectra_.color(id);
            const auto& peaks = spectra_.displayed(id)->peaks();
            for (std::size_t i = 0; i < peaks.size(); ++i) {
                const analysis::SpectrumPeak& peak = peaks[i];
                // Finite on the current axis; placed in data units, which the
                // axis maps (log or linear) like the markers.
                if (!std::isfinite(spectra_.display_y(peak.amplitude))) continue;
                points_.push_back({peak.frequency, peak.amplitude, color});
                // Only a view of the buffer, which the next peak overwrites, so it has to be
                // compared and copied within this pass.
                const QLatin1String label_text(text.data(),
                                               static_cast<qsizetype>(format_frequency_to(peak.frequency, text)));
                if (count == labels.size()) labels.emplace_back();
                plot::LabelSetItem::Label& label = labels[count++];
                if (label.text != label_text) label.text = label_text;
                label.color = color;
                label.pos = QPointF(peak.frequency, peak.amplitude);
                // Where labels would overlap, the selected peak keeps its
                // label, then the strongest peaks keep theirs.
                const bool selected = selected_ && selected_->first == id && selected_->second == i;
                // Infinity outranks any finite amplitude; among the others a peak of 2.0 outranks
                // one of 0.5.
                label.rank = selected ? std::numeric_limits<double>::infinity() : peak.amplitude;
            }
        });
    }
    labels.resize(count);
    labels_->changed_labels();
    markers_->assign_points(points_);
    draw_selected_ring();
}

void FftPeaks::draw_selected_ring() {
    if (selected_ && spectra_.amplitude()) {
        const auto& peaks = spectra_.displayed(selected_->first)->peaks();
        if (selected_->second < peaks.size()) {
            const auto& p = peaks[selected_->second];
            if (std::isfinite(spectra_.display_y(p.amplitude))) {
                selected_ring_->set_points({{p.frequency, p.amplitude, std::nullopt}});
                return;
            }
        }
    }
    // Every case that sets no ring ends here, so the ring of an earlier selection cannot linger.
    selected_ring_->clear();
}

// Empties the canvas only. The selection and the switched-off ids stay, and the next draw() works
// from them.
void FftPeaks::clear() {
    markers_->clear();
    selected_ring_->clear();
    labels_->labels().clear();
    labels_->changed_labels();
}

std::optional<PeakId> FftPeaks::at(QPointF px) const {
    if (!spectra_.amplitude()) return std::nullopt;
    const plot::ViewBox* view = plot_.view_box();
    std::optional<PeakId> best;
    double best_d = std::numeric_limits<double>::infinity();
    for (const Listed& p : listed()) {
        const double y = spectra_.display_y(p.peak.amplitude);
        if (!std::isfinite(y)) continue;
        // map_to_view() is given the position on the axis, hence display_y() first, whereas the
        // markers in draw() are placed in data units.
        const QPointF at = view->map_to_view(QPointF(p.peak.frequency, y));
        const double d = std::hypot(at.x() - px.x(), at.y() - px.y());
        // best_d starts at infinity, so the radius alone sets the limit, and a peak exactly on it
        // counts. For distances of 5, 3 and 3 px, all within the radius, the third peak is
        // returned.
        if (d <= PEAK_SELECT_RADIUS_PX && d <= best_d) {  // the later peak wins a tie
            best_d = d;
            best = p.id;
        }
    }
    return best;
}

void FftPeaks::save(JsonValue::Object& record) const {
    // With nothing switched off the key is not written; load() reads a missing key as every curve
    // being analysed.
    if (off_.empty()) return;
    JsonValue::Array off;
    for (const std::string& id : off_) off.emplace_back(id);  // a std::set is sorted
    record.insert_or_assign("peaks_off", std::move(off));
}

void FftPeaks::load(const JsonValue::Object& record) {
    // Cleared before the key is looked up, so a record without it also resets earlier choices.
    // Entries that are not strings are skipped.
    off_.clear();
    if (const JsonValue* off = record.find("peaks_off"); off && off->is_array()) {
        for (const JsonValue& v : off->as_array()) {
            if (v.is_string()) off_.insert(v.as_string());
        }
    }
}

}  // namespace kelvara::ui
