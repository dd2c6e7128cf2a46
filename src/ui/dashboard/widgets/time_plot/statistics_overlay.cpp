/*
 * Turns resolved overlay items into scene items on a plot and keeps them in step with later
 * results. set_items matches items to entries by key; a new key goes through create, which ends in
 * update, and a changed one goes straight to update. Each entry keeps the item last applied, so
 * equal results can be skipped and a new axis mapping or highlight can be drawn without fresh
 * input. The pens and brushes come from free functions that the legend swatch also uses, so the
 * swatch follows the style of the drawn overlay.
 */
#include "ui/dashboard/widgets/time_plot/statistics_overlay.h"

#include "ui/dashboard/widgets/common/analog_curve_style.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/line_items.h"
#include "ui/plot/plot_widget.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

namespace {

using analysis::OverlayBand;
using analysis::OverlayCurve;
using analysis::OverlayItem;
using analysis::OverlayKey;
using analysis::OverlayLevel;
using analysis::OverlayStyle;

// Percent to a factor from 0 to 1: 40 gives 0.4, while 150 is held to 100 and gives 1.0.
double opacity_fraction(const OverlayStyle& style) { return std::clamp(style.opacity, 0, 100) / 100.0; }

// Infinity passes; only NaN marks a value the axis cannot show.
bool is_number(double v) { return !std::isnan(v); }

}  // namespace

QColor overlay_color(const std::string& color) {
    const QColor c = QColor::fromString(QString::fromStdString(color));
    return !color.empty() && c.isValid() ? c : QColor(OVERLAY_FALLBACK_COLOR);
}

std::optional<Qt::BrushStyle> listed_fill_style(const std::string& fill_style) {
    if (fill_style == "solid") return Qt::SolidPattern;
    if (fill_style == "dense") return Qt::Dense5Pattern;
    if (fill_style == "hatch") return Qt::BDiagPattern;
    if (fill_style == "none") return Qt::NoBrush;
    return std::nullopt;
}

QPen overlay_pen(const std::string& color, const OverlayStyle& style, std::optional<int> width) {
    QPen pen(overlay_color(color));
    pen.setWidth(std::max(1, width.value_or(style.width)));
    // A cosmetic pen keeps its width in device pixels, so zooming the view does not thicken the
    // line.
    pen.setCosmetic(true);
    set_pen_style(pen, listed_pen_style(style.line_style).value_or(Qt::DashLine));
    return pen;
}

QBrush overlay_brush(const std::string& color, const OverlayStyle& style) {
    const Qt::BrushStyle pattern = listed_fill_style(style.fill_style).value_or(Qt::SolidPattern);
    if (pattern == Qt::NoBrush) return QBrush();
    QColor c = overlay_color(color);
    c.setAlphaF(static_cast<float>(opacity_fraction(style)));
    return QBrush(c, pattern);
}

QPen band_pen(const std::string& color, const OverlayStyle& style) {
    if (!style.border_visible) return QPen(Qt::NoPen);
    QPen pen = overlay_pen(color, style);
    QColor c = pen.color();
    // Opacity 20 gives 0.2 * 3 = 0.6, and 50 would give 1.5, held to 1. A negative opacity is
    // raised to 0 before the multiplication.
    c.setAlphaF(static_cast<float>(std::min(1.0, std::max(0.0, style.opacity / 100.0) * 3.0)));
    pen.setColor(c);
    return pen;
}

QPen statistics_curve_pen(const std::string& color, const OverlayStyle& style, bool highlighted) {
    // The extra is added before overlay_pen applies its minimum of 1, so a style width of 0 draws
    // at 1 when plain and at 3 when highlighted.
    return overlay_pen(color, style, style.width + (highlighted ? HIGHLIGHT_WIDTH_EXTRA : 0));
}

// The spelled-out return type keeps the lambda from returning a copy. The reference points into
// the item and must not outlive it.
const OverlayStyle& style_of(const OverlayItem& item) {
    return std::visit([](const auto& i) -> const OverlayStyle& { return i.style; }, item);
}

// Returns a reference into the item, under the same lifetime rule as style_of.
const std::string& color_of(const OverlayItem& item) {
    return std::visit([](const auto& i) -> const std::string& { return i.color; }, item);
}

OverlayKey key_of(const OverlayItem& item) {
    return std::visit([](const auto& i) { return i.key(); }, item);
}

// ---- renderer -----------------------------------------------------------------

StatisticsOverlayRenderer::StatisticsOverlayRenderer(plot::PlotWidget* plot, const QColor& legend_background)
    : plot_(plot), legend_background_(legend_background) {}

StatisticsOverlayRenderer::~StatisticsOverlayRenderer() = default;

// Linear search by key. The pointer leads into entries_, so a later push_back or erase can
// invalidate it; use it before changing the list.
StatisticsOverlayRenderer::Entry* StatisticsOverlayRenderer::find(const OverlayKey& key) {
    for (auto& e : entries_) {
        if (e.key == key) return &e;
    }
    return nullptr;
}

const StatisticsOverlayRenderer::Entry* StatisticsOverlayRenderer::find(const OverlayKey& key) const {
    // The cast lets both overloads share one loop, which itself changes nothing.
    return const_cast<StatisticsOverlayRenderer*>(this)->find(key);
}

double StatisticsOverlayRenderer::mapped(double v) const { return y_map_ ? y_map_(v) : v; }

// Removes stale entries first, then updates or creates in the order given. If two items carry the
// same key they share one entry, and the later one wins.
void StatisticsOverlayRenderer::set_items(const std::vector<OverlayItem>& items) {
    std::vector<OverlayKey> keys;
    keys.reserve(items.size());
    for (const auto& item : items) keys.push_back(key_of(item));
    // Runs from the back, so an erase shifts only entries already checked: removing index 2 leaves
    // 0 and 1 in place.
    for (std::size_t i = entries_.size(); i-- > 0;) {
        if (std::find(keys.begin(), keys.end(), entries_[i].key) == keys.end()) remove_at(i);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (Entry* e = find(keys[i])) {
            if (e->resolved == items[i]) continue;
            e->resolved = items[i];
            // The QPointer reads null once the scene item has been deleted elsewhere; the entry
            // then records the new value without drawing it.
            if (e->item) update(e->item, items[i]);
            continue;
        }
        plot::PlotItem* scene = create(items[i]);
        // create returns null only when the plot is gone, so the remaining items could not be
        // drawn either.
        if (!scene) return;
        entries_.push_back({keys[i], scene, items[i]});
    }
}

plot::PlotItem* StatisticsOverlayRenderer::create(const OverlayItem& item) {
    if (!plot_) return nullptr;
    plot::PlotItem* scene = nullptr;
    if (const auto* level = std::get_if<OverlayLevel>(&item)) {
        // A value the axis cannot show is replaced by 0 here, only to give the line a valid
        // position; update hides the line before create returns.
        auto* line = new plot::InfiniteLine(plot::Orientation::Horizontal,
                                            is_number(mapped(level->value)) ? level->value : 0.0);
        line->set_movable(false);
        line->set_label_fallback_anchor(QPointF(0, 1));
        line->set_z(OVERLAY_Z_VALUE);
        scene = line;
    } else if (const auto* band = std::get_if<OverlayBand>(&item)) {
        const auto [lo, hi] = band->bounds();
        auto* region = new plot::RegionItem(plot::Orientation::Horizontal, lo, hi);
        region->set_movable(false);
        // The negative z keeps the fill beneath the curves (60) and levels (80), so it cannot
        // paint over them.
        region->set_z(OVERLAY_BAND_Z_VALUE);
        scene = region;
    } else {
        auto* curve = new plot::CurveItem;
        curve->set_z(OVERLAY_CURVE_Z_VALUE);
        curve->set_accepted_buttons(Qt::NoButton);
        curve->set_downsampling(false);
        scene = curve;
    }
    plot_->add_item(scene, true);
    // Only fixed properties are set above. Colour, label and visibility come from update, so a new
    // item and a changed one end up looking the same.
    update(scene, item);
    return scene;
}

// Applies an item to its existing scene object. The static casts rely on the scene object having
// been created from the same kind of item, so a key has to keep its kind for as long as its entry
// lives.
void StatisticsOverlayRenderer::update(plot::PlotItem* scene, const OverlayItem& item) {
    const OverlayStyle& style = style_of(item);
    const std::string& color = color_of(item);
    if (const auto* level = std::get_if<OverlayLevel>(&item)) {
        auto* line = static_cast<plot::InfiniteLine*>(scene);
        // The line keeps data units (the view maps a logarithmic axis itself);
        // the mapping only tells whether the axis can show the value.
        const bool placed = is_number(mapped(level->value));
        // An unplaceable value leaves the line at its last position, hidden, until a new value or
        // mapping makes it showable.
        if (placed) line->set_pos(level->value);
        line->set_pen(overlay_pen(color, style));
        line->set_opacity(opacity_fraction(style));
        line->set_visible(!style.hidden && placed);
        plot::TextPlate plate;
        plate.text = QString::fromStdString(level->label);
        plate.color = overlay_color(color);
        plate.fill = legend_background_;
        plate.border = overlay_color(color);
        plate.anchor = QPointF(0, 0);
        line->set_label(plate, OVERLAY_LABEL_POSITION);
    } else if (const auto* band = std::get_if<OverlayBand>(&item)) {
        auto* region = static_cast<plot::RegionItem*>(scene);
        const auto [lo, hi] = band->bounds();
        // Both bounds must be showable; if either maps to NaN the whole band is hidden rather than
        // cut at the axis edge.
        const bool spanned = is_number(mapped(lo)) && is_number(mapped(hi));
        region->set_region(lo, hi);
        region->set_brush(overlay_brush(color, style));
        region->set_bound_pen(band_pen(color, style));
        region->set_visible(!style.hidden && spanned);
    } else {
        const auto& series = std::get<OverlayCurve>(item);
        auto* curve = static_cast<plot::CurveItem*>(scene);
        // The samples are handed over only when they differ, so a restyle or a highlight does not
        // set the same data again.
        if (curve->x_array() != series.times || curve->y_array() != series.values) {
            curve->set_data(series.times, series.values);
        }
        // Checked on every update, so a highlighted curve stays thick when set_items brings it new
        // values.
        curve->set_pen(statistics_curve_pen(color, style, highlighted_ == series.key()));
        curve->set_opacity(opacity_fraction(style));
        curve->set_visible(!style.hidden);
    }
}

void StatisticsOverlayRenderer::remove_at(std::size_t index) {
    Entry& e = entries_[index];
    // Has to happen before the erase, because e refers into entries_. Dropping the highlight also
    // means a later overlay with the same key starts out plain.
    if (highlighted_ == e.key) highlighted_.reset();
    if (plot_ && e.item) plot_->remove_item(e.item);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

void StatisticsOverlayRenderer::clear() {
    // Taking the last entry each time means no erase has to shift others.
    for (std::size_t i = entries_.size(); i-- > 0;) remove_at(i);
}

void StatisticsOverlayRenderer::forget_signal(const std::string& signal_id) {
    for (std::size_t i = entries_.size(); i-- > 0;) {
        // The first half of a key is compared with the signal id, so every overlay of that signal
        // goes, whatever its second half.
        if (entries_[i].key.first == signal_id) remove_at(i);
    }
}

// An empty map returns to raw values. Entries are redrawn from their stored items, because
// set_items skips equal ones and would not notice that only the axis changed.
void StatisticsOverlayRenderer::set_y_map(ValueMap map) {
    y_map_ = std::move(map);
    for (auto& e : entries_) {
        if (e.item) update(e.item, e.resolved);
    }
}

void StatisticsOverlayRenderer::apply_theme(const QColor& legend_background) {
    legend_background_ = legend_background;
    for (auto& e : entries_) {
        if (!e.item || !std::holds_alternative<OverlayLevel>(e.resolved)) continue;
        auto* line = static_cast<plot::InfiniteLine*>(e.item.data());
        if (!line->label()) continue;
        // Works on a copy of the current plate, so the text, colours and anchor set by update
        // survive and only the fill changes.
        plot::TextPlate plate = *line->label();
        plate.fill = legend_background_;
        line->set_label(plate, OVERLAY_LABEL_POSITION);
    }
}

// Copies the curves in entry order, hidden ones included.
std::vector<OverlayCurve> StatisticsOverlayRenderer::curves() const {
    std::vector<OverlayCurve> out;
    for (const auto& e : entries_) {
        if (const auto* c = std::get_if<OverlayCurve>(&e.resolved)) out.push_back(*c);
    }
    return out;
}

plot::PlotItem* StatisticsOverlayRenderer::item_for(const OverlayKey& key) const {
    const Entry* e = find(key);
    return e ? e->item.data() : nullptr;
}

// The pointer leads into entries_, so use it before the next set_items, clear or forget_signal.
const OverlayItem* StatisticsOverlayRenderer::resolved_for(const OverlayKey& key) const {
    const Entry* e = find(key);
    return e ? &e->resolved : nullptr;
}

bool StatisticsOverlayRenderer::set_highlighted(const std::optional<OverlayKey>& key) {
    if (key == highlighted_) return false;
    const std::optional<OverlayKey> previous = highlighted_;
    // Must change before the loop: update compares each curve with highlighted_, so the previous
    // curve turns thin and the new one thick in the same pass.
    highlighted_ = key;
    for (const auto& k : {previous, key}) {
        if (!k) continue;
        Entry* e = find(*k);
        if (e && e->item && std::holds_alternative<OverlayCurve>(e->resolved)) update(e->item, e->resolved);
    }
    return true;
}

// ---- legend swatch ----------------------------------------------------------------

void OverlaySample::paint(QPainter& painter) {
    const OverlayStyle& style = style_of(item_);
    const std::string& color = color_of(item_);
    const QPen pen = overlay_pen(color, style);
    // Hint, opacity, pen and brush are all changed below; the matching restore gives the painter
    // back as it came.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (style.hidden) {
        if (const auto icon = invisible_eye_icon()) {
            painter.drawImage(QRectF(1, 0, LEGEND_SAMPLE_HEIGHT, LEGEND_SAMPLE_HEIGHT), *icon);
        } else {
            // Without the icon, a hidden overlay shows as its own line, faded, with a grey stroke
            // across it.
            painter.setOpacity(0.35);
            painter.setPen(pen);
            painter.drawLine(QPointF(1, 7), QPointF(19, 7));
            painter.setPen(QPen(QColor(OVERLAY_FALLBACK_COLOR), 1));
            painter.drawLine(QPointF(2, 12), QPointF(18, 2));
        }
    } else if (std::holds_alternative<analysis::OverlayBand>(item_)) {
        const QRectF box(1, 3, 18, 8);
        painter.fillRect(box, overlay_brush(color, style));
        // Set after the fill, whose brush already carries the style's opacity; set earlier, it
        // would fade the fill a second time.
        painter.setOpacity(0.55);
        painter.setPen(QPen(overlay_color(color), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
    } else {
        painter.setOpacity(opacity_fraction(style));
        painter.setPen(pen);
        if (std::holds_alternative<analysis::OverlayCurve>(item_)) {
            // A curve's swatch slopes upward, since y grows downward, which tells it from the flat
            // line of a level.
            painter.drawLine(QPointF(1, 11), QPointF(19, 3));
        } else {
            painter.drawLine(QPointF(1, 7), QPointF(19, 7));
        }
    }
    painter.restore();
}

}  // namespace kelvara::ui
