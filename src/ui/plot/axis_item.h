#pragma once
// An axis strip beside the canvas: tick marks and tick labels of the linked
// view's range, a label with units and SI prefix, linear or logarithmic
// (decades) ticks, grid lines across the canvas, and pan and zoom of its own
// axis by drag and wheel. Derived axes replace the tick texts, the SI rule,
// the label placement and which tick labels are drawn.
#include "ui/plot/plot_item.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kelvara::plot {

class ViewBox;

enum class Edge { Left, Right, Top, Bottom };

// One tick label as laid out in the axis: its rectangle in axis pixels.
struct TickLabel {
    QRectF rect;
    QString text;
    double value = 0.0;
    int level = 0;
};

class AxisItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int TICK_LENGTH = 5;
    static constexpr int TEXT_OFFSET = 3;

    explicit AxisItem(Edge edge, QWidget* parent = nullptr);

    Edge edge() const { return edge_; }
    bool horizontal() const { return edge_ == Edge::Top || edge_ == Edge::Bottom; }
    Axis axis() const { return horizontal() ? Axis::X : Axis::Y; }
    void link_to_view(ViewBox* view);
    ViewBox* linked_view() const;

    // Label: text and units; drawn as "text (prefix units)".
    void set_label(const QString& text, const QString& units = {});
    const QString& label_text() const { return label_text_; }
    const QString& units() const { return units_; }
    void show_label(bool show = true);
    bool label_visible() const { return label_visible_; }
    // Style properties of the label (e.g. "color"), in insertion order.
    void set_label_style(const QString& name, const QString& value);
    // The properties as "name: value" joined by "; ".
    QString label_style_text() const;
    // The text the label draws.
    virtual QString label_string() const;
    // Where the label is drawn, in axis pixels.
    QRectF label_rect() const { return label_rect_; }
    QSizeF label_size() const;

    void enable_auto_si_prefix(bool enable);
    double si_scale_factor() const { return si_scale_; }
    const QString& si_prefix() const { return si_prefix_; }
    // The axis's own scale factor (values x scale before any SI prefix).
    void set_scale(double scale);
    double scale() const { return scale_; }
    void set_log_mode(bool log);
    bool log_mode() const { return log_; }

    void set_pen_color(const QColor& color);
    void set_text_color(const QColor& color);
    const QColor& text_color() const { return text_color_; }
    void set_tick_font(const std::optional<QFont>& font);
    const std::optional<QFont>& tick_font() const { return tick_font_; }
    QFont effective_tick_font() const { return tick_font_ ? *tick_font_ : font(); }

    void set_grid(bool visible, const QColor& color, int opacity_percent);
    bool grid_visible() const { return grid_; }
    // Grid lines of this axis's ticks across the canvas.
    void paint_grid(QPainter& painter, const ViewTransform& t) const;

    // The linked view's range on this axis (view units) and the axis length.
    std::optional<Range> range() const;
    double length_px() const { return horizontal() ? width() : height(); }

    // Tick levels of `r` (scaled units) on an axis `length` pixels long.
    std::vector<TickLevel> tick_values(Range r, double length) const;
    // The same into `levels`, reusing its storage.
    virtual void tick_values(Range r, double length, std::vector<TickLevel>& levels) const;
    virtual std::vector<QString> tick_strings(std::span<const double> values, double scale, double spacing) const;
    // The tick labels to draw, after overlapping ones were dropped and the
    // derived axis filtered them.
    std::vector<TickLabel> tick_labels() const;

    // Width (vertical) or height (horizontal) the content needs.
    virtual int content_size() const;
    // Recomputes the size and applies it.
    void recompute_size();
    // Drops the drawing and repaints (tick texts change at once).
    void invalidate();

protected:
    // Chooses the SI scale and prefix; called whenever the range changes.
    virtual void update_auto_si_prefix();
    // Stores the SI scale and prefix; true when either changed (the label
    // needs placing again).
    bool set_si(double scale, const QString& prefix);
    virtual void filter_tick_labels(std::vector<TickLabel>& /*labels*/) const {}
    // Places the label; called after every resize, show/hide and relabel.
    virtual void place_label();
    // Applies a recomputed natural size (fixed width or height by default).
    virtual void apply_size(int natural);
    // A press the derived axis takes first (right-click menu); true when taken.
    virtual bool context_press(QMouseEvent* /*event*/) { return false; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    void set_label_rect(const QRectF& r) { label_rect_ = r; }
    std::vector<TickLabel> layout_labels() const;

private:
    void on_range_changed();
    // Width of the widest tick text at the current range. The texts are only
    // formatted and measured again when the labelled ticks, the SI scale, the
    // log mode or the font changed since the last time.
    double widest_tick_text() const;

    Edge edge_;
    QPointer<ViewBox> view_;
    QString label_text_;
    QString units_;
    bool label_visible_ = false;
    std::vector<std::pair<QString, QString>> label_style_;
    QRectF label_rect_;
    bool auto_si_ = true;
    double si_scale_ = 1.0;
    QString si_prefix_;
    double scale_ = 1.0;
    bool log_ = false;
    QColor pen_color_{200, 200, 200};
    QColor text_color_{200, 200, 200};
    std::optional<QFont> tick_font_;
    mutable std::vector<TickLevel> widest_levels_;
    // Kept between frames so asking for the ticks allocates nothing.
    mutable std::vector<TickLevel> widest_scratch_;
    mutable std::vector<TickLevel> paint_levels_;
    mutable double widest_si_ = 0.0;
    mutable bool widest_log_ = false;
    mutable QFont widest_font_;
    mutable double widest_ = 0.0;
    mutable bool widest_valid_ = false;
    bool grid_ = false;
    QColor grid_color_{200, 200, 200};
    int grid_opacity_ = 30;
    Qt::MouseButton pressed_ = Qt::NoButton;
    QPointF last_px_;
};

}  // namespace kelvara::plot
