/*
 * Keeps the regression fit curves drawn on the plot, one curve item per fit id. show matches the
 * drawn set to the curves it is handed: it takes down missing fits, creates new ones and restyles
 * the rest in place. Its result, like that of clear, tells the caller whether the listed fits
 * changed. Lookups return pointers into the shared fit list, which are valid only until show or
 * clear alters it.
 */
#include "ui/dashboard/widgets/xy_plot/xy_plot_fits.h"

#include "ui/dashboard/widgets/common/analog_curve_style.h"
#include "ui/dashboard/widgets/common/compact_legend.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"

#include <algorithm>
#include <unordered_map>

namespace kelvara::ui {

const XYFit* XYFitCurves::find(const QString& fit_id) const {
    const auto found = std::find_if(fits_.begin(), fits_.end(), [&](const XYFit& f) { return f.id == fit_id; });
    return found == fits_.end() ? nullptr : &*found;
}

plot::CurveItem* XYFitCurves::item(const QString& fit_id) const {
    const XYFit* fit = find(fit_id);
    return fit ? fit->item : nullptr;
}

// Removes the item from legend and plot but leaves the record in fits_; callers must drop it, or
// it would point at a removed item.
void XYFitCurves::take_down(const XYFit& fit) {
    legend_.remove_item(fit.item);
    plot_.remove_item(fit.item);
}

bool XYFitCurves::show(const std::vector<analysis::RegressionCurve>& curves) {
    std::vector<const analysis::RegressionCurve*> incoming;
    std::unordered_map<std::string, std::size_t> at;
    for (const auto& c : curves) {
        if (const auto found = at.find(c.fit_id); found != at.end()) {
            // A repeated fit id keeps its first place but takes the later curve: a, b, a2 is shown
            // as a2, b.
            incoming[found->second] = &c;
        } else {
            at.emplace(c.fit_id, incoming.size());
            incoming.push_back(&c);
        }
    }
    bool rebuild = incoming.size() != fits_.size();
    // Drawn fits that are not incoming go.
    std::erase_if(fits_, [&](const XYFit& fit) {
        // std::erase_if tests each element once, so the take-down inside the predicate runs once
        // per dropped fit, before its record goes.
        if (at.contains(fit.id.toStdString())) return false;
        take_down(fit);
        rebuild = true;
        return true;
    });
    for (const analysis::RegressionCurve* c : incoming) {
        const QString id = QString::fromStdString(c->fit_id);
        auto found = std::find_if(fits_.begin(), fits_.end(), [&](const XYFit& f) { return f.id == id; });
        if (found == fits_.end()) {
            XYFit fit;
            fit.id = id;
            fit.item = new plot::CurveItem();
            fit.item->set_z(Z);
            fit.item->set_downsampling(false);
            plot_.add_item(fit.item, true);
            fits_.push_back(fit);
            // push_back may move the vector's storage, so the iterator is taken afresh.
            found = std::prev(fits_.end());
            rebuild = true;
        }
        XYFit& fit = *found;
        QPen pen(QColor(QString::fromStdString(c->color.empty() ? std::string("#ffffff") : c->color)));
        pen.setWidth(std::max(1, c->width));
        // A cosmetic pen keeps its width in pixels at any zoom.
        pen.setCosmetic(true);
        const auto listed = listed_pen_style(c->line_style);
        // An unknown style or "no line" is drawn solid; hiding a fit is left to the visible flag.
        set_pen_style(pen, !listed || *listed == Qt::NoPen ? Qt::SolidLine : *listed);
        fit.item->set_pen(pen);
        fit.item->set_data(c->xs, c->ys);
        // Overrides what toggle_visible set, so a toggled state lasts only if the next incoming
        // curve carries it.
        fit.item->set_visible(c->visible);
        const QString y_label = QString::fromStdString(c->y_label.empty() ? c->label : c->y_label);
        const QString model = QString::fromStdString(c->model);
        const QString owner = QString::fromStdString(c->y_channel);
        // Only label, model and owner count here; new data, colour, width or visibility alone
        // reports no change.
        if (y_label != fit.y_label || model != fit.model || owner != fit.owner) rebuild = true;
        fit.y_label = y_label;
        fit.model = model;
        fit.owner = owner;
    }
    return rebuild;
}

bool XYFitCurves::clear() {
    if (fits_.empty()) return false;
    for (const XYFit& fit : fits_) take_down(fit);
    fits_.clear();
    return true;
}

// Returns the new visibility, or nothing for an id that is not drawn.
std::optional<bool> XYFitCurves::toggle_visible(const QString& fit_id) {
    plot::CurveItem* fit = item(fit_id);
    if (!fit) return std::nullopt;
    const bool visible = !fit->is_visible();
    fit->set_visible(visible);
    return visible;
}

// Fits come in configuration order, then drawn ones the configuration does not name, in the order
// they were added.
std::vector<const XYFit*> XYFitCurves::ordered(const analysis::RegressionConfig& config) const {
    std::vector<const XYFit*> out;
    for (const auto& def : config.fits()) {
        if (const XYFit* fit = find(QString::fromStdString(def.fit_id))) out.push_back(fit);
    }
    for (const XYFit& fit : fits_) {
        if (std::find(out.begin(), out.end(), &fit) == out.end()) out.push_back(&fit);
    }
    return out;
}

}  // namespace kelvara::ui
