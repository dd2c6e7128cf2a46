/*
 * Draws a line with markers from two shared sample arrays. New data passes through data_changed(),
 * which drops the cached view-unit arrays; ensure_view_data() rebuilds them and their bounds on
 * the next request, so methods reading the cache call it first. paint(), display_points() and
 * pixel_distance() hand the cached arrays to build_pixel_runs() and walk the runs it fills.
 * Setters for the look leave the cache alone and just emit changed().
 */
#include "ui/plot/curve_item.h"

#include "ui/plot/symbols.h"

#include <QPainter>

#include <cmath>
#include <limits>

namespace kelvara::plot {
namespace {

// Starts from an inverted range, so lo > hi at the end means no finite value was seen. {3, NaN, 1}
// gives 1 to 3; an empty array gives nullopt.
std::optional<Range> finite_range(std::span<const double> v) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (double d : v) {
        if (!std::isfinite(d)) continue;
        if (d < lo) lo = d;
        if (d > hi) hi = d;
    }
    if (lo > hi) return std::nullopt;
    return Range{lo, hi};
}

SharedArray to_log(const SharedArray& a) {
    auto out = std::make_shared<std::vector<double>>(a->size());
    for (std::size_t i = 0; i < a->size(); ++i) (*out)[i] = to_view((*a)[i], true);
    return out;
}

}  // namespace

CurveItem::CurveItem(QObject* parent) : PlotItem(parent) {
    pen_ = QPen(QColor(200, 200, 200), 1);
    pen_.setCosmetic(true);
    symbol_pen_ = pen_;
    x_ = std::make_shared<std::vector<double>>();
    // Both members share one empty array. From here on neither is null, which clear(), x_data()
    // and data_changed() rely on when they dereference them.
    y_ = x_;
}

void CurveItem::set_data(std::vector<double> x, std::vector<double> y) {
    set_data(std::make_shared<const std::vector<double>>(std::move(x)),
             std::make_shared<const std::vector<double>>(std::move(y)));
}

void CurveItem::set_data(SharedArray x, SharedArray y) {
    x_ = x ? std::move(x) : std::make_shared<const std::vector<double>>();
    y_ = y ? std::move(y) : std::make_shared<const std::vector<double>>();
    data_changed();
}

void CurveItem::clear() {
    // An empty curve stays as it is: no change to announce, nothing to repaint.
    if (x_->empty() && y_->empty()) return;
    set_data(SharedArray{}, SharedArray{});
}

// Both spans stop at the shorter array: 5 x values with 3 y values give 3 points.
std::span<const double> CurveItem::x_data() const { return {x_->data(), std::min(x_->size(), y_->size())}; }
std::span<const double> CurveItem::y_data() const { return {y_->data(), std::min(x_->size(), y_->size())}; }

void CurveItem::data_changed() {
    // One NaN or infinity in x clears the flag before the order is even checked.
    ascending_ = true;
    for (double v : *x_)
        if (!std::isfinite(v)) {
            ascending_ = false;
            break;
        }
    ascending_ = ascending_ && is_ascending(*x_);
    // Lets go of the arrays before (their owner may refill them).
    vx_.reset();
    vy_.reset();
    // Must be cleared before the signals go out: a directly connected slot that calls bounds()
    // would otherwise get the old range, and display_points() would dereference the arrays just
    // released.
    view_valid_ = false;
    emit bounds_changed();
    emit changed();
}

void CurveItem::log_mode_changed() {
    view_valid_ = false;
    PlotItem::log_mode_changed();
    emit changed();
}

void CurveItem::ensure_view_data() const {
    if (view_valid_) return;
    const LogMode lm = log_mode();
    // A linear axis shares the source array without a copy; a log axis holds a converted one.
    vx_ = lm.x ? to_log(x_) : x_;
    vy_ = lm.y ? to_log(y_) : y_;
    bx_ = finite_range(*vx_);
    by_ = finite_range(*vy_);
    view_valid_ = true;
}

void CurveItem::set_pen(const QPen& pen) {
    pen_ = pen;
    pen_.setCosmetic(true);
    emit changed();
}

void CurveItem::set_symbol(const QString& symbol, double size) {
    // An unknown symbol becomes the empty string, which paint() takes as no markers.
    symbol_ = is_symbol(symbol) ? symbol : QString();
    symbol_size_ = size;
    emit changed();
}

void CurveItem::set_symbol_pen(const QPen& pen) {
    symbol_pen_ = pen;
    symbol_pen_.setCosmetic(true);
    emit changed();
}

void CurveItem::set_symbol_brush(const QBrush& brush) {
    symbol_brush_ = brush;
    emit changed();
}

void CurveItem::set_step_mode(bool step) {
    step_ = step;
    emit changed();
}

void CurveItem::set_downsampling(bool peak) {
    peak_ = peak;
    emit changed();
}

void CurveItem::set_antialias(bool on) {
    antialias_ = on;
    emit changed();
}

std::optional<Range> CurveItem::bounds(Axis axis) const {
    if (!is_visible()) return std::nullopt;
    ensure_view_data();
    return axis == Axis::X ? bx_ : by_;
}

void CurveItem::paint(QPainter& painter, const ViewTransform& t) {
    ensure_view_data();
    const std::size_t n = std::min(vx_->size(), vy_->size());
    if (n == 0) return;
    const CurveDrawOptions opt{ascending_, peak_, step_};
    // runs_ keeps its storage between frames, so only the first `used` entries belong to this one.
    const std::size_t used = build_pixel_runs({vx_->data(), n}, {vy_->data(), n}, t, opt, runs_);
    // The painter's settings are put back by hand: save() and restore() take
    // a fresh state from the heap on every curve of every frame.
    const qreal old_opacity = painter.opacity();
    const bool old_antialias = painter.testRenderHint(QPainter::Antialiasing);
    const QPen old_pen = painter.pen();
    const QBrush old_brush = painter.brush();
    painter.setOpacity(old_opacity * opacity());
    painter.setRenderHint(QPainter::Antialiasing, antialias_);
    if (pen_.style() != Qt::NoPen) {
        painter.setPen(pen_);
        painter.setBrush(Qt::NoBrush);
        for (std::size_t r = 0; r < used; ++r) {
            const PixelRun& run = runs_[r];
            // A polyline of one point draws nothing, so a run of a single sample needs its own
            // call to show up.
            if (run.size() == 1) painter.drawPoint(run.front());
            else painter.drawPolyline(run.data(), static_cast<int>(run.size()));
        }
    }
    if (!symbol_.isEmpty()) {
        const QPainterPath path = symbol_path(symbol_, symbol_size_);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(symbol_pen_);
        painter.setBrush(symbol_brush_);
        const QTransform old_transform = painter.transform();
        // Grown by the marker size so that a marker centred just outside the view still shows the
        // part reaching in. At size 7, one centred 3 pixels left of the edge is drawn.
        const QRectF area = t.rect.adjusted(-symbol_size_, -symbol_size_, symbol_size_, symbol_size_);
        for (std::size_t r = 0; r < used; ++r)
            for (const QPointF& p : runs_[r]) {
                if (!area.contains(p)) continue;
                painter.translate(p);
                painter.drawPath(path);
                painter.translate(-p);
            }
        // Translating forth and back in floating point can leave a small residue, so the saved
        // transform is put back exactly.
        painter.setTransform(old_transform);
    }
    painter.setBrush(old_brush);
    painter.setPen(old_pen);
    painter.setRenderHint(QPainter::Antialiasing, old_antialias);
    painter.setOpacity(old_opacity);
}

void CurveItem::paint_swatch(QPainter& painter) const {
    painter.save();
    if (!is_visible()) painter.setOpacity(0.35);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (pen_.style() != Qt::NoPen) {
        painter.setPen(pen_);
        painter.drawLine(QPointF(2, 10), QPointF(18, 10));
    }
    if (!symbol_.isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(symbol_pen_);
        painter.setBrush(symbol_brush_);
        painter.translate(10, 10);
        // The size is capped at 10 so that a large marker still fits the swatch.
        painter.drawPath(symbol_path(symbol_, std::min(symbol_size_, 10.0)));
    }
    painter.restore();
}

std::vector<QPointF> CurveItem::display_points(const ViewTransform& t) const {
    ensure_view_data();
    std::vector<QPointF> out;
    const std::size_t n = std::min(vx_->size(), vy_->size());
    std::vector<PixelRun> runs;
    // Steps are off here, whatever step_ says, so the staircase corners are not reported as
    // points. The runs are local because a const method cannot write to runs_.
    const std::size_t used = build_pixel_runs({vx_->data(), n}, {vy_->data(), n}, t, {ascending_, peak_, false}, runs);
    const LogMode lm = log_mode();
    for (std::size_t r = 0; r < used; ++r) {
        // The separator goes between runs only: runs of 3 and 2 points give 6 entries.
        if (r > 0) out.emplace_back(std::nan(""), std::nan(""));
        for (const QPointF& p : runs[r])
            out.emplace_back(from_view(t.unmap_x(p.x()), lm.x), from_view(t.unmap_y(p.y()), lm.y));
    }
    return out;
}

double CurveItem::pixel_distance(QPointF px, const ViewTransform& t) const {
    ensure_view_data();
    const std::size_t n = std::min(vx_->size(), vy_->size());
    std::vector<PixelRun> runs;
    const std::size_t used = build_pixel_runs({vx_->data(), n}, {vy_->data(), n}, t, {ascending_, peak_, step_}, runs);
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t r = 0; r < used; ++r) {
        const PixelRun& run = runs[r];
        // A lone point counts as a segment of zero length; the inner loop below would skip it.
        // With no runs at all, the result stays infinite.
        if (run.size() == 1) best = std::min(best, distance_to_segment(px, run[0], run[0]));
        for (std::size_t i = 1; i < run.size(); ++i) best = std::min(best, distance_to_segment(px, run[i - 1], run[i]));
    }
    return best;
}

}  // namespace kelvara::plot
