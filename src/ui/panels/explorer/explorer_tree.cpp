/*
 * Drives dragging, dropping and inline renaming in the tree, and reports the results as signals.
 * An outgoing drag is built from the roles stored in the current row's name cell. An incoming drag
 * must first decode to an instrument id; target_at then turns the pointer position into a
 * dashboard and an optional following sibling through place_at and drop_target. The move and drop
 * handlers share that path, so hovering and dropping agree on which positions are valid. Signals
 * about finished drags and drops leave one event-loop turn later.
 */
#include "ui/panels/explorer/explorer_tree.h"

#include "ui/common/dnd.h"
#include "ui/dashboard/widgets/instrument_kinds.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>

#include <algorithm>

namespace kelvara::ui {
namespace {

// These two texts must equal EXPLORER_DASHBOARD_ROW and EXPLORER_INSTRUMENT_ROW, which the panel
// writes into TYPE_ROLE; drop_target and the drag start compare against them.
const QString DASHBOARD = QStringLiteral("dashboard");
const QString INSTRUMENT = QStringLiteral("instrument");

// The drag handlers take an empty result to mean that the payload is no instrument.
QString dragged_instrument_id(const QMimeData* data) { return decode_instrument_id(data); }

// The link and state cells are never edited.
class NoEditDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The editable flag of a tree item covers its whole row, so the other columns are kept closed
    // by returning no editor here.
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override {
        return nullptr;
    }
};

}  // namespace

ExplorerTree::ExplorerTree(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("workspace_explorer_tree"));
    setColumnCount(3);
    setHeaderHidden(true);
    setTreePosition(NAME);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* head = header();
    // The last column keeps its fixed width only with this off, and the zero minimum keeps the
    // style from widening the two narrow columns.
    head->setStretchLastSection(false);
    head->setMinimumSectionSize(0);
    head->setSectionResizeMode(LINK, QHeaderView::Fixed);
    head->setSectionResizeMode(NAME, QHeaderView::Stretch);
    head->setSectionResizeMode(STATE, QHeaderView::Fixed);
    head->resizeSection(LINK, LINK_WIDTH);
    head->resizeSection(STATE, STATE_WIDTH);
    setItemDelegateForColumn(NAME, new ExplorerRenameDelegate(this));
    setItemDelegateForColumn(LINK, new NoEditDelegate(this));
    setItemDelegateForColumn(STATE, new NoEditDelegate(this));
}

std::optional<ExplorerDropTarget> ExplorerTree::drop_target(const QTreeWidgetItem* item, DropPlace place) {
    if (!item) return std::nullopt;
    const QString type = type_of(item);
    if (type == DASHBOARD) return ExplorerDropTarget{id_of(item), {}};
    // The root row ends here too, since its type is neither of the two.
    if (type != INSTRUMENT || !item->parent()) return std::nullopt;
    const QTreeWidgetItem* dashboard = item->parent();
    if (place == DropPlace::Above) return ExplorerDropTarget{id_of(dashboard), id_of(item)};
    // On and Below both mean "after this row". With children a, b, c, a drop on a gives next = 1
    // and goes before b; a drop on c gives next = 3, which is past the end, so before_id is empty.
    const int next = dashboard->indexOfChild(const_cast<QTreeWidgetItem*>(item)) + 1;
    const QString before = next < dashboard->childCount() ? id_of(dashboard->child(next)) : QString();
    return ExplorerDropTarget{id_of(dashboard), before};
}

// The toolkit's own rule: a band of a fifth of the row at its top and bottom.
DropPlace ExplorerTree::place_at(const QPoint& pos, const QTreeWidgetItem* item) const {
    if (!item) return DropPlace::On;
    const QRect rect = visualItemRect(item);
    // A 22 pixel row gives a margin of 4: offsets 0 to 3 are Above, 18 to 21 Below and the rest
    // On. The clamp keeps at least 2 pixels on very low rows and at most 12 on tall ones.
    const int margin = std::clamp(qRound(rect.height() / 5.5), 2, 12);
    if (pos.y() - rect.top() < margin) return DropPlace::Above;
    if (rect.bottom() - pos.y() < margin) return DropPlace::Below;
    return DropPlace::On;
}

std::optional<ExplorerDropTarget> ExplorerTree::target_at(const QPoint& pos) const {
    const QTreeWidgetItem* item = itemAt(pos);
    return drop_target(item, place_at(pos, item));
}

// The base view's drag handling consults this list through the model when it decides whether a
// payload may be dropped.
QStringList ExplorerTree::mimeTypes() const { return {INSTRUMENT_MIME}; }

Qt::DropActions ExplorerTree::supportedDropActions() const { return Qt::MoveAction; }

// The base version would pack the selected rows and remove them after a completed move; this one
// drags the current row alone and leaves the tree as it is.
void ExplorerTree::startDrag(Qt::DropActions) { start_instrument_drag(); }

void ExplorerTree::start_instrument_drag() {
    const QTreeWidgetItem* item = currentItem();
    if (!item || type_of(item) != INSTRUMENT) return;
    QString kind = item->data(NAME, KIND_ROLE).toString();
    if (kind.isEmpty()) kind = kind_text(default_instrument_kind());
    const QString title = item->data(NAME, TITLE_ROLE).toString();
    auto* drag = new QDrag(this);
    drag->setMimeData(encode_instrument(id_of(item), title, kind));
    const QPixmap ghost = make_instrument_ghost(title, kind);
    drag->setPixmap(ghost);
    drag->setHotSpot(ghost_hotspot(ghost));
    set_drag_actions(*drag, Qt::MoveAction);
    drag_runner()(*drag);
    drag->deleteLater();
    // A drop on a dashboard's body or tab is recorded by the view area and
    // carried out once the drag has returned.
    QTimer::singleShot(0, this, &ExplorerTree::instrument_drag_finished);
}

void ExplorerTree::dragEnterEvent(QDragEnterEvent* event) {
    if (dragged_instrument_id(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // The base call sets up the view's own drag state; accepting afterwards gives this class the
    // last word.
    QTreeWidget::dragEnterEvent(event);
    event->acceptProposedAction();
}

void ExplorerTree::dragMoveEvent(QDragMoveEvent* event) {
    if (dragged_instrument_id(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    QTreeWidget::dragMoveEvent(event);  // the drop indicator and auto-scroll
    // The base class has already set its own verdict on the event, so it is overruled here either
    // way.
    if (target_at(event->position().toPoint())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ExplorerTree::dropEvent(QDropEvent* event) {
    const QString id = dragged_instrument_id(event->mimeData());
    const auto target = id.isEmpty() ? std::nullopt : target_at(event->position().toPoint());
    // The base dropEvent is not called, as it would move items itself, so its cleanup is done
    // here: scrolling, the dragging state and the painted indicator. It runs before the target
    // check so that a refused drop is cleaned up too.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    if (!target) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // Next turn: the window's answer rebuilds the tree under this event.
    QTimer::singleShot(0, this, [this, id, target = *target] {
        emit instrument_dropped(id, target.dashboard_id, target.before_id);
    });
}

QWidget* ExplorerRenameDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                              const QModelIndex&) const {
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("explorer_rename_editor"));
    return editor;
}

void ExplorerRenameDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // An instrument's visible text starts with its icon, so the editor is filled from the plain
    // title instead. The cast relies on createEditor returning a QLineEdit.
    static_cast<QLineEdit*>(editor)->setText(index.data(ExplorerTree::TITLE_ROLE).toString());
}

void ExplorerRenameDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
    // The model is left alone, so the row shows its old name until a new snapshot changes it.
    emit tree_->rename_committed(index.data(ExplorerTree::TYPE_ROLE).toString(),
                                 index.data(ExplorerTree::ID_ROLE).toString(),
                                 static_cast<QLineEdit*>(editor)->text());
}

}  // namespace kelvara::ui
