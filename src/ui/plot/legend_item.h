#pragma once
// A legend box drawn over the canvas: rows of a swatch and a text label.
// The rows' geometry is public so an instrument can route clicks itself.
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QObject>
#include <QPen>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace kelvara::plot {

class PlotItem;

// The swatch of one legend row; refers to the item it stands for (weakly).
class LegendSample {
public:
    static constexpr double STOCK_SIZE = 20.0;

    explicit LegendSample(PlotItem* item);
    virtual ~LegendSample();
    PlotItem* item() const;
    // Whether this swatch stands for `item` (compares identity only, so it
    // also answers while the item is being destroyed).
    bool represents(const void* item) const { return item != nullptr && raw_ == item; }
    virtual QRectF bounding_rect() const { return {0, 0, STOCK_SIZE, STOCK_SIZE}; }
    // Paints in the swatch's own coordinates (origin at its top-left).
    virtual void paint(QPainter& painter);
    // The stock drawing: the item's line and symbol, dimmed while it is hidden.
    void paint_stock(QPainter& painter) const;

private:
    QPointer<PlotItem> item_;
    const void* raw_;
};

// A row's label: its text, an optional colour of its own, and the inner
// margin kept around the text (4 px unless compacted).
struct LegendLabel {
    QString text;
    std::optional<QColor> color;
    double margin = 4.0;
    bool bold = false;
    bool italic = false;
    bool strike = false;
};

class LegendItem : public QObject {
    Q_OBJECT
public:
    static constexpr double STOCK_MARGIN = 9.0;
    static constexpr double SAMPLE_GAP = 5.0;

    explicit LegendItem(QPointF offset = {10, 10}, QObject* parent = nullptr);
    ~LegendItem() override;

    struct Row {
        std::unique_ptr<LegendSample> sample;
        LegendLabel label;
        // The label's measured size and what it was measured for: a legend
        // is laid out on every frame, its labels rarely change.
        struct Measured {
            QString text;
            QFont base_font;
            double margin = 0;
            bool bold = false;
            bool italic = false;
            bool strike = false;
            QSizeF size;
            bool valid = false;
        };
        mutable Measured measured;
    };

    // Appends a row.
    virtual void add_item(std::unique_ptr<LegendSample> sample, const QString& name);
    // The swatch type used for rows the plot adds for named items.
    void set_sample_factory(std::function<std::unique_ptr<LegendSample>(PlotItem*)> factory);
    std::unique_ptr<LegendSample> make_sample(PlotItem* item) const;
    // Removes the rows of an item (also one being destroyed); returns
    // whether any was there.
    bool remove_item(const void* item);
    void clear();
    std::size_t row_count() const { return rows_.size(); }
    Row& row(std::size_t i) { return rows_.at(i); }
    const Row& row(std::size_t i) const { return rows_.at(i); }
    void set_row_text(std::size_t i, const QString& text);
    // Text, weight, slant and colour of a row's label in one change.
    void set_row_label(std::size_t i, const QString& text, bool bold, bool italic, std::optional<QColor> color);
    // Called after a row's label or swatch changed size.
    void update_size();

    void set_offset(QPointF offset);
    QPointF offset() const { return offset_; }
    void set_margins(double margin);
    double margins() const { return margin_; }
    void set_brush(const QBrush& brush);
    void set_pen(const QPen& pen);
    void set_text_color(const QColor& color);
    const QColor& text_color() const { return text_color_; }
    void set_font(const QFont& font);
    void set_visible(bool visible);
    bool is_visible() const { return visible_; }

    // Geometry in view pixels for a view of `view_rect`.
    QRectF geometry(const QRectF& view_rect) const;
    QRectF row_rect(std::size_t i, const QRectF& view_rect) const;
    QRectF sample_rect(std::size_t i, const QRectF& view_rect) const;
    QRectF label_rect(std::size_t i, const QRectF& view_rect) const;
    // The row under a point (view pixels), or absent.
    std::optional<std::size_t> row_at(QPointF px, const QRectF& view_rect) const;

    void paint(QPainter& painter, const QRectF& view_rect);

signals:
    void changed();

private:
    QSizeF label_size(const LegendLabel& label) const;
    // label_size of the row's label, measured again only when it changed.
    QSizeF row_label_size(const Row& r) const;
    QFont label_font(const LegendLabel& label) const;
    double row_height(const Row& r) const;
    double sample_width() const;

    std::vector<Row> rows_;
    std::function<std::unique_ptr<LegendSample>(PlotItem*)> factory_;
    QPointF offset_;
    double margin_ = STOCK_MARGIN;
    QBrush brush_{QColor(0, 0, 0, 100)};
    QPen pen_{Qt::NoPen};
    QColor text_color_{220, 220, 220};
    std::optional<QFont> font_;
    bool visible_ = true;
    QSizeF size_;
};

}  // namespace kelvara::plot
