// The ELF Symbols dock's filter, fold memory and the names a gesture at a
// point acts on.
#include "ui/panels/channel_browser.h"

#include <QCheckBox>
#include <QLineEdit>

#include <functional>

namespace kelvara::ui {

void ChannelBrowserPanel::on_fold_changed(QTreeWidgetItem* item, bool expanded) {
    // Only folds made outside a filter and outside the panel's own bulk changes are remembered;
    // otherwise the branches a filter opens would overwrite the user's arrangement.
    if (filter_active_ || restoring_folds_ || item->childCount() == 0) return;
    folds_.insert_or_assign(key_of(item).toStdString(), expanded);
    emit fold_state_changed();
}

void ChannelBrowserPanel::apply_fold_memory() {
    restoring_folds_ = true;
    tree_->blockSignals(true);
    for (QTreeWidgetItem* item : std::as_const(nodes_)) {
        if (item->childCount() == 0) continue;
        // A branch with no remembered state is folded.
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
        // Under a filter the fold memory stays untouched; the request goes into the snapshot below
        // instead.
        if (!filter_active_) {
            folds_.insert_or_assign(key_of(item).toStdString(), expanded);
            changed = true;
        }
    }
    tree_->blockSignals(false);
    restoring_folds_ = false;
    // Clearing the filter restores the snapshot, so replacing it with the requested state for
    // every branch makes expand-all or collapse-all outlast the filter.
    if (filter_active_) {
        QHash<QString, bool> snapshot;
        for (QTreeWidgetItem* item : std::as_const(nodes_)) {
            if (item->childCount() > 0) snapshot.insert(key_of(item), expanded);
        }
        snapshot_ = std::move(snapshot);
    }
    // Signals were blocked during the loop, so listeners hear once for the whole batch, and not at
    // all if no remembered fold changed.
    if (changed) emit fold_state_changed();
}

void ChannelBrowserPanel::apply_filter() {
    const Qt::CaseSensitivity cs = case_box_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QString needle = filter_->text().trimmed();

    if (needle.isEmpty()) {
        for (QTreeWidgetItem* item : std::as_const(nodes_)) {
            if (item->isHidden()) item->setHidden(false);
        }
        if (snapshot_) {
            // Tree signals are not blocked on this path, so the flag is what keeps
            // on_fold_changed() from recording these expansions as the user's. Branches absent
            // from the snapshot are folded.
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
    // The snapshot is taken only on the step from no filter to a filter. Taken at each keystroke,
    // it would save the expansions made by the previous needle instead of the user's.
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
    restoring_folds_ = true;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) filter_node(tree_->topLevelItem(i), needle, cs, narrowing);
    restoring_folds_ = false;
    last_needle_ = needle;
    last_case_ = cs;
}

// One post-order pass: whether anything below is shown, and whether any node
// below has a label that matches (which opens this node).
ChannelBrowserPanel::FilterHit ChannelBrowserPanel::filter_node(QTreeWidgetItem* item, const QString& needle,
                                                               Qt::CaseSensitivity cs, bool narrowing) {
    if (narrowing && item->isHidden()) return {};
    FilterHit below;
    for (int i = 0; i < item->childCount(); ++i) {
        const FilterHit child = filter_node(item->child(i), needle, cs, narrowing);
        below.shown = below.shown || child.shown;
        below.label_match = below.label_match || child.label_match;
    }
    bool shown = below.shown;
    // Leaves match on their stored name, not their label, and a branch is shown only through its
    // descendants: one whose own label matches but holds no matching leaf is hidden.
    if (is_leaf(item)) shown = shown || item->data(NAME, NAME_ROLE).toString().contains(needle, cs);
    if (item->isHidden() == shown) item->setHidden(!shown);
    // Opening depends on labels below, not on shown leaves. Take a leaf stored as "motor.gain" and
    // labelled "gain" under a branch "motor": needle "gain" opens the branch, while "motor" shows
    // the leaf but leaves the branch folded and opens the branch's own parent.
    if (item->childCount() > 0 && item->isExpanded() != below.label_match) item->setExpanded(below.label_match);
    return FilterHit{shown, below.label_match || item->text(NAME).contains(needle, cs)};
}

QStringList ChannelBrowserPanel::context_names(const QPoint& viewport_pos) const {
    QTreeWidgetItem* hit = tree_->itemAt(viewport_pos);
    if (!hit) return {};
    QStringList names;
    QSet<QString> seen;
    // Being picked passes down from a selected item, so a selected branch yields all leaves
    // beneath it. The walk meets each item once; the set is there for separate leaves that carry
    // the same name.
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
    // A hit inside a multiple selection acts on the whole selection, in tree order and not click
    // order. Any other hit acts on its own subtree alone and ignores what is selected elsewhere.
    if (hit->isSelected() && tree_->selectedItems().size() > 1) {
        for (int i = 0; i < tree_->topLevelItemCount(); ++i) walk(tree_->topLevelItem(i), false);
    } else {
        walk(hit, true);
    }
    return names;
}

}  // namespace kelvara::ui
