// The histogram's source plot and range (the shared binding), the
// rate-limited recompute and the empty-state messages.
#include "ui/dashboard/widgets/histogram/histogram_plot.h"

#include <QLabel>
#include <QStackedWidget>

#include <algorithm>

namespace kelvara::ui {

namespace {

QString quoted(const QString& text) { return QStringLiteral("\u201c%1\u201d").arg(text); }

QString two_lines(const QString& first, const QString& second) { return first + QStringLiteral("\n\n") + second; }

}  // namespace

// ---- the shared source/range binding ---------------------------------------------------

ScopeBinding* HistogramPlotWidget::make_binding() {
    // The hooks capture this instrument, so the binding must not outlive it; the destructor
    // deletes the binding explicitly for that reason.
    ScopeBinding::Hooks hooks;
    hooks.members = [this] { return channel_ids(); };
    hooks.label_of = [this](const QString& id) { return channel_label(id); };
    hooks.drop_cache = [this] { engine_.reset(); };
    hooks.announce = [this] {
        // Silent while a record is loading, since the load changes source and range itself and
        // those are not user edits.
        if (!loading_) emit histogram_config_changed();
    };
    hooks.recompute = [this] { recompute(); };
    return new ScopeBinding(this,
                            {QStringLiteral("No variable selected."), QStringLiteral("A histogram"),
                             QStringLiteral("Which samples of the signal to count"),
                             QString::fromLatin1(SCOPE_SOURCE_TOOLTIP), QStringLiteral("range"),
                             RECOMPUTE_DEBOUNCE_MS},
                            std::move(hooks));
}

void HistogramPlotWidget::set_scope_sources(const std::vector<ScopeSourceEntry>& sources) {
    binding_->set_sources(sources);
}

void HistogramPlotWidget::rebind_scope() {
    binding_->populate();
    binding_->rebind();
}

// ---- recompute ---------------------------------------------------------------------------

void HistogramPlotWidget::schedule_recompute() { binding_->schedule(); }

// Runs one full update. Unbound or without members it clears the results; with nothing new to
// compute it answers from the engine; otherwise it submits the request and draws when the results
// arrive.
void HistogramPlotWidget::recompute() {
    // Cancels a scheduled run, which this call makes redundant.
    binding_->stop();
    const analysis::AnalysisScope current = scope();
    if (members_.empty() || !current.is_bound()) {
        histograms_.clear();
        redraw();
        return;
    }
    const std::vector<std::string> ids = engine_ids();
    analysis::HistogramRequest request = engine_.collect(current, ids, config());
    // An empty request means the engine has no work for these ids, so no pass is started and its
    // present histograms are taken as they are.
    if (request.empty()) {
        last_mode_ = analysis::PassMode::Nothing;
        take_results(engine_.histograms(ids));
        redraw();
        return;
    }
    last_mode_ = pass_->submit(std::move(request), [this](const analysis::HistogramRequest& done,
                                                          const analysis::HistogramEngine::Results& results) {
        // The ids are asked for again here, not captured, because members may have been added or
        // removed while the pass was running.
        take_results(engine_.apply(done, results, engine_ids()));
        redraw();
    });
}

std::vector<std::string> HistogramPlotWidget::engine_ids() const {
    std::vector<std::string> ids;
    for (const Member& member : members_) ids.push_back(member.id.toStdString());
    return ids;
}

void HistogramPlotWidget::take_results(const analysis::HistogramEngine::Answer& answer) {
    // Cleared first, so a member absent from the answer loses its old histogram instead of showing
    // stale bars.
    histograms_.clear();
    for (const auto& [id, result] : answer) histograms_.insert(QString::fromStdString(id), result);
}

// ---- empty states -------------------------------------------------------------------------

std::optional<std::pair<QString, bool>> HistogramPlotWidget::empty_message() const {
    const auto plain = [](const QString& text) { return std::make_optional(std::make_pair(text, false)); };
    // Has to come first: the lines below read members_.front(), so a plot without members must be
    // answered by the binding here.
    if (const std::optional<EmptyReason> reason = binding_->empty_reason()) return plain(reason->text());
    const QString label = channel_label(members_.front().id);
    const QString source = binding_->source_text();
    // Asked before usability, because a hidden member may still hold a good histogram and would
    // otherwise end the search without a message.
    if (std::all_of(members_.begin(), members_.end(), [&](const Member& m) { return hidden_.contains(m.id); })) {
        return std::make_optional(std::make_pair(
            two_lines(QStringLiteral("Every variable is hidden."), QStringLiteral("Switch one back on in the legend below.")),
            true));
    }
    // One usable member is enough to drop the message; the texts further down speak of the first
    // member only.
    if (std::any_of(members_.begin(), members_.end(), [&](const Member& m) { return is_usable(m.id); })) {
        return std::nullopt;
    }
    const analysis::HistogramPtr first = histogram(members_.front().id);
    if (!first || first->metadata.sample_count == 0) {
        return plain(two_lines(QStringLiteral("No samples for %1 in the selected range.").arg(quoted(label)),
                               QStringLiteral("Is it on %1?").arg(source)));
    }
    const analysis::HistogramMetadata& meta = first->metadata;
    // Finite samples exist but none landed in a bin: 500 samples near 20 with a span of 0 to 10
    // give count 500, used 0 and out of range 500.
    if (meta.statistics.count > 0 && meta.used_samples == 0 && meta.out_of_range() > 0) {
        return plain(two_lines(QStringLiteral("Every sample of %1 falls outside the histogram range.").arg(quoted(label)),
                               QStringLiteral("Widen it, or switch the span back to Auto.")));
    }
    const QString reason =
        first->reason.empty() ? QStringLiteral("nothing to count") : QString::fromStdString(first->reason);
    return plain(QStringLiteral("Cannot analyse %1: %2.").arg(quoted(label), reason));
}

QString HistogramPlotWidget::message_text() const {
    // A message is either the stack's own page or the label over the canvas. isVisibleTo asks
    // whether the label would show if the canvas page did, so the answer also holds while the
    // window is not on screen.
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
