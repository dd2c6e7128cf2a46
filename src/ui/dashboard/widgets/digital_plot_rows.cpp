// What the user does with the Digital Plot's rows left of the timeline:
// select them, open their menu (name mode, move, remove, reset names), drag
// one to another place and fold or unfold a bus. The widget reorders itself
// and asks the window, by signal, for removals and renames.
#include "ui/dashboard/widgets/digital_plot.h"

#include "ui/dashboard/timeline_alignment.h"
#include "ui/dashboard/widgets/digital_plot_constants.h"
#include "ui/dashboard/widgets/outside_press_guard.h"
#include "ui/row_drag.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace kelvara::ui {

namespace {

// Headers and member rows share one kind of string id, and this prefix is all that tells them
// apart.
bool is_header(const std::string& id) { return id.starts_with(BUS_ROW_PREFIX); }

// Callers check is_header first; substr throws std::out_of_range for an id shorter than the
// prefix.
std::string parent_of_header(const std::string& id) { return id.substr(BUS_ROW_PREFIX.size()); }

std::vector<std::string> flatten(const std::vector<std::vector<std::string>>& units) {
    std::vector<std::string> out;
    for (const auto& unit : units) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

}  // namespace

// ---- selection -----------------------------------------------------------------------

std::optional<std::string> DigitalPlotWidget::row_at(double y) const {
    // The pointer's y is in widget coordinates while row geometry is unscrolled, so the scroll
    // offset is added before comparing. Rows are half-open: with rows at 0 to 20 and 20 to 40, a
    // yd of 20 hits the second one only.
    const double yd = y + row_scroll_px_;
    for (const RowPlacement& row : row_geometry()) {
        if (yd >= row.top && yd < row.top + row.height) return row.id;
    }
    return std::nullopt;
}

// Gives the member rows in the order of the row geometry, without headers, so that a Shift range
// in select_row follows what is laid out rather than order_.
std::vector<std::string> DigitalPlotWidget::displayed_members() const {
    std::vector<std::string> out;
    for (const RowPlacement& row : row_geometry()) {
        if (!is_header(row.id)) out.push_back(row.id);
    }
    return out;
}

// The other selection methods change selected_ through here, which keeps the guard armed exactly
// while something is selected and schedules the repaint.
void DigitalPlotWidget::set_selected(std::set<std::string> ids) {
    selected_ = std::move(ids);
    if (selected_.empty()) {
        select_guard_->disarm();
    } else {
        select_guard_->arm();
    }
    mark_dirty();
}

void DigitalPlotWidget::clear_selection() {
    if (!selected_.empty()) set_selected({});
}

void DigitalPlotWidget::select_only(const std::string& id) {
    // The anchor moves along with the selection, so a later Shift press extends from this row.
    select_anchor_ = id;
    set_selected({id});
}

// With rows A, B, C, D and the anchor at B, Shift on D selects B, C and D. The anchor stays at B,
// so Shift on A then gives A and B. Ctrl toggles one row and moves the anchor to it, and Ctrl with
// Shift adds the span to the current selection.
void DigitalPlotWidget::select_row(const std::string& id, Qt::KeyboardModifiers modifiers) {
    const std::vector<std::string> shown = displayed_members();
    const auto at = [&](const std::string& x) { return std::find(shown.begin(), shown.end(), x); };
    // Both ends must be displayed for a span to exist. Otherwise the press falls through and
    // counts as a Ctrl toggle or a plain press.
    if (modifiers & Qt::ShiftModifier && select_anchor_ && at(*select_anchor_) != shown.end() &&
        at(id) != shown.end()) {
        auto a = at(*select_anchor_);
        auto b = at(id);
        if (a > b) std::swap(a, b);
        // The set takes a half-open range, hence b + 1. That step is valid because both iterators
        // were checked against end() above.
        std::set<std::string> span(a, b + 1);
        if (modifiers & Qt::ControlModifier) span.insert(selected_.begin(), selected_.end());
        set_selected(std::move(span));
        return;
    }
    if (modifiers & Qt::ControlModifier) {
        select_anchor_ = id;
        std::set<std::string> next = selected_;
        // erase returns 0 when the row was not selected, and that is the case in which it gets
        // added.
        if (!next.erase(id)) next.insert(id);
        set_selected(std::move(next));
        return;
    }
    // A plain press on a row that is already selected keeps a multiple selection whole and only
    // moves the anchor.
    if (!selected_.contains(id)) {
        select_only(id);
    } else {
        select_anchor_ = id;
    }
}

// Walks order_ instead of selected_, so the ids come out in row order rather than sorted by
// string. A selected id that is no longer in order_ is left out.
QStringList DigitalPlotWidget::selected_ids() const {
    QStringList out;
    for (const std::string& id : order_) {
        if (selected_.contains(id)) out << QString::fromStdString(id);
    }
    return out;
}

// ---- presses ---------------------------------------------------------------------------

bool DigitalPlotWidget::press_left_columns(QMouseEvent* event) {
    const double y = event->position().y();
    const auto row = row_at(y);
    if (!row) {
        // A press with a modifier held that misses the rows keeps the selection, so a slip while
        // extending it costs nothing.
        if (event->modifiers() == Qt::NoModifier) clear_selection();
        return false;
    }
    // A press on a header toggles the fold at once. It neither changes the selection nor starts a
    // drag, so headers themselves cannot be dragged.
    if (is_header(*row)) {
        const std::string parent = parent_of_header(*row);
        digital_.set_bus_folded(parent, !digital_.bus_folded(parent));
        layout_changed();
        realign();
        event->accept();
        return true;
    }
    select_row(*row, event->modifiers());
    // This only prepares a drag by keeping the row and the press position. It becomes active in
    // move_row_drag once the pointer has travelled far enough, so a simple click just selects.
    row_drag_ = std::pair{*row, y};
    row_drag_active_ = false;
    event->accept();
    return true;
}

// ---- context menu -------------------------------------------------------------------------

QMenu* DigitalPlotWidget::make_row_menu() {
    // The caller deletes the menu after running it, as contextMenuEvent does; the submenu, its
    // group and the actions go with it through Qt parentage.
    auto* menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    QMenu* names = menu->addMenu(QStringLiteral("Names"));
    names->setToolTipsVisible(true);
    auto* group = new QActionGroup(names);
    for (std::size_t i = 0; i < LEGEND_NAME_MODES.size(); ++i) {
        const LegendModeInfo& mode = LEGEND_NAME_MODES[i];
        QAction* action = names->addAction(QString::fromUtf8(mode.label.data(), static_cast<qsizetype>(mode.label.size())));
        action->setToolTip(QString::fromUtf8(mode.tooltip.data(), static_cast<qsizetype>(mode.tooltip.size())));
        action->setCheckable(true);
        action->setActionGroup(group);
        // The table index doubles as the enum value, so LEGEND_NAME_MODES must list its entries in
        // the order of LegendNameMode.
        const auto value = static_cast<LegendNameMode>(i);
        action->setChecked(legend_settings_.names() == value);
        connect(action, &QAction::triggered, this, [this, value] { on_name_mode(value); });
    }
    // The actions below work on the selection, so without one the menu offers just the name modes.
    if (selected_.empty()) return menu;
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Move up")), &QAction::triggered, this, [this] { move_selected(-1); });
    connect(menu->addAction(QStringLiteral("Move down")), &QAction::triggered, this, [this] { move_selected(1); });
    connect(menu->addAction(QStringLiteral("Remove from this instrument")), &QAction::triggered, this,
            [this] { remove_selected(); });
    // The ids are copied into the reset action and fix both its wording and its targets when the
    // menu is built. Move and remove read the selection when they are triggered.
    const QStringList ids = selected_ids();
    QAction* reset = menu->addAction(ids.size() == 1 ? QStringLiteral("Reset name to original")
                                                     : QStringLiteral("Reset names to original"));
    connect(reset, &QAction::triggered, this, [this, ids] { emit reset_name_requested(ids); });
    return menu;
}

void DigitalPlotWidget::on_name_mode(LegendNameMode mode) {
    // QAction also emits triggered when the checked entry is picked again, and that must not be
    // reported as a change.
    if (legend_settings_.names() == mode) return;
    set_legend_settings(legend_settings_.with(mode));
    emit legend_changed();
}

void DigitalPlotWidget::remove_selected() {
    // The loop runs over its own list, so a receiver that changes the selection or the order
    // during a signal does not disturb it.
    for (const QString& id : selected_ids()) emit remove_requested(id);
}

// ---- moving ------------------------------------------------------------------------------------

std::vector<std::vector<std::string>> DigitalPlotWidget::units() const {
    // Splits order_ into blocks that move as one: a free row alone, or a whole bus placed where
    // its first member appears. With order_ a, b1, c, b2 and a bus of b1 and b2, the result is
    // {a}, {b1, b2}, {c}.
    std::vector<std::vector<std::string>> out;
    std::set<std::string> buses_done;
    for (const std::string& id : order_) {
        const DigitalBusGroup* bus = bus_of(id);
        if (!bus) {
            out.push_back({id});
            continue;
        }
        if (!buses_done.insert(bus->parent_name).second) continue;
        std::vector<std::string> unit;
        // Inside a unit the order comes from the bus's member_ids, not from order_, and ids that
        // member() does not find are skipped.
        for (const std::string& m : bus->member_ids) {
            if (member(m)) unit.push_back(m);
        }
        out.push_back(std::move(unit));
    }
    return out;
}

namespace {

// Moves each selected entry one place in `direction`, past unselected ones;
// returns whether anything moved.
template <typename T, typename Selected>
bool bubble(std::vector<T>& items, int direction, Selected is_selected) {
    bool swapped = false;
    const int n = static_cast<int>(items.size());
    for (int k = 0; k < n; ++k) {
        // The walk starts at the end the entries move towards, so no entry moves twice and
        // neighbours travel together. Moving A and B down in A, B, c, d first swaps B with c, then
        // A with c, and gives c, A, B, d.
        const int i = direction < 0 ? k : n - 1 - k;
        const int j = i + direction;
        if (j < 0 || j >= n) continue;
        // A selected entry never swaps with another selected one, so a selected run already at the
        // edge stays put and keeps its inner order.
        if (is_selected(items[static_cast<std::size_t>(i)]) && !is_selected(items[static_cast<std::size_t>(j)])) {
            std::swap(items[static_cast<std::size_t>(i)], items[static_cast<std::size_t>(j)]);
            swapped = true;
        }
    }
    return swapped;
}

}  // namespace

// Works on two levels: free rows move among the units, jumping over a bus as a whole, and then
// selected members move within their own bus.
void DigitalPlotWidget::move_selected(int delta) {
    if (selected_.empty()) return;
    auto all = units();
    // A bus as a whole never counts as selected: only its members move inside it.
    bool moved = bubble(all, delta, [this](const std::vector<std::string>& unit) {
        // The size alone is not enough, since a bus with a single member is also a unit of one.
        return unit.size() == 1 && !bus_of(unit.front()) && selected_.contains(unit.front());
    });
    for (auto& unit : all) {
        if (unit.empty() || !bus_of(unit.front())) continue;
        // bubble stands left of the || so that it runs for each bus even when something has
        // already moved.
        moved = bubble(unit, delta, [this](const std::string& id) { return selected_.contains(id); }) || moved;
    }
    if (moved) commit_order(flatten(all));
}

void DigitalPlotWidget::commit_order(std::vector<std::string> order) {
    // units() can leave ids out, so those missing from the new order are appended in their old
    // sequence and no row is lost by a move.
    std::set<std::string> listed(order.begin(), order.end());
    for (const std::string& id : order_) {
        if (!listed.contains(id)) order.push_back(id);
    }
    if (order == order_) return;
    order_ = std::move(order);
    resort_bus_members();
    layout_changed();
    realign();
    // Emitted last, after the buses are resorted and the layout is redone, and only when the order
    // really differs, so receivers see the finished state.
    emit order_changed();
}

// ---- dragging --------------------------------------------------------------------------------------

std::optional<std::pair<std::string, bool>> DigitalPlotWidget::drop_target(const std::string& dragged,
                                                                           double y) const {
    // Answers with a row id and whether to land after it, or nothing when the drop is not allowed
    // or would leave the row where it is. move_row takes the same pair, and paint_drag draws it.
    const auto& rows = row_geometry();
    if (rows.empty()) return std::nullopt;
    const double yd = y + row_scroll_px_;
    std::pair<std::string, bool> hit;
    // Above the first row means before it and below the last row means after it, so a drag may
    // overshoot the list.
    if (yd < rows.front().top) {
        hit = {rows.front().id, false};
    } else if (yd >= rows.back().top + rows.back().height) {
        hit = {rows.back().id, true};
    } else {
        for (const RowPlacement& row : rows) {
            if (yd >= row.top && yd < row.top + row.height) {
                // The lower half of a row means after it. For a row at 40 with height 20, a yd of
                // 49 lands before and 50 lands after.
                hit = {row.id, yd >= row.top + row.height / 2.0};
                break;
            }
        }
    }
    const DigitalBusGroup* own_bus = bus_of(dragged);
    if (is_header(hit.first)) {
        const std::string parent = parent_of_header(hit.first);
        if (!own_bus) return hit;
        // A member cannot leave its bus. Over its own header it goes before the first present
        // member, or nowhere if it is that member already.
        if (own_bus->parent_name != parent) return std::nullopt;
        for (const std::string& m : own_bus->member_ids) {
            if (!member(m)) continue;
            if (m == dragged) return std::nullopt;
            return std::pair{m, false};
        }
        return std::nullopt;
    }
    const DigitalBusGroup* target_bus = bus_of(hit.first);
    if (own_bus) {
        if (!target_bus || target_bus->parent_name != own_bus->parent_name || hit.first == dragged)
            return std::nullopt;
        return hit;
    }
    // A free row cannot land inside a bus, so a hit on a member becomes a hit on the bus header.
    // The half of the member's row still decides: the upper half of even the last member means
    // before the whole bus.
    if (target_bus) return std::pair{bus_row_id(target_bus->parent_name), hit.second};
    if (hit.first == dragged) return std::nullopt;
    return hit;
}

void DigitalPlotWidget::move_row(const std::string& dragged, const std::string& target, bool after) {
    if (!member(dragged)) return;
    auto all = units();
    if (const DigitalBusGroup* bus = bus_of(dragged)) {
        for (auto& unit : all) {
            if (std::find(unit.begin(), unit.end(), dragged) == unit.end()) continue;
            // The row is taken out before the target is looked up, because erasing shifts the
            // positions behind it. If the target is not in this unit, only the local copy has
            // changed and order_ stays as it was.
            unit.erase(std::find(unit.begin(), unit.end(), dragged));
            const auto at = std::find(unit.begin(), unit.end(), target);
            if (at == unit.end()) return;
            unit.insert(after ? at + 1 : at, dragged);
            commit_order(flatten(all));
            return;
        }
        (void)bus;
        return;
    }
    const auto own = std::find_if(all.begin(), all.end(), [&](const auto& unit) {
        return unit.size() == 1 && unit.front() == dragged;
    });
    if (own == all.end()) return;
    // Copied before the erase, which would leave own dangling.
    const std::vector<std::string> moving = *own;
    all.erase(own);
    const auto holds_target = [&](const std::vector<std::string>& unit) {
        if (unit.empty()) return false;
        // A header is not an entry in any unit, so its bus is found through the first member's
        // parent name.
        if (is_header(target)) {
            const DigitalBusGroup* bus = bus_of(unit.front());
            return bus && bus->parent_name == parent_of_header(target);
        }
        return std::find(unit.begin(), unit.end(), target) != unit.end();
    };
    const auto at = std::find_if(all.begin(), all.end(), holds_target);
    if (at == all.end()) return;
    // With {a}, {b1, b2}, {c} and a dropped after the bus header, removing a leaves the bus at
    // index 0, and inserting at index 1 gives b1, b2, a, c.
    all.insert(after ? at + 1 : at, moving);
    commit_order(flatten(all));
}

bool DigitalPlotWidget::move_row_drag(QMouseEvent* event) {
    const double y = event->position().y();
    // Below the system's drag distance the press still counts as a click. Once active, the drag
    // stays active even if the pointer returns to where it began.
    if (!row_drag_active_ && std::abs(y - row_drag_->second) >= QApplication::startDragDistance()) {
        row_drag_active_ = true;
        QApplication::setOverrideCursor(Qt::ClosedHandCursor);
        // Override cursors form an application-wide stack, so this flag pairs the one push with
        // exactly one restore in end_row_drag.
        row_drag_cursor_ = true;
    }
    if (row_drag_active_) {
        drag_y_ = y;
        drop_hint_ = drop_target(row_drag_->first, y);
        mark_dirty();
    }
    event->accept();
    return true;
}

bool DigitalPlotWidget::release_row_drag(QMouseEvent* event) {
    // The drag state is copied first because end_row_drag clears it, and the drag is over before
    // move_row triggers a new layout and its signals.
    const std::string dragged = row_drag_->first;
    const bool active = row_drag_active_;
    const auto hint = drop_hint_;
    end_row_drag();
    if (active && hint) move_row(dragged, hint->first, hint->second);
    event->accept();
    return true;
}

void DigitalPlotWidget::end_row_drag() {
    if (row_drag_cursor_) QApplication::restoreOverrideCursor();
    row_drag_cursor_ = false;
    row_drag_.reset();
    row_drag_active_ = false;
    drop_hint_.reset();
    mark_dirty();
}

// In the rows' scrolled coordinates (the painter is shifted by the scroll offset).
void DigitalPlotWidget::paint_drag(QPainter& p) {
    if (!row_drag_ || !row_drag_active_) return;
    const auto& rows = row_geometry();
    const int L = timeline_left();
    if (drop_hint_) {
        double y = 0.0;
        bool found = false;
        for (const RowPlacement& row : rows) {
            const bool same_bus = is_header(drop_hint_->first) && !is_header(row.id) && bus_of(row.id) &&
                                  bus_row_id(bus_of(row.id)->parent_name) == drop_hint_->first;
            if (row.id == drop_hint_->first) {
                y = drop_hint_->second ? row.top + row.height : row.top;
                found = true;
            } else if (same_bus && drop_hint_->second && found) {
                // After a whole unfolded bus: below its last member.
                y = row.top + row.height;
            }
        }
        if (found) draw_drop_line(p, palette(), 0, L, static_cast<int>(std::lround(y)));
    }
    const auto dragged = std::find_if(rows.begin(), rows.end(), [&](const RowPlacement& r) {
        return r.id == row_drag_->first;
    });
    if (dragged == rows.end()) return;
    dim_rect(p, palette(), QRect(0, dragged->top, width(), dragged->height));
    // Centres the ghost on the pointer. With drag_y_ 100, a scroll of 30 and a row height of 20,
    // its top is at 120.
    const double ghost_top = drag_y_ + row_scroll_px_ - dragged->height / 2.0;
    const QRect ghost(0, static_cast<int>(std::lround(ghost_top)), L, dragged->height);
    p.save();
    // Filled before the opacity is lowered, so the rows underneath do not show through the faded
    // copy.
    p.fillRect(ghost, palette().color(QPalette::Base));
    p.setClipRect(ghost, Qt::IntersectClip);
    p.setOpacity(GHOST_OPACITY);
    paint_row(p, RowPlacement{dragged->id, ghost.top(), dragged->height});
    p.restore();
    // Drawn after restore so that the outline is neither faded nor clipped.
    outline_rect(p, palette(), ghost);
}

}  // namespace kelvara::ui
