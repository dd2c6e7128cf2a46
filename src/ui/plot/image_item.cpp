/*
 * Shows a grid of values as a coloured picture, with a bar that explains the colours. ImageItem
 * stores cells, levels and colour table; changing one of them sets dirty_, and image() rebuilds
 * the indexed picture when next asked, usually from paint(). Moving the rectangle needs no
 * rebuild, as it only affects where the picture is drawn. ColorBar keeps its own copy of levels
 * and table, which link() fills once and then updates through the image's signals.
 */
#include "ui/plot/image_item.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kelvara::plot {

// Samples the gradient at n even positions from 0 to 1. The stops must be in ascending order,
// since the search takes the first one at or after f. Positions outside the stops take the nearest
// end colour. With black at 0, white at 1 and n = 3, the middle entry has w = 0.5 and each channel
// rounds 127.5 to 128.
std::vector<QRgb> lut_from_stops(const std::vector<std::pair<double, QColor>>& stops, int n) {
    std::vector<QRgb> out;
    if (stops.empty() || n <= 0) return out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double f = n == 1 ? 0.0 : static_cast<double>(i) / (n - 1);
        auto hi = std::find_if(stops.begin(), stops.end(), [f](const auto& s) { return s.first >= f; });
        if (hi == stops.begin()) {
            out.push_back(hi->second.rgba());
            continue;
        }
        if (hi == stops.end()) {
            out.push_back(stops.back().second.rgba());
            continue;
        }
        const auto lo = hi - 1;
        const double span = hi->first - lo->first;
        const double w = span > 0 ? (f - lo->first) / span : 0.0;
        auto mix = [w](int a, int b) { return static_cast<int>(std::nearbyint(a + (b - a) * w)); };
        const QColor a = lo->second;
        const QColor b = hi->second;
        out.push_back(qRgba(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                            mix(a.alpha(), b.alpha())));
    }
    return out;
}

// NaN is transparent, values beyond the levels take the end colours, and an empty or inverted
// level range takes the first entry. With 256 entries, f = 0.5 picks 128, while f = 1 would give
// 256 and is capped at 255.
QRgb lut_color(const std::vector<QRgb>& lut, double value, double lo, double hi) {
    if (lut.empty() || std::isnan(value)) return qRgba(0, 0, 0, 0);
    double f = hi > lo ? (value - lo) / (hi - lo) : 0.0;
    f = std::clamp(f, 0.0, 1.0);
    const auto i = static_cast<std::size_t>(std::min<double>(f * static_cast<double>(lut.size()),
                                                             static_cast<double>(lut.size() - 1)));
    return lut[i];
}

ImageItem::ImageItem(QObject* parent) : PlotItem(parent) {
    lut_ = lut_from_stops({{0.0, Qt::black}, {1.0, Qt::white}});
}

void ImageItem::set_image(const std::vector<double>& values, int rows, int cols, const QRectF& rect) {
    set_cells(std::vector<float>(values.begin(), values.end()), rows, cols, rect);
}

void ImageItem::set_cells(std::vector<float> values, int rows, int cols, const QRectF& rect) {
    // The signs are tested first because a negative count cast to size_t would turn huge. Too few
    // values for the grid make the image empty, so image() can index rows * cols cells without
    // checks; surplus values are ignored.
    if (rows < 0 || cols < 0 || static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) > values.size()) {
        rows = cols = 0;
        values.clear();
    }
    values_ = std::move(values);
    rows_ = rows;
    cols_ = cols;
    rect_ = rect;
    dirty_ = true;
    emit bounds_changed();
    emit changed();
}

void ImageItem::clear() { set_cells({}, 0, 0, {}); }

void ImageItem::set_rect(const QRectF& rect) {
    rect_ = rect;
    emit bounds_changed();
    emit changed();
}

void ImageItem::set_levels(double lo, double hi) {
    // Unchanged levels keep the built picture and send no signals.
    if (lo == lo_ && hi == hi_) return;
    lo_ = lo;
    hi_ = hi;
    dirty_ = true;
    emit levels_changed(lo, hi);
    emit changed();
}

void ImageItem::set_lut(std::vector<QRgb> lut) {
    lut_ = std::move(lut);
    dirty_ = true;
    emit lut_changed();
    emit changed();
}

const QImage& ImageItem::image() const {
    if (!dirty_) return image_;
    dirty_ = false;
    if (rows_ == 0 || cols_ == 0) {
        image_ = QImage();
        return image_;
    }
    // At most 255 colours of the table, the last index transparent for NaN.
    const std::size_t colours = std::min<std::size_t>(lut_.size(), 255);
    QList<QRgb> table;
    table.reserve(static_cast<qsizetype>(colours) + 1);
    for (std::size_t k = 0; k < colours; ++k) {
        // Spreads the picks over the whole table with rounding, so both end colours survive. With
        // 256 entries and 255 colours, k = 127 picks 128 and k = 254 picks 255; a table of 255 or
        // fewer maps one to one.
        const std::size_t src = colours > 1 ? (k * (lut_.size() - 1) + (colours - 1) / 2) / (colours - 1) : 0;
        table.push_back(lut_[src]);
    }
    const auto nan_index = static_cast<uchar>(colours);
    table.push_back(qRgba(0, 0, 0, 0));
    image_ = QImage(cols_, rows_, QImage::Format_Indexed8);
    image_.setColorTable(table);
    const double span = hi_ > lo_ ? hi_ - lo_ : 0.0;
    const double n = static_cast<double>(colours);
    for (int r = 0; r < rows_; ++r) {
        uchar* line = image_.scanLine(rows_ - 1 - r);
        const float* src = values_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_);
        for (int c = 0; c < cols_; ++c) {
            const double v = src[c];
            if (colours == 0 || std::isnan(v)) {
                line[c] = nan_index;
                continue;
            }
            const double f = span > 0.0 ? std::clamp((v - lo_) / span, 0.0, 1.0) : 0.0;
            // The cap keeps the highest value off the transparent index. With levels 0 to 10 and
            // 255 colours, 5 gives 127, and 10 gives 255, lowered to 254.
            line[c] = static_cast<uchar>(std::min(f * n, n - 1.0));
        }
    }
    return image_;
}

std::optional<Range> ImageItem::bounds(Axis axis) const {
    if (rows_ == 0 || cols_ == 0) return std::nullopt;
    const LogMode lm = log_mode();
    const QRectF r = rect_.normalized();
    const double a = axis == Axis::X ? to_view(r.left(), lm.x) : to_view(r.top(), lm.y);
    const double b = axis == Axis::X ? to_view(r.right(), lm.x) : to_view(r.bottom(), lm.y);
    // An edge without a finite view position, as can happen on a log axis, leaves the image
    // without bounds; paint() skips it on the same test.
    if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
    return Range{std::min(a, b), std::max(a, b)};
}

void ImageItem::paint(QPainter& painter, const ViewTransform& t) {
    const QImage& img = image();
    if (img.isNull()) return;
    const LogMode lm = log_mode();
    const QRectF r = rect_.normalized();
    const QPointF a(t.map_x(to_view(r.left(), lm.x)), t.map_y(to_view(r.top(), lm.y)));
    const QPointF b(t.map_x(to_view(r.right(), lm.x)), t.map_y(to_view(r.bottom(), lm.y)));
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y())) return;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity());
    // Without smoothing, enlarged cells keep hard edges instead of blending into their neighbours.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(a, b).normalized(), img);
    painter.restore();
}

ColorBar::ColorBar(QWidget* parent) : QWidget(parent) {
    lut_ = lut_from_stops({{0.0, Qt::black}, {1.0, Qt::white}});
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void ColorBar::set_title_band(int px) {
    band_ = std::max(0, px);
    update();
}

void ColorBar::link(ImageItem* image) {
    if (image == nullptr) return;
    // The signals report later changes only, so the current state is copied first.
    set_levels(image->levels().first, image->levels().second);
    set_lut(image->lut());
    connect(image, &ImageItem::levels_changed, this, &ColorBar::set_levels);
    connect(image, &ImageItem::lut_changed, this, [this, image]() { set_lut(image->lut()); });
}

void ColorBar::set_levels(double lo, double hi) {
    lo_ = lo;
    hi_ = hi;
    // sizeHint() measures the texts of both levels, so new levels can change the width needed.
    updateGeometry();
    update();
}

void ColorBar::set_lut(std::vector<QRgb> lut) {
    lut_ = std::move(lut);
    update();
}

void ColorBar::set_text_color(const QColor& color) {
    text_color_ = color;
    update();
}

std::vector<TickLabel> ColorBar::tick_labels() const {
    std::vector<TickLabel> out;
    const double h = height() - band_;
    // Written as a negation so that NaN levels also end here, before the division by the level
    // span.
    if (!(hi_ > lo_) || h <= 0) return out;
    const auto levels = linear_ticks({lo_, hi_}, h, 30.0);
    if (levels.empty()) return out;
    const auto texts = numeric_tick_texts(levels[0].values, 1.0, levels[0].spacing);
    const QFontMetricsF fm(font());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The high level sits at the top of the bar, just below the band. With a band of 20, a
        // height of 120 and levels 0 to 10, value 5 lands at y = 70.
        const double y = band_ + (1.0 - (levels[0].values[i] - lo_) / (hi_ - lo_)) * h;
        const QSizeF s(fm.horizontalAdvance(texts[i]), fm.height());
        // Keeps end labels inside the widget. The inner max holds the upper limit at or above the
        // lower one when the widget is too short for a line of text, as std::clamp requires.
        const double top = std::clamp(y - s.height() / 2, static_cast<double>(band_),
                                      std::max<double>(band_, height() - s.height()));
        out.push_back({QRectF(QPointF(BAR_WIDTH + 6, top), s), texts[i], levels[0].values[i], 0});
    }
    return out;
}

QSize ColorBar::sizeHint() const {
    const QFontMetricsF fm(font());
    double w = 0;
    for (double v : {lo_, hi_}) w = std::max(w, fm.horizontalAdvance(format_g(v)) + 8);
    return {BAR_WIDTH + 8 + static_cast<int>(std::ceil(w)), 100};
}

void ColorBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int h = height() - band_;
    for (int y = 0; y < h; ++y) {
        // Samples at the middle of each pixel row: with 100 rows and levels 0 to 10, the top row
        // shows 9.95 and the bottom one 0.05.
        const double v = hi_ - (hi_ - lo_) * (static_cast<double>(y) + 0.5) / h;
        p.setPen(QColor::fromRgba(lut_color(lut_, v, lo_, hi_)));
        p.drawLine(2, band_ + y, BAR_WIDTH + 1, band_ + y);
    }
    p.setPen(text_color_);
    for (const TickLabel& l : tick_labels()) {
        const double y = l.rect.center().y();
        p.drawLine(QPointF(BAR_WIDTH + 2, y), QPointF(BAR_WIDTH + 5, y));
        p.drawText(l.rect, Qt::AlignLeft | Qt::AlignVCenter, l.text);
    }
}

}  // namespace kelvara::plot
