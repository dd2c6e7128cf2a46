// The CSV export dialog: a filterable list of variables with tick boxes, the
// offered time ranges plus a typed one, the file's layout options and a
// summary line that says what OK would export or why it cannot.
#include "ui/dialogs/configure/csv_export_dialog.h"

#include "core/storage/csv_export.h"
#include "ui/chrome/window_chrome.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelvara::ui {

namespace {

// Collects what to export in a modal dialog and hands it over as one options record, result_. The
// tick boxes, range buttons and custom fields feed update_summary, which rewrites the summary line
// and decides whether Export is enabled; accept then reads the same controls again to fill
// result_. List items are matched to variables_ by position, and range buttons to ranges_, so
// neither order may change after construction. The flag filling_ holds back summary updates while
// many ticks are set at once.
constexpr int FILTER_ROLE = Qt::UserRole + 1;
const QString EN_DASH = QStringLiteral(" \u2013 ");

// Fixed notation with three decimals, so 12.5 is shown as 12.500.
QString secs(double v) { return QString::number(v, 'f', 3); }

// A typed bound: absent for an empty field, invalid for anything that is not
// a decimal number (a comma counts as the decimal point).
struct TypedBound {
    // Valid by default, so an empty result means an open bound and not an error.
    bool valid = true;
    std::optional<double> value;
};

TypedBound read_bound(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    QString t = text.trimmed();
    // A comma is never a thousands separator here: 1,5 reads as 1.5 and 1,000 reads as 1.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty()) return {};
    if (!number.match(t).hasMatch()) return {false, std::nullopt};
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok) return {false, std::nullopt};
    return {true, v};
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

// Bounds of 2 and 5.5 give the label followed by "2.000 – 5.500 s  (3.500 s)", the last number
// being the length. Without bounds the full run shows its plain label, since it can still be
// chosen, and other ranges are marked as not available.
QString CSVExportDialog::range_text(const RangeChoice& range) {
    if (!range.bounds) return range.key == RANGE_FULL ? range.label : range.label + QStringLiteral("  (not available)");
    const auto [start, end] = *range.bounds;
    return range.label + QStringLiteral("   ") + secs(start) + EN_DASH + secs(end) + QStringLiteral(" s  (") +
           secs(end - start) + QStringLiteral(" s)");
}

CSVExportDialog::CSVExportDialog(QWidget* parent, std::vector<VariableChoice> variables, QSet<QString> preselected,
                                 std::vector<RangeChoice> ranges, const QString& subject, bool has_wall_clock)
    : QDialog(parent), variables_(std::move(variables)), ranges_(std::move(ranges)), has_wall_clock_(has_wall_clock) {
    // With no ranges offered, a full run without bounds stands in, so there is still one preset
    // that can be chosen.
    if (ranges_.empty()) ranges_.push_back({RANGE_FULL, QStringLiteral("Entire run"), std::nullopt, {}});
    setWindowTitle(QStringLiteral("Export to CSV"));
    setModal(true);
    resize(560, 620);
    // The application's own title bar and frame, resizable by its edges.
    auto* body = new QVBoxLayout(install_dialog_chrome(this, windowTitle(), true));
    body->setContentsMargins(12, 10, 12, 12);
    body->setSpacing(8);

    if (!subject.isEmpty()) {
        auto* heading = new QLabel(subject, this);
        heading->setWordWrap(true);
        body->addWidget(heading);
    }

    body->addWidget(caption(QStringLiteral("Variables to export"), this));
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(QStringLiteral("Filter…"));
    filter_->setClearButtonEnabled(true);
    body->addWidget(filter_);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setColumnCount(2);
    list_->setHeaderLabels({QStringLiteral("Variable"), QStringLiteral("Address / type")});
    // Stretching the last section is turned off so that the first column takes the spare width and
    // the second stays as wide as its contents.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    body->addWidget(list_, 1);
    auto* tick_row = new QHBoxLayout;
    select_all_ = new QPushButton(QStringLiteral("Select all"), this);
    select_all_->setToolTip(QStringLiteral("Tick every variable the filter is showing"));
    select_none_ = new QPushButton(QStringLiteral("Select none"), this);
    select_none_->setToolTip(QStringLiteral("Untick every variable the filter is showing"));
    tick_row->addWidget(select_all_);
    tick_row->addWidget(select_none_);
    tick_row->addStretch(1);
    body->addLayout(tick_row);

    body->addWidget(caption(QStringLiteral("Time range"), this));
    range_group_ = new QButtonGroup(this);
    range_group_->setExclusive(true);
    for (const RangeChoice& range : ranges_) {
        auto* button = new QRadioButton(range_text(range), this);
        // A range without bounds cannot be chosen, except the full run, which then means
        // everything recorded.
        button->setEnabled(range.bounds.has_value() || range.key == RANGE_FULL);
        if (!range.tip.isEmpty()) button->setToolTip(range.tip);
        range_group_->addButton(button);
        // Buttons are stored in the order of ranges_, so an index from chosen_index also addresses
        // the range. The custom button joins the same exclusive group but stays out of this
        // vector.
        range_buttons_.push_back(button);
        body->addWidget(button);
    }
    auto* custom_row = new QHBoxLayout;
    custom_button_ = new QRadioButton(QStringLiteral("Custom:"), this);
    range_group_->addButton(custom_button_);
    custom_start_ = new QLineEdit(this);
    custom_start_->setPlaceholderText(QStringLiteral("start"));
    custom_start_->setMaximumWidth(110);
    custom_end_ = new QLineEdit(this);
    custom_end_->setPlaceholderText(QStringLiteral("end"));
    custom_end_->setMaximumWidth(110);
    // The fields start disabled, matching the unchecked custom button; on_range_toggled enables
    // them.
    custom_start_->setEnabled(false);
    custom_end_->setEnabled(false);
    custom_row->addWidget(custom_button_);
    custom_row->addWidget(custom_start_);
    custom_row->addWidget(new QLabel(QStringLiteral("to"), this));
    custom_row->addWidget(custom_end_);
    custom_row->addWidget(new QLabel(QStringLiteral("s from start"), this));
    custom_row->addStretch(1);
    body->addLayout(custom_row);

    metadata_box_ = new QCheckBox(QStringLiteral("Include header with addresses, types and ELF file"), this);
    metadata_box_->setChecked(true);
    metadata_box_->setToolTip(
        QStringLiteral("Comment lines (#) above the data recording where the numbers came from. Turn off only for a "
                       "reader that cannot skip them."));
    body->addWidget(metadata_box_);
    wall_clock_box_ = new QCheckBox(QStringLiteral("Include absolute timestamp column"), this);
    wall_clock_box_->setChecked(has_wall_clock_);
    wall_clock_box_->setEnabled(has_wall_clock_);
    wall_clock_box_->setToolTip(has_wall_clock_ ? QStringLiteral("A date-and-time column beside the elapsed seconds")
                                                : QStringLiteral("No absolute clock is established yet — nothing has "
                                                                 "been acquired and no capture is loaded"));
    body->addWidget(wall_clock_box_);
    auto* separator_row = new QHBoxLayout;
    separator_row->addWidget(new QLabel(QStringLiteral("Field separator:"), this));
    delimiter_box_ = new QComboBox(this);
    // The label is what the user sees, while the separator character travels as the item's data
    // and is read back in accept. The label's length is passed along, so it need not be
    // null-terminated.
    for (const auto& d : storage::DELIMITERS)
        delimiter_box_->addItem(QString::fromUtf8(d.label.data(), qsizetype(d.label.size())),
                                QString(QLatin1Char(d.separator)));
    delimiter_box_->setCurrentIndex(0);
    separator_row->addWidget(delimiter_box_);
    separator_row->addStretch(1);
    body->addLayout(separator_row);

    summary_ = new QLabel(this);
    summary_->setWordWrap(true);
    body->addWidget(summary_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_button_ = buttons->button(QDialogButtonBox::Ok);
    ok_button_->setText(QStringLiteral("Export…"));
    body->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSVExportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSVExportDialog::reject);

    fill_list(preselected);
    // The first enabled preset becomes the starting choice; if none is enabled, the custom range
    // does.
    QRadioButton* initial = custom_button_;
    for (QRadioButton* button : range_buttons_) {
        if (button->isEnabled()) {
            initial = button;
            break;
        }
    }
    initial->setChecked(true);
    // The toggled signal is not connected yet, so the custom fields have to be enabled and
    // prefilled by an explicit call.
    if (initial == custom_button_) on_range_toggled();

    // The signals are connected only after the list and the starting range are set, so the setup
    // does not run the handlers. The explicit update_summary at the end then sets the first
    // summary and the state of the Export button.
    connect(filter_, &QLineEdit::textChanged, this, &CSVExportDialog::apply_filter);
    connect(select_all_, &QPushButton::clicked, this, [this] { tick_shown(true); });
    connect(select_none_, &QPushButton::clicked, this, [this] { tick_shown(false); });
    // Ticking a box arrives here as an item change. During a bulk change filling_ is set, and the
    // code that set it refreshes the summary afterwards.
    connect(list_, &QTreeWidget::itemChanged, this, [this] {
        if (!filling_) update_summary();
    });
    connect(custom_button_, &QRadioButton::toggled, this, &CSVExportDialog::on_range_toggled);
    connect(range_group_, &QButtonGroup::buttonToggled, this, [this] { update_summary(); });
    connect(custom_start_, &QLineEdit::textChanged, this, &CSVExportDialog::update_summary);
    connect(custom_end_, &QLineEdit::textChanged, this, &CSVExportDialog::update_summary);
    update_summary();
}

void CSVExportDialog::fill_list(const QSet<QString>& preselected) {
    filling_ = true;
    // Exactly one item is appended per variable, in the order of variables_, which selected_ids
    // relies on.
    for (const VariableChoice& v : variables_) {
        auto* item = new QTreeWidgetItem(list_, {v.label, v.detail});
        // The filter searches the label and the qualified name in lower case. The line break
        // between them keeps a match from running across the join: label "ab" and name "cd" are
        // not found by "bc".
        item->setData(0, FILTER_ROLE, (v.label + QLatin1Char('\n') + v.qualified_name).toLower());
        if (!v.qualified_name.isEmpty() && v.qualified_name != v.label) item->setToolTip(0, v.qualified_name);
        if (v.available) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, preselected.contains(v.id) ? Qt::Checked : Qt::Unchecked);
        } else {
            // An unavailable variable stays visible with an empty tick box but cannot be ticked,
            // even if its id was preselected. Being disabled also makes tick_shown pass over it.
            item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEnabled);
            item->setCheckState(0, Qt::Unchecked);
            const QString reason = v.unavailable_reason.isEmpty()
                                       ? QStringLiteral("Nothing can supply this variable for an export")
                                       : v.unavailable_reason;
            // The reason replaces any qualified name set as the tool tip above.
            item->setToolTip(0, reason);
            item->setToolTip(1, reason);
        }
    }
    filling_ = false;
}

// Returns the ids in the order of variables_, not in the order of ticking. The item at position i
// is taken to be variable i, so sorting the list would pair ticks with the wrong ids. Items hidden
// by the filter still count: filtering narrows the view, not the selection.
QStringList CSVExportDialog::selected_ids() const {
    QStringList ids;
    for (int i = 0; i < list_->topLevelItemCount() && i < int(variables_.size()); ++i) {
        const QTreeWidgetItem* item = list_->topLevelItem(i);
        if (variables_[size_t(i)].available && item->checkState(0) == Qt::Checked) ids << variables_[size_t(i)].id;
    }
    return ids;
}

void CSVExportDialog::apply_filter(const QString& text) {
    // Surrounding blanks are dropped, so a filter of spaces alone shows the whole list again.
    const QString needle = text.trimmed().toLower();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        item->setHidden(!needle.isEmpty() && !item->data(0, FILTER_ROLE).toString().contains(needle));
    }
    update_summary();
}

void CSVExportDialog::tick_shown(bool ticked) {
    // Each setCheckState that changes an item emits itemChanged. With the flag set, ticking 500
    // variables refreshes the summary once at the end and not 500 times.
    filling_ = true;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        // Hidden and disabled items keep their state, so Select none under a filter leaves ticks
        // outside that filter in place.
        if (!item->isHidden() && (item->flags() & Qt::ItemIsEnabled))
            item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
    update_summary();
}

void CSVExportDialog::on_range_toggled() {
    const bool custom = custom_button_->isChecked();
    custom_start_->setEnabled(custom);
    custom_end_->setEnabled(custom);
    // Prefilling happens only while both fields are empty, so coming back to the custom range
    // never overwrites a typed bound. If the full run has no bounds, the fields stay empty, which
    // reads as an open range.
    if (custom && custom_start_->text().isEmpty() && custom_end_->text().isEmpty()) {
        for (const RangeChoice& range : ranges_) {
            if (range.key != RANGE_FULL || !range.bounds) continue;
            // Six decimals are written here against three in the labels, so that little precision
            // is lost: 12.3456789 becomes 12.345679.
            custom_start_->setText(QString::number(range.bounds->first, 'f', 6));
            custom_end_->setText(QString::number(range.bounds->second, 'f', 6));
            break;
        }
    }
    update_summary();
}

CSVExportDialog::CustomRange CSVExportDialog::custom_range() const {
    const TypedBound start = read_bound(custom_start_->text());
    const TypedBound end = read_bound(custom_end_->text());
    CustomRange range{start.valid && end.valid, start.value, end.value};
    // Order matters only when both bounds are given: 2 with an empty end is valid and open-ended,
    // while 5 to 5 is rejected because the end must be strictly larger.
    if (range.valid && start.value && end.value && !(*end.value > *start.value)) range.valid = false;
    return range;
}

// Returns the index into ranges_ of the checked preset, -1 for the custom range and -2 when no
// button is checked. The callers treat -2 as the full run.
int CSVExportDialog::chosen_index() const {
    for (size_t i = 0; i < range_buttons_.size(); ++i)
        if (range_buttons_[i]->isChecked()) return int(i);
    return custom_button_->isChecked() ? -1 : -2;
}

void CSVExportDialog::update_summary() {
    const qsizetype count = selected_ids().size();
    const int chosen = chosen_index();
    // The empty selection is tested first, so its message takes precedence over one about a bad
    // custom range.
    if (count == 0) {
        summary_->setText(QStringLiteral("Tick at least one variable."));
        ok_button_->setEnabled(false);
        return;
    }
    QString span;
    if (chosen == -1) {
        const CustomRange custom = custom_range();
        if (!custom.valid) {
            summary_->setText(QStringLiteral("Custom range needs two numbers, the second larger."));
            ok_button_->setEnabled(false);
            return;
        }
        // An open bound is shown as a word, so a start of 2 without an end reads "2.000 – end s".
        span = (custom.start ? secs(*custom.start) : QStringLiteral("start")) + EN_DASH +
               (custom.end ? secs(*custom.end) : QStringLiteral("end")) + QStringLiteral(" s");
    } else if (chosen >= 0 && ranges_[size_t(chosen)].bounds) {
        const auto [start, end] = *ranges_[size_t(chosen)].bounds;
        span = secs(start) + EN_DASH + secs(end) + QStringLiteral(" s");
    } else {
        // Reached for a full run without bounds and also when no button is checked.
        span = QStringLiteral("everything recorded");
    }
    // An earlier call may have disabled the button, so it has to be enabled again once the input
    // is complete.
    ok_button_->setEnabled(true);
    summary_->setText(QString::number(count) + (count == 1 ? QStringLiteral(" variable") : QStringLiteral(" variables")) +
                      QStringLiteral(" \u00b7 ") + span);
}

void CSVExportDialog::accept() {
    CSVExportOptions options;
    const int chosen = chosen_index();
    if (chosen == -1) {
        const CustomRange custom = custom_range();
        // The typed range is checked again at this point; returning without calling the base class
        // keeps the dialog open and result_ unchanged.
        if (!custom.valid) return;
        options.t_start = custom.start;
        options.t_end = custom.end;
        options.range_key = RANGE_CUSTOM;
        options.range_label = QStringLiteral("Custom range");
    } else if (chosen >= 0) {
        const RangeChoice& range = ranges_[size_t(chosen)];
        // For a range without bounds, t_start and t_end are left as CSVExportOptions initialises
        // them.
        if (range.bounds) {
            options.t_start = range.bounds->first;
            options.t_end = range.bounds->second;
        }
        options.range_key = range.key;
        options.range_label = range.label;
    } else {
        options.range_key = RANGE_FULL;
        options.range_label = QStringLiteral("Entire run");
    }
    options.channel_ids = selected_ids();
    const QString separator = delimiter_box_->currentData().toString();
    // A comma is the fallback when the combo yields no separator.
    options.delimiter = separator.isEmpty() ? QStringLiteral(",") : separator;
    options.include_metadata = metadata_box_->isChecked();
    // The column also requires the box to be enabled, which it is only when has_wall_clock_ was
    // set.
    options.include_wall_clock = wall_clock_box_->isChecked() && wall_clock_box_->isEnabled();
    // The result is stored before the base class closes the dialog, so it is complete by the time
    // the caller sees the dialog accepted.
    result_ = options;
    QDialog::accept();
}

}  // namespace kelvara::ui
