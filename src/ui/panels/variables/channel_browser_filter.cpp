// The ELF Symbols dock's filter, fold memory and the names a gesture at a
// point acts on.
#include "ui/panels/variables/channel_browser.h"

#include <QCheckBox>
#include <QLineEdit>

#include <functional>

namespace kelvara::ui {

void ChannelBrowserPanel::on_fold_changed(QTreeWidgetItem* item, bool expanded) {
    if (filter_active_ || restoring_folds_ || item->childCount() == 0) return;
    folds_.insert_or_assign(key_of(item).toStdString(), expanded);
    emit fold_state_changed();
}

void ChannelBrowserPanel::apply_fold_memory() {
    restoring_folds_ = true;
    tree_->blockSignals(true);
    for (QTreeWidgetItem* item : std::as_const(nodes_)) {
        if (item->childCount() == 0) continue;
        const bool want = folds_.get(key_of(item).toStdString()).value_or(false);
        if (item->isExpanded() != want) item->setExpanded(want);
    }
    tree_->blockSignals(false);
    restoring_folds_ = false;
}

void ChannelBrowserPanel::set_all_expanded(bool expanded) {
    restoring_folds_ = true;
    tree_->blockSignals(true);
    bool changed = false;
    for (QTreeWidgetItem* item : std::as_const(nodes_)) {
        if (item->childCount() == 0 || item->isExpanded() == expanded) continue;
        item->setExpanded(expanded);
        if (!filter_active_) {
            folds_.insert_or_assign(key_of(item).toStdString(), expanded);
            changed = true;
        }
    }
    tree_->blockSignals(false);
    restoring_folds_ = false;
    if (filter_active_) {
        QHash<QString, bool> snapshot;
        for (QTreeWidgetItem* item : std::as_const(nodes_)) {
            if (item->childCount() > 0) snapshot.insert(key_of(item), expanded);
        }
        snapshot_ = std::move(snapshot);
    }
    if (changed) emit fold_state_changed();
}

void ChannelBrowserPanel::apply_filter() {
    const Qt::CaseSensitivity cs = case_box_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QString needle = filter_->text().trimmed();

    if (needle.isEmpty()) {
        // Without an index nothing was hidden since the last populate.
        for (FilterEntry& entry : filter_index_) {
            entry.shown = true;
            if (!entry.hidden) continue;
            entry.item->setHidden(false);
            entry.hidden = false;
        }
        if (snapshot_) {
            restoring_folds_ = true;
            for (QTreeWidgetItem* item : std::as_const(nodes_)) {
                if (item->childCount() == 0) continue;
                const bool want = snapshot_->value(key_of(item), false);
                if (item->isExpanded() != want) item->setExpanded(want);
            }
            restoring_folds_ = false;
            snapshot_.reset();
        } else {
            apply_fold_memory();
        }
        filter_active_ = false;
        last_needle_.clear();
        return;
    }
    if (!filter_active_) {
        QHash<QString, bool> snapshot;
        for (QTreeWidgetItem* item : std::as_const(nodes_)) {
            if (item->childCount() > 0) snapshot.insert(key_of(item), item->isExpanded());
        }
        snapshot_ = std::move(snapshot);
        filter_active_ = true;
        last_needle_.clear();
    }
    // Typing on narrows the match: what the shorter needle hid stays hidden,
    // so those subtrees need no visit.
    const bool narrowing = !last_needle_.isEmpty() && last_case_ == cs && needle.contains(last_needle_, cs);
    if (filter_index_.empty()) build_filter_index();
    restoring_folds_ = true;
    for (int i = 0; i < static_cast<int>(filter_index_.size()); i = filter_index_[static_cast<std::size_t>(i)].end)
        filter_node(i, needle, cs, narrowing);
    show_filter_result();
    restoring_folds_ = false;
    last_needle_ = needle;
    last_case_ = cs;
}

void ChannelBrowserPanel::build_filter_index() {
    filter_index_.clear();
    filter_index_.reserve(static_cast<std::size_t>(nodes_.size()));
    const std::function<void(QTreeWidgetItem*)> add = [&](QTreeWidgetItem* item) {
        const std::size_t at = filter_index_.size();
        filter_index_.push_back(FilterEntry{item, item->data(NAME, NAME_ROLE).toString(), item->text(NAME), 0,
                                            item->isHidden()});
        for (int i = 0; i < item->childCount(); ++i) add(item->child(i));
        filter_index_[at].end = static_cast<int>(filter_index_.size());
    };
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) add(tree_->topLevelItem(i));
}

// One post-order pass over a subtree of the index: whether anything below is
// shown, and whether any node below has a label that matches (which opens
// this node). Sorting reorders siblings but never changes who is below whom,
// so the index stays valid until the next populate.
ChannelBrowserPanel::FilterHit ChannelBrowserPanel::filter_node(int index, const QString& needle,
                                                               Qt::CaseSensitivity cs, bool narrowing) {
    FilterEntry& entry = filter_index_[static_cast<std::size_t>(index)];
    if (narrowing && !entry.shown) return {};
    FilterHit below;
    for (int child = index + 1; child < entry.end; child = filter_index_[static_cast<std::size_t>(child)].end) {
        const FilterHit hit = filter_node(child, needle, cs, narrowing);
        below.shown = below.shown || hit.shown;
        below.label_match = below.label_match || hit.label_match;
    }
    entry.shown = below.shown || (!entry.name.isNull() && entry.name.contains(needle, cs));
    entry.open = below.label_match;
    return FilterHit{entry.shown, below.label_match || entry.label.contains(needle, cs)};
}

// Hands the result to the tree, touching only nodes that change. What lies
// below a hidden node cannot be seen, so it is left as it is until its
// ancestor shows again (the tree keeps a record per hidden row).
void ChannelBrowserPanel::show_filter_result() {
    const int count = static_cast<int>(filter_index_.size());
    for (int i = 0; i < count;) {
        FilterEntry& entry = filter_index_[static_cast<std::size_t>(i)];
        if (entry.hidden == entry.shown) {
            entry.item->setHidden(!entry.shown);
            entry.hidden = !entry.shown;
        }
        if (!entry.shown) {
            i = entry.end;
            continue;
        }
        if (entry.end > i + 1 && entry.item->isExpanded() != entry.open) entry.item->setExpanded(entry.open);
        ++i;
    }
}

QStringList ChannelBrowserPanel::context_names(const QPoint& viewport_pos) const {
    QTreeWidgetItem* hit = tree_->itemAt(viewport_pos);
    if (!hit) return {};
    QStringList names;
    QSet<QString> seen;
    std::function<void(QTreeWidgetItem*, bool)> walk = [&](QTreeWidgetItem* item, bool picked) {
        picked = picked || item->isSelected();
        if (picked && is_leaf(item)) {
            const QString name = item->data(NAME, NAME_ROLE).toString();
            if (!seen.contains(name)) {
                seen.insert(name);
                names.push_back(name);
            }
        }
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), picked);
    };
    if (hit->isSelected() && tree_->selectedItems().size() > 1) {
        for (int i = 0; i < tree_->topLevelItemCount(); ++i) walk(tree_->topLevelItem(i), false);
    } else {
        walk(hit, true);
    }
    return names;
}

}  // namespace kelvara::ui
