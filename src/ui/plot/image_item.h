#pragma once
// An image of values drawn through a colour lookup table over a rectangle
// of data space, and a colour bar that shows the table against its levels.
#include "ui/plot/axis_item.h"

#include <QImage>
#include <QRgb>
#include <QWidget>

#include <utility>
#include <vector>

namespace kelvara::plot {

// A lookup table of `n` colours interpolated between stops at positions 0..1.
std::vector<QRgb> lut_from_stops(const std::vector<std::pair<double, QColor>>& stops, int n = 256);
// The table entry for a value between the levels (clamped; transparent for NaN).
QRgb lut_color(const std::vector<QRgb>& lut, double value, double lo, double hi);

class ImageItem : public PlotItem {
    Q_OBJECT
public:
    explicit ImageItem(QObject* parent = nullptr);
    // `values` holds `rows` rows of `cols` values; row 0 lies at the bottom
    // of `rect` (data units), column 0 at its left. Values are kept in single
    // precision and drawn through an 8-bit indexed image, so a large picture
    // costs five bytes a cell.
    void set_cells(std::vector<float> values, int rows, int cols, const QRectF& rect);
    void set_image(const std::vector<double>& values, int rows, int cols, const QRectF& rect);
    void clear();
    void set_rect(const QRectF& rect);
    void set_levels(double lo, double hi);
    std::pair<double, double> levels() const { return {lo_, hi_}; }
    void set_lut(std::vector<QRgb> lut);
    const std::vector<QRgb>& lut() const { return lut_; }
    // Bytes the kept values take.
    std::size_t cell_bytes() const { return values_.size() * sizeof(float); }
    // The image as drawn (one pixel per value; indexed, the last table entry
    // transparent for NaN).
    const QImage& image() const;

    std::optional<Range> bounds(Axis axis) const override;
    void paint(QPainter& painter, const ViewTransform& t) override;

signals:
    void levels_changed(double lo, double hi);
    void lut_changed();

private:
    std::vector<float> values_;
    int rows_ = 0;
    int cols_ = 0;
    QRectF rect_;
    double lo_ = 0.0;
    double hi_ = 1.0;
    std::vector<QRgb> lut_;
    mutable QImage image_;
    mutable bool dirty_ = true;
};

// A vertical strip of the lookup table with a value axis at its right.
class ColorBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int BAR_WIDTH = 14;
    explicit ColorBar(QWidget* parent = nullptr);
    // Follows the image's levels and table.
    void link(ImageItem* image);
    void set_levels(double lo, double hi);
    void set_lut(std::vector<QRgb> lut);
    void set_text_color(const QColor& color);
    // A band at the top left free of the gradient (for a control placed there).
    void set_title_band(int px);
    int title_band() const { return band_; }
    std::vector<TickLabel> tick_labels() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double lo_ = 0.0;
    double hi_ = 1.0;
    std::vector<QRgb> lut_;
    QColor text_color_{200, 200, 200};
    int band_ = 0;
};

}  // namespace kelvara::plot
