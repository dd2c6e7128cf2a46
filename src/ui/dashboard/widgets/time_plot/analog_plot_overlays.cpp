/*
 * Combines the overlay configuration with the pushed measurements into a list of items and passes
 * it to the renderer. Only redraw resolves the items, so new measurements or a changed
 * configuration show after the next redraw. Removing a member or clearing has to touch
 * measurements, renderer and items together, or they would disagree until then.
 */
#include "ui/dashboard/widgets/time_plot/analog_plot_overlays.h"

#include "shared/json/json_convert.h"
#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/time_plot/statistics_overlay.h"
#include "ui/plot/curve_item.h"

#include <algorithm>

namespace kelvara::ui {

AnalogOverlays::AnalogOverlays(plot::PlotWidget& plot, const QColor& plate, std::function<void()> config_changed)
    : config_([changed = std::move(config_changed)](auto&) { changed(); }),
      renderer_(std::make_unique<StatisticsOverlayRenderer>(&plot, plate)) {}

AnalogOverlays::~AnalogOverlays() = default;

void AnalogOverlays::load_config(const JsonValue& data) {
    // Owns the memory the converted value is built in, so it has to live until load has returned.
    rapidjson::Document doc;
    const rapidjson::Value value = to_rapidjson(data, doc.GetAllocator());
    config_.load(value);
}

JsonValue::Object AnalogOverlays::record() const { return from_rapidjson(config_.to_dict()).as_object(); }

void AnalogOverlays::redraw(const AnalogMembers& members) {
    std::unordered_map<std::string, analysis::SignalGeometry> geometry;
    std::vector<std::string> ids;
    ids.reserve(members.size());
    for (const AnalogMember& m : members) {
        // The list carries the display order, which the unordered geometry map does not keep.
        ids.push_back(m.id.toStdString());
        geometry[ids.back()] = {m.style.color, m.label.toStdString()};
    }
    items_ = analysis::resolve_overlays(config_, measurements_, geometry, ids);
    renderer_->set_items(items_);
}

void AnalogOverlays::clear() {
    measurements_.clear();
    renderer_->clear();
    items_.clear();
}

void AnalogOverlays::forget_member(const std::string& id) {
    renderer_->forget_signal(id);
    measurements_.erase(id);
    std::erase_if(items_, [&id](const auto& item) { return key_of(item).first == id; });
}

bool AnalogOverlays::is_drawn(const QString& channel_id, analysis::OverlayKind kind) const {
    const analysis::OverlayStyle style = config_.style(channel_id.toStdString(), kind);
    return style.visible && !style.hidden;
}

void AnalogOverlays::set_drawn(const QString& channel_id, analysis::OverlayKind kind, bool drawn) {
    // Changes only the hidden flag: an overlay that is not switched on stays undrawn even when
    // drawn is true.
    config_.set_hidden(channel_id.toStdString(), kind, !drawn);
}

std::optional<analysis::OverlayKey> AnalogOverlays::curve_near(QPointF px, const plot::ViewTransform& view) const {
    std::optional<analysis::OverlayKey> best;
    // Starting from the radius makes it the limit: a curve exactly that far away is no hit, and of
    // two equally near curves the earlier one is kept.
    double best_distance = CURVE_SELECT_RADIUS_PX;
    for (const auto& curve : renderer_->curves()) {
        // The cast relies on each key listed by curves() belonging to a curve item.
        const auto* item = static_cast<const plot::CurveItem*>(renderer_->item_for(curve.key()));
        if (!item || !item->is_visible()) continue;
        const double d = item->pixel_distance(px, view);
        if (d < best_distance) {
            best_distance = d;
            best = curve.key();
        }
    }
    return best;
}

}  // namespace kelvara::ui
