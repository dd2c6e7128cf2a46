// The FFT's spectrogram range: the source selector lists spectrogram
// instruments instead of time plots, the own transform controls are greyed
// and show the spectrogram's settings, the stored range and source plot come
// back when the range is left. The spectrogram's variable shows the selected
// frame's spectrum exactly as the spectrogram computed it; every other
// member is transformed over the frame's stretch of time.
#include "ui/dashboard/widgets/fft_plot.h"

#include "ui/dashboard/widgets/spectrogram_plot.h"
#include "ui/panels/analysis_plot_source.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"

#include <QComboBox>

#include <algorithm>

namespace kelvara::ui {

namespace {

QString quoted(const QString& text) { return QStringLiteral("\u201c") + text + QStringLiteral("\u201d"); }

}  // namespace

// The list is stored even while the range is off, so it is ready when set_from_spectrogram turns
// the range on. The rest runs only inside the range, and binding comes before syncing because
// sync_spectrogram_mode reads bound_spectrogram_.
void FFTPlotWidget::set_spectrogram_sources(const std::vector<ScopeSourceEntry>& sources) {
    spectrograms_ = sources;
    if (!from_spectrogram_) return;
    binding_->populate();
    bind_spectrogram();
    sync_spectrogram_mode();
    schedule_recompute();
}

void FFTPlotWidget::set_from_spectrogram(bool enabled) {
    if (enabled == from_spectrogram_) return;
    // The flag changes before the calls below because the helpers test it. On leaving,
    // followed_spectrogram returns null, so bind_spectrogram disconnects and sync_spectrogram_mode
    // drops the borrowed curve.
    from_spectrogram_ = enabled;
    engine_.reset();
    binding_->populate();
    binding_->rebind();
    bind_spectrogram();
    sync_spectrogram_mode();
    sync_controls();
    schedule_recompute();
}

// Returns false, with the combo untouched, when the range is off; true means the combo now lists
// spectrograms. The list and the stored id are reconciled here, so spectrogram_id_ may change as a
// result.
bool FFTPlotWidget::populate_spectrograms() {
    if (!from_spectrogram_) return false;
    QComboBox* combo = binding_->source_combo();
    // Clearing and refilling the combo would emit index changes, which must not pass for a choice
    // by the user.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const ScopeSourceEntry& e : spectrograms_) combo->addItem(e.title, e.id);
    const int found = spectrogram_id_.isEmpty() ? -1 : combo->findData(spectrogram_id_);
    if (found < 0 && !spectrogram_id_.isEmpty() && spectrograms_.empty()) {
        // A restored choice waits for the spectrograms to be pushed.
        combo->setCurrentIndex(-1);
    } else {
        // An id that is no longer listed gives way to the first entry: with "b" stored and "a" and
        // "c" listed, index 0 is selected and spectrogram_id_ becomes "a". With nothing stored and
        // nothing listed the index is -1 and the id stays empty.
        combo->setCurrentIndex(found >= 0 ? found : (combo->count() > 0 ? 0 : -1));
        const int index = combo->currentIndex();
        spectrogram_id_ = index >= 0 ? combo->itemData(index).toString() : QString();
    }
    combo->setEnabled(true);
    return true;
}

bool FFTPlotWidget::choose_spectrogram(const QString& id) {
    if (!from_spectrogram_) return false;
    spectrogram_id_ = id;
    bind_spectrogram();
    sync_spectrogram_mode();
    engine_.reset();
    announce();
    schedule_recompute();
    return true;
}

// Null when the range is off, when the stored id is not in the list, or when the listed widget is
// not a spectrogram.
SpectrogramPlotWidget* FFTPlotWidget::followed_spectrogram() const {
    if (!from_spectrogram_) return nullptr;
    const auto chosen = std::find_if(spectrograms_.begin(), spectrograms_.end(),
                                     [&](const ScopeSourceEntry& e) { return e.id == spectrogram_id_; });
    if (chosen == spectrograms_.end()) return nullptr;
    return qobject_cast<SpectrogramPlotWidget*>(chosen->widget);
}

void FFTPlotWidget::bind_spectrogram() {
    SpectrogramPlotWidget* next = followed_spectrogram();
    // Leaving early for the same spectrogram keeps the signals from being connected twice, which
    // would run every update twice.
    if (next == bound_spectrogram_.data()) return;
    if (bound_spectrogram_) disconnect(bound_spectrogram_, nullptr, this, nullptr);
    bound_spectrogram_ = next;
    if (!next) return;
    const auto follow = [this] {
        sync_spectrogram_mode();
        schedule_recompute();
    };
    connect(next, &SpectrogramPlotWidget::frame_selection_changed, this, follow);
    // The greyed controls display the spectrogram's settings, so a configuration change has to
    // refresh them too; a new frame selection does not.
    connect(next, &SpectrogramPlotWidget::spectrogram_config_changed, this, [this, follow] {
        follow();
        sync_controls();
    });
}

// Gives the spectrogram's variable a curve of its own for as long as it is followed, without
// making it a member. The borrowed id stays empty when no spectrogram is bound, when it has no
// signal, or when the variable is already a member and so has its own curve.
void FFTPlotWidget::sync_spectrogram_mode() {
    std::string id;
    QString label;
    if (SpectrogramPlotWidget* sg = bound_spectrogram_.data()) {
        const std::string candidate = sg->signal_id().toStdString();
        if (!candidate.empty() && !find(candidate)) {
            id = candidate;
            label = sg->channel_label(QString::fromStdString(candidate));
        }
    }
    // The label is compared as well, so a renamed channel still gets a fresh legend.
    if (id == borrowed_id_ && label == borrowed_label_) return;
    // A borrowed variable that has meanwhile become a member keeps its curve and spectrum, because
    // they now belong to the member; only the borrowed id is cleared.
    if (!borrowed_id_.empty() && borrowed_id_ != id && !find(borrowed_id_)) {
        engine_.forget(borrowed_id_);
        spectra_.erase(borrowed_id_);
        if (auto c = curves_.find(borrowed_id_); c != curves_.end()) {
            plot_->view_box()->remove_item(c->second);
            curves_.erase(c);
        }
    }
    borrowed_id_ = id;
    borrowed_label_ = label;
    if (!id.empty() && !curves_.contains(id)) {
        auto* curve = new plot::CurveItem();
        curve->set_pen(curve_pen(id));
        plot_->view_box()->add_item(curve);
        curves_.emplace(id, curve);
    }
    rebuild_legend();
}

analysis::SpectrumConfig FFTPlotWidget::effective_config() const {
    // Works on a copy, so config_ keeps the user's own settings for when the range is left. Fields
    // not overwritten below still come from it.
    analysis::SpectrumConfig out = config_;
    if (SpectrogramPlotWidget* sg = from_spectrogram_ ? bound_spectrogram_.data() : nullptr) {
        const analysis::SpectrogramConfig& c = sg->spectrogram_config();
        out.window = c.window;
        out.fft_size = c.resolved_fft_size();
        out.mean_removal = c.mean_removal;
        out.sample_rate_mode = c.sample_rate_mode;
        out.manual_sample_rate = c.manual_sample_rate;
    }
    return out;
}

void FFTPlotWidget::recompute_from_spectrogram() {
    sync_spectrogram_mode();
    // Cleared before the early returns, so a missing spectrogram or frame leaves no old spectrum
    // behind.
    spectra_.clear();
    SpectrogramPlotWidget* sg = bound_spectrogram_.data();
    const auto frame = sg ? sg->selected_frame() : std::nullopt;
    if (!sg || !frame) return;
    const std::string variable = sg->signal_id().toStdString();
    // Read from the spectrogram's own result and not through the engine, so the two cannot differ;
    // only the peak limit comes from this widget.
    if (!variable.empty()) spectra_.emplace(variable, analysis::frame_spectrum(sg->spectrogram(), *frame, config_.max_peaks));
    const auto window = sg->selected_frame_window();
    std::vector<std::string> others;
    for (const Member& m : members_) {
        if (m.id != variable) others.push_back(m.id);
    }
    if (others.empty() || !window) return;
    std::vector<std::shared_ptr<const TimePlotReader>> readers;
    for (const ScopeBinding::Entry& e : binding_->sources()) {
        if (auto reader = time_plot_reader(e.widget.data())) readers.push_back(std::move(reader));
    }
    // The other members are read from the time plots over the selected frame's window, which lines
    // their spectra up with the frame.
    const analysis::AnalysisScope scope(analysis::AnalysisRange::Cursor,
                                        std::make_shared<AnyPlotSource>(std::move(readers), window));
    const auto request = engine_.collect(scope, others, effective_config());
    // With an empty request nothing is computed, and the loop below takes whatever spectra the
    // engine already holds for these ids.
    if (!request.empty()) engine_.apply(request, analysis::SpectrumEngine::run(request), others);
    for (const auto& [id, spectrum] : engine_.spectra(others)) spectra_.emplace(id, spectrum);
}

// Checks follow the order in which the user has to act: create, choose, click. Only the first
// unmet step is reported, and nullopt means at least one shown curve has a valid spectrum.
std::optional<EmptyReason> FFTPlotWidget::spectrogram_reason() const {
    if (spectrograms_.empty()) {
        return EmptyReason{QStringLiteral("No spectrogram to read."),
                           QStringLiteral("Create a spectrogram instrument, or choose another range.")};
    }
    const auto chosen = std::find_if(spectrograms_.begin(), spectrograms_.end(),
                                     [&](const ScopeSourceEntry& e) { return e.id == spectrogram_id_; });
    if (chosen == spectrograms_.end()) return EmptyReason{QStringLiteral("Choose the spectrogram this FFT reads from."), {}};
    SpectrogramPlotWidget* sg = bound_spectrogram_.data();
    if (!sg || !sg->selected_frame()) {
        return EmptyReason{QStringLiteral("No point selected on %1.").arg(quoted(chosen->title)),
                           QStringLiteral("Click the spectrogram: this shows the spectrum of the frame under the click.")};
    }
    const auto ids = shown_ids();
    // none_of is also true for an empty list, so having no curves at all gives this message too.
    if (std::none_of(ids.begin(), ids.end(), [&](const std::string& id) { return displayed(id)->ok(); })) {
        return EmptyReason{QStringLiteral("The selected frame has no spectrum."), {}};
    }
    return std::nullopt;
}

}  // namespace kelvara::ui
