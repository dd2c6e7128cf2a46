#pragma once
// Base of everything drawn inside a view box: stacking level, visibility,
// whole-item opacity, the data bounds that feed automatic ranging, and the
// optional mouse handling of movable items.
#include "ui/plot/plot_math.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <optional>

class QPainter;

namespace kelvara::plot {

class ViewBox;

enum class Axis { X, Y };

// How the view maps data to view units: a logarithmic axis holds decades.
struct LogMode {
    bool x = false;
    bool y = false;
    bool operator==(const LogMode&) const = default;
};

// log10 for a logarithmic axis (NaN for values at or below zero), else the value.
double to_view(double v, bool log);
double from_view(double v, bool log);

class PlotItem : public QObject {
    Q_OBJECT
public:
    explicit PlotItem(QObject* parent = nullptr);
    ~PlotItem() override;

    double z() const { return z_; }
    void set_z(double z);
    bool is_visible() const { return visible_; }
    void set_visible(bool visible);
    // Whole-item opacity, 0..1.
    double opacity() const { return opacity_; }
    void set_opacity(double opacity);
    // Display name (its legend row's text when a legend lists it).
    const QString& name() const { return name_; }
    void set_name(const QString& name) { name_ = name; }
    // Mouse buttons the item takes when pressed over it (none by default).
    Qt::MouseButtons accepted_buttons() const { return accepted_; }
    void set_accepted_buttons(Qt::MouseButtons buttons) { accepted_ = buttons; }

    // Extent along one axis in view units, or absent (no finite data).
    virtual std::optional<Range> bounds(Axis axis) const;
    virtual void paint(QPainter& painter, const ViewTransform& t) = 0;
    // Paints the stock legend swatch of this item into a 20 x 20 box.
    virtual void paint_swatch(QPainter& painter) const;

    // Interaction of movable items, in pixels of the view. A press the item
    // takes starts a drag; moves go to it until the release.
    virtual bool hit(QPointF px, const ViewTransform& t) const;
    virtual void drag_start(QPointF /*px*/, const ViewTransform& /*t*/) {}
    virtual void drag_move(QPointF /*px*/, const ViewTransform& /*t*/) {}
    virtual void drag_end() {}
    virtual void set_hovered(bool /*hovered*/) {}

    // The view this item is in (null when none).
    ViewBox* view() const;
    LogMode log_mode() const;
    // Called by the view when its log mode changes.
    virtual void log_mode_changed() { emit bounds_changed(); }

signals:
    // Something drawn changed: repaint.
    void changed();
    // The data bounds changed: automatic ranging may follow.
    void bounds_changed();

private:
    double z_ = 0.0;
    bool visible_ = true;
    double opacity_ = 1.0;
    QString name_;
    Qt::MouseButtons accepted_ = Qt::NoButton;
};

}  // namespace kelvara::plot
