/*
 * Picks widths for a tree's columns from the text in its rows, then shares out the viewport's
 * width among the visible ones. refit() measures and stores a preferred width per fitted column,
 * and ends in fit(), which only moves pixels between columns. A viewport resize or a section
 * resized from outside leads to fit() alone, a change of the sort indicator to a full refit().
 * Both set guard_ while they resize, so that the header's signals for their own changes are not
 * taken for the user's.
 */
#include "ui/panels/variables/column_fit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>

namespace kelvara::ui {

ColumnFitter::ColumnFitter(QTreeWidget* tree, int elastic, std::vector<int> fixed, std::map<int, int> min_px)
    : QObject(tree), tree_(tree), elastic_(elastic), fixed_(std::move(fixed)), min_px_(std::move(min_px)) {
    // The current sizes stand in as preferred widths until the first refit() has measured
    // anything.
    QHeaderView* header = tree_->header();
    for (int col : fixed_) preferred_[col] = header->sectionSize(col);
    connect(header, &QHeaderView::sectionResized, this, &ColumnFitter::on_section_resized);
    // The sort arrow takes room in the header of the column it moves to, so the titles have to be
    // measured again.
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this] { refit(); });
    tree_->viewport()->installEventFilter(this);
}

// A column without a stored width yields 0, so fit() sees no shortfall for it and passes it over
// when handing out spare room.
int ColumnFitter::preferred_width(int column) const {
    const auto it = preferred_.find(column);
    return it == preferred_.end() ? 0 : it->second;
}

void ColumnFitter::resize_section(int logical, int width) {
    QHeaderView* header = tree_->header();
    if (header->sectionSize(logical) != width) header->resizeSection(logical, width);
}

void ColumnFitter::refit() {
    const QFontMetrics fm(tree_->font());
    std::map<int, int> widest;
    int widest_name = 0;
    const int indent = tree_->indentation();
    // Texts repeat a lot (member names, types, sizes): each distinct one is
    // laid out once.
    QHash<QString, int> advances;
    const auto advance = [&](const QString& text) {
        auto it = advances.constFind(text);
        if (it == advances.constEnd()) it = advances.insert(text, fm.horizontalAdvance(text));
        return *it;
    };
    // Every row counts, folded or filtered away alike.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if (const QString name = (*it)->text(elastic_); !name.isEmpty()) {
            // Each ancestor indents the name by one step, and a decorated root adds one more: a
            // grandchild under decorated roots starts three steps in.
            int depth = tree_->rootIsDecorated() ? 1 : 0;
            for (const QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
            widest_name = std::max(widest_name, advance(name) + depth * indent);
        }
        for (int col : fixed_) {
            const QString text = (*it)->text(col);
            if (text.isEmpty()) continue;
            int& w = widest[col];
            w = std::max(w, advance(text));
        }
    }
    QHeaderView* header = tree_->header();
    const QFontMetrics hfm(header->font());
    // A widest name of 100 px gives a floor of 114, one of 200 px is cut to 180.
    elastic_floor_ = widest_name > 0 ? std::min(widest_name + CELL_PAD, MAX_AUTO_COLUMN_PX) : 0;
    guard_ = true;
    for (int col : fixed_) {
        // A width the user chose outlasts new content and sorting; only fit() may still squeeze
        // it.
        if (header->isSectionHidden(col) || user_sized_.count(col)) continue;
        const QString title = tree_->headerItem() ? tree_->headerItem()->text(col) : QString();
        // With a 40 px title, the sort arrow and a widest text of 90 px, head is 68 and body 104,
        // so the column gets 104 unless its minimum is larger. The cap comes last and so also
        // limits that minimum.
        int head = hfm.horizontalAdvance(title) + CELL_PAD;
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == col) head += SORT_ARROW_PX;
        const auto w = widest.find(col);
        const int body = w == widest.end() ? 0 : w->second + CELL_PAD;
        const auto floor = min_px_.find(col);
        int need = std::max({head, body, floor == min_px_.end() ? 0 : floor->second});
        need = std::min(need, MAX_AUTO_COLUMN_PX);
        preferred_[col] = need;
        resize_section(col, need);
    }
    // Has to be cleared before fit(), which returns at once while the guard is set.
    guard_ = false;
    fit();
}

void ColumnFitter::fit(std::optional<int> dragged) {
    if (guard_) return;
    QHeaderView* header = tree_->header();
    const int viewport = tree_->viewport()->width();
    if (viewport <= 0) return;
    std::vector<int> visible;
    // Walks the columns in visual order, so "rightmost" below means what the user sees after
    // moving columns.
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        if (!header->isSectionHidden(logical)) visible.push_back(logical);
    }
    if (visible.empty()) return;
    int total = 0;
    for (int col : visible) total += header->sectionSize(col);
    int diff = viewport - total;
    guard_ = true;
    if (diff > 0) {
        // Columns squeezed earlier get back to their preferred width first, from the left; the
        // elastic column takes only what remains.
        for (int col : visible) {
            if (diff <= 0) break;
            const int shortfall = preferred_width(col) - header->sectionSize(col);
            if (shortfall > 0) {
                const int grow = std::min(shortfall, diff);
                resize_section(col, header->sectionSize(col) + grow);
                diff -= grow;
            }
        }
        if (diff > 0 && !header->isSectionHidden(elastic_)) {
            resize_section(elastic_, header->sectionSize(elastic_) + diff);
        }
    } else if (diff < 0) {
        // The names down to what they need, then the fitted columns from the
        // rightmost on, then the names again, each down to the minimum.
        const int min_section = header->minimumSectionSize();
        // For example, with a viewport of 300, names at 200 with a floor of 150 and two fitted
        // columns of 80, the deficit is 60: the names give 50 and the rightmost column 10.
        std::vector<std::pair<int, int>> order;  // column, width it may shrink to
        const bool names = !header->isSectionHidden(elastic_);
        if (names) order.emplace_back(elastic_, std::max(elastic_floor_, min_section));
        for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
            if (*it != elastic_) order.emplace_back(*it, min_section);
        }
        if (names) order.emplace_back(elastic_, min_section);
        int deficit = -diff;
        for (const auto& [col, floor] : order) {
            if (deficit <= 0) break;
            if (dragged && *dragged == col) continue;
            // Negative when the column is already below this floor; it then gives nothing and the
            // next entry is tried.
            const int give = std::min(header->sectionSize(col) - floor, deficit);
            if (give > 0) {
                resize_section(col, header->sectionSize(col) - give);
                deficit -= give;
            }
        }
    }
    guard_ = false;
}

void ColumnFitter::on_section_resized(int logical, int old_size, int new_size) {
    if (guard_) return;
    // Hiding a column resizes it to 0 and showing it resizes it back from 0:
    // neither is the user's sizing.
    const bool shown_or_hidden = old_size == 0 || new_size == 0 || tree_->header()->isSectionHidden(logical);
    // Has to be stored before fit() runs: after narrowing a column, the old preferred width would
    // make fit() grow it straight back. A drag of a column outside fixed_ is not remembered.
    if (!shown_or_hidden && std::find(fixed_.begin(), fixed_.end(), logical) != fixed_.end()) {
        preferred_[logical] = new_size;
        user_sized_.insert(logical);
    }
    fit(logical);
}

bool ColumnFitter::eventFilter(QObject* watched, QEvent* event) {
    // While the tree is being destroyed its viewport still gets events, but
    // the tree is no longer a tree: leave it alone then.
    if (event->type() == QEvent::Resize && qobject_cast<QTreeWidget*>(watched->parent()) == tree_) fit();
    // The filter only watches; the event goes on to the viewport as usual.
    return QObject::eventFilter(watched, event);
}

}  // namespace kelvara::ui
