// What the user can ask for from the Variables dock: the ordered selection,
// channel drags, the context and header menus, the Status click and the
// inline rename. Signals raised from inside the view's own event handling
// (rename, Status click) are delivered on the next event-loop turn, because
// the main window's answer rebuilds every row, the one being handled included.
#include "ui/panels/variables/column_fit.h"
#include "ui/common/dnd.h"
#include "ui/panels/variables/variable_registry.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include "ui/dialogs/common/themed_message_box.h"
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeWidgetItemIterator>

#include "ui/common/modal_seams.h"

#include <functional>

namespace kelvara::ui {
namespace {

using Panel = VariableRegistryPanel;

// Starts with the row's edit text, all selected; a committed text that
// differs from it is handed on, the cell itself is left to the rebuild.
class NameEditDelegate : public QStyledItemDelegate {
public:
    NameEditDelegate(std::function<void(const QModelIndex&, const QString&)> commit, QObject* parent)
        : QStyledItemDelegate(parent), commit_(std::move(commit)) {}

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) return QStyledItemDelegate::setEditorData(editor, index);
        line->setText(index.data(Panel::EDIT_ROLE).toString());
        line->selectAll();
    }

    // Reached when the view commits the editor. The model argument stays unused: the text goes
    // through commit_ to commit_rename, which drops it if nothing changed. An editor that is not a
    // line edit commits nothing.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor)) commit_(index, line->text());
    }

private:
    std::function<void(const QModelIndex&, const QString&)> commit_;
};

}  // namespace

RegistryTree::RegistryTree(QWidget* parent) : QTreeWidget(parent) {}

// Walks the rows depth first, so the ids come out in the order of the tree and not in the order
// they were selected. Selection passes down: every visible row with an id beneath a selected row
// counts as picked. With a selected group holding a, b (hidden) and c, the result is a, c, even if
// a is selected as well. An id found on several rows is kept once, at its first place.
QStringList RegistryTree::ordered_selected_ids() const {
    QStringList ids;
    QSet<QString> seen;
    // A std::function, because the lambda has to call itself by name for the children.
    std::function<void(QTreeWidgetItem*, bool)> walk = [&](QTreeWidgetItem* item, bool beneath) {
        // A hidden row ends the walk for its whole subtree, even if it is still selected, so a
        // drag does not carry rows the user cannot see.
        if (item->isHidden()) return;
        const bool picked = beneath || item->isSelected();
        const QVariant id = item->data(Panel::NAME, Panel::ID_ROLE);
        if (picked && id.isValid() && !seen.contains(id.toString())) {
            seen.insert(id.toString());
            ids.push_back(id.toString());
        }
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), picked);
    };
    for (int i = 0; i < topLevelItemCount(); ++i) walk(topLevelItem(i), false);
    return ids;
}

QStringList RegistryTree::mimeTypes() const { return {CHANNEL_MIME}; }

// The items Qt passes are just the selected ones; rows beneath a selected group would be missing
// and the order would not be assured. The walk above is used in their place.
QMimeData* RegistryTree::mimeData(const QList<QTreeWidgetItem*>& /*items*/) const {
    return encode_channel_ids(ordered_selected_ids());
}

void Panel::install_name_editor() {
    // The view does not take ownership of a column delegate, so the tree is passed as its parent
    // and deletes it. The tree must exist before this is called.
    tree_->setItemDelegateForColumn(
        NAME, new NameEditDelegate(
                  [this](const QModelIndex& index, const QString& text) {
                      // The index is turned back into an item here, because the delegate knows
                      // just the model side.
                      if (QTreeWidgetItem* item = tree_->itemFromIndex(index)) commit_rename(item, text);
                  },
                  tree_));
}

// Compares with EDIT_ROLE, the same text the editor started with, so opening and closing the
// editor unchanged sends nothing. An emptied text differs and is sent on as it is.
void Panel::commit_rename(QTreeWidgetItem* item, const QString& text) {
    const QVariant id = item->data(NAME, ID_ROLE);
    if (!id.isValid() || text == item->data(NAME, EDIT_ROLE).toString()) return;
    // The lambda holds copies of the id and the text, not the item, which may be gone when the
    // queued call runs. With the panel as context object, the call is dropped if the panel is
    // destroyed first.
    QMetaObject::invokeMethod(
        this, [this, channel = id.toString(), text] { emit rename_requested(channel, text); }, Qt::QueuedConnection);
}

// Changes nothing in the row itself; it just asks for the toggle, with the id copied for the same
// reason as in commit_rename. Rows without a valid id ignore the click.
void Panel::click_status(QTreeWidgetItem* item) {
    const QVariant id = item->data(NAME, ID_ROLE);
    if (!id.isValid()) return;
    QMetaObject::invokeMethod(
        this, [this, channel = id.toString()] { emit toggle_active_requested(channel); }, Qt::QueuedConnection);
}

void Panel::confirm_remove_all() {
    // Hidden and filtered variables count too.
    const int count = registry_count();
    if (count == 0) return;
    ThemedMessageBox box(QMessageBox::Question, QStringLiteral("Remove all variables"),
                    QStringLiteral("Remove all %1 variable%2 from the registry? They will also be removed from every "
                                   "view.")
                        .arg(count)
                        .arg(count == 1 ? QString() : QStringLiteral("s")),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Pressing Enter straight away answers No, so the removal takes a deliberate choice.
    box.setDefaultButton(QMessageBox::No);
    modal_hooks().run_dialog(box);
    // Just the Yes button leads to the signal; dismissing the box in another way counts as No.
    if (box.clickedButton() == box.button(QMessageBox::Yes)) emit remove_all_requested();
}

// The selection is read once and copied into the entries, so they act on the ids selected when the
// menu was built, even if the selection changes while it is open. The menu grows with the
// selection: none gives the three "Add" entries, one id adds those for its kind and its
// dependencies, and several get the shared entries with plural wording. The caller owns the menu
// and runs it.
std::unique_ptr<QMenu> Panel::build_context_menu() {
    const QStringList ids = selected_ids();
    auto menu = std::make_unique<QMenu>(tree_);
    auto add = [&](QMenu& m, const QString& text, std::function<void()> fn) {
        connect(m.addAction(text), &QAction::triggered, this, std::move(fn));
    };
    add(*menu, QStringLiteral("Add calculated variable"), [this, ids] { emit new_calc_from_requested(ids); });
    add(*menu, QStringLiteral("Add constant"), [this] { emit new_constant_requested(); });
    add(*menu, QStringLiteral("Add variable at an address"), [this] { emit new_memory_variable_requested(); });
    if (ids.size() == 1) {
        const QString id = ids.front();
        // An id without a fact gets no entries for its kind but keeps the rest of the menu. The
        // user_defined flag is consulted after the two kinds above it have been ruled out.
        if (const auto fact = facts_.constFind(id); fact != facts_.constEnd()) {
            if (fact->kind == QLatin1String("calculated")) {
                add(*menu, QStringLiteral("Edit calculated…"), [this, id] { emit edit_calc_requested(id); });
                add(*menu, QStringLiteral("Duplicate calculated…"), [this, id] { emit duplicate_calc_requested(id); });
            } else if (fact->kind == QLatin1String("constant")) {
                add(*menu, QStringLiteral("Edit constant…"), [this, id] { emit edit_constant_requested(id); });
            } else if (fact->user_defined) {
                add(*menu, QStringLiteral("Edit address and type…"),
                    [this, id] { emit edit_memory_variable_requested(id); });
            } else {
                add(*menu, QStringLiteral("Change symbol…"), [this, id] { emit reassign_variable_requested(id); });
            }
            add(*menu, QStringLiteral("Edit value aliases…"), [this, id] { emit edit_value_aliases_requested(id); });
        }
    }
    // Everything below acts on at least one id.
    if (ids.isEmpty()) return menu;
    const bool one = ids.size() == 1;
    if (one) {
        menu->addSeparator();
        const QString id = ids.front();
        add(*menu, QStringLiteral("Show dependencies…"), [this, id] { emit show_dependencies_requested(id); });
    }
    menu->addSeparator();
    QMenu* to = menu->addMenu(QStringLiteral("Add to instrument"));
    fill_instrument_menu(*to, instruments_, [this, ids](const QString& instrument) {
        emit add_to_instrument_requested(ids, instrument);
    });
    add(*menu, QStringLiteral("New instrument…"), [this, ids] { emit new_instrument_requested(ids); });
    menu->addSeparator();
    bool any_hidden = false;
    bool any_shown = false;
    // Each id sets one of the two flags. With three ids of which one is hidden, both become true
    // and the menu offers both "Hide selected" and "Unhide selected"; either entry sends all three
    // ids, not just those whose state would change.
    for (const QString& id : ids) (is_hidden(id) ? any_hidden : any_shown) = true;
    if (any_shown) {
        add(*menu, one ? QStringLiteral("Hide") : QStringLiteral("Hide selected"),
            [this, ids] { emit set_hidden_requested(ids, true); });
    }
    if (any_hidden) {
        add(*menu, one ? QStringLiteral("Unhide") : QStringLiteral("Unhide selected"),
            [this, ids] { emit set_hidden_requested(ids, false); });
    }
    menu->addSeparator();
    add(*menu, one ? QStringLiteral("Reset name to original") : QStringLiteral("Reset names to original"),
        [this, ids] { emit reset_name_requested(ids); });
    menu->addSeparator();
    add(*menu, one ? QStringLiteral("Delete") : QStringLiteral("Delete selected"),
        [this, ids] { emit delete_requested(ids); });
    return menu;
}

std::unique_ptr<QMenu> Panel::build_header_menu() {
    auto menu = std::make_unique<QMenu>(tree_);
    QHeaderView* header = tree_->header();
    // The Name column is left out, so this menu cannot hide it.
    for (int col : {STATUS, ADDRESS, TYPE, SIZE}) {
        QAction* a = menu->addAction(tree_->headerItem()->text(col));
        a->setCheckable(true);
        // Set before the connection below, so building the menu does not fire toggled and touch
        // the columns.
        a->setChecked(!header->isSectionHidden(col));
        connect(a, &QAction::toggled, this, [this, col](bool shown) {
            // The section changes first, so that the refit runs on the new set of visible columns.
            tree_->header()->setSectionHidden(col, !shown);
            fitter_->refit();
        });
    }
    return menu;
}

}  // namespace kelvara::ui
