/*
 * Turns mouse events on the symbol tree into tick changes or drags, and draws the status circles
 * of its rows. A left press takes one of two paths: on a tick box it flips the box and swallows
 * the matching release; elsewhere it stores the press point and goes on to the base class. Moves
 * with the left button held are measured from that point and start at most one drag per press,
 * carrying the names that context_names supplies. The delegate shares no state with this and works
 * from the value under STATUS_ROLE.
 */
#include "ui/panels/variables/symbol_tree.h"

#include "ui/common/dnd.h"

#include <QApplication>
#include <QDrag>
#include <QMouseEvent>
#include <QPainter>

namespace kelvara::ui {

SymbolTree::SymbolTree(QWidget* parent) : QTreeWidget(parent) {}

// The style is asked where it would draw the indicator, so the hit area follows the style in use
// and the row's current position. An item without a valid index gives an empty rectangle, which
// contains no point.
QRect SymbolTree::check_rect(QTreeWidgetItem* item) const {
    const QModelIndex index = indexFromItem(item, 0);
    if (!index.isValid()) return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    // The option is not filled from the model here, so the feature is set by hand; without it the
    // style lays out no check box.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.index = index;
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

void SymbolTree::mousePressEvent(QMouseEvent* event) {
    // Cleared on every press, so a release that never arrived cannot swallow a later one.
    consume_release_ = false;
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        QTreeWidgetItem* item = itemAt(pos);
        if (item && (item->flags() & Qt::ItemIsUserCheckable) && columnAt(pos.x()) == 0 &&
            check_rect(item).contains(pos)) {
            item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            // The base class did not see this press, so it must not see the release either.
            // Without a press point, moving on from the box starts no drag.
            consume_release_ = true;
            press_point_.reset();
            event->accept();
            return;
        }
        press_point_ = pos;
    }
    QTreeWidget::mousePressEvent(event);
}

void SymbolTree::mouseReleaseEvent(QMouseEvent* event) {
    press_point_.reset();
    if (event->button() == Qt::LeftButton && consume_release_) {
        consume_release_ = false;
        event->accept();
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}

void SymbolTree::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        QTreeWidget::mouseMoveEvent(event);
        return;
    }
    // With the left button held the view never sees the move: no rubber-band selection.
    event->accept();
    if (!press_point_) return;
    if ((event->position().toPoint() - *press_point_).manhattanLength() < QApplication::startDragDistance()) return;
    const QPoint at = *press_point_;
    // Reset before the drag runs, so further moves of the same press stop at the check above.
    press_point_.reset();
    start_symbol_drag(at);
}

void SymbolTree::start_symbol_drag(const QPoint& at) {
    const QStringList names = context_names ? context_names(at) : QStringList{};
    if (names.isEmpty()) return;
    QDrag drag(this);
    drag.setMimeData(encode_symbol_names(names));
    const QPixmap ghost = make_symbol_ghost(names);
    drag.setPixmap(ghost);
    drag.setHotSpot(ghost_hotspot(ghost));
    drag_runner()(drag);
}

void StatusDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant value = index.data(STATUS_ROLE);
    if (!value.isValid()) return;
    const auto status = static_cast<RegistryStatus>(value.toInt());
    const QRect cell = option.rect;
    // At most 12 pixels, with a margin of 2 on each side, and at least 4: a cell 50 wide and 20
    // high gives 12, one 10 high gives 6.
    const int diameter = std::max(4, std::min({12, cell.height() - 4, cell.width() - 4}));
    const QPointF centre = QRectF(cell).center();
    const QRectF circle(centre.x() - diameter / 2.0, centre.y() - diameter / 2.0, diameter, diameter);
    const QColor green(QStringLiteral("#2e9e4f"));
    // The view uses the same painter for other cells, so pen, brush and render hint are put back
    // at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (status) {
        case RegistryStatus::IMPORTED:
            painter->setPen(QPen(green, 1.2));
            painter->setBrush(green);
            painter->drawEllipse(circle);
            break;
        case RegistryStatus::PARTIALLY_IMPORTED:
            painter->setPen(Qt::NoPen);
            painter->setBrush(green);
            // From six o'clock, 180 degrees counter-clockwise through three o'clock.
            painter->drawPie(circle, -90 * 16, 180 * 16);
            painter->setPen(QPen(green, 1.4));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(circle);
            break;
        case RegistryStatus::NOT_IMPORTED:
            painter->setPen(QPen(option.palette.color(QPalette::Disabled, QPalette::Text), 1.4));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(circle);
            break;
    }
    painter->restore();
}

}  // namespace kelvara::ui
