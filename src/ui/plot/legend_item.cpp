/*
 * Lays out and draws a legend box: rows of a swatch and a label, stacked downwards inside a
 * margin. Changes to rows, font or margin go through update_size, which measures every row, stores
 * the box size and emits changed; changes of look alone just emit changed. The geometry methods
 * build on each other, from the box to a row to its swatch and label, and paint and row_at both
 * use them, so clicks land on what is drawn. Code that alters a row through row() has to call
 * update_size itself, since the box size is stored, not derived on demand.
 */
#include "ui/plot/legend_item.h"

#include "ui/plot/plot_item.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace kelvara::plot {

// Keeps the item twice: a guarded pointer for drawing, which turns null when the item dies, and
// the bare address, which is compared but not dereferenced.
LegendSample::LegendSample(PlotItem* item) : item_(item), raw_(item) {}
LegendSample::~LegendSample() = default;
PlotItem* LegendSample::item() const { return item_.data(); }
void LegendSample::paint(QPainter& painter) { paint_stock(painter); }
// Draws nothing once the item is gone, so a row may outlive its item.
void LegendSample::paint_stock(QPainter& painter) const {
    if (item_) item_->paint_swatch(painter);
}

LegendItem::LegendItem(QPointF offset, QObject* parent) : QObject(parent), offset_(offset) {
    factory_ = [](PlotItem* item) { return std::make_unique<LegendSample>(item); };
}

LegendItem::~LegendItem() = default;

void LegendItem::add_item(std::unique_ptr<LegendSample> sample, const QString& name) {
    // The measurement starts out invalid, so the update_size below measures the new label.
    rows_.push_back({std::move(sample), LegendLabel{name, std::nullopt, 4.0}, {}});
    update_size();
}

void LegendItem::set_sample_factory(std::function<std::unique_ptr<LegendSample>(PlotItem*)> factory) {
    // An empty function is ignored, which keeps factory_ callable for make_sample. Rows already
    // added keep their swatches.
    if (factory) factory_ = std::move(factory);
}

std::unique_ptr<LegendSample> LegendItem::make_sample(PlotItem* item) const { return factory_(item); }

bool LegendItem::remove_item(const void* item) {
    const auto before = rows_.size();
    std::erase_if(rows_, [item](const Row& r) { return r.sample && r.sample->represents(item); });
    if (rows_.size() == before) return false;
    update_size();
    return true;
}

void LegendItem::clear() {
    rows_.clear();
    update_size();
}

void LegendItem::set_row_text(std::size_t i, const QString& text) {
    if (i >= rows_.size() || rows_[i].label.text == text) return;
    rows_[i].label.text = text;
    update_size();
}

void LegendItem::set_row_label(std::size_t i, const QString& text, bool bold, bool italic,
                               std::optional<QColor> color) {
    if (i >= rows_.size()) return;
    LegendLabel& label = rows_[i].label;
    if (label.text == text && label.bold == bold && label.italic == italic && label.color == color) return;
    // Colour has no effect on the measured size, so a change of colour alone skips the layout and
    // asks only for a repaint.
    const bool resized = label.text != text || label.bold != bold || label.italic != italic;
    label.text = text;
    label.bold = bold;
    label.italic = italic;
    label.color = color;
    if (resized) update_size();
    else emit changed();
}

void LegendItem::set_offset(QPointF offset) {
    offset_ = offset;
    emit changed();
}

void LegendItem::set_margins(double margin) {
    margin_ = margin;
    update_size();
}

void LegendItem::set_brush(const QBrush& brush) {
    brush_ = brush;
    emit changed();
}

void LegendItem::set_pen(const QPen& pen) {
    pen_ = pen;
    emit changed();
}

void LegendItem::set_text_color(const QColor& color) {
    text_color_ = color;
    emit changed();
}

void LegendItem::set_font(const QFont& font) {
    font_ = font;
    update_size();
}

void LegendItem::set_visible(bool visible) {
    visible_ = visible;
    emit changed();
}

// The label's flags only add to the base font: a legend font that is already bold stays bold for a
// label with bold unset.
QFont LegendItem::label_font(const LegendLabel& label) const {
    QFont font = font_ ? *font_ : QApplication::font();
    if (label.bold) font.setBold(true);
    if (label.italic) font.setItalic(true);
    if (label.strike) font.setStrikeOut(true);
    return font;
}

// Width is that of the widest line, height one font height per line, plus the margin on both
// sides. Two lines at a font height of 15 and a margin of 4 give 38. Empty text still counts as
// one line.
QSizeF LegendItem::label_size(const LegendLabel& label) const {
    const QFontMetricsF fm(label_font(label));
    const QStringList lines = label.text.split(QLatin1Char('\n'));
    double w = 0;
    for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
    return {w + 2 * label.margin, fm.height() * static_cast<double>(lines.size()) + 2 * label.margin};
}

QSizeF LegendItem::row_label_size(const Row& r) const {
    const LegendLabel& l = r.label;
    Row::Measured& m = r.measured;
    const QFont base = font_ ? *font_ : QApplication::font();
    // Every input of label_size must be compared here and stored below, or a stale size would
    // survive a change. The base font is among them because the application font can change
    // without a call to the legend.
    if (!m.valid || m.text != l.text || m.margin != l.margin || m.bold != l.bold || m.italic != l.italic ||
        m.strike != l.strike || m.base_font != base) {
        m = {l.text, base, l.margin, l.bold, l.italic, l.strike, label_size(l), true};
    }
    return m.size;
}

double LegendItem::row_height(const Row& r) const {
    const double s = r.sample ? r.sample->bounding_rect().height() : 0.0;
    // The taller of swatch and label sets the row: a 20 px swatch beside a 23 px label gives 23.
    return std::max(s, row_label_size(r).height());
}

// The widest swatch sets one column for all rows, so that the labels line up at the left.
double LegendItem::sample_width() const {
    double w = 0;
    for (const Row& r : rows_)
        if (r.sample) w = std::max(w, r.sample->bounding_rect().width());
    return w;
}

void LegendItem::update_size() {
    double w = 0;
    double h = 0;
    const double sw = sample_width();
    for (const Row& r : rows_) {
        w = std::max(w, sw + SAMPLE_GAP + row_label_size(r).width());
        h += row_height(r);
    }
    // With a 20 px swatch column, the gap of 5, a label 40 wide and margins of 9, the box is 83
    // wide. Without rows it has no size.
    size_ = rows_.empty() ? QSizeF() : QSizeF(w + 2 * margin_, h + 2 * margin_);
    emit changed();
}

QRectF LegendItem::geometry(const QRectF& view_rect) const {
    return {view_rect.topLeft() + offset_, size_};
}

QRectF LegendItem::row_rect(std::size_t i, const QRectF& view_rect) const {
    const QRectF g = geometry(view_rect);
    double y = g.top() + margin_;
    for (std::size_t k = 0; k < i && k < rows_.size(); ++k) y += row_height(rows_[k]);
    // A null rectangle marks a missing row; sample_rect and label_rect test for it before they
    // index rows_.
    if (i >= rows_.size()) return {};
    return {g.left() + margin_, y, g.width() - 2 * margin_, row_height(rows_[i])};
}

QRectF LegendItem::sample_rect(std::size_t i, const QRectF& view_rect) const {
    const QRectF r = row_rect(i, view_rect);
    if (r.isNull() || !rows_[i].sample) return {};
    const QRectF b = rows_[i].sample->bounding_rect();
    // Centred in the row's height: a 20 px swatch in a 24 px row starts 2 px down.
    return {r.left(), r.top() + (r.height() - b.height()) / 2.0, b.width(), b.height()};
}

QRectF LegendItem::label_rect(std::size_t i, const QRectF& view_rect) const {
    const QRectF r = row_rect(i, view_rect);
    if (r.isNull()) return {};
    const double x = r.left() + sample_width() + SAMPLE_GAP;
    const QSizeF s = row_label_size(rows_[i]);
    return {x, r.top() + (r.height() - s.height()) / 2.0, s.width(), s.height()};
}

std::optional<std::size_t> LegendItem::row_at(QPointF px, const QRectF& view_rect) const {
    if (!visible_) return std::nullopt;
    // Rows share their edges and contains() includes them, so a point exactly on a shared edge
    // goes to the upper row.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (row_rect(i, view_rect).contains(px)) return i;
    return std::nullopt;
}

void LegendItem::paint(QPainter& painter, const QRectF& view_rect) {
    if (!visible_ || rows_.empty()) return;
    painter.save();
    const QRectF g = geometry(view_rect);
    painter.setPen(pen_);
    painter.setBrush(brush_);
    painter.drawRect(g);
    painter.setFont(font_ ? *font_ : QApplication::font());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Row& r = rows_[i];
        if (r.sample) {
            const QRectF s = sample_rect(i, view_rect);
            painter.save();
            painter.translate(s.topLeft());
            // The clip is one pixel larger than the swatch at the right and bottom, leaving room
            // for strokes on those edges. The inner save and restore keep the shift and clip from
            // reaching the label.
            painter.setClipRect(QRectF(QPointF(0, 0), s.size()).adjusted(0, 0, 1, 1));
            r.sample->paint(painter);
            painter.restore();
        }
        // Takes the margin back off, leaving the area the text itself was measured for.
        const QRectF l = label_rect(i, view_rect).adjusted(r.label.margin, r.label.margin, -r.label.margin,
                                                          -r.label.margin);
        painter.setFont(label_font(r.label));
        painter.setPen(r.label.color.value_or(text_color_));
        painter.drawText(l, Qt::AlignLeft | Qt::AlignVCenter, r.label.text);
    }
    painter.restore();
}

}  // namespace kelvara::plot
