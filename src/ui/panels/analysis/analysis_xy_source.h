#pragma once
// The data source through which an analysis measures an XY plot: a pair of
// its members (one for x, one for y), paired on identical timestamps as the
// plot pairs them, over every pair or over the pairs inside the visible
// rectangle. It also answers each member's label and colour and the plot's
// X source. Stateless between calls (every answer is read from the plot when
// asked); UI thread only. pair_window answers copies a worker may keep.
#include "processing/analysis/regression/regression_fit.h"
#include "processing/analysis/source.h"
#include "ui/dashboard/widgets/xy_plot/xy_analysis_target.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::ui {

class XYPlotAnalysisSource : public analysis::SignalListSource,
                             public analysis::RangeSupportSource,
                             public analysis::PairFingerprintSource,
                             public analysis::PairWindowSource,
                             public analysis::BoundsSource,
                             public analysis::TimeOriginSource {
public:
    // `widget` must offer XYAnalysisTarget.
    explicit XYPlotAnalysisSource(QWidget* widget);

    QWidget* widget() const { return widget_.data(); }

    std::vector<analysis::AnalysisSignal> signal_list() const override;
    bool supports(analysis::AnalysisRange rng) const override;
    // Label and colour of every member, keyed by channel id.
    analysis::FitGeometries geometry() const;
    std::string default_x_channel() const;
    analysis::Fingerprint pair_fingerprint(const std::string& x_channel, const std::string& y_channel,
                                           analysis::AnalysisRange rng) const override;
    std::optional<analysis::PairedSamples> pair_window(const std::string& x_channel, const std::string& y_channel,
                                                       analysis::AnalysisRange rng) const override;
    // An XY plot's ranges are rectangles, not time windows.
    std::optional<analysis::TimeBounds> bounds(const std::vector<std::string>&,
                                               analysis::AnalysisRange) const override {
        return std::nullopt;
    }
    std::optional<double> time_origin() const override { return std::nullopt; }

private:
    XYAnalysisTarget* target() const;
    std::optional<PairedSpans> pairs(const std::string& x_channel, const std::string& y_channel) const;
    std::optional<ViewRect> rect() const;

    QPointer<QWidget> widget_;
};

}  // namespace kelvara::ui
