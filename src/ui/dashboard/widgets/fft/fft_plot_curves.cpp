/*
 * Keeps one curve item per id on the canvas and fills it from the spectra. add() makes the item,
 * draw() hands it data and renews its pen if needed, and remove() takes it off again. Looks and
 * values are read from the spectra object at the time of the call, so a change there shows only
 * after draw(), restyle() or emphasise() runs. An id with no item is passed over, not treated as
 * an error.
 */
#include "ui/dashboard/widgets/fft/fft_plot_curves.h"

#include "ui/dashboard/widgets/fft/fft_plot_spectra.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kelvara::ui {

plot::CurveItem* FftCurves::find(const std::string& id) const {
    const auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

void FftCurves::add(const std::string& id) {
    if (items_.contains(id)) return;
    auto* curve = new plot::CurveItem();
    curve->set_pen(pen(id));
    plot_.view_box()->add_item(curve);
    items_.emplace(id, curve);
}

void FftCurves::remove(const std::string& id) {
    if (auto c = items_.find(id); c != items_.end()) {
        plot_.view_box()->remove_item(c->second);
        items_.erase(c);
    }
}

QPen FftCurves::pen(const std::string& id) const {
    QPen pen(spectra_.color(id), spectra_.width(id));
    // A cosmetic pen keeps its width in screen pixels however far the view is zoomed.
    pen.setCosmetic(true);
    return pen;
}

void FftCurves::draw() {
    spectra_.for_each_shown([&](const std::string& id) {
        plot::CurveItem* c = find(id);
        if (!c) return;
        const analysis::SpectrumPtr& s = spectra_.displayed(id);
        if (s->ok()) {
            // A pen is made only when the look changed.
            const QPen& current = c->pen();
            if (current.color() != spectra_.color(id) || current.widthF() != spectra_.width(id)) c->set_pen(pen(id));
            // The curve shares the spectrum's own arrays, which never change
            // (the aliasing pointers keep the spectrum alive); only the other
            // projections are computed.
            plot::SharedArray x(s, &s->frequencies());
            plot::SharedArray y = spectra_.amplitude()
                                      ? plot::SharedArray(s, &s->amplitudes())
                                      : std::make_shared<const std::vector<double>>(spectra_.values(*s));
            c->set_data(std::move(x), std::move(y));
        } else {
            c->clear();
        }
    });
}

void FftCurves::clear_data() {
    for (auto& [id, curve] : items_) curve->clear();
}

void FftCurves::restyle() {
    for (auto& [id, c] : items_) c->set_pen(pen(id));
}

void FftCurves::emphasise(const std::optional<std::string>& previous, const std::optional<std::string>& current) {
    // Either id may be empty or have no curve. If both name the same curve, both passes leave it
    // in front at z 1.
    for (const std::optional<std::string>& id : {previous, current}) {
        plot::CurveItem* c = id ? find(*id) : nullptr;
        if (!c) continue;
        c->set_pen(pen(*id));
        c->set_z(id == current ? 1 : 0);
    }
}

std::optional<std::string> FftCurves::nearest(QPointF px) const {
    const plot::ViewBox* view = plot_.view_box();
    const double x = view->map_from_view(px).x();
    std::optional<std::string> best;
    double best_d = FFT_CURVE_SELECT_RADIUS_PX;
    spectra_.for_each_shown([&](const std::string& id) {
        const plot::CurveItem* c = find(id);
        const analysis::Spectrum& s = *spectra_.displayed(id);
        if (!c || !c->is_visible() || !s.ok()) return;
        const auto& f = s.frequencies();
        const std::vector<double> values = spectra_.values(s);
        // Frequencies must ascend for this search. Only bins near the pointer are measured: if the
        // first bin at or above x is 100, bins 96 to 104 are tried; if it is 2, bins 0 to 6. An
        // empty spectrum gives hi = -1 and the loop does not run.
        const auto at = static_cast<std::ptrdiff_t>(std::lower_bound(f.begin(), f.end(), x) - f.begin());
        const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(0, at - 4);
        const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(f.size()) - 1, at + 4);
        for (std::ptrdiff_t i = lo; i <= hi; ++i) {
            const double y = spectra_.display_y(values[static_cast<std::size_t>(i)]);
            if (!std::isfinite(y)) continue;
            const QPointF p = view->map_to_view(QPointF(f[static_cast<std::size_t>(i)], y));
            const double d = std::hypot(p.x() - px.x(), p.y() - px.y());
            // Strictly less, so a point exactly at the select radius does not count, and on a tie
            // the curve visited first stays.
            if (d < best_d) {
                best_d = d;
                best = id;
            }
        }
    });
    return best;
}

}  // namespace kelvara::ui
