#pragma once
// Draws the statistics overlays of a time plot: level lines with a label
// plate, filled bands between two bounds and running-integral curves, each
// from a resolved overlay item (processing/analysis/statistics/overlay_resolve.h). The
// renderer owns the scene items it adds and updates them in place: a pass
// with unchanged results touches nothing, a changed value moves the same item.
// Also the pens, brushes and legend swatch the overlays are drawn with.
#include "processing/analysis/statistics/overlay_resolve.h"
#include "ui/dashboard/widgets/common/compact_legend.h"
#include "ui/plot/plot_fwd.h"

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::ui {

inline constexpr double OVERLAY_Z_VALUE = 80;
inline constexpr double OVERLAY_CURVE_Z_VALUE = 60;
inline constexpr double OVERLAY_BAND_Z_VALUE = -10;
// Pen width added to a highlighted line.
inline constexpr int HIGHLIGHT_WIDTH_EXTRA = 3;
// Where a level's plate sits along the line, from its left end.
inline constexpr double OVERLAY_LABEL_POSITION = 0.02;
inline constexpr const char* OVERLAY_FALLBACK_COLOR = "#999999";

// The overlay's colour, or the fallback grey when it has none (or an unreadable one).
QColor overlay_color(const std::string& color);
// Brush style of a fill text ("solid", "dense", "hatch", "none"); absent for others.
std::optional<Qt::BrushStyle> listed_fill_style(const std::string& fill_style);
// The line pen: the style's width (or `width`), at least 1; an unlisted
// line style draws dashed.
QPen overlay_pen(const std::string& color, const analysis::OverlayStyle& style, std::optional<int> width = {});
// The fill: the colour at the style's opacity in the fill's pattern; "none"
// is an empty brush, an unlisted fill solid.
QBrush overlay_brush(const std::string& color, const analysis::OverlayStyle& style);
// A band's bound lines: no pen without a border, else the line pen with its
// alpha at three times the fill's opacity (at most 1).
QPen band_pen(const std::string& color, const analysis::OverlayStyle& style);
// A statistics curve's pen, thickened while highlighted.
QPen statistics_curve_pen(const std::string& color, const analysis::OverlayStyle& style, bool highlighted);

const analysis::OverlayStyle& style_of(const analysis::OverlayItem& item);
const std::string& color_of(const analysis::OverlayItem& item);
analysis::OverlayKey key_of(const analysis::OverlayItem& item);

class StatisticsOverlayRenderer {
public:
    // Value to axis coordinate; NaN when the axis cannot show the value.
    using ValueMap = std::function<double(double)>;

    explicit StatisticsOverlayRenderer(plot::PlotWidget* plot, const QColor& legend_background = QColor(Qt::black));
    ~StatisticsOverlayRenderer();
    StatisticsOverlayRenderer(const StatisticsOverlayRenderer&) = delete;
    StatisticsOverlayRenderer& operator=(const StatisticsOverlayRenderer&) = delete;

    // Draws exactly these items: new keys get an item, changed ones are
    // updated in place, equal ones are left alone, missing ones removed.
    void set_items(const std::vector<analysis::OverlayItem>& items);
    void clear();
    void forget_signal(const std::string& signal_id);
    // Stores the mapping and re-places every drawn level and band.
    void set_y_map(ValueMap map);
    // Re-fills every level's plate.
    void apply_theme(const QColor& legend_background);
    const QColor& legend_background() const { return legend_background_; }

    std::vector<analysis::OverlayCurve> curves() const;
    plot::PlotItem* item_for(const analysis::OverlayKey& key) const;
    // The item last applied for a key.
    const analysis::OverlayItem* resolved_for(const analysis::OverlayKey& key) const;
    // Only a drawn statistics curve can be highlighted; returns whether the
    // highlight changed.
    bool set_highlighted(const std::optional<analysis::OverlayKey>& key);
    const std::optional<analysis::OverlayKey>& highlighted() const { return highlighted_; }

private:
    struct Entry {
        analysis::OverlayKey key;
        QPointer<plot::PlotItem> item;
        analysis::OverlayItem resolved;
    };
    Entry* find(const analysis::OverlayKey& key);
    const Entry* find(const analysis::OverlayKey& key) const;
    plot::PlotItem* create(const analysis::OverlayItem& item);
    void update(plot::PlotItem* scene, const analysis::OverlayItem& item);
    void remove_at(std::size_t index);
    // The mapped value, or the value itself without a mapping.
    double mapped(double v) const;

    QPointer<plot::PlotWidget> plot_;
    QColor legend_background_;
    ValueMap y_map_;
    std::vector<Entry> entries_;
    std::optional<analysis::OverlayKey> highlighted_;
};

// The legend swatch of one overlay row (20 x 14), painted from its item.
class OverlaySample : public CurveSample {
public:
    OverlaySample(plot::PlotItem* scene_item, analysis::OverlayItem item)
        : CurveSample(scene_item), item_(std::move(item)) {}
    void set_item(analysis::OverlayItem item) { item_ = std::move(item); }
    const analysis::OverlayItem& overlay_item() const { return item_; }
    void paint(QPainter& painter) override;

private:
    analysis::OverlayItem item_;
};

}  // namespace kelvara::ui
