#pragma once
// Text plates: a text with its colour, an optional fill and border, anchored
// at a point by a fraction of its own size; and the item that places one at
// a data position.
#include "ui/plot/plot_item.h"

#include <QColor>
#include <QFont>

#include <optional>

namespace kelvara::plot {

struct TextPlate {
    QString text;
    QColor color{Qt::white};
    std::optional<QColor> fill;
    std::optional<QColor> border;
    // Fraction of the plate's own size placed on the anchor point ((0, 0)
    // puts its top-left corner there, (0.5, 0.5) its centre).
    QPointF anchor{0, 0};
    double padding = 2.0;
};

// The plate's rectangle for an anchor point, in pixels.
QRectF plate_rect(const TextPlate& plate, QPointF at, const QFont& font);
void draw_plate(QPainter& painter, const TextPlate& plate, QPointF at);

class TextItem : public PlotItem {
    Q_OBJECT
public:
    explicit TextItem(const TextPlate& plate = {}, QObject* parent = nullptr);
    void set_plate(const TextPlate& plate);
    const TextPlate& plate() const { return plate_; }
    void set_text(const QString& text);
    // Position in data units.
    void set_pos(QPointF pos);
    QPointF pos() const { return pos_; }
    void paint(QPainter& painter, const ViewTransform& t) override;

private:
    TextPlate plate_;
    QPointF pos_;
};

}  // namespace kelvara::plot
