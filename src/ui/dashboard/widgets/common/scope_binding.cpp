/*
 * Keeps two selectors, a chosen plot id and the signal connections to that plot in step, and
 * builds from them the scope an instrument reads. A change of sources, range or plot settles
 * chosen_id_ first, then rebinds to the plot it names, and ends in schedule(), whose timer runs
 * the recompute hook. The flag adopted_ tells a plot that populate() named for the full range from
 * one that was really chosen. scope() caches its answer and checks on each call whether it still
 * fits; empty_reason() builds on it.
 */
#include "ui/dashboard/widgets/common/scope_binding.h"

#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/instrument_base.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/panels/analysis/analysis_plot_source.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace kelvara::ui {

using analysis::AnalysisRange;
using analysis::AnalysisScope;

const char* const SCOPE_SOURCE_TOOLTIP =
    "The time plot whose visible range or measurement cursors define the range. Needed for the visible range and "
    "the cursor interval; the full range can be taken from any plot holding the signal";

namespace {

// Sets the order of the selector's entries and is also the list on_range_index checks before it
// casts entry data to a kind. A kind left out here would be treated as an extra entry.
constexpr AnalysisRange RANGE_ORDER[] = {AnalysisRange::Full, AnalysisRange::Visible, AnalysisRange::Cursor};
constexpr int SOURCE_WIDTH_CHARS = 10;

QString quoted(const QString& text) { return QStringLiteral("\u201c") + text + QStringLiteral("\u201d"); }

}  // namespace

ScopeBinding::ScopeBinding(QWidget* host, ScopeBindingTexts texts, Hooks hooks)
    : QObject(host), host_(host), texts_(std::move(texts)), hooks_(std::move(hooks)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5 % early
    timer_.setInterval(texts_.debounce_ms);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (hooks_.recompute) hooks_.recompute();
    });
}

void ScopeBinding::add_controls(QHBoxLayout* row) {
    row->addWidget(new QLabel(QStringLiteral("Range:"), host_));
    range_combo_ = new QComboBox(host_);
    range_combo_->setObjectName(QStringLiteral("scope_range_combo"));
    for (const AnalysisRange kind : RANGE_ORDER) {
        range_combo_->addItem(qtext(analysis::range_label(kind)), range_data(kind));
        range_combo_->setItemData(range_combo_->count() - 1, qtext(analysis::range_tooltip(kind)), Qt::ToolTipRole);
    }
    range_combo_->setToolTip(texts_.range_tooltip);
    range_combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(range_combo_);

    row->addWidget(new QLabel(QStringLiteral("Source:"), host_));
    source_combo_ = new QComboBox(host_);
    source_combo_->setObjectName(QStringLiteral("scope_source_combo"));
    source_combo_->setToolTip(texts_.source_tooltip);
    source_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    source_combo_->setMinimumContentsLength(SOURCE_WIDTH_CHARS);
    row->addWidget(source_combo_);

    // Connected once the ranges are in: adding the first item to an empty combo box moves its
    // index from -1 to 0, which would run on_range_index as if the user had chosen.
    connect(range_combo_, &QComboBox::currentIndexChanged, this, &ScopeBinding::on_range_index);
    connect(source_combo_, &QComboBox::currentIndexChanged, this, &ScopeBinding::on_source_index);
    populate();
}

void ScopeBinding::show_range_entry(int data) {
    if (!range_combo_) return;
    // With nothing selected the data converts to 0, which could pass for a match, so the index is
    // tested first.
    if (range_combo_->currentIndex() >= 0 && range_combo_->currentData().toInt() == data) return;
    const QSignalBlocker block(range_combo_);
    range_combo_->setCurrentIndex(range_combo_->findData(data));
}

void ScopeBinding::set_sources(const std::vector<ScopeSourceEntry>& sources) {
    sources_.clear();
    sources_.reserve(sources.size());
    for (const ScopeSourceEntry& s : sources) sources_.push_back(Entry{s.id, s.title, s.widget});
    // populate() may replace chosen_id_, so rebind() has to come after it to connect to the right
    // plot.
    populate();
    rebind();
    schedule();
}

void ScopeBinding::set_source_id(const QString& id) {
    if (id == chosen_id_) return;
    chosen_id_ = id;
    adopted_ = false;
    if (source_combo_) {
        const int index = source_combo_->findData(id);
        // An id the selector lacks leaves its selection alone; chosen_id_ still holds it, and
        // populate() looks it up when the plots are pushed.
        if (index >= 0) {
            const QSignalBlocker block(source_combo_);
            source_combo_->setCurrentIndex(index);
        }
    }
    if (hooks_.drop_cache) hooks_.drop_cache();
    rebind();
    schedule();
}

template <typename F>
void ScopeBinding::for_each_candidate(F&& f) const {
    const QStringList members = hooks_.members ? hooks_.members() : QStringList();
    for (const Entry& e : sources_) {
        // A plot named only for the full range's reading is no choice to keep.
        const bool kept = e.id == chosen_id_ && !adopted_;
        // A real choice stays on offer even after the last shared member has left its plot; an
        // adopted one has to hold a member like the others.
        if (members.isEmpty() || kept || plot_holds_any(e.widget.data(), members)) f(e);
    }
}

template <typename F>
void ScopeBinding::for_each_reading_candidate(F&& f) const {
    // Points into sources_, whose entries for_each_candidate hands out by reference, so the second
    // pass can skip the chosen one by address. Sources A, B, C with B chosen are read as B, A, C.
    const Entry* chosen = nullptr;
    for_each_candidate([&](const Entry& e) {
        if (!chosen && e.id == chosen_id_) chosen = &e;
    });
    if (chosen) f(*chosen);
    for_each_candidate([&](const Entry& e) {
        if (&e != chosen) f(e);
    });
}

int ScopeBinding::reading_plot_index() const {
    const QStringList members = hooks_.members ? hooks_.members() : QStringList();
    QString shown = hooks_.shown_member ? hooks_.shown_member() : QString();
    if (shown.isEmpty() && !members.isEmpty()) shown = members.front();
    if (shown.isEmpty()) return -1;
    for (const Entry& e : sources_) {
        if (!plot_holds_any(e.widget.data(), QStringList{shown})) continue;
        // Needs a selector that is already filled: a plot that holds the member but is not offered
        // there is passed over.
        const int index = source_combo_->findData(e.id);
        if (index >= 0) return index;
    }
    return -1;
}

std::vector<ScopeBinding::Entry> ScopeBinding::candidates() const {
    std::vector<Entry> out;
    for_each_candidate([&](const Entry& e) { out.push_back(e); });
    return out;
}

void ScopeBinding::populate() {
    if (!source_combo_) return;
    // Returning here leaves chosen_id_ and adopted_ as they are, so the time plot choice is still
    // there when the override stops answering true.
    if (hooks_.populate_override && hooks_.populate_override()) return;
    // clear() and addItem() move the current index; unblocked, on_source_index would take those
    // moves for choices and overwrite chosen_id_.
    const QSignalBlocker block(source_combo_);
    source_combo_->clear();
    for (const Entry& e : candidates()) source_combo_->addItem(e.title, e.id);
    const int found = chosen_id_.isEmpty() ? -1 : source_combo_->findData(chosen_id_);
    const bool full_rule = !full_rule_applies || full_rule_applies();
    if (found < 0 && !chosen_id_.isEmpty() && sources_.empty()) {
        // A restored choice waits for the plots to be pushed.
        source_combo_->setCurrentIndex(-1);
    } else {
        int index = found;
        // An adopted plot is looked up afresh even when it was found. Say A holds x and B holds y:
        // while y is shown, B is adopted; once x is shown, the next call finds B still listed but
        // moves to A. A real choice that was found skips this branch and stays.
        if (kind_ == AnalysisRange::Full && full_rule && (found < 0 || adopted_)) {
            index = reading_plot_index();
            adopted_ = index >= 0;
        } else {
            // Going from the full to the visible range arrives here with an adopted plot that was
            // found: it is kept, and from now on counts as chosen.
            if (found < 0) index = source_combo_->count() > 0 ? 0 : -1;
            adopted_ = false;  // the visible and cursor ranges read the plot they name
        }
        source_combo_->setCurrentIndex(index);
        // Written back so that the id and the visible entry agree; a choice that is no longer
        // offered is forgotten here.
        chosen_id_ = index >= 0 ? source_combo_->itemData(index).toString() : QString();
    }
    source_combo_->setEnabled(true);
}

// The pointer leads into sources_ and is good only until set_sources() refills it.
const ScopeBinding::Entry* ScopeBinding::chosen_entry() const {
    if (chosen_id_.isEmpty()) return nullptr;
    for (const Entry& e : sources_) {
        if (e.id == chosen_id_) return &e;
    }
    return nullptr;
}

void ScopeBinding::rebind() {
    const Entry* entry = chosen_entry();
    QWidget* next = entry ? entry->widget.data() : nullptr;
    // Connecting to the same plot again would deliver each of its signals twice.
    if (next == bound_.data()) return;
    // bound_ turns null by itself when the plot is destroyed, so only a living plot is
    // disconnected; the null signal and slot drop both connections at once.
    if (bound_) QObject::disconnect(bound_.data(), nullptr, this, nullptr);
    bound_ = next;
    if (!next) return;
    // Both signals are connected whatever the range kind is. The slots test kind_ themselves, so a
    // new range on the same plot needs no reconnecting.
    if (auto* instrument = instrument_base_of(next)) {
        connect(instrument, &InstrumentBase::x_range_changed, this, &ScopeBinding::on_source_x_range);
    }
    if (auto* plot = qobject_cast<AnalogPlotWidget*>(next)) {
        connect(plot, &AnalogPlotWidget::cursors_changed, this, &ScopeBinding::on_source_cursors);
    }
}

void ScopeBinding::on_source_x_range() {
    if (kind_ != AnalysisRange::Visible) return;
    if (full_rule_applies && !full_rule_applies()) return;  // another range lends the selector
    if (hooks_.drop_cache) hooks_.drop_cache();
    schedule();
}

void ScopeBinding::on_source_cursors() {
    if (kind_ != AnalysisRange::Cursor) return;
    if (hooks_.drop_cache) hooks_.drop_cache();
    schedule();
}

AnalysisScope ScopeBinding::scope() const {
    if (kind_ == AnalysisRange::Full) {
        // The full range reads every candidate that is a time plot: the kept
        // scope serves while they are the same plots in the same order.
        bool same = scope_ && scope_->kind() == kind_;
        std::size_t count = 0;
        for_each_reading_candidate([&](const Entry& e) {
            QWidget* widget = e.widget.data();
            if (!has_analysis_series(widget)) return;
            // The count test guards the index, and a mismatch stays recorded for the rest of the
            // pass. Counting goes on so that a shortened list shows below: with A and B kept and
            // only A left, same is still true, but 1 differs from 2 and the scope is rebuilt.
            same = same && count < scope_widgets_.size() && scope_widgets_[count].data() == widget;
            ++count;
        });
        if (same && count == scope_widgets_.size()) return *scope_;
        std::vector<std::shared_ptr<const TimePlotReader>> readers;
        scope_widgets_.clear();
        for_each_reading_candidate([&](const Entry& e) {
            if (auto reader = time_plot_reader(e.widget.data())) {
                readers.push_back(std::move(reader));
                scope_widgets_.emplace_back(e.widget.data());
            }
        });
        scope_ = AnalysisScope(kind_, std::make_shared<AnyPlotSource>(std::move(readers)));
        return *scope_;
    }
    const Entry* entry = chosen_entry();
    // This scope has no source and is not stored, so the last bound answer stays in the cache.
    if (!entry || !entry->widget) return AnalysisScope(kind_);
    QWidget* widget = entry->widget.data();
    // The kind is compared too, because a full-range scope may have read just this one plot and
    // must not be answered for another range.
    if (scope_ && scope_->kind() == kind_ && scope_widgets_.size() == 1 && scope_widgets_.front().data() == widget) {
        return *scope_;
    }
    scope_widgets_.assign(1, QPointer<QWidget>(widget));
    scope_ = AnalysisScope(kind_, PlotAnalysisSource::over(widget));
    return *scope_;
}

QString ScopeBinding::source_text() const {
    // A plot named only for the full range's reading: the range reads any plot.
    const Entry* entry = adopted_ ? nullptr : chosen_entry();
    return entry ? quoted(entry->title) : QStringLiteral("any plot");
}

// The order of the tests matters: members.front() needs the first one passed, and a vanished plot
// has to be named before scope() would merely report that nothing is bound.
std::optional<EmptyReason> ScopeBinding::empty_reason() const {
    const QStringList members = hooks_.members ? hooks_.members() : QStringList();
    if (members.isEmpty()) {
        return EmptyReason{texts_.no_member_line,
                           QStringLiteral("Drag a variable here, or use \u201cAdd to instrument\u201d in the Variables "
                                          "panel.")};
    }
    if (sources_.empty()) {
        const QString label = hooks_.label_of ? hooks_.label_of(members.front()) : members.front();
        return EmptyReason{QStringLiteral("No plot to analyse."),
                           QStringLiteral("%1 reads its samples from a time plot. Create one and put %2 on it.")
                               .arg(texts_.noun, quoted(label))};
    }
    // An empty id passes, since the full range can do without a choice.
    if (!chosen_id_.isEmpty() && !chosen_entry()) {
        return EmptyReason{QStringLiteral("The selected source plot no longer exists."), QStringLiteral("Choose another.")};
    }
    const AnalysisScope current = scope();
    if (!current.is_bound()) {
        return EmptyReason{QStringLiteral("Choose the plot whose %1 defines the range.")
                               .arg(qtext(analysis::range_label(kind_)).toLower()),
                           QStringLiteral("Only the full range can be taken without naming a plot.")};
    }
    if (!current.is_available()) {
        if (kind_ == AnalysisRange::Cursor) {
            return EmptyReason{QStringLiteral("No cursor interval on %1.").arg(source_text()),
                               QStringLiteral("Place both measurement cursors on that plot, or choose another %1.")
                                   .arg(texts_.choose_word)};
        }
        return EmptyReason{QStringLiteral("%1 cannot resolve the selected %2.").arg(source_text(), texts_.choose_word),
                           QString()};
    }
    return std::nullopt;
}

void ScopeBinding::schedule() {
    // With the default 250 ms, a drag that signals every 10 ms for a second still recomputes about
    // four times; restarting the timer on each signal would hold the result back until the drag
    // ends.
    if (!timer_.isActive()) timer_.start();
}

void ScopeBinding::on_range_index(int index) {
    if (index < 0) return;
    const int data = range_combo_->itemData(index).toInt();
    const bool known = std::any_of(std::begin(RANGE_ORDER), std::end(RANGE_ORDER),
                                   [&](AnalysisRange k) { return range_data(k) == data; });
    // Extra entries leave before the cast, and kind_ keeps its previous value.
    if (!known) {
        if (hooks_.extra_range_chosen) hooks_.extra_range_chosen(data);
        return;
    }
    const auto kind = static_cast<AnalysisRange>(data);
    // Asked before the equality test, so the hook also hears of a kind picked again after an extra
    // entry, when kind_ may still hold it.
    if (hooks_.kind_chosen && hooks_.kind_chosen(kind)) return;
    if (kind == kind_) return;
    kind_ = kind;
    // populate() reads the new kind_ to decide between adopting and choosing, and rebind() follows
    // the id it leaves. Announcing comes later, so a handler that reads source_id() gets the
    // settled one.
    populate();
    rebind();
    if (hooks_.drop_cache) hooks_.drop_cache();
    if (hooks_.announce) hooks_.announce();
    schedule();
}

void ScopeBinding::on_source_index(int index) {
    const QString id = index >= 0 ? source_combo_->itemData(index).toString() : QString();
    if (hooks_.source_override && hooks_.source_override(id)) return;
    chosen_id_ = id;
    // Ends the following of the shown member; stored_source_id() returns this plot from now on.
    adopted_ = false;
    if (hooks_.drop_cache) hooks_.drop_cache();
    rebind();
    if (hooks_.announce) hooks_.announce();
    schedule();
}

}  // namespace kelvara::ui
