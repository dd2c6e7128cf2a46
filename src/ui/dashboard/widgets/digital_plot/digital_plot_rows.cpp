// What the user does with the Digital Plot's rows left of the timeline:
// select them, open their menu (name mode, move, remove, reset names), drag
// one to another place and fold or unfold a bus. The widget reorders itself
// and asks the window, by signal, for removals and renames.
#include <QActionGroup>
#include <QMenu>
#include <QMouseEvent>

#include "ui/dashboard/widgets/digital_plot/digital_plot.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_row_moves.h"

namespace kelvara::ui {

// ---- selection -----------------------------------------------------------------------

std::optional<std::string> DigitalPlotWidget::row_at(double y) const {
    // Row geometry is laid out unscrolled, so the widget's y gets the scroll offset added first.
    // With rows at 0-20 and 20-40 and an offset of 10, a press at y 10 looks up 20 and hits the
    // second row, because a row's bottom edge belongs to the row below.
    const double yd = y + scroller_.offset();
    for (const RowPlacement& row : row_geometry()) {
        if (yd >= row.top && yd < row.top + row.height) return row.id;
    }
    return std::nullopt;
}

std::vector<std::string> DigitalPlotWidget::displayed_members() const {
    std::vector<std::string> out;
    for (const RowPlacement& row : row_geometry()) {
        if (!is_bus_row(row.id)) out.push_back(row.id);
    }
    return out;
}

void DigitalPlotWidget::clear_selection() { selection_.clear(); }

QStringList DigitalPlotWidget::selected_ids() const {
    QStringList out;
    // Walking the members instead of the selection's sorted set gives the ids in instrument order,
    // and drops a selected id that is no longer a member.
    for (const DigitalMember& m : members_) {
        if (selection_.contains(m.id)) out << QString::fromStdString(m.id);
    }
    return out;
}

// A press on a bus header folds or unfolds the bus; on a member row it
// selects the row and may start dragging it.
bool DigitalPlotWidget::press_left_columns(QMouseEvent* event) {
    const double y = event->position().y();
    const auto row = row_at(y);
    if (!row) {
        // A press on empty space clears the selection only without modifiers, so a Ctrl or Shift
        // click that misses a row does not lose it. Returning false lets mousePressEvent pass the
        // event to QWidget.
        if (event->modifiers() == Qt::NoModifier) clear_selection();
        return false;
    }
    if (is_bus_row(*row)) {
        // The row plan depends on the fold state, so the toggle has to come before the layout is
        // told of the change.
        setup_.toggle_fold(std::string(bus_of_row(*row)));
        layout_changed();
        realign();
    } else {
        // Bus headers are left out of the rows passed here, so a Shift span holds member rows
        // only.
        selection_.click(*row, event->modifiers(), displayed_members());
        drag_.press(*row, y);
    }
    event->accept();
    return true;
}

// ---- context menu -------------------------------------------------------------------------

QMenu* DigitalPlotWidget::make_row_menu() {
    // The caller deletes the menu after running it; the parent is only a fallback owner.
    auto* menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    QMenu* names = menu->addMenu(QStringLiteral("Names"));
    names->setToolTipsVisible(true);
    auto* group = new QActionGroup(names);
    // The index is cast to LegendNameMode below, so the table must list the modes in the enum's
    // order.
    for (std::size_t i = 0; i < LEGEND_NAME_MODES.size(); ++i) {
        const LegendModeInfo& mode = LEGEND_NAME_MODES[i];
        QAction* action =
            names->addAction(QString::fromUtf8(mode.label.data(), static_cast<qsizetype>(mode.label.size())));
        action->setToolTip(QString::fromUtf8(mode.tooltip.data(), static_cast<qsizetype>(mode.tooltip.size())));
        action->setCheckable(true);
        action->setActionGroup(group);
        const auto value = static_cast<LegendNameMode>(i);
        action->setChecked(legend_settings_.names() == value);
        connect(action, &QAction::triggered, this, [this, value] { on_name_mode(value); });
    }
    // Without a selected row the menu offers the name modes only.
    if (selection_.empty()) return menu;
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Move up")), &QAction::triggered, this, [this] { move_selected(-1); });
    connect(menu->addAction(QStringLiteral("Move down")), &QAction::triggered, this, [this] { move_selected(1); });
    connect(menu->addAction(QStringLiteral("Remove from this instrument")), &QAction::triggered, this,
            [this] { remove_selected(); });
    // Reset works on the ids captured while the menu is built, whereas moving and removing read
    // the selection when triggered.
    const QStringList ids = selected_ids();
    QAction* reset = menu->addAction(ids.size() == 1 ? QStringLiteral("Reset name to original")
                                                     : QStringLiteral("Reset names to original"));
    connect(reset, &QAction::triggered, this, [this, ids] { emit reset_name_requested(ids); });
    return menu;
}

void DigitalPlotWidget::on_name_mode(LegendNameMode mode) {
    // Picking the mode already in use must not emit legend_changed.
    if (legend_settings_.names() == mode) return;
    set_legend_settings(legend_settings_.with(mode));
    emit legend_changed();
}

void DigitalPlotWidget::remove_selected() {
    // The loop runs over a finished list of ids, so a receiver that removes the member and thereby
    // changes the selection does not disturb it.
    for (const QString& id : selected_ids()) emit remove_requested(id);
}

// ---- moving ------------------------------------------------------------------------------------

void DigitalPlotWidget::move_selected(int delta) {
    if (selection_.empty()) return;
    const std::vector<std::string> order = member_order();
    if (const auto moved = DigitalRowMoves(order, setup_).step(selection_.ids(), delta)) commit_order(*moved);
}

void DigitalPlotWidget::commit_order(const std::vector<std::string>& order) {
    QStringList ids;
    for (const std::string& id : order) ids << QString::fromStdString(id);
    // An order that members_ does not take up ends here, without a new layout or a signal.
    if (!members_.reorder(ids)) return;
    members_reordered(ids, true);
    realign();
    // Emitted last, so that receivers find the rows already reordered and aligned.
    emit order_changed();
}

std::optional<std::pair<std::string, bool>> DigitalPlotWidget::drop_target(const std::string& dragged, double y) const {
    const std::vector<std::string> order = member_order();
    // The pointer's y is moved into unscrolled row coordinates, as in row_at.
    return DigitalRowMoves(order, setup_).drop_target(row_geometry(), dragged, y + scroller_.offset());
}

void DigitalPlotWidget::move_row(const std::string& dragged, const std::string& target, bool after) {
    // The order is read again at the drop, so the move applies to the members as they are now, not
    // as they were at the press.
    const std::vector<std::string> order = member_order();
    if (const auto moved = DigitalRowMoves(order, setup_).drop(dragged, target, after)) commit_order(*moved);
}

// ---- dragging --------------------------------------------------------------------------------------

void DigitalPlotWidget::move_row_drag(QMouseEvent* event) {
    const double y = event->position().y();
    if (drag_.move_to(y)) {
        // The drop place is worked out again on each move that counts as dragging, and may be
        // none.
        drag_.set_place(drop_target(drag_.dragged(), y));
        mark_dirty();
    }
    event->accept();
}

void DigitalPlotWidget::release_row_drag(QMouseEvent* event) {
    const auto drop = drag_.release();
    mark_dirty();
    // The place is a pair: the target row, and whether the dragged row goes after it.
    if (drop) move_row(drop->dragged, drop->place.first, drop->place.second);
    event->accept();
}

// Ends the drag without moving a row, unlike release_row_drag.
void DigitalPlotWidget::end_row_drag() {
    drag_.end();
    mark_dirty();
}

}  // namespace kelvara::ui
