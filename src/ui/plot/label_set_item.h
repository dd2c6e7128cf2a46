#pragma once
// A set of text labels at data positions that give way to each other: at
// paint time the labels are placed in rank order, and one whose plate would
// overlap a label already placed is left out. Labels that crowd one spot
// (the peaks of a spectrum near 0 Hz) never pile into an unreadable block,
// and the highest-ranked keep theirs whatever the zoom.
#include "ui/plot/text_item.h"

#include <QFontMetricsF>

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace kelvara::plot {

// Which of the rectangles can be drawn without overlapping: they are taken
// in `order` (highest priority first) and each is kept unless it intersects
// one kept before it. `kept` receives the kept indices in that order; its
// storage is reused.
void keep_apart(std::span<const QRectF> rects, std::span<const std::size_t> order, std::vector<std::size_t>& kept);

class LabelSetItem : public PlotItem {
    Q_OBJECT
public:
    struct Label {
        QPointF pos;       // data units
        QString text;
        QColor color;
        double rank = 0;   // higher ranks are placed first
    };

    // A rectangle in pixels, for the view's rectangle, that labels keep
    // clear of (a legend drawn over the canvas); empty: none.
    using KeepOut = std::function<QRectF(const QRectF& view_rect)>;

    // `style` gives every label its anchor, padding, fill and border.
    explicit LabelSetItem(const TextPlate& style = {}, QObject* parent = nullptr);

    // A label that would fall under the keep-out rectangle is drawn below it
    // instead, at its own x, and never over its own point (the plate flips
    // below the point when the point lies lower). A label at a side of the
    // view is moved in, and one cut off at the top flips below its point, so
    // that it reads whole.
    void set_keep_out(KeepOut keep_out) { keep_out_ = std::move(keep_out); }

    // The labels, edited in place: resize keeps the storage of the entries
    // that stay, so a steady set formats and allocates nothing. Call
    // changed_labels() after an edit.
    std::vector<Label>& labels() { return labels_; }
    const std::vector<Label>& labels() const { return labels_; }
    void changed_labels() { emit changed(); }

    // The indices of the labels the last paint drew, highest rank first, and
    // every label's plate rectangle at that paint in pixels (empty for one
    // outside the view).
    const std::vector<std::size_t>& drawn() const { return drawn_; }
    const std::vector<QRectF>& last_rects() const { return rects_; }
    // The plate rectangle of a label for a view transform, in pixels (empty
    // when its position has no place on the current axes).
    QRectF label_rect(std::size_t index, const ViewTransform& t, const QFontMetricsF& metrics) const;

    void paint(QPainter& painter, const ViewTransform& t) override;

private:
    // The top of a label's plate placed below its point rather than above
    // (the anchor mirrored), for its plate rectangle as placed.
    double top_below_point(const QRectF& rect) const;

    TextPlate style_;
    KeepOut keep_out_;
    std::vector<Label> labels_;
    // Kept between paints so that a steady set allocates nothing.
    std::vector<QRectF> rects_;
    std::vector<std::size_t> order_;
    std::vector<std::size_t> drawn_;
};

}  // namespace kelvara::plot
