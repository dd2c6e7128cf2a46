#pragma once
// The time plot's statistics overlays: the configuration the analysis panel
// edits (and the workspace keeps), the measurements it pushes, the items
// resolved from both for the plot's members, and the renderer that draws
// them.
#include "processing/analysis/statistics/overlay_resolve.h"
#include "processing/analysis/statistics/overlays.h"
#include "shared/json/json_value.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_member.h"
#include "ui/plot/plot_fwd.h"

#include <QColor>
#include <QPointF>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvara::ui {

class StatisticsOverlayRenderer;

class AnalogOverlays {
public:
    using Measurements = std::unordered_map<std::string, analysis::OverlayMeasurement>;

    // `config_changed` runs after every change of the configuration.
    AnalogOverlays(plot::PlotWidget& plot, const QColor& plate, std::function<void()> config_changed);
    ~AnalogOverlays();

    analysis::StatisticsVisualizationConfig& config() { return config_; }
    const analysis::StatisticsVisualizationConfig& config() const { return config_; }
    // Replaces the configuration from its workspace form (one notification).
    void load_config(const JsonValue& data);
    JsonValue::Object record() const;

    StatisticsOverlayRenderer& renderer() const { return *renderer_; }
    const std::vector<analysis::OverlayItem>& items() const { return items_; }

    // Keeps the measurements of the next redraw.
    void set_measurements(const Measurements& measurements) { measurements_ = measurements; }
    // Resolves the items for the members and draws them.
    void redraw(const AnalogMembers& members);
    // Forgets the measurements and every drawing; the configuration stays.
    void clear();
    // Drops a member's drawings, measurements and items (not its configuration).
    void forget_member(const std::string& id);

    // Switched on and not hidden.
    bool is_drawn(const QString& channel_id, analysis::OverlayKind kind) const;
    void set_drawn(const QString& channel_id, analysis::OverlayKind kind, bool drawn);
    // The drawn statistics curve nearest a view pixel, within the selection radius.
    std::optional<analysis::OverlayKey> curve_near(QPointF px, const plot::ViewTransform& view) const;

private:
    analysis::StatisticsVisualizationConfig config_;
    Measurements measurements_;
    std::unique_ptr<StatisticsOverlayRenderer> renderer_;
    std::vector<analysis::OverlayItem> items_;
};

}  // namespace kelvara::ui
