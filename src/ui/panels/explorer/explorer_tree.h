#pragma once
// The Workspace Explorer's tree: three columns (link, name, state) with the
// hierarchy drawn in the name column; each row keeps its node type, id, kind
// and plain title in its name cell. It starts instrument drags from the
// current instrument row, accepts instrument payloads over dashboard and
// instrument rows and reports the drop target; it never moves a row itself.
// The inline editor reports the typed name and never writes into the row.
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <optional>

namespace kelvara::ui {

// Where the pointer is on the row under it: the toolkit's drop-indicator bands.
enum class DropPlace { Above, On, Below };

struct ExplorerDropTarget {
    QString dashboard_id;
    QString before_id;  // empty: last in that dashboard

    friend bool operator==(const ExplorerDropTarget&, const ExplorerDropTarget&) = default;
};

class ExplorerTree : public QTreeWidget {
    Q_OBJECT
public:
    enum Column { LINK = 0, NAME = 1, STATE = 2 };
    static constexpr int TYPE_ROLE = Qt::UserRole;
    static constexpr int ID_ROLE = Qt::UserRole + 1;
    static constexpr int KIND_ROLE = Qt::UserRole + 2;
    static constexpr int TITLE_ROLE = Qt::UserRole + 3;
    static constexpr int LINK_WIDTH = 24;
    static constexpr int STATE_WIDTH = 30;

    explicit ExplorerTree(QWidget* parent = nullptr);

    static QString type_of(const QTreeWidgetItem* item) { return item->data(NAME, TYPE_ROLE).toString(); }
    static QString id_of(const QTreeWidgetItem* item) { return item->data(NAME, ID_ROLE).toString(); }

    // Where an instrument dropped on `item` with the indicator at `position` goes.
    static std::optional<ExplorerDropTarget> drop_target(const QTreeWidgetItem* item, DropPlace place);
    // Starts an instrument drag from the current row (nothing unless it is an instrument row).
    void start_instrument_drag();
    // Where a viewport point lies on `item`'s row.
    DropPlace place_at(const QPoint& pos, const QTreeWidgetItem* item) const;

signals:
    void instrument_dropped(const QString& instrument_id, const QString& dashboard_id, const QString& before_id);
    // One event-loop turn after an instrument drag started here returned.
    void instrument_drag_finished();
    // The inline editor's text for a row (not yet stripped).
    void rename_committed(const QString& node_type, const QString& id, const QString& text);

protected:
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::optional<ExplorerDropTarget> target_at(const QPoint& pos) const;
};

// Seeds the name cell's editor with the plain title and hands the typed text
// to the tree's rename_committed instead of writing it into the row.
class ExplorerRenameDelegate : public QStyledItemDelegate {
public:
    explicit ExplorerRenameDelegate(ExplorerTree* tree) : QStyledItemDelegate(tree), tree_(tree) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    ExplorerTree* tree_;
};

}  // namespace kelvara::ui
