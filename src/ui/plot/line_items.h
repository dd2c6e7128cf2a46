#pragma once
// Infinite lines (vertical or horizontal, optionally draggable, with a hover
// pen and a label plate) and filled regions between two bound lines.
#include "ui/plot/text_item.h"

#include <QBrush>
#include <QPen>

#include <optional>
#include <utility>

namespace kelvara::plot {

enum class Orientation { Vertical, Horizontal };

class InfiniteLine : public PlotItem {
    Q_OBJECT
public:
    // Grab distance of a movable line, in pixels either side.
    static constexpr double GRAB_PX = 5.0;

    explicit InfiniteLine(Orientation orientation = Orientation::Vertical, double pos = 0.0,
                          QObject* parent = nullptr);

    Orientation orientation() const { return orientation_; }
    // Position in data units (x for a vertical line, y for a horizontal one).
    double pos() const { return pos_; }
    void set_pos(double pos);
    void set_movable(bool movable);
    bool movable() const { return movable_; }
    // Drag limits in data units.
    void set_bounds(std::optional<double> min, std::optional<double> max);
    void set_pen(const QPen& pen);
    const QPen& pen() const { return pen_; }
    void set_hover_pen(const QPen& pen);
    bool hovered() const { return hovered_; }
    bool dragging() const { return dragging_; }
    // Label plate at `position` (0..1) along the visible length, from the
    // left (horizontal line) or the bottom (vertical line).
    void set_label(const TextPlate& plate, double position);
    // A second anchor for the plate, taken when the first would put it
    // partly outside the view (top or bottom).
    void set_label_fallback_anchor(std::optional<QPointF> anchor);
    void clear_label();
    const std::optional<TextPlate>& label() const { return label_; }
    // Where the label plate is drawn for a view transform and font, in
    // pixels; empty without a label or a place on the axes.
    QRectF label_rect(const ViewTransform& t, const QFont& font) const;

    void paint(QPainter& painter, const ViewTransform& t) override;
    void paint_swatch(QPainter& painter) const override;
    bool hit(QPointF px, const ViewTransform& t) const override;
    void drag_start(QPointF px, const ViewTransform& t) override;
    void drag_move(QPointF px, const ViewTransform& t) override;
    void drag_end() override;
    void set_hovered(bool hovered) override;

signals:
    void position_changed(double pos);
    void position_change_finished(double pos);
    void hover_changed(bool hovered);

private:
    double pixel_pos(const ViewTransform& t) const;
    // The label's plate as drawn and the point it is placed at.
    std::optional<std::pair<TextPlate, QPointF>> placed_label(const ViewTransform& t, const QFont& font) const;

    Orientation orientation_;
    double pos_;
    bool movable_ = false;
    std::optional<double> min_;
    std::optional<double> max_;
    QPen pen_{QColor(200, 200, 200), 1};
    std::optional<QPen> hover_pen_;
    bool hovered_ = false;
    bool dragging_ = false;
    double grab_offset_ = 0.0;
    std::optional<TextPlate> label_;
    double label_position_ = 0.5;
    std::optional<QPointF> label_fallback_anchor_;
};

// A band between two values across the whole view: vertical spans an x
// interval, horizontal a y interval.
class RegionItem : public PlotItem {
    Q_OBJECT
public:
    explicit RegionItem(Orientation orientation = Orientation::Vertical, double lo = 0.0, double hi = 1.0,
                        QObject* parent = nullptr);

    Orientation orientation() const { return orientation_; }
    std::pair<double, double> region() const { return {lo_, hi_}; }
    void set_region(double lo, double hi);
    void set_brush(const QBrush& brush);
    const QBrush& brush() const { return brush_; }
    // Pens of the two bound lines.
    void set_bound_pen(const QPen& pen);
    void set_movable(bool movable);

    void paint(QPainter& painter, const ViewTransform& t) override;
    void paint_swatch(QPainter& painter) const override;
    bool hit(QPointF px, const ViewTransform& t) const override;
    void drag_start(QPointF px, const ViewTransform& t) override;
    void drag_move(QPointF px, const ViewTransform& t) override;
    void drag_end() override;

signals:
    void region_changed(double lo, double hi);
    void region_change_finished(double lo, double hi);

private:
    Orientation orientation_;
    double lo_;
    double hi_;
    QBrush brush_{QColor(0, 0, 255, 50)};
    QPen bound_pen_{QColor(0, 0, 255, 120), 1};
    bool movable_ = false;
    int drag_part_ = 0;  // 1 lower bound, 2 upper bound, 3 whole
    double drag_anchor_ = 0.0;
};

}  // namespace kelvara::plot
