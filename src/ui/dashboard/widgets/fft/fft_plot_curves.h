#pragma once
// The FFT's curves: one curve item per shown id on the canvas, drawn from
// the shown spectra in the drawn quantity, in each id's colour and width, and
// the hit test that finds the curve nearest a pixel.
#include "ui/plot/plot_fwd.h"

#include <QPen>
#include <QPointF>

#include <map>
#include <optional>
#include <string>

namespace kelvara::ui {

class FftSpectra;

inline constexpr double FFT_CURVE_SELECT_RADIUS_PX = 12.0;

class FftCurves {
public:
    FftCurves(plot::PlotWidget& plot, const FftSpectra& spectra) : plot_(plot), spectra_(spectra) {}

    plot::CurveItem* find(const std::string& id) const;
    // Puts a curve on the canvas for `id` unless it has one.
    void add(const std::string& id);
    void remove(const std::string& id);

    // Draws every shown id's spectrum (an id without one draws nothing).
    void draw();
    // Empties every curve.
    void clear_data();
    // Gives every curve its pen again (a new theme).
    void restyle();
    // Shows the highlight moving from `previous` to `current`: pens and stacking.
    void emphasise(const std::optional<std::string>& previous, const std::optional<std::string>& current);

    // The shown curve with a point nearest `px` (viewport pixels), within
    // FFT_CURVE_SELECT_RADIUS_PX; none in open space.
    std::optional<std::string> nearest(QPointF px) const;

private:
    QPen pen(const std::string& id) const;

    plot::PlotWidget& plot_;
    const FftSpectra& spectra_;
    std::map<std::string, plot::CurveItem*> items_;
};

}  // namespace kelvara::ui
