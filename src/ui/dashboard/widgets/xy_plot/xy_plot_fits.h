#pragma once
// The regression fit curves an XY plot draws for the Analysis panel: one
// curve item per fit id above the data, replaced as a set, with the pen the
// fit asks for (white and solid where it names none).
#include "processing/analysis/regression/regression_config.h"
#include "processing/analysis/regression/regression_fit.h"
#include "ui/plot/plot_fwd.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvara::ui {

class CompactLegend;

// One drawn fit.
struct XYFit {
    QString id;
    plot::CurveItem* item = nullptr;
    // The fitted variable's label and the model, which name the fit's legend row.
    QString y_label;
    QString model;
    // The curve the fit belongs to.
    QString owner;
};

class XYFitCurves {
public:
    // Stacking level of fit curves, above the data.
    static constexpr double Z = 50.0;

    // Draws on `plot`; `legend` lets go of a fit's row before its item goes.
    XYFitCurves(plot::PlotWidget& plot, CompactLegend& legend) : plot_(plot), legend_(legend) {}

    // Draws these fits (the last of a repeated id wins), replacing the
    // previous set; true when a legend row appeared, went or changed its
    // name or owner.
    bool show(const std::vector<analysis::RegressionCurve>& curves);
    // Takes every fit down; false when none was drawn.
    bool clear();
    // The drawn item of a fit id, or null.
    plot::CurveItem* item(const QString& fit_id) const;
    // Shows a hidden fit or hides a shown one; its new visibility, or none for an unknown id.
    std::optional<bool> toggle_visible(const QString& fit_id);
    // The drawn fits in definition order, then those drawn but no longer defined in the order first drawn.
    std::vector<const XYFit*> ordered(const analysis::RegressionConfig& config) const;

private:
    const XYFit* find(const QString& fit_id) const;
    void take_down(const XYFit& fit);

    plot::PlotWidget& plot_;
    CompactLegend& legend_;
    // In the order first drawn.
    std::vector<XYFit> fits_;
};

}  // namespace kelvara::ui
