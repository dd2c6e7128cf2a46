/*
 * Shows one tree row per signal, with columns chosen by a ColumnConfig, and turns clicks, drags
 * and menu choices into signals for its owner. The setters store what they are given and rewrite
 * the affected cells, so build_rows() can recreate every row from stored data after a column
 * change. keys_ gives the column key for each logical index; build_columns() remakes it, so
 * build_rows() has to follow. While the code itself alters the tree, updating_ silences
 * on_item_changed() and reordering_ silences on_section_moved().
 */
#include "ui/panels/analysis/analysis_table.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "processing/analysis/statistics/columns.h"
#include "shared/text/number_fit.h"
#include "ui/common/modal_seams.h"
#include "ui/common/text_convert.h"
#include "ui/dialogs/configure/statistics_overlay_dialog.h"
#include "ui/theme/indicators.h"
#include "ui/theme/text_colors.h"
#include "ui/theme/theme_manager.h"

namespace kelvara::ui {

using analysis::OverlayKind;

namespace {

// The id and the filter text sit in column 0 of each row, whichever column is shown there. The id
// is the link from a row to the stored maps.
constexpr int ID_ROLE = Qt::UserRole;
constexpr int FILTER_ROLE = Qt::UserRole + 1;
// The number a value cell shows, kept so the cell is written again to fit
// when its column is resized.
constexpr int NUMBER_ROLE = Qt::UserRole + 2;

QString curly(const QString& title) { return QStringLiteral("“%1”").arg(title); }

}  // namespace

StatisticsTab::StatisticsTab(const analysis::ColumnConfig& config, QWidget* parent)
    : QWidget(parent), config_(config.normalized()) {
    setObjectName(QStringLiteral("statistics_tab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("statistics_table"));
    tree_->setRootIsDecorated(false);
    tree_->setUniformRowHeights(true);
    tree_->setAlternatingRowColors(false);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = tree_->header();
    // The header allows a drag of any section; on_section_moved() decides afterwards whether the
    // move stands.
    header->setSectionsMovable(true);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(40);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(tree_);

    count_label_ = new QLabel(this);
    count_label_->setObjectName(QStringLiteral("statistics_count"));
    count_label_->setToolTip(QStringLiteral("Rows shown (the filter never changes what is analysed)"));
    count_label_->hide();  // the panel places it in its header

    connect(tree_, &QTreeWidget::itemChanged, this, &StatisticsTab::on_item_changed);
    connect(header, &QHeaderView::sectionMoved, this, &StatisticsTab::on_section_moved);
    // The new width is not passed on, because fit_number() reads it from the tree.
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int) { refit_column(logical); });
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& pos) {
        // Guarded: a menu is a child of the table and goes with it.
        const QPointer<QMenu> menu = make_header_menu(header->logicalIndexAt(pos));
        menu->exec(header->mapToGlobal(pos));
        delete menu.data();
    });
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QStringList ids = chosen_rows(tree_->itemAt(pos));
        if (ids.isEmpty()) return;
        // The menu's actions hold their own copy of the ids, not row pointers, so they still work
        // if the rows are rebuilt while the menu is open.
        const QPointer<QMenu> menu = make_row_menu(ids);
        menu->exec(tree_->viewport()->mapToGlobal(pos));
        delete menu.data();
    });
    connect(&theme_manager(), &ThemeManager::theme_changed, this, &StatisticsTab::on_theme_changed);

    // The handlers are already connected, so building sets them off; the two flags make them
    // return at once. Columns come first because build_rows() finds its cells through keys_.
    build_columns();
    build_rows();
}

// ---- columns ---------------------------------------------------------------

void StatisticsTab::build_columns() {
    // Moving sections back into place emits sectionMoved, which would otherwise be taken for a
    // drag by the user.
    reordering_ = true;
    keys_ = config_.visible_keys();
    tree_->setColumnCount(static_cast<int>(keys_.size()));
    auto* header_item = new QTreeWidgetItem;
    for (std::size_t c = 0; c < keys_.size(); ++c) {
        // A key without a known column still keeps its place, with the key itself as title and a
        // width of 80, so logical indexes and keys_ stay in step.
        const analysis::StatColumn* col = analysis::column(keys_[c]);
        header_item->setText(static_cast<int>(c),
                             col ? QString::fromStdString(col->title) : QString::fromStdString(keys_[c]));
        if (col && !col->tooltip.empty())
            header_item->setToolTip(static_cast<int>(c), QString::fromStdString(col->tooltip));
    }
    // The tree takes ownership of the new header item and deletes the previous one.
    tree_->setHeaderItem(header_item);
    for (std::size_t c = 0; c < keys_.size(); ++c) {
        const analysis::StatColumn* col = analysis::column(keys_[c]);
        tree_->header()->setSectionResizeMode(static_cast<int>(c), QHeaderView::Interactive);
        tree_->setColumnWidth(static_cast<int>(c), col ? col->width : 80);
    }
    settle_sections();
    reordering_ = false;
}

// Makes each section's visual position equal its logical index, working from the left so that
// finished positions are not disturbed. If the sections stand as 2, 0, 1, moving section 0 to the
// front gives 0, 2, 1, then moving section 1 to position 1 gives 0, 1, 2.
void StatisticsTab::settle_sections() {
    // The old value is restored, not cleared, because build_columns() calls this with the flag
    // already raised and still needs it afterwards.
    const bool was = reordering_;
    reordering_ = true;
    QHeaderView* header = tree_->header();
    for (int logical = 0; logical < header->count(); ++logical) {
        const int visual = header->visualIndex(logical);
        if (visual != logical) header->moveSection(visual, logical);
    }
    reordering_ = was;
}

// Gives the logical index, or -1 for a column that is not shown; callers have to allow for that,
// as any row content may be without its column.
int StatisticsTab::column_of(std::string_view key) const {
    const auto it = std::find(keys_.begin(), keys_.end(), key);
    return it == keys_.end() ? -1 : static_cast<int>(it - keys_.begin());
}

// Turns the header's logical-to-visual mapping around and returns the keys as they appear from
// left to right. During a drag this differs from keys_, which stays in logical order.
std::vector<std::string> StatisticsTab::visual_keys() const {
    std::vector<std::string> out(keys_.size());
    const QHeaderView* header = tree_->header();
    for (std::size_t logical = 0; logical < keys_.size(); ++logical) {
        const int visual = header->visualIndex(static_cast<int>(logical));
        if (visual >= 0 && static_cast<std::size_t>(visual) < out.size()) out[visual] = keys_[logical];
    }
    return out;
}

void StatisticsTab::set_column_visible(const std::string& key, bool shown) {
    if (config_.is_visible(key) == shown) return;
    config_.set_visible(key, shown);
    config_ = config_.normalized();
    // The rows are rebuilt as well, since their cells are placed by index and every index after
    // the changed column may have shifted.
    build_columns();
    build_rows();
    emit columns_changed();
}

void StatisticsTab::move_column(const std::string& key, int offset) {
    const analysis::ColumnConfig before = config_.normalized();
    analysis::ColumnConfig moved = before;
    moved.move(key, offset);
    moved = moved.normalized();
    // Both orders are compared in normalized form, so a move that normalization undoes causes no
    // rebuild and no signal.
    if (moved.order == before.order) return;
    config_ = moved;
    build_columns();
    build_rows();
    emit columns_changed();
}

// The header has already moved the section when this runs. The move is either undone or translated
// into a new configured order, after which the columns are rebuilt from it.
void StatisticsTab::on_section_moved(int logical, int old_visual, int new_visual) {
    if (reordering_) return;
    const auto bounce = [&] {
        reordering_ = true;
        // Swapping the two positions reverses the drag. This emits sectionMoved again, and the
        // flag keeps that from re-entering the handler.
        tree_->header()->moveSection(new_visual, old_visual);
        reordering_ = false;
    };
    if (logical < 0 || static_cast<std::size_t>(logical) >= keys_.size()) return;
    const std::string key = keys_[logical];
    const std::vector<std::string> visual = visual_keys();
    const analysis::StatColumn* col = analysis::column(key);
    // Checking the dragged column alone is not enough: dropping a movable column among the leading
    // three displaces them too, so their places are verified after the move.
    const bool leading_ok = visual.size() >= 3 && visual[0] == analysis::KEY_ANALYZE &&
                            visual[1] == analysis::KEY_SIGNAL && visual[2] == analysis::KEY_STATUS;
    const auto at = std::find(visual.begin(), visual.end(), key);
    if (!col || col->fixed || !leading_ok || at == visual.end()) {
        bounce();
        return;
    }
    // The order may also hold hidden columns, so the new place is found from the left neighbour
    // and not from the visual index. Take analyze, signal, status, p, q, r with q hidden, and r
    // dragged next to status: erasing r and inserting it after status gives analyze, signal,
    // status, r, p, q.
    std::vector<std::string> order = config_.normalized().order;
    std::erase(order, key);
    auto insert_at = order.begin();
    if (at != visual.begin()) {
        const auto before = std::find(order.begin(), order.end(), *(at - 1));
        insert_at = before == order.end() ? order.end() : before + 1;
    }
    order.insert(insert_at, key);
    analysis::ColumnConfig updated = config_;
    updated.set_order(order);
    updated = updated.normalized();
    // The configured order can come out unchanged although the header did move; the sections then
    // only need to be put back, with no rebuild or signal.
    if (updated.order == config_.normalized().order) {
        settle_sections();
        return;
    }
    config_ = updated;
    // keys_ now follows the dragged order, so once the sections are settled the new order is shown
    // with logical and visual indexes equal again.
    build_columns();
    build_rows();
    emit columns_changed();
}

// The hide and move entries appear only when the click hit a column that is not fixed. The
// checkable list below is offered in every case, so hidden columns can be brought back. The caller
// deletes the menu.
QMenu* StatisticsTab::make_header_menu(int logical_index) {
    auto* menu = new QMenu(this);
    if (logical_index >= 0 && static_cast<std::size_t>(logical_index) < keys_.size()) {
        // A copy, since the actions lead to build_columns(), which replaces keys_; a reference
        // into it would dangle.
        const std::string key = keys_[logical_index];
        const analysis::StatColumn* col = analysis::column(key);
        if (col && !col->fixed) {
            const QString title = curly(QString::fromStdString(col->title));
            menu->addAction(QStringLiteral("Hide %1").arg(title), this,
                            [this, key] { set_column_visible(key, false); });
            menu->addAction(QStringLiteral("Move %1 left").arg(title), this, [this, key] { move_column(key, -1); });
            menu->addAction(QStringLiteral("Move %1 right").arg(title), this, [this, key] { move_column(key, 1); });
            menu->addSeparator();
        }
    }
    for (const analysis::StatColumn& col : analysis::COLUMNS()) {
        if (col.fixed) continue;
        QAction* action = menu->addAction(QString::fromStdString(col.title));
        action->setCheckable(true);
        // Set before the connection below is made, so showing the current state does not itself
        // toggle a column.
        action->setChecked(config_.is_visible(col.key));
        const std::string key = col.key;
        connect(action, &QAction::toggled, this, [this, key](bool on) { set_column_visible(key, on); });
    }
    return menu;
}

// ---- rows ------------------------------------------------------------------

void StatisticsTab::set_signals(const std::vector<analysis::AnalysisSignal>& rows,
                                const std::set<std::string>& enabled) {
    // Statuses, measurements, cursor values and overlays from earlier calls are kept, and
    // build_rows() applies them to the new rows by id.
    signals_ = rows;
    enabled_ = enabled;
    build_rows();
}

// A linear search that also finds rows hidden by the filter and returns null for an unknown id.
// The pointer is good only until the next build_rows(), which deletes all items.
QTreeWidgetItem* StatisticsTab::row_of(const std::string& channel_id) const {
    const QString id = QString::fromStdString(channel_id);
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        if (item->data(0, ID_ROLE).toString() == id) return item;
    }
    return nullptr;
}

void StatisticsTab::build_rows() {
    // Setting a check state emits itemChanged, which would otherwise be reported as the user
    // switching a signal.
    updating_ = true;
    tree_->clear();
    const int analyze = column_of(analysis::KEY_ANALYZE);
    const int signal = column_of(analysis::KEY_SIGNAL);
    for (const auto& s : signals_) {
        auto* item = new QTreeWidgetItem(tree_);
        const QString label = QString::fromStdString(s.label);
        item->setData(0, ID_ROLE, QString::fromStdString(s.channel_id));
        item->setData(0, FILTER_ROLE, label.toLower());
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        if (analyze >= 0) {
            item->setCheckState(analyze, enabled_.contains(s.channel_id) ? Qt::Checked : Qt::Unchecked);
            item->setToolTip(analyze, ANALYZE_TOOLTIP);
        }
        if (signal >= 0) {
            item->setText(signal, label);
            item->setToolTip(signal, label);
        }
        for (std::size_t c = 0; c < keys_.size(); ++c) {
            const analysis::StatColumn* col = analysis::column(keys_[c]);
            if (col && col->is_measurement())
                item->setTextAlignment(static_cast<int>(c), Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    updating_ = false;
    // Each of the three write functions lowers updating_ when it ends instead of restoring it, so
    // they run after the guarded part and not inside it.
    write_statuses();
    write_values();
    write_overlay_marks();
    // New items start out visible, so the current filter has to be applied again.
    apply_filter();
}

void StatisticsTab::set_enabled(const std::set<std::string>& enabled) {
    enabled_ = enabled;
    const int analyze = column_of(analysis::KEY_ANALYZE);
    updating_ = true;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        const bool on = enabled_.contains(item->data(0, ID_ROLE).toString().toStdString());
        if (analyze >= 0) item->setCheckState(analyze, on ? Qt::Checked : Qt::Unchecked);
    }
    updating_ = false;
    // Switching a signal changes its whole row: the measurement cells go between values and
    // placeholders, and the text between normal and grey.
    write_values();
}

void StatisticsTab::set_statuses(const DependencyStates& states) {
    states_ = states;
    write_statuses();
}

void StatisticsTab::set_unavailable(const std::set<std::string>& ids) {
    if (ids == unavailable_) return;
    unavailable_ = ids;
    // The italics and grey of an unavailable signal come from write_values(), its extra tooltip
    // line from write_overlay_marks().
    write_values();
    write_overlay_marks();
}

void StatisticsTab::set_measurements(const StatisticsMeasurements& measurements) {
    measurements_ = measurements;
    write_values();
}

void StatisticsTab::set_cursor_values(const CursorValues& values) {
    // The values are pushed on each cursor move and with most refreshes, so an unchanged set is
    // dropped here before all cells are written again.
    if (values == cursor_values_) return;
    cursor_values_ = values;
    write_values();
}

void StatisticsTab::set_overlays(const OverlayConfigs& overlays) {
    overlays_ = overlays;
    write_overlay_marks();
}

void StatisticsTab::set_filter(const QString& text) {
    // Labels are stored in lower case too, which makes the match ignore case: "TEMP " becomes
    // "temp" and finds "Oil Temp".
    filter_ = text.trimmed().toLower();
    apply_filter();
}

void StatisticsTab::write_statuses() {
    const int status = column_of(analysis::KEY_STATUS);
    if (status < 0) return;
    updating_ = true;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        const auto found = states_.constFind(item->data(0, ID_ROLE).toString());
        // A signal missing from the states is shown as inactive and labelled as unknown, which
        // also overwrites an icon left from an earlier state.
        if (found == states_.constEnd()) {
            item->setIcon(status, state_icon(RuntimeState::Inactive));
            item->setToolTip(status, QStringLiteral("State unknown"));
            continue;
        }
        if (const auto* calc = std::get_if<CalcStatus>(&found->state)) {
            item->setIcon(status, calc_status_icon(*calc));
        } else {
            // Whatever is not a CalcStatus is read as a RuntimeState; std::get would throw if the
            // variant held anything else.
            item->setIcon(status, state_icon(std::get<RuntimeState>(found->state)));
        }
        item->setToolTip(status, found->tooltip);
    }
    updating_ = false;
}

void StatisticsTab::write_values() {
    updating_ = true;
    const QPalette palette = QApplication::palette();
    const QColor normal = palette.color(QPalette::Active, QPalette::Text);
    const QColor disabled = palette.color(QPalette::Disabled, QPalette::Text);
    // The grades in colour read on the table's background: Light's amber
    // and the disabled grey would not.
    const QColor view = palette.color(QPalette::Active, QPalette::Base);
    const QColor warning = role_text(current_theme(), u"warning", view);
    const QColor low = role_text(current_theme(), u"text_secondary", view);
    const int signal = column_of(analysis::KEY_SIGNAL);
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        const std::string id = item->data(0, ID_ROLE).toString().toStdString();
        const bool on = enabled_.contains(id);
        const bool unavailable = unavailable_.contains(id);
        const auto m = measurements_.find(id);
        // Null both for a switched-off signal and for one without a result yet. In the second case
        // the formatting functions below are called with null.
        const analysis::SignalMeasurements* measured = on && m != measurements_.end() ? &m->second : nullptr;
        const auto cursor = cursor_values_.find(id);
        for (std::size_t c = 0; c < keys_.size(); ++c) {
            const int col_index = static_cast<int>(c);
            const analysis::StatColumn* col = analysis::column(keys_[c]);
            QFont font = item->font(col_index);
            font.setItalic(unavailable);
            // Set for every column, before the others are skipped, and before fit_number(), which
            // measures the text in the cell's font.
            item->setFont(col_index, font);
            if (!col || !col->is_measurement()) continue;
            QString text;
            std::optional<double> number;
            if (!on) {
                text = qtext(analysis::PLACEHOLDER);
            } else if (col->is_cursor()) {
                std::optional<double> value;
                if (cursor != cursor_values_.end()) {
                    // Any cursor column other than cursor_a takes the second value of the pair.
                    value = col->key == "cursor_a" ? cursor->second.first : cursor->second.second;
                }
                text = QString::fromStdString(analysis::format_cursor_value(value));
                // NaN stays out of number, so the cell shows the formatted text and is not
                // refitted on resize.
                if (value && !std::isnan(*value)) number = *value;
            } else {
                text = QString::fromStdString(analysis::format_cell(measured, col->key));
                number = analysis::cell_number(measured, col->key);
            }
            if (number) {
                // Must be stored first, because fit_number() reads the value back from the cell.
                item->setData(col_index, NUMBER_ROLE, *number);
                fit_number(item, col_index);
            } else {
                // Clearing the stored number matters: a later resize would otherwise write the old
                // value over this text.
                item->setData(col_index, NUMBER_ROLE, QVariant());
                item->setText(col_index, text);
                item->setToolTip(col_index, QString());
            }
            item->setForeground(col_index, on ? normal : disabled);
            // Comes after the general text and colour, since it replaces the tooltip and tint set
            // for the cell above. Low gets the secondary text colour, High the normal one, and any
            // other grade the warning colour.
            if (col->key == analysis::KEY_CONFIDENCE) {
                if (measured && measured->timing.has_samples()) {
                    const auto grade = measured->timing.confidence;
                    item->setToolTip(col_index, qtext(analysis::confidence_tooltip(grade)));
                    const QColor tint = grade == analysis::TimingConfidence::Low    ? low
                                        : grade == analysis::TimingConfidence::High ? normal
                                                                                    : warning;
                    item->setForeground(col_index, tint);
                } else {
                    item->setToolTip(col_index, QString());
                }
            }
        }
        // Only the name turns grey for an unavailable signal that is switched on; its values keep
        // the normal colour.
        if (signal >= 0) item->setForeground(signal, on && !unavailable ? normal : disabled);
    }
    updating_ = false;
    // enabled_ may have changed before this call, and the count label includes the number of
    // analysed signals.
    update_count();
}

void StatisticsTab::fit_number(QTreeWidgetItem* item, int column) {
    const QVariant number = item->data(column, NUMBER_ROLE);
    // Cells showing a placeholder or other text have no stored number and are left as they are, so
    // refit_column() can call this for every row.
    if (!number.isValid()) return;
    const double value = number.toDouble();
    // The room the view leaves for text: the column less its text margins,
    // in the font the cell is drawn with.
    const QFontMetrics metrics(item->font(column).resolve(tree_->font()));
    const int margin = tree_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree_) + 1;
    // With a style margin of 2 the margin is 3, so a column 80 wide leaves 80 - 6 = 74 for the
    // digits.
    const int room = tree_->columnWidth(column) - 2 * margin;
    const std::string text = format_number_to_fit(value, [&](std::string_view candidate) {
        return metrics.horizontalAdvance(QString::fromUtf8(candidate.data(), static_cast<qsizetype>(candidate.size()))) <=
               room;
    });
    const QString full = QString::fromStdString(format_number(value));
    const QString shown = QString::fromStdString(text);
    item->setText(column, shown);
    // A value shown with fewer digits keeps all of them in its tooltip.
    item->setToolTip(column, shown == full ? QString() : full);
}

void StatisticsTab::refit_column(int column) {
    if (column < 0 || column >= tree_->columnCount()) return;
    // Restored and not cleared, so a resize that arrives during another update does not lower that
    // update's guard.
    const bool was = updating_;
    updating_ = true;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) fit_number(tree_->topLevelItem(i), column);
    updating_ = was;
}

// Drawn on first use and then shared by all rows. The pen takes its colour from the palette, so
// on_theme_changed() has to drop the stored icon.
const QIcon& StatisticsTab::overlay_icon() {
    if (!overlay_icon_) {
        QPixmap pixmap(12, 12);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        QPen pen(QApplication::palette().color(QPalette::WindowText), 2, Qt::DashLine);
        painter.setPen(pen);
        painter.drawLine(1, 6, 11, 6);
        // Painting has to end before the pixmap is handed to the icon.
        painter.end();
        overlay_icon_ = QIcon(pixmap);
    }
    return *overlay_icon_;
}

void StatisticsTab::write_overlay_marks() {
    const int signal = column_of(analysis::KEY_SIGNAL);
    if (signal < 0) return;
    updating_ = true;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        const std::string id = item->data(0, ID_ROLE).toString().toStdString();
        // The tooltip is built anew from the label each time, so lines about availability or
        // overlays do not pile up over repeated calls.
        QString tip = item->text(signal);
        if (unavailable_.contains(id)) tip += QStringLiteral("\n") + UNAVAILABLE_TOOLTIP;
        QStringList kinds;
        if (const auto found = overlays_.find(id); found != overlays_.end()) {
            for (OverlayKind kind : found->second.visible_kinds()) kinds << qtext(analysis::kind_label(kind));
        }
        if (kinds.isEmpty()) {
            item->setIcon(signal, QIcon());
        } else {
            item->setIcon(signal, overlay_icon());
            tip += QStringLiteral("\nDrawn on the plot: ") + kinds.join(QStringLiteral(", "));
        }
        item->setToolTip(signal, tip);
    }
    updating_ = false;
}

// Hidden rows keep their check state and values; only the display and the count label change.
void StatisticsTab::apply_filter() {
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        item->setHidden(!filter_.isEmpty() && !item->data(0, FILTER_ROLE).toString().contains(filter_));
    }
    update_count();
}

// With 12 rows, 5 of them passing the filter and 8 enabled, the label reads "5/12 shown · 8
// analysed"; with all rows visible it reads "12 signals · 8 analysed". Enabled rows are counted
// even when hidden, and an empty table leaves the label blank.
void StatisticsTab::update_count() {
    const int total = tree_->topLevelItemCount();
    if (total == 0) {
        count_label_->setText(QString());
        return;
    }
    int shown = 0;
    int enabled = 0;
    for (int i = 0; i < total; ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        if (!item->isHidden()) ++shown;
        if (enabled_.contains(item->data(0, ID_ROLE).toString().toStdString())) ++enabled;
    }
    if (shown < total) {
        count_label_->setText(QStringLiteral("%1/%2 shown · %3 analysed").arg(shown).arg(total).arg(enabled));
    } else {
        count_label_->setText(QStringLiteral("%1 signals · %2 analysed").arg(total).arg(enabled));
    }
}

void StatisticsTab::on_item_changed(QTreeWidgetItem* item, int column) {
    // itemChanged fires for any change to a cell, including text and icons. Only a change in the
    // analyze column outside the code's own updates counts as the user's click.
    if (updating_ || column != column_of(analysis::KEY_ANALYZE)) return;
    const QString id = item->data(0, ID_ROLE).toString();
    if (id.isEmpty()) return;
    const bool on = item->checkState(column) == Qt::Checked;
    if (on)
        enabled_.insert(id.toStdString());
    else
        enabled_.erase(id.toStdString());
    // The row is redrawn from the updated set at once, without waiting for whoever handles the
    // signal to call back.
    write_values();
    emit enabled_changed(id, on);
}

void StatisticsTab::on_theme_changed() {
    write_statuses();
    write_values();
    // Has to be dropped before the marks are written, or they would be drawn again in the old
    // theme's colour.
    overlay_icon_.reset();
    write_overlay_marks();
}

// ---- row actions -------------------------------------------------------------

QStringList StatisticsTab::chosen_rows(QTreeWidgetItem* row) const {
    QStringList selected;
    for (QTreeWidgetItem* item : tree_->selectedItems()) {
        const QString id = item->data(0, ID_ROLE).toString();
        if (!id.isEmpty()) selected << id;
    }
    if (!row) return selected;
    if (row->isSelected() && tree_->selectedItems().size() > 1) return selected;
    const QString id = row->data(0, ID_ROLE).toString();
    return id.isEmpty() ? QStringList{} : QStringList{id};
}

// Falls back to the id itself when the signal is no longer listed, so the dialog still has
// something to show.
QString StatisticsTab::label_of(const std::string& channel_id) const {
    for (const auto& s : signals_) {
        if (s.channel_id == channel_id) return QString::fromStdString(s.label);
    }
    return QString::fromStdString(channel_id);
}

QMenu* StatisticsTab::make_row_menu(const QStringList& channel_ids) {
    auto* menu = new QMenu(this);
    QString title = QStringLiteral("Draw on plot");
    if (channel_ids.size() > 1) title += QStringLiteral(" (%1 signals)").arg(channel_ids.size());
    QMenu* draw = menu->addMenu(title);
    draw->setToolTipsVisible(true);
    const auto has = [this](const QString& id, OverlayKind kind) {
        const auto found = overlays_.find(id.toStdString());
        return found != overlays_.end() && found->second.is_visible(kind);
    };
    bool any_on = false;
    for (OverlayKind kind : analysis::ALL_OVERLAY_KINDS) {
        QAction* action = draw->addAction(qtext(analysis::kind_label(kind)));
        action->setToolTip(qtext(analysis::kind_tooltip(kind)));
        action->setCheckable(true);
        // An entry is checked only if every chosen signal shows the kind. When one of two does, it
        // starts unchecked, and a click turns the kind on for both.
        bool all = true;
        for (const QString& id : channel_ids) {
            const bool on = has(id, kind);
            all = all && on;
            any_on = any_on || on;
        }
        // Done before connecting, so that opening the menu does not emit overlay_toggled.
        action->setChecked(all);
        const QString value = qtext(analysis::kind_value(kind));
        connect(action, &QAction::toggled, this,
                [this, channel_ids, value](bool on) { emit overlay_toggled(channel_ids, value, on); });
    }
    draw->addSeparator();
    QAction* style = draw->addAction(QStringLiteral("Overlay style…"));
    style->setToolTip(
        QStringLiteral("Line style, width, opacity and colour of the statistics overlays — separate "
                       "from the signal's own appearance"));
    connect(style, &QAction::triggered, this, [this, channel_ids] { open_overlay_style(channel_ids); });
    QAction* hide = draw->addAction(QStringLiteral("Hide all"));
    // Enabled as soon as one chosen signal shows one kind, a looser test than the check marks use.
    hide->setEnabled(any_on);
    connect(hide, &QAction::triggered, this, [this, channel_ids] {
        // One signal is emitted per kind for all the chosen ids, including kinds that are not
        // drawn at the moment.
        for (OverlayKind kind : analysis::ALL_OVERLAY_KINDS) {
            emit overlay_toggled(channel_ids, qtext(analysis::kind_value(kind)), false);
        }
    });
    return menu;
}

void StatisticsTab::open_overlay_style(const QStringList& channel_ids) {
    if (channel_ids.isEmpty()) return;
    const std::string first = channel_ids.front().toStdString();
    // The dialog starts from the first signal's styles, or from a new config if it has none, and
    // the accepted styles then go to all chosen signals, even where theirs differed.
    const auto found = overlays_.find(first);
    const analysis::SignalOverlayConfig seed =
        found != overlays_.end() ? found->second : analysis::SignalOverlayConfig(first);
    QStringList labels;
    for (const QString& id : channel_ids) labels << label_of(id.toStdString());
    StatisticsOverlayDialog dialog(seed, labels, this);
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return;
    // overlays_ is not changed here; the table's copy is replaced only through set_overlays().
    emit overlay_styles_changed(channel_ids, dialog.styles());
}

}  // namespace kelvara::ui
