// The histogram's source plot and range: which plots are offered, how the
// scope is built from the choice, which source-plot signals recompute, the
// rate-limited recompute and the empty-state messages.
#include "ui/dashboard/widgets/histogram_plot.h"

#include "ui/panels/analysis_plot_source.h"

#include <QComboBox>
#include <QLabel>
#include <QStackedWidget>

#include <algorithm>

namespace kelvara::ui {

namespace {

QString quoted(const QString& text) { return QStringLiteral("\u201c%1\u201d").arg(text); }

QString two_lines(const QString& first, const QString& second) { return first + QStringLiteral("\n\n") + second; }

// A widget without the MemberQueries capability counts as sharing nothing. One common id is enough
// for a match.
bool shares_member(QWidget* widget, const QStringList& members) {
    InstrumentWidget* instrument = instrument_widget_of(widget);
    const MemberQueries* queries = instrument ? capability<MemberQueries>(*instrument) : nullptr;
    if (!queries) return false;
    const QStringList ids = queries->channel_ids();
    return std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return members.contains(id); });
}

}  // namespace

// ---- candidates and the source selector ----------------------------------------------

std::vector<ScopeSourceEntry> HistogramPlotWidget::candidate_sources() const {
    // Without members there is nothing to match against, so every pushed plot is offered. With
    // members a and b, a plot holding only b is offered, and one holding only c is left out unless
    // it is the chosen source.
    if (members_.isEmpty()) return sources_;
    std::vector<ScopeSourceEntry> out;
    for (const ScopeSourceEntry& entry : sources_) {
        // The chosen plot is never evicted by an unrelated change of members.
        if (entry.id == source_id_ || shares_member(entry.widget, members_)) out.push_back(entry);
    }
    return out;
}

// The result points into sources_, so it must not be kept across set_scope_sources, which replaces
// that vector. Null means either that no plot is named or that the named one is not among the
// pushed plots.
const ScopeSourceEntry* HistogramPlotWidget::chosen_entry() const {
    if (source_id_.isEmpty()) return nullptr;
    const auto found = std::find_if(sources_.begin(), sources_.end(),
                                    [&](const ScopeSourceEntry& entry) { return entry.id == source_id_; });
    return found != sources_.end() ? &*found : nullptr;
}

// Refills the selector and then brings source_id_ into line with what it shows, so the id can
// change here without a signal. Callers follow up with bind_source and schedule_recompute
// themselves.
void HistogramPlotWidget::populate_source_combo() {
    const QSignalBlocker block(source_combo_);
    source_combo_->clear();
    for (const ScopeSourceEntry& entry : candidate_sources()) source_combo_->addItem(entry.title, entry.id);
    const int found = source_id_.isEmpty() ? -1 : source_combo_->findData(source_id_);
    const bool full = scope_kind_ == analysis::AnalysisRange::Full;
    if (found >= 0) {
        // Returning early keeps source_id_. Falling through would read index -1 below and erase
        // the restored id before its plot arrives.
        source_combo_->setCurrentIndex(found);
    } else if (!source_id_.isEmpty() && sources_.empty()) {
        // A restored choice waits for the plots to be pushed.
        source_combo_->setCurrentIndex(-1);
        source_combo_->setEnabled(!full);
        return;
    } else {
        // A range other than Full needs a named plot, so the first candidate is taken. Full reads
        // all candidates and needs none.
        source_combo_->setCurrentIndex(source_combo_->count() > 0 && !full ? 0 : -1);
    }
    const int index = source_combo_->currentIndex();
    source_id_ = index >= 0 ? source_combo_->itemData(index).toString() : QString();
    source_combo_->setEnabled(!full);
}

// The order matters: populate_source_combo may pick another source_id_ from the new list, and
// bind_source then looks up that id.
void HistogramPlotWidget::set_scope_sources(const std::vector<ScopeSourceEntry>& sources) {
    sources_ = sources;
    populate_source_combo();
    bind_source();
    schedule_recompute();
}

// The id is stored even if the selector has no such entry yet, and chosen_entry then stays null
// until a matching plot is pushed. The selector is moved with its signals blocked, and
// histogram_config_changed is not emitted.
void HistogramPlotWidget::set_scope_source_id(const QString& instrument_id) {
    if (instrument_id == source_id_) return;
    source_id_ = instrument_id;
    const int found = source_combo_->findData(instrument_id);
    if (found >= 0) {
        const QSignalBlocker block(source_combo_);
        source_combo_->setCurrentIndex(found);
    }
    engine_.reset();
    bind_source();
    schedule_recompute();
}

// Moves the signal connections to the chosen plot. Repeated calls with the same plot return early,
// so no signal gets connected twice.
void HistogramPlotWidget::bind_source() {
    const ScopeSourceEntry* entry = chosen_entry();
    QWidget* next = entry ? entry->widget.data() : nullptr;
    // A destroyed plot makes bound_ read null, which looks the same as having nothing to bind.
    // Leftover links tell the two apart, and in that case the code goes on to clear them.
    if (next == bound_.data() && !(next == nullptr && !bound_links_.empty())) return;
    for (const auto& link : bound_links_) QObject::disconnect(link);
    bound_links_.clear();
    bound_ = next;
    if (!next) return;
    // The source is known only as a QWidget, so the connection is made by signature at run time
    // and only if the signal exists. The slot names are strings too: renaming a slot without
    // changing them still compiles but breaks the connection.
    if (has_signal(next, "x_range_changed(double,double)")) {
        bound_links_.push_back(
            connect(next, SIGNAL(x_range_changed(double, double)), this, SLOT(on_source_x_range_changed())));
    }
    if (has_signal(next, "cursors_changed()")) {
        bound_links_.push_back(connect(next, SIGNAL(cursors_changed()), this, SLOT(on_source_cursors_changed())));
    }
}

void HistogramPlotWidget::on_source_x_range_changed() {
    // Panning or zooming the source changes the samples only when the range follows its visible
    // span.
    if (scope_kind_ != analysis::AnalysisRange::Visible) return;
    engine_.reset();
    schedule_recompute();
}

void HistogramPlotWidget::on_source_cursors_changed() {
    // Cleared cursors leave a scope that resolves to nothing: the cache is not trusted.
    if (scope_kind_ != analysis::AnalysisRange::Cursor) return;
    engine_.reset();
    schedule_recompute();
}

void HistogramPlotWidget::on_source_changed(int index) {
    // Index -1 gives an empty id, and bind_source then drops the old connections.
    source_id_ = index >= 0 ? source_combo_->itemData(index).toString() : QString();
    engine_.reset();
    bind_source();
    // While settings are being loaded, the change comes from the record and must not be announced
    // as a new edit.
    if (!loading_) emit histogram_config_changed();
    schedule_recompute();
}

void HistogramPlotWidget::on_range_changed(int index) {
    if (index < 0) return;
    const auto kind = static_cast<analysis::AnalysisRange>(range_combo_->itemData(index).toInt());
    if (kind == scope_kind_) return;
    // Set before populate_source_combo, which reads it to enable the selector and to choose a
    // default. Going from Full with no plot named to Cursor selects the first candidate; going
    // back to Full keeps that plot selected but disables the selector.
    scope_kind_ = kind;
    populate_source_combo();
    bind_source();
    engine_.reset();
    if (!loading_) emit histogram_config_changed();
    schedule_recompute();
}

analysis::AnalysisScope HistogramPlotWidget::scope() const {
    // The full range draws on every candidate plot that yields a reader, not just the chosen one.
    // Plots without a reader are skipped.
    if (scope_kind_ == analysis::AnalysisRange::Full) {
        std::vector<std::shared_ptr<const TimePlotReader>> readers;
        for (const ScopeSourceEntry& entry : candidate_sources()) {
            if (auto reader = time_plot_reader(entry.widget)) readers.push_back(std::move(reader));
        }
        return analysis::AnalysisScope(scope_kind_, std::make_shared<AnyPlotSource>(std::move(readers)));
    }
    const ScopeSourceEntry* entry = chosen_entry();
    // A scope without a source; recompute checks is_bound and clears the histograms instead of
    // collecting.
    if (!entry) return analysis::AnalysisScope(scope_kind_);
    return analysis::AnalysisScope(scope_kind_, PlotAnalysisSource::over(entry->widget));
}

// ---- recompute ---------------------------------------------------------------------------

void HistogramPlotWidget::schedule_recompute() {
    // A running timer is never restarted: a stream of triggers cannot postpone the recompute.
    if (!timer_.isActive()) timer_.start();
}

// Asks the engine what has to be computed for the current scope, members and config, and submits a
// pass only if the request is not empty. Both paths end in take_results and redraw.
void HistogramPlotWidget::recompute() {
    // Without this a direct call would leave the timer active, and schedule_recompute would not
    // start a new interval for the next trigger.
    timer_.stop();
    const analysis::AnalysisScope current = scope();
    if (members_.isEmpty() || !current.is_bound()) {
        histograms_.clear();
        redraw();
        return;
    }
    std::vector<std::string> ids;
    for (const QString& id : members_) ids.push_back(id.toStdString());
    analysis::HistogramRequest request = engine_.collect(current, ids, config_);
    // An empty request needs no pass; the answer is read straight from the engine.
    if (request.empty()) {
        last_mode_ = analysis::PassMode::Nothing;
        take_results(engine_.histograms(ids));
        redraw();
        return;
    }
    last_mode_ = pass_->submit(std::move(request), [this](const analysis::HistogramRequest& done,
                                                           const analysis::HistogramEngine::Results& results) {
        // The members are read again when the results arrive, because the list may differ from the
        // one submitted.
        std::vector<std::string> now;
        for (const QString& id : members_) now.push_back(id.toStdString());
        take_results(engine_.apply(done, results, now));
        redraw();
    });
}

// Replaces the whole map, so a member missing from the answer loses its earlier histogram.
void HistogramPlotWidget::take_results(const analysis::HistogramEngine::Answer& answer) {
    histograms_.clear();
    for (const auto& [id, result] : answer) histograms_.insert(QString::fromStdString(id), result);
}

// ---- empty states -------------------------------------------------------------------------

std::optional<std::pair<QString, bool>> HistogramPlotWidget::empty_message() const {
    // The tests run from the most basic cause to the most specific, and later ones rely on earlier
    // ones: members_.front() below needs the empty check. The flag in the pair is true only for
    // the message that every variable is hidden; nullopt means there is something to draw.
    const auto plain = [](const QString& text) { return std::make_optional(std::make_pair(text, false)); };
    if (members_.isEmpty()) {
        return plain(two_lines(QStringLiteral("No variable selected."),
                               QStringLiteral("Drag a variable here, or use \u201cAdd to instrument\u201d in the "
                                              "Variables panel.")));
    }
    const QString label = channel_label(members_.front());
    if (sources_.empty()) {
        return plain(two_lines(QStringLiteral("No plot to analyse."),
                               QStringLiteral("A histogram reads its samples from a time plot. Create one and put "
                                              "%1 on it.")
                                   .arg(quoted(label))));
    }
    const ScopeSourceEntry* entry = chosen_entry();
    if (!source_id_.isEmpty() && !entry) {
        return plain(two_lines(QStringLiteral("The selected source plot no longer exists."),
                               QStringLiteral("Choose another.")));
    }
    const QString range = QString::fromUtf8(analysis::range_label(scope_kind_).data()).toLower();
    // Full passes without an entry because it can read from any candidate plot.
    if (scope_kind_ != analysis::AnalysisRange::Full && !entry) {
        return plain(two_lines(QStringLiteral("Choose the plot whose %1 defines the range.").arg(range),
                               QStringLiteral("Only the full range can be taken without naming a plot.")));
    }
    const QString source = entry ? quoted(entry->title) : QStringLiteral("any plot");
    if (!scope().is_available()) {
        if (scope_kind_ == analysis::AnalysisRange::Cursor) {
            return plain(two_lines(QStringLiteral("No cursor interval on %1.").arg(source),
                                   QStringLiteral("Place both measurement cursors on that plot, or choose another "
                                                  "range.")));
        }
        return plain(QStringLiteral("%1 cannot resolve the selected range.").arg(source));
    }
    // members_ is not empty here, so all_of cannot succeed on an empty list.
    if (std::all_of(members_.begin(), members_.end(), [&](const QString& id) { return hidden_.contains(id); })) {
        return std::make_optional(std::make_pair(
            two_lines(QStringLiteral("Every variable is hidden."), QStringLiteral("Switch one back on in the legend below.")),
            true));
    }
    // One member with a usable histogram is enough to drop the message. Past this point none has
    // one, and the text explains the first member only.
    if (std::any_of(members_.begin(), members_.end(), [&](const QString& id) { return is_usable(id); })) {
        return std::nullopt;
    }
    const analysis::HistogramPtr first = histogram(members_.front());
    if (!first || first->metadata.sample_count == 0) {
        return plain(two_lines(QStringLiteral("No samples for %1 in the selected range.").arg(quoted(label)),
                               QStringLiteral("Is it on %1?").arg(source)));
    }
    const analysis::HistogramMetadata& meta = first->metadata;
    // Samples exist but none landed in a bin. With a range of 0 to 10 and 500 samples all at 20,
    // used_samples is 0 and out_of_range() is 500.
    if (meta.statistics.count > 0 && meta.used_samples == 0 && meta.out_of_range() > 0) {
        return plain(two_lines(QStringLiteral("Every sample of %1 falls outside the histogram range.").arg(quoted(label)),
                               QStringLiteral("Widen it, or switch the span back to Auto.")));
    }
    const QString reason =
        first->reason.empty() ? QStringLiteral("nothing to count") : QString::fromStdString(first->reason);
    // Passing both strings in one arg call fills the placeholders in a single pass, so a label
    // containing %2 is not mistaken for one.
    return plain(QStringLiteral("Cannot analyse %1: %2.").arg(quoted(label), reason));
}

QString HistogramPlotWidget::message_text() const {
    // isVisibleTo asks whether the label would show if the canvas page did, so the answer holds
    // even while the widget is off screen. An empty string means no message, which showing_message
    // relies on.
    return stack_->currentWidget() == message_ ? message_->text()
                                               : (hidden_message_->isVisibleTo(canvas_page_) ? hidden_message_->text()
                                                                                             : QString());
}

bool HistogramPlotWidget::showing_message() const { return !message_text().isEmpty(); }

bool HistogramPlotWidget::is_usable(const QString& channel_id) const {
    const analysis::HistogramPtr h = histogram(channel_id);
    return h && h->ok();
}

}  // namespace kelvara::ui
