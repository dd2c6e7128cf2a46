// The time plot's statistics overlays: the configuration the analysis panel
// edits, the measurements it pushes, the items resolved from both and drawn
// by the renderer, and the legend rows listed under each curve; and the
// legend and overlays the workspace record keeps.
#include "core/workspace.h"
#include "shared/json_convert.h"
#include "shared/number_format.h"
#include "ui/dashboard/widgets/analog_plot.h"
#include "ui/dashboard/widgets/analog_plot_constants.h"
#include "ui/dashboard/widgets/analog_plot_member.h"
#include "ui/dashboard/widgets/plot_theme_colors.h"
#include "ui/dashboard/widgets/statistics_overlay.h"
#include "ui/dashboard/widgets/workspace_view_records.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/text_convert.h"

#include <algorithm>

namespace kelvara::ui {

namespace {

using analysis::OverlayItem;
using analysis::OverlayKey;

}  // namespace

void AnalogPlotWidget::load_overlay_config(const JsonValue& data) {
    // The document exists to lend its allocator. It must live as long as the value built with it,
    // which means until load returns.
    rapidjson::Document doc;
    const rapidjson::Value value = to_rapidjson(data, doc.GetAllocator());
    overlay_config_->load(value);
}

JsonValue::Object AnalogPlotWidget::overlay_record() const {
    return from_rapidjson(overlay_config_->to_dict()).as_object();
}

void AnalogPlotWidget::save_record(WorkspaceView& out) const {
    out.legend = stored_legend(legend_settings());
    out.overlays = overlay_record();
}

void AnalogPlotWidget::load_record(const WorkspaceView& stored, RecordStage stage) {
    // Records are loaded in two calls. The legend settings go in first, so rows made for members
    // added afterwards already follow them.
    if (stage == RecordStage::BeforeMembers) {
        load_legend_settings(legend_record(stored.legend));
        return;
    }
    // The overlays name members: they come once the members are in.
    if (!stored.overlays.empty()) load_overlay_config(JsonValue(stored.overlays));
}

void AnalogPlotWidget::show_statistics_overlays(const OverlayMeasurements& measurements) {
    // Kept so that redraw_overlays can resolve the items again, with changed colours or labels,
    // without new measurements.
    overlay_measurements_ = measurements;
    redraw_overlays();
}

void AnalogPlotWidget::clear_statistics_overlays() {
    overlay_measurements_.clear();
    if (overlay_renderer_) overlay_renderer_->clear();
    // The empty list takes the overlay rows out of the legend as well. The configuration is kept,
    // so later measurements are drawn in the same styles.
    sync_overlay_legend({});
}

bool AnalogPlotWidget::is_overlay_drawn(const QString& channel_id, analysis::OverlayKind kind) const {
    const analysis::OverlayStyle style = overlay_config_->style(channel_id.toStdString(), kind);
    // Two separate flags decide this, and set_overlay_drawn changes just the hidden one. An
    // overlay whose style is not visible stays undrawn even after set_overlay_drawn with true.
    return style.visible && !style.hidden;
}

void AnalogPlotWidget::set_overlay_drawn(const QString& channel_id, analysis::OverlayKind kind, bool drawn) {
    overlay_config_->set_hidden(channel_id.toStdString(), kind, !drawn);
}

void AnalogPlotWidget::redraw_overlays() {
    if (!overlay_renderer_) return;
    std::unordered_map<std::string, analysis::SignalGeometry> geometry;
    std::vector<std::string> ids;
    ids.reserve(members_.size());
    for (const auto& m : members_) {
        // The ids are listed in membership order, while the geometry map has no order of its own.
        ids.push_back(m->id.toStdString());
        geometry[ids.back()] = {m->style.color, m->label.toStdString()};
    }
    auto items = analysis::resolve_overlays(*overlay_config_, overlay_measurements_, geometry, ids);
    // The renderer gets the items first, because syncing the legend asks it for the highlight and
    // for the drawn item behind each new row.
    overlay_renderer_->set_items(items);
    sync_overlay_legend(std::move(items));
}

void AnalogPlotWidget::sync_overlay_legend(std::vector<OverlayItem> items) {
    overlay_items_ = std::move(items);
    std::vector<OverlayKey> expected;
    // Collects the keys that should have a row, by the same rule rebuild_legend applies to curves:
    // the member exists, and its curve is visible or hidden ones are listed.
    for (const auto& item : overlay_items_) {
        const OverlayKey key = key_of(item);
        const Member* m = find(qtext(key.first));
        if (m && (legend_settings_.includes_hidden() || m->curve->is_visible())) expected.push_back(key);
    }
    if (overlay_renderer_) {
        const auto& highlight = overlay_renderer_->highlighted();
        // A highlight whose row is about to disappear is dropped, or it would remain with no row
        // in the legend to show it.
        if (highlight && std::find(expected.begin(), expected.end(), *highlight) == expected.end()) {
            overlay_renderer_->set_highlighted(std::nullopt);
        }
    }
    std::vector<OverlayKey> present;
    for (const auto& [key, row] : overlay_rows_) present.push_back(key);
    // The comparison includes the order. With the same keys in the same order the texts are
    // updated in place, which spares a rebuild on each new measurement; otherwise rebuild_legend
    // also writes the rows.
    if (present != expected) {
        rebuild_legend();
    } else {
        write_overlay_rows();
    }
}

void AnalogPlotWidget::add_overlay_rows(const Member& m) {
    plot::LegendItem* box = plot_->legend();
    const std::string id = m.id.toStdString();
    for (const auto& item : overlay_items_) {
        const OverlayKey key = key_of(item);
        if (key.first != id) continue;
        // Without a renderer there is no drawn item, and the sample is given null.
        plot::PlotItem* scene = overlay_renderer_ ? overlay_renderer_->item_for(key) : nullptr;
        box->add_item(std::make_unique<OverlaySample>(scene, item), overlay_row_text(item));
        // The row just added is the last one. With the time row at 0 and the first curve at 1,
        // that curve's first overlay gets 2. The number holds until the box is cleared.
        overlay_rows_.emplace_back(key, box->row_count() - 1);
    }
}

void AnalogPlotWidget::write_overlay_rows() {
    plot::LegendItem* box = plot_->legend();
    if (!box) return;
    std::optional<OverlayKey> highlight;
    if (overlay_renderer_) highlight = overlay_renderer_->highlighted();
    for (const auto& [key, row] : overlay_rows_) {
        const auto item = std::find_if(overlay_items_.begin(), overlay_items_.end(),
                                       [&key](const OverlayItem& i) { return key_of(i) == key; });
        // Skips a row whose item is no longer present or whose number lies past the end of the
        // box.
        if (item == overlay_items_.end() || row >= box->row_count()) continue;
        if (auto* sample = dynamic_cast<OverlaySample*>(box->row(row).sample.get())) sample->set_item(*item);
        // An empty highlight compares unequal to any key, so no row is then marked.
        box->set_row_label(row, overlay_row_text(*item), highlight == key, false, theme_color(theme_.legend_text));
    }
}

QString AnalogPlotWidget::overlay_row_text(const OverlayItem& item) const {
    if (const auto* level = std::get_if<analysis::OverlayLevel>(&item)) {
        return qtext(std::string(analysis::kind_short_label(level->kind)) + " " + format_number(level->value));
    }
    if (const auto* band = std::get_if<analysis::OverlayBand>(&item)) {
        return qtext(std::string(analysis::kind_short_label(band->kind)) + " " + format_number(band->center) +
                       " \u00b1 " + format_number(band->spread));
    }
    const auto& curve = std::get<analysis::OverlayCurve>(item);
    // A curve is named after its member as the legend shows it. If the member is not found the
    // name is empty, and the symbol stands alone without a trailing space.
    const QString name = legend_name(qtext(curve.signal_id));
    const QString symbol = qtext(std::string(analysis::kind_symbol(curve.kind)));
    return name.isEmpty() ? symbol : symbol + QStringLiteral(" ") + name;
}

std::optional<std::size_t> AnalogPlotWidget::overlay_row(const OverlayKey& key) const {
    for (const auto& [k, row] : overlay_rows_) {
        if (k == key) return row;
    }
    return std::nullopt;
}

void AnalogPlotWidget::toggle_overlay_highlight(const OverlayKey& key) {
    if (!overlay_renderer_) return;
    const OverlayItem* item = overlay_renderer_->resolved_for(key);
    // Levels and bands cannot be highlighted, nor can a key the renderer has not resolved.
    if (!item || !std::holds_alternative<analysis::OverlayCurve>(*item)) return;
    // Read before the steps below change any highlight. A second click on the same curve switches
    // it off.
    const bool again = overlay_renderer_->highlighted() == key;
    // A highlighted channel is toggled first, so that it and the overlay do not both stand out.
    if (!again && highlighted_) toggle_highlight(*highlighted_);
    overlay_renderer_->set_highlighted(again ? std::nullopt : std::optional<OverlayKey>(key));
    write_overlay_rows();
}

std::optional<OverlayKey> AnalogPlotWidget::overlay_curve_near(QPointF px) const {
    if (!overlay_renderer_) return std::nullopt;
    const plot::ViewTransform t = view_box()->transform();
    std::optional<OverlayKey> best;
    // Starting at the radius makes it the limit as well: a curve exactly that far away is a miss.
    // Of two curves at 3 and 2 pixels the nearer wins, and on a tie the earlier one stays.
    double best_distance = CURVE_SELECT_RADIUS_PX;
    for (const auto& curve : overlay_renderer_->curves()) {
        // The cast is unchecked. It relies on the renderer drawing each entry of curves() as a
        // CurveItem.
        const auto* item = static_cast<const plot::CurveItem*>(overlay_renderer_->item_for(curve.key()));
        if (!item || !item->is_visible()) continue;
        const double d = item->pixel_distance(px, t);
        if (d < best_distance) {
            best_distance = d;
            best = curve.key();
        }
    }
    return best;
}

}  // namespace kelvara::ui
