/*
 * Holds the binning and span configuration and the controls that edit it. A user's change runs
 * from a control to its handler, which writes config_ and calls the edited hook; the instrument
 * answers by calling sync(), which writes the configuration back into the controls. Signal
 * blockers and the syncing_ flag keep that way back from counting as another edit. The bin
 * controls sit in the settings row, while the span controls live in a panel that is lent out and
 * taken back. Under automatic binning the count box displays the number passed to
 * show_auto_bin_count().
 */
#include "ui/dashboard/widgets/histogram/histogram_plot_binning.h"

#include "ui/common/text_convert.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

namespace kelvara::ui {

namespace {

// The spin boxes clamp to this limit and round to the decimals below, so a box can show something
// other than the exact bound: 0.12345678 appears as 0.123457.
constexpr double SPAN_LIMIT = 1e12;
constexpr int SPAN_DECIMALS = 6;
constexpr int SPAN_MIN_WIDTH = 80;

QDoubleSpinBox* make_bound(QWidget* parent, const char* name, const char* tooltip) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(-SPAN_LIMIT, SPAN_LIMIT);
    box->setDecimals(SPAN_DECIMALS);
    box->setMinimumWidth(SPAN_MIN_WIDTH);
    // Without keyboard tracking a typed number is reported once editing ends. Typing 125 would
    // otherwise start edits for 1, 12 and 125.
    box->setKeyboardTracking(false);
    box->setToolTip(QString::fromUtf8(tooltip));
    return box;
}

}  // namespace

HistogramBinning::HistogramBinning(QWidget* owner, QWidget* row_widget, QBoxLayout* row, Hooks hooks)
    : owner_(owner), hooks_(std::move(hooks)) {
    row->addWidget(new QLabel(QStringLiteral("Bins:"), row_widget));
    binning_combo_ = new QComboBox(row_widget);
    binning_combo_->setObjectName(QStringLiteral("binning_combo"));
    for (const auto mode : {analysis::BinningMode::Auto, analysis::BinningMode::Manual}) {
        // The mode travels as item data, and handlers and sync() look it up there, so the order of
        // the entries carries no meaning.
        binning_combo_->addItem(qtext(analysis::binning_mode_label(mode)), static_cast<int>(mode));
        binning_combo_->setItemData(binning_combo_->count() - 1, qtext(analysis::binning_mode_tooltip(mode)),
                                    Qt::ToolTipRole);
    }
    binning_combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(binning_combo_);

    bins_combo_ = new QComboBox(row_widget);
    bins_combo_->setObjectName(QStringLiteral("bins_combo"));
    for (const int count : analysis::BIN_COUNTS) bins_combo_->addItem(QString::number(count), count);
    bins_combo_->setToolTip(
        QStringLiteral("How many bars span the histogram range. More bars resolve a narrower "
                       "feature but put fewer samples in each"));
    row->addWidget(bins_combo_);

    // Connected after filling, because the first item added to an empty combo box makes it current
    // and emits the signal. The edited hook would then run while the instrument's binning_ is
    // still unset.
    connect(binning_combo_, &QComboBox::currentIndexChanged, this, &HistogramBinning::on_binning_changed);
    connect(bins_combo_, &QComboBox::currentIndexChanged, this, &HistogramBinning::on_bin_count_changed);
    build_span_panel();
}

void HistogramBinning::build_span_panel() {
    // The panel belongs to the owner and stays hidden until it is lent.
    span_panel_ = new QGroupBox(QStringLiteral("Histogram"), owner_);
    span_panel_->setObjectName(QStringLiteral("histogram_span_panel"));
    auto* grid = new QGridLayout(span_panel_);
    grid->addWidget(new QLabel(QStringLiteral("Span:"), span_panel_), 0, 0);
    span_combo_ = new QComboBox(span_panel_);
    span_combo_->setObjectName(QStringLiteral("span_combo"));
    for (const auto mode : {analysis::RangeMode::Auto, analysis::RangeMode::Manual}) {
        span_combo_->addItem(qtext(analysis::range_mode_label(mode)), static_cast<int>(mode));
        span_combo_->setItemData(span_combo_->count() - 1, qtext(analysis::range_mode_tooltip(mode)), Qt::ToolTipRole);
    }
    grid->addWidget(span_combo_, 0, 1);
    span_min_ = make_bound(span_panel_, "span_min", "Lowest value the bars span");
    grid->addWidget(span_min_, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("\u2026"), span_panel_), 0, 3);
    span_max_ = make_bound(span_panel_, "span_max", "Highest value the bars span");
    grid->addWidget(span_max_, 0, 4);
    grid->setColumnStretch(5, 1);
    span_panel_->hide();

    connect(span_combo_, &QComboBox::currentIndexChanged, this, &HistogramBinning::on_span_mode_changed);
    // The new value is dropped because the handler reads both boxes itself.
    connect(span_min_, &QDoubleSpinBox::valueChanged, this, [this] { on_span_bound_changed(); });
    connect(span_max_, &QDoubleSpinBox::valueChanged, this, [this] { on_span_bound_changed(); });
}

QWidget* HistogramBinning::lend_panel() {
    span_panel_->show();
    return span_panel_;
}

void HistogramBinning::return_panel() {
    if (!span_panel_) return;
    // It is hidden before it leaves the borrower and once more under the owner; an explicitly
    // hidden child does not reappear when its parent is shown.
    span_panel_->hide();
    span_panel_->setParent(owner_);
    span_panel_->hide();
}

// ---- the user's edits ---------------------------------------------------------------

void HistogramBinning::on_binning_changed(int index) {
    // Qt reports -1 when no item is current, and that carries no mode.
    if (index < 0) return;
    const auto mode = static_cast<analysis::BinningMode>(binning_combo_->itemData(index).toInt());
    // Choosing the current mode again is no edit and costs no recompute.
    if (mode == config_.binning) return;
    config_.binning = mode;
    hooks_.edited();
}

void HistogramBinning::on_bin_count_changed(int index) {
    if (index < 0) return;
    const QVariant data = bins_combo_->itemData(index);
    if (!data.isValid()) return;
    // There is no comparison with the old count, so a change of index that is not blocked counts
    // as an edit.
    config_.bin_count = data.toInt();
    hooks_.edited();
}

void HistogramBinning::on_span_mode_changed(int index) {
    if (index < 0) return;
    const auto mode = static_cast<analysis::RangeMode>(span_combo_->itemData(index).toInt());
    if (mode == config_.range_mode) return;
    config_.range_mode = mode;
    // Seeded from the span last used, so switching to Manual does not move the view.
    if (mode == analysis::RangeMode::Manual && !config_.manual_range()) {
        // Both ends must be known, otherwise neither is written. Bars that covered 2 to 8 under
        // Auto start Manual at 2 to 8; bounds already set are kept.
        const UsedSpan used = hooks_.used_span();
        if (used.low && used.high) {
            config_.range_min = used.low;
            config_.range_max = used.high;
        }
    }
    hooks_.edited();
}

void HistogramBinning::on_span_bound_changed() {
    if (syncing_) return;
    // Both bounds are stored whichever box changed, so one edit also fixes the other end at its
    // displayed value.
    config_.range_min = span_min_->value();
    config_.range_max = span_max_->value();
    hooks_.edited();
}

// ---- showing the configuration ----------------------------------------------------------

void HistogramBinning::sync() {
    // The blockers cover the combo boxes; the spin boxes still emit, and syncing_ makes their
    // handler ignore it.
    const QSignalBlocker b1(binning_combo_), b2(bins_combo_), b3(span_combo_);
    binning_combo_->setCurrentIndex(binning_combo_->findData(static_cast<int>(config_.binning)));
    span_combo_->setCurrentIndex(span_combo_->findData(static_cast<int>(config_.range_mode)));
    const bool manual_bins = config_.binning == analysis::BinningMode::Manual;
    // show_auto_bin_count() may have left the box editable, so Manual turns it back into a plain
    // list. Under Auto its content is left as it is.
    if (manual_bins) {
        bins_combo_->setEditable(false);
        bins_combo_->setCurrentIndex(bins_combo_->findData(config_.resolved_bin_count()));
    }
    bins_combo_->setEnabled(manual_bins);
    const bool manual_span = config_.range_mode == analysis::RangeMode::Manual;
    span_min_->setEnabled(manual_span);
    span_max_->setEnabled(manual_span);

    // A bound unknown both ways leaves its box alone.
    const UsedSpan used = hooks_.used_span();
    // Manual prefers the configured bound, Auto the one in use, each falling back on the other.
    // With 0 configured and 2 in use, Manual shows 0 and Auto shows 2.
    const auto pick = [](std::optional<double> a, std::optional<double> b) { return a ? a : b; };
    const std::optional<double> low =
        manual_span ? pick(config_.range_min, used.low) : pick(used.low, config_.range_min);
    const std::optional<double> high =
        manual_span ? pick(config_.range_max, used.high) : pick(used.high, config_.range_max);
    // The boxes change one after the other. Going from 0 to 10 over to 20 to 30, an unguarded
    // handler would store 20 to 10 after the first step. Restoring the earlier value keeps an
    // outer guard in force.
    const bool was_syncing = syncing_;
    syncing_ = true;
    // Infinity and NaN are not passed on, so the box keeps its last number.
    if (low && std::isfinite(*low)) span_min_->setValue(*low);
    if (high && std::isfinite(*high)) span_max_->setValue(*high);
    syncing_ = was_syncing;
}

void HistogramBinning::show_auto_bin_count(int count) {
    // Under Manual the box shows the user's choice, which a computed count must not replace.
    if (config_.binning != analysis::BinningMode::Auto) return;
    // Selecting an entry here is display; unblocked, it would land in config_.bin_count as an
    // edit.
    const QSignalBlocker block(bins_combo_);
    const int found = bins_combo_->findData(count);
    if (found >= 0) {
        bins_combo_->setEditable(false);
        bins_combo_->setCurrentIndex(found);
        return;
    }
    // A count the list does not offer is shown read-only.
    bins_combo_->setEditable(true);
    // The line edit exists only while the box is editable, so this has to follow
    // setEditable(true).
    bins_combo_->lineEdit()->setReadOnly(true);
    // Clearing the index also empties the text, so the number is written afterwards.
    bins_combo_->setCurrentIndex(-1);
    bins_combo_->setEditText(QString::number(count));
}

}  // namespace kelvara::ui
