/*
 * Ties the FFT to one chosen spectrogram and computes spectra for the frame selected there. The
 * chosen id is looked up in the pushed source list, and bind() turns it into a live widget whose
 * signals are passed on through the hooks. The borrowed variable, the inherited settings and the
 * computation all read that bound widget, so bind() has to run after the list, the choice or the
 * enabled state changes. Without a bound widget they yield nothing, or the FFT's own settings.
 */
#include "ui/dashboard/widgets/fft/fft_plot_spectrogram.h"

#include <QComboBox>
#include <algorithm>

#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/spectrogram/spectrogram_plot.h"
#include "ui/panels/analysis/analysis_plot_source.h"

namespace kelvara::ui {

namespace {


}  // namespace

void FftSpectrogramLink::populate(QComboBox* combo) {
    // Filling the combo moves its current index; blocked signals keep that from being taken for a
    // choice by the user.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const ScopeSourceEntry& e : sources_) combo->addItem(e.title, e.id);
    const int found = chosen_id_.isEmpty() ? -1 : combo->findData(chosen_id_);
    if (found < 0 && !chosen_id_.isEmpty() && sources_.empty()) {
        // A restored choice waits for the spectrograms to be pushed.
        combo->setCurrentIndex(-1);
    } else {
        // A chosen id missing from a list that has entries is replaced by the first one: with A
        // and B listed and C chosen, A becomes the choice and is stored below.
        combo->setCurrentIndex(found >= 0 ? found : (combo->count() > 0 ? 0 : -1));
        const int index = combo->currentIndex();
        chosen_id_ = index >= 0 ? combo->itemData(index).toString() : QString();
    }
    combo->setEnabled(true);
}

const ScopeSourceEntry* FftSpectrogramLink::chosen() const {
    const auto it =
        std::find_if(sources_.begin(), sources_.end(), [&](const ScopeSourceEntry& e) { return e.id == chosen_id_; });
    return it == sources_.end() ? nullptr : &*it;
}

void FftSpectrogramLink::bind() {
    const ScopeSourceEntry* entry = enabled_ ? chosen() : nullptr;
    SpectrogramPlotWidget* next = entry ? qobject_cast<SpectrogramPlotWidget*>(entry->widget) : nullptr;
    // Binding again to the same widget would connect the signals twice, and each change would then
    // be reported twice.
    if (next == bound_.data()) return;
    // Cuts only the connections from the old spectrogram to this link; those to other receivers
    // stay.
    if (bound_) disconnect(bound_, nullptr, this, nullptr);
    bound_ = next;
    if (!next) return;
    connect(next, &SpectrogramPlotWidget::frame_selection_changed, this, [this] { hooks_.frame_changed(); });
    connect(next, &SpectrogramPlotWidget::spectrogram_config_changed, this, [this] { hooks_.settings_changed(); });
}

std::pair<std::string, QString> FftSpectrogramLink::borrowed(const SpectralMembers& members) const {
    SpectrogramPlotWidget* sg = bound_.data();
    if (!sg) return {};
    const std::string candidate = sg->signal_id().toStdString();
    // A variable that is already a member is not borrowed, or it would be shown twice. An empty id
    // tells the caller that there is nothing to borrow.
    if (candidate.empty() || members.contains(candidate)) return {};
    return {candidate, sg->channel_label(QString::fromStdString(candidate))};
}

// Lays the bound spectrogram's transform settings over a copy of the FFT's own. Fields not named
// here, such as max_peaks, stay the FFT's own.
analysis::SpectrumConfig FftSpectrogramLink::effective(const analysis::SpectrumConfig& own) const {
    analysis::SpectrumConfig out = own;
    if (SpectrogramPlotWidget* sg = enabled_ ? bound_.data() : nullptr) {
        const analysis::SpectrogramConfig& c = sg->spectrogram_config();
        out.window = c.window;
        out.fft_size = c.resolved_fft_size();
        out.mean_removal = c.mean_removal;
        out.sample_rate_mode = c.sample_rate_mode;
        out.manual_sample_rate = c.manual_sample_rate;
    }
    return out;
}

// Goes from the outermost cause inwards: no spectrograms, none chosen, no frame selected, a frame
// without a spectrum. Each message thus names the first step still to be taken.
std::optional<EmptyReason> FftSpectrogramLink::empty_reason(bool any_spectrum) const {
    if (sources_.empty()) {
        return EmptyReason{QStringLiteral("No spectrogram to read."),
                           QStringLiteral("Create a spectrogram instrument, or choose another range.")};
    }
    const ScopeSourceEntry* entry = chosen();
    if (!entry) return EmptyReason{QStringLiteral("Choose the spectrogram this FFT reads from."), {}};
    SpectrogramPlotWidget* sg = bound_.data();
    if (!sg || !sg->selected_frame()) {
        return EmptyReason{
            QStringLiteral("No point selected on %1.").arg(curly_quoted(entry->title)),
            QStringLiteral("Click the spectrogram: this shows the spectrum of the frame under the click.")};
    }
    if (!any_spectrum) return EmptyReason{QStringLiteral("The selected frame has no spectrum."), {}};
    return std::nullopt;
}

void FftSpectrogramLink::compute(analysis::SpectrumEngine& engine, const std::vector<ScopeBinding::Entry>& plots,
                                 const SpectralMembers& members, const analysis::SpectrumConfig& own,
                                 std::map<std::string, analysis::SpectrumPtr>& out) const {
    // Cleared before the early return, so that losing the frame also removes the spectra of the
    // previous one.
    out.clear();
    SpectrogramPlotWidget* sg = bound_.data();
    const auto frame = sg ? sg->selected_frame() : std::nullopt;
    if (!sg || !frame) return;
    const std::string variable = sg->signal_id().toStdString();
    // The spectrogram's own variable takes its spectrum from the frame already computed; the
    // samples are not analysed again.
    if (!variable.empty()) out.emplace(variable, analysis::frame_spectrum(sg->spectrogram(), *frame, own.max_peaks));
    const auto window = sg->selected_frame_window();
    std::vector<std::string> others;
    for (const SpectralMember& m : members) {
        // A member that is also the spectrogram's variable already has the frame's spectrum.
        if (m.id != variable) others.push_back(m.id);
    }
    // Without a time window for the frame the other members cannot be matched to it, and the
    // frame's spectrum stands alone.
    if (others.empty() || !window) return;
    std::vector<std::shared_ptr<const TimePlotReader>> readers;
    for (const ScopeBinding::Entry& e : plots) {
        if (auto reader = time_plot_reader(e.widget.data())) readers.push_back(std::move(reader));
    }
    // The scope is given the frame's window, so the other members are analysed over the same
    // stretch of time as the frame.
    const analysis::AnalysisScope scope(analysis::AnalysisRange::Cursor,
                                        std::make_shared<AnyPlotSource>(std::move(readers), window));
    // Uses the spectrogram's window and size for the other members too, which keeps their spectra
    // comparable with the frame's.
    const auto request = engine.collect(scope, others, effective(own));
    if (!request.empty()) engine.apply(request, analysis::SpectrumEngine::run(request), others);
    // The variable was left out of the others, so emplace meets no existing entry and the frame's
    // spectrum stays.
    for (const auto& [id, spectrum] : engine.spectra(others)) out.emplace(id, spectrum);
}

}  // namespace kelvara::ui
