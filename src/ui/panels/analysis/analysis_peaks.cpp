/*
 * Lists the spectral peaks of the targeted instrument as a tree, one group row per variable with
 * its peaks beneath, and passes the user's choices back to that instrument. A new target or a
 * peaks_changed signal leads to refresh(), which fetches the groups, rebuilds the tree and then
 * reapplies filter, selection and cursor readings; cursor moves only rewrite cells. Edits travel
 * the other way through the PeakListing interface, whose signals bring the result back. Such a
 * signal can arrive in the middle of a click, so in_edit_ and selecting_ postpone the rebuild,
 * while rebuilding_ marks changes the view makes itself.
 */
#include "ui/panels/analysis/analysis_peaks.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

#include "shared/text/number_format.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/spectral_capabilities.h"
#include "ui/panels/analysis/analysis_module_support.h"
#include "ui/theme/text_colors.h"
#include "ui/theme/theme_manager.h"

namespace kelvara::ui {

namespace {

// Item data role, on the first column, under which each row keeps its identity; handlers read this
// instead of the visible text.
constexpr auto ROW_ID = Qt::UserRole;
const QString GROUP = QStringLiteral("group");
const QString PEAK = QStringLiteral("peak");
constexpr Qt::Alignment NUMBER_ALIGN = Qt::AlignRight | Qt::AlignVCenter;

// Goes from widget to instrument to capability and yields null as soon as one step fails, so a
// null widget, a widget without an instrument and an instrument without peaks all look the same to
// callers.
PeakListing* peak_listing_of(QWidget* widget) {
    InstrumentBase* instrument = widget ? instrument_base_of(widget) : nullptr;
    return instrument ? capability<PeakListing>(*instrument) : nullptr;
}

// Only exactly one is singular: 0 gives "0 peaks", 1 gives "1 peak", 3 gives "3 peaks".
QString peak_count_text(std::size_t n) {
    return QStringLiteral("%1 peak%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

// ("group", id) or ("peak", id, index), as the row's first cell holds it.
QVariantList row_id(const QTreeWidgetItem* item) { return item ? item->data(0, ROW_ID).toList() : QVariantList{}; }

}  // namespace

// Builds both pages once; later code only switches between them and refills the tree. The signal
// connections come last, so setting up the controls runs none of the handlers.
PeaksView::PeaksView(QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("peaks_view"));
    placeholder_ = new QLabel(QStringLiteral(
        "Peaks are measured on FFT instruments.\n\nSelect an FFT instrument to list the peaks of its variables."));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    addWidget(placeholder_);

    page_ = new QWidget;
    auto* column = new QVBoxLayout(page_);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("N peaks:")));
    count_box_ = new QSpinBox;
    count_box_->setObjectName(QStringLiteral("peaks_count"));
    // The lower bound of 1 is repeated by the clamp in refresh(), so a value taken from the
    // instrument always fits the box.
    count_box_->setRange(1, MAX_PEAKS_LIMIT);
    count_box_->setToolTip(QStringLiteral("How many of the highest peaks each variable lists and marks on the graph"));
    row->addWidget(count_box_);
    row->addStretch(1);
    cursor_a_ = new QLabel;
    cursor_b_ = new QLabel;
    for (auto [label, name, color] : {std::tuple{cursor_a_, QStringLiteral("A"), CURSOR_A_COLOR},
                                      std::tuple{cursor_b_, QStringLiteral("B"), CURSOR_B_COLOR}}) {
        label->setObjectName(QStringLiteral("peaks_cursor_") + name.toLower());
        label->setToolTip(QStringLiteral("Frequency of cursor ") + name);
        // Hidden until update_cursors() finds a reading for this cursor.
        label->hide();
        row->addWidget(label);
    }
    column->addLayout(row);

    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("peaks_filter"));
    filter_->setPlaceholderText(QStringLiteral("Search variables…"));
    filter_->setClearButtonEnabled(true);
    filter_->setToolTip(QStringLiteral("Narrow the list to the variables whose name contains this text"));
    column->addWidget(filter_);

    tree_ = new QTreeWidget;
    tree_->setObjectName(QStringLiteral("peaks_tree"));
    tree_->setHeaderLabels({QStringLiteral("Variable / Peak"), QStringLiteral("Frequency"), QStringLiteral("Amplitude"),
                            QStringLiteral("At A"), QStringLiteral("At B")});
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree_->header()->setMinimumSectionSize(MIN_COLUMN_WIDTH);
    tree_->header()->setStretchLastSection(false);
    tree_->setToolTip(QStringLiteral(
        "The peaks of each variable's spectrum. Show switches the peaks of a whole variable on or off (list, graph "
        "markers, cursor snapping). Selecting a peak selects it on the spectrum and puts a cursor there"));
    column->addWidget(tree_, 1);

    // Shares the page with the tree; rebuild() shows one or the other, depending on whether there
    // are groups.
    empty_ = new QLabel(QStringLiteral("No variable is analysed on this instrument yet."));
    empty_->setObjectName(QStringLiteral("peaks_empty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    column->addWidget(empty_, 1);
    addWidget(page_);
    // The placeholder stays in front until refresh() finds a target that lists peaks.
    setCurrentWidget(placeholder_);

    connect(filter_, &QLineEdit::textChanged, this, [this] { apply_filter(); });
    connect(tree_, &QTreeWidget::itemChanged, this, &PeaksView::on_item_changed);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &PeaksView::on_selection_changed);
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { on_fold(item, false); });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { on_fold(item, true); });
    connect(count_box_, &QSpinBox::valueChanged, this, &PeaksView::on_count_changed);
    // Needs the cursor labels and the tree header, so it runs after both exist; the connection
    // below repeats it on each theme change.
    recolor_cursor_texts();
    connect(&theme_manager(), &ThemeManager::theme_changed, this, &PeaksView::recolor_cursor_texts);
}

// The cursors' colours as text: on the window beside the count, on the
// header above the columns, each made readable there in the current scheme.
void PeaksView::recolor_cursor_texts() {
    const QPalette palette = QApplication::palette();
    for (auto [label, column, color] : {std::tuple{cursor_a_, AT_A, CURSOR_A_COLOR},
                                        std::tuple{cursor_b_, AT_B, CURSOR_B_COLOR}}) {
        QPalette drawn = label->palette();
        drawn.setColor(QPalette::WindowText, colour_text(QColor(color), palette.color(QPalette::Window)));
        label->setPalette(drawn);
        // The header is painted on the button colour rather than the window colour, hence a
        // separate readable shade for the same cursor.
        tree_->headerItem()->setForeground(column, colour_text(QColor(color), palette.color(QPalette::Button)));
    }
}

bool PeaksView::supports(QWidget* widget) { return peak_listing_of(widget) != nullptr; }

// Looked up again on each use instead of being cached, so callers must test for null every time:
// the target may have gone since the last call.
PeakListing* PeaksView::listing() const { return peak_listing_of(target_.data()); }

// Setting the same widget again returns early, which keeps the folded groups and the connections.
// A null or unsupported widget runs through to refresh(), which then shows the placeholder.
void PeaksView::set_target(QWidget* widget) {
    if (widget && widget == target_.data()) return;
    // The old instrument's links go first; otherwise its signals would keep refreshing a view that
    // now shows another one.
    for (const auto& link : links_) disconnect(link);
    links_.clear();
    target_ = supports(widget) ? widget : nullptr;
    // Folded groups are remembered by channel id, which has meaning only within one instrument.
    collapsed_.clear();
    if (InstrumentBase* instrument = target_ ? instrument_base_of(target_.data()) : nullptr) {
        links_.push_back(connect(instrument, &InstrumentBase::peaks_changed, this, &PeaksView::on_peaks_changed));
        links_.push_back(connect(instrument, &InstrumentBase::peak_selected, this, &PeaksView::on_peak_selected));
        links_.push_back(
            connect(instrument, &InstrumentBase::frequency_cursors_changed, this, &PeaksView::on_cursors_changed));
    }
    refresh();
}

// Forgets the target without refreshing, because refresh() itself calls this when the listing is
// gone; calling back would recurse.
void PeaksView::drop_target() {
    for (const auto& link : links_) disconnect(link);
    links_.clear();
    target_ = nullptr;
    collapsed_.clear();
}

// Brings the view in line with the instrument: placeholder without a listing, postponed during a
// click, otherwise a full rebuild. The work is always done inline, so force_sync makes no
// difference here.
void PeaksView::refresh(bool force_sync) {
    (void)force_sync;
    PeakListing* peaks = listing();
    if (!peaks) {
        // Without a target, or the target has gone away.
        if (!links_.empty() || target_) drop_target();
        setCurrentWidget(placeholder_);
        groups_.clear();
        const QSignalBlocker block(tree_);
        tree_->clear();
        return;
    }
    // Rebuilding now would delete the row whose signal is still being handled. One flag is enough
    // however many requests arrive, since the later pass reads the instrument's state afresh.
    if (in_edit_ || selecting_) {
        pending_refresh_ = true;
        return;
    }
    pending_refresh_ = false;
    setCurrentWidget(page_);
    {
        // Without the blocker, showing the instrument's count would fire on_count_changed() and
        // write the clamped number back: a max_peaks() of 0 would be shown as 1 and then set as 1.
        const QSignalBlocker block(count_box_);
        count_box_->setValue(static_cast<int>(std::clamp<std::int64_t>(peaks->max_peaks(), 1, MAX_PEAKS_LIMIT)));
    }
    // Kept as a member because on_item_changed() compares a check box with the state last fetched.
    groups_ = peaks->peak_groups();
    rebuild();
}

// Recreates every row from groups_, so item pointers held from before are invalid afterwards. What
// must survive is kept outside the rows: folding in collapsed_, the selected peak in the
// instrument, the filter text in its field.
void PeaksView::rebuild() {
    rebuilding_ = true;
    {
        // Filling the rows changes texts, check states and folding, each of which would otherwise
        // reach the handlers as if the user had done it.
        const QSignalBlocker block(tree_);
        tree_->clear();
        const QColor dimmed = palette().color(QPalette::PlaceholderText);
        for (const analysis::PeakGroup& group : groups_) {
            const QString id = qtext(group.channel_id);
            auto* item = new QTreeWidgetItem(tree_);
            // The id is stored beside the label because the label is display text, while the
            // instrument is addressed by channel id.
            item->setData(NAME, ROW_ID, QVariantList{GROUP, id});
            item->setText(NAME, qtext(group.label));
            item->setIcon(NAME, color_swatch(QColor(qtext(group.color))));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(NAME, group.analysed ? Qt::Checked : Qt::Unchecked);
            item->setToolTip(NAME,
                             QStringLiteral("List this variable's peaks, mark them on the graph and snap cursors to them"));
            if (group.analysed) {
                item->setText(FREQUENCY, peak_count_text(group.peaks.size()));
            } else {
                // An unchecked variable keeps its row, dimmed and marked "off", so that it can be
                // checked again.
                item->setText(FREQUENCY, QStringLiteral("off"));
                item->setForeground(NAME, dimmed);
            }
            item->setTextAlignment(AT_A, NUMBER_ALIGN);
            item->setTextAlignment(AT_B, NUMBER_ALIGN);
            for (const analysis::PeakEntry& peak : group.peaks) {
                auto* child = new QTreeWidgetItem(item);
                // The index is stored zero-based, as the instrument counts it; only the visible
                // text adds one, so index 0 reads "#1". restore_selection() and
                // on_selection_changed() rely on the stored form.
                child->setData(NAME, ROW_ID, QVariantList{PEAK, id, static_cast<qulonglong>(peak.index)});
                child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                child->setText(NAME, QStringLiteral("#%1").arg(peak.index + 1));
                child->setText(FREQUENCY, format_frequency(peak.frequency));
                child->setText(AMPLITUDE, qtext(format_number(peak.amplitude)));
                child->setTextAlignment(FREQUENCY, NUMBER_ALIGN);
                child->setTextAlignment(AMPLITUDE, NUMBER_ALIGN);
            }
            // Only folded ids are recorded, so a variable that appears for the first time starts
            // open.
            item->setExpanded(!collapsed_.contains(id));
        }
        const bool any = !groups_.empty();
        empty_->setVisible(!any);
        tree_->setVisible(any);
        filter_->setVisible(any);
    }
    rebuilding_ = false;
    // The new rows are unfiltered, unselected and without cursor values, so all three are applied
    // again. These steps look rows up in the tree and therefore need it complete.
    apply_filter();
    restore_selection();
    update_cursors();
}

// Finds a variable's row by its stored channel id; null when the instrument's selection names a
// channel the tree does not list.
QTreeWidgetItem* PeaksView::group_item(const QString& channel_id) const {
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        if (row_id(item).value(1).toString() == channel_id) return item;
    }
    return nullptr;
}

// Hides whole groups by label, ignoring case and surrounding blanks: " Vel " becomes "vel" and
// keeps "Velocity". Peak rows are not tested themselves; they disappear with their group. An empty
// field shows everything.
void PeaksView::apply_filter() {
    const QString needle = filter_->text().trimmed().toCaseFolded();
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        item->setHidden(!needle.isEmpty() && !item->text(NAME).toCaseFolded().contains(needle));
    }
}

// Copies the instrument's selection into the tree, never the reverse. If no peak is selected
// there, or the selected one is not listed, the tree ends up with no selection.
void PeaksView::restore_selection() {
    PeakListing* peaks = listing();
    if (!peaks) return;
    const std::optional<PeakId> selected = peaks->selected_peak_index();
    rebuilding_ = true;
    {
        // Without the blocker, clearing the selection would reach on_selection_changed() and
        // deselect the peak on the instrument.
        const QSignalBlocker block(tree_);
        tree_->clearSelection();
        if (selected) {
            if (QTreeWidgetItem* group = group_item(qtext(selected->first))) {
                for (int i = 0; i < group->childCount(); ++i) {
                    QTreeWidgetItem* child = group->child(i);
                    if (row_id(child).value(2).toULongLong() == selected->second) {
                        child->setSelected(true);
                        tree_->scrollToItem(child);
                        break;
                    }
                }
            }
        }
    }
    rebuilding_ = false;
}

// Shows what the cursors read, in the labels and in the two "At" columns; a cursor without a
// reading has its label and column hidden. With no listing the readings stay empty and both are
// hidden.
void PeaksView::update_cursors() {
    std::map<std::string, FrequencyCursorReading> readings;
    if (PeakListing* peaks = listing()) readings = peaks->cursor_values();
    const auto find = [&](const char* name) -> const FrequencyCursorReading* {
        const auto it = readings.find(name);
        return it == readings.end() ? nullptr : &it->second;
    };
    const FrequencyCursorReading* a = find("A");
    const FrequencyCursorReading* b = find("B");
    cursor_a_->setVisible(a != nullptr);
    cursor_b_->setVisible(b != nullptr);
    // The letter appears only when there is something to tell apart: A alone reads "Cursor" with
    // the column "At cursor", and once B is present they become "A" and "At A".
    if (a) cursor_a_->setText((b ? QStringLiteral("A ") : QStringLiteral("Cursor ")) + format_frequency(a->frequency));
    if (b) cursor_b_->setText(QStringLiteral("B ") + format_frequency(b->frequency));
    tree_->setColumnHidden(AT_A, a == nullptr);
    tree_->setColumnHidden(AT_B, b == nullptr);
    tree_->headerItem()->setText(AT_A, b ? QStringLiteral("At A") : QStringLiteral("At cursor"));
    // Cells change in place: a cursor drag calls this on every move.
    const bool was = rebuilding_;
    // Writing a cell emits itemChanged, which on_item_changed() ignores while this is set. The
    // previous value is put back at the end, so a caller that had already set the flag keeps it.
    rebuilding_ = true;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        const std::string id = row_id(item).value(1).toString().toStdString();
        for (auto [column, reading] : {std::pair{AT_A, a}, std::pair{AT_B, b}}) {
            QString text;
            if (reading) {
                // A variable the cursor has no value for leaves the text empty, which also wipes a
                // number from an earlier position.
                const auto it = reading->values.find(id);
                if (it != reading->values.end()) text = qtext(format_number(it->second));
            }
            // Unchanged cells are skipped, sparing a signal and a repaint for each during a drag.
            if (item->text(column) != text) item->setText(column, text);
        }
    }
    rebuilding_ = was;
}

void PeaksView::on_peaks_changed() { refresh(); }

// While selecting_ is set the signal is the echo of a click in this tree, whose selection is
// already right.
void PeaksView::on_peak_selected() {
    if (!selecting_) restore_selection();
}

void PeaksView::on_cursors_changed() { update_cursors(); }

// Handles the check box of a group row. The signal is also emitted for other changes to an item,
// so peak rows, other columns and changes made by the view itself are filtered out first.
void PeaksView::on_item_changed(QTreeWidgetItem* item, int column) {
    if (rebuilding_ || column != NAME || item->parent() != nullptr) return;
    PeakListing* peaks = listing();
    if (!peaks) return;
    const QVariantList id = row_id(item);
    if (id.value(0).toString() != GROUP) return;
    const QString channel = id.value(1).toString();
    const bool checked = item->checkState(NAME) == Qt::Checked;
    const auto group = std::find_if(groups_.begin(), groups_.end(),
                                    [&](const analysis::PeakGroup& g) { return qtext(g.channel_id) == channel; });
    // The signal does not say what changed; if the box still agrees with the last fetched state,
    // it was not the check box and the instrument is left alone.
    if (group != groups_.end() && group->analysed == checked) return;
    // The instrument answers at once with peaks_changed: the rebuild waits
    // until the click has been delivered, since it deletes this very item.
    in_edit_ = true;
    // The peaks_changed sent from inside this call finds in_edit_ set and only leaves
    // pending_refresh_ behind.
    peaks->set_peaks_analysed(channel, checked);
    // A zero delay runs this once control is back in the event loop, when the item is no longer in
    // use. With this view as context, the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        in_edit_ = false;
        run_pending_refresh();
    });
}

// Checks all the flags again, because by the time a timer fires another refresh may have done the
// work or a new edit may have begun.
void PeaksView::run_pending_refresh() {
    if (pending_refresh_ && !in_edit_ && !selecting_) refresh();
}

// Passes the tree's selection to the instrument. Choosing a group row, or nothing, sends an empty
// value, which clears the selected peak there.
void PeaksView::on_selection_changed() {
    if (rebuilding_) return;
    PeakListing* peaks = listing();
    if (!peaks) return;
    const QList<QTreeWidgetItem*> chosen = tree_->selectedItems();
    const QVariantList id = chosen.isEmpty() ? QVariantList{} : row_id(chosen.front());
    std::optional<PeakId> peak;
    if (id.value(0).toString() == PEAK) {
        peak = PeakId{id.value(1).toString().toStdString(), static_cast<std::size_t>(id.value(2).toULongLong())};
    }
    // Selecting redraws the instrument's peaks, which announces
    // peaks_changed: like a check-box change, the rebuild waits until the
    // tree has finished handling the click.
    selecting_ = true;
    peaks->select_peak(peak);
    selecting_ = false;
    // selecting_ is already false here, so the delayed call can rebuild; a refresh that comes
    // earlier clears the pending flag and leaves the timer nothing to do.
    if (pending_refresh_) QTimer::singleShot(0, this, [this] { run_pending_refresh(); });
}

// Records folding by channel id, so rebuild() can repeat it on rows that are created anew. Peak
// rows have no entry of their own.
void PeaksView::on_fold(QTreeWidgetItem* item, bool collapsed) {
    if (rebuilding_ || item->parent() != nullptr) return;
    const QString id = row_id(item).value(1).toString();
    if (collapsed) {
        collapsed_.insert(id);
    } else {
        collapsed_.remove(id);
    }
}

// Only hands the number on; the list itself changes when the instrument answers with
// peaks_changed. Updates from refresh() do not get here, since the box is blocked then.
void PeaksView::on_count_changed(int value) {
    if (rebuilding_) return;
    if (PeakListing* peaks = listing()) peaks->set_max_peaks(value);
}

}  // namespace kelvara::ui
