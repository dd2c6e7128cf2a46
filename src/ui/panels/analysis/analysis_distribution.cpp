/*
 * Lists the statistics that an instrument supplies through its DistributionListing capability, one
 * row per variable, or shows a placeholder page when there is no such instrument. set_target keeps
 * a guarded pointer to the widget and one connection to its distribution_changed signal. That
 * signal, a new target and direct calls all lead to refresh, which rebuilds the table and the
 * details line from scratch. The listing is looked up from the target each time and not stored, so
 * a destroyed target leads back to the placeholder.
 */
#include "ui/panels/analysis/analysis_distribution.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "shared/text/number_format.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/spectral_capabilities.h"
#include "ui/panels/analysis/analysis_module_support.h"

namespace kelvara::ui {

namespace {

// Null for a null widget, for one that is no instrument, and for an instrument without the
// capability; the callers need no separate tests.
DistributionListing* distribution_listing_of(QWidget* widget) {
    InstrumentBase* instrument = widget ? instrument_base_of(widget) : nullptr;
    return instrument ? capability<DistributionListing>(*instrument) : nullptr;
}

QString number_text(const std::optional<double>& value) {
    return value ? QString::fromStdString(format_number(*value)) : DistributionView::UNDEFINED;
}

}  // namespace

DistributionView::DistributionView(QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("distribution_view"));
    placeholder_ = new QLabel(
        QStringLiteral("Distribution statistics are measured on histogram instruments.\n\nSelect a histogram "
                       "instrument to list the statistics of its variables."));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    addWidget(placeholder_);

    // Made without a parent; the stack takes ownership when the page is added at the end of the
    // constructor.
    page_ = new QWidget;
    auto* column = new QVBoxLayout(page_);
    column->setContentsMargins(0, 0, 0, 0);
    table_ = new QTreeWidget;
    table_->setObjectName(QStringLiteral("distribution_table"));
    table_->setHeaderLabels({QStringLiteral("Variable"), QStringLiteral("n"), QStringLiteral("Mean"),
                             QStringLiteral("σ"), QStringLiteral("Min"), QStringLiteral("Max")});
    table_->setRootIsDecorated(false);
    table_->setUniformRowHeights(true);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->header()->setStretchLastSection(false);
    table_->setToolTip(QStringLiteral(
        "Statistics of every sample in the histogram's selected range — including any the bars' own range leaves out"));
    column->addWidget(table_, 1);
    details_ = new QLabel;
    details_->setObjectName(QStringLiteral("distribution_details"));
    details_->setWordWrap(true);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details_->setToolTip(QStringLiteral(
        "How the histogram was built — the bin count and width, the value range spanned, and how many samples were "
        "counted"));
    column->addWidget(details_);
    addWidget(page_);
    setCurrentWidget(placeholder_);
}

bool DistributionView::supports(QWidget* widget) { return distribution_listing_of(widget) != nullptr; }

DistributionListing* DistributionView::listing() const { return distribution_listing_of(target_.data()); }

void DistributionView::set_target(QWidget* widget) {
    // A null widget is let through on purpose: a destroyed target also reads as null, and the work
    // below must still run to bring up the placeholder.
    if (widget && widget == target_.data()) return;
    // The old link goes first, or the previous instrument would keep triggering rebuilds here.
    disconnect(link_);
    link_ = {};
    // An unsupported widget is treated like none, so refresh falls to its placeholder branch.
    target_ = supports(widget) ? widget : nullptr;
    if (InstrumentBase* instrument = target_ ? instrument_base_of(target_.data()) : nullptr) {
        link_ = connect(instrument, &InstrumentBase::distribution_changed, this,
                        &DistributionView::on_distribution_changed);
    }
    refresh();
}

void DistributionView::on_distribution_changed() { refresh(); }

// The table and details are emptied as well as hidden, since other code can read them through
// their accessors.
void DistributionView::show_nothing() {
    setCurrentWidget(placeholder_);
    table_->clear();
    details_->clear();
}

void DistributionView::refresh(bool force_sync) {
    (void)force_sync;
    DistributionListing* source = listing();
    if (!source) {
        // Without a target, or the target has gone away.
        disconnect(link_);
        link_ = {};
        target_ = nullptr;
        show_nothing();
        return;
    }
    const std::vector<DistributionRow> rows = source->distribution_rows();
    const QString text = source->metadata_text();
    setCurrentWidget(page_);
    table_->clear();
    for (const DistributionRow& row : rows) {
        // Passing the table to the constructor appends the row and hands over its ownership;
        // clear() deletes it at the next rebuild.
        auto* item = new QTreeWidgetItem(table_);
        item->setText(NAME, row.name);
        item->setIcon(NAME, color_swatch(row.color));
        // Absence has two levels: without statistics the five figures all read "--", while
        // number_text covers a single missing value in a row that has the others.
        const std::optional<analysis::SignalStatistics>& s = row.statistics;
        item->setText(COUNT, s ? grouped_integer(s->count) : UNDEFINED);
        item->setText(MEAN, s ? number_text(s->mean) : UNDEFINED);
        item->setText(STDDEV, s ? number_text(s->stddev) : UNDEFINED);
        item->setText(MINIMUM, s ? number_text(s->minimum) : UNDEFINED);
        item->setText(MAXIMUM, s ? number_text(s->maximum) : UNDEFINED);
    }
    details_->setText(text);
}

}  // namespace kelvara::ui
