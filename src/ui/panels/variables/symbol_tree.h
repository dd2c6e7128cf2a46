#pragma once
// The ELF Symbols dock's tree view: a press on a tick box flips it without
// touching the selection, dragging never extends the selection but starts a
// symbol drag instead, and the "R" column paints each row's registry status.
#include <QPoint>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <functional>
#include <optional>

namespace kelvara::ui {

enum class RegistryStatus { NOT_IMPORTED = 0, IMPORTED = 1, PARTIALLY_IMPORTED = 2 };

// The item data role of the R column that caches a node's status.
inline constexpr int STATUS_ROLE = Qt::UserRole + 2;

class SymbolTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit SymbolTree(QWidget* parent = nullptr);

    // The names a drag or the context menu at a viewport point acts on.
    std::function<QStringList(const QPoint&)> context_names;

    // The check indicator's rectangle of a Name cell, in viewport coordinates.
    QRect check_rect(QTreeWidgetItem* item) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void start_symbol_drag(const QPoint& at);

    std::optional<QPoint> press_point_;
    bool consume_release_ = false;
};

// Paints the cached status of the R column as a circle.
class StatusDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace kelvara::ui
