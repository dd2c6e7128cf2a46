// The FFT's spectrogram range: the source selector lists spectrogram
// instruments instead of time plots, the own transform controls are greyed,
// and the stored range and source plot come back when the range is left.
#include "ui/dashboard/widgets/fft_plot.h"

#include <QComboBox>

#include <algorithm>

namespace kelvara::ui {

namespace {

QString quoted(const QString& text) { return QStringLiteral("\u201c") + text + QStringLiteral("\u201d"); }

}  // namespace

void FFTPlotWidget::set_spectrogram_sources(const std::vector<ScopeSourceEntry>& sources) {
    spectrograms_ = sources;
    if (!from_spectrogram_) return;
    binding_->populate();
    schedule_recompute();
}

void FFTPlotWidget::set_from_spectrogram(bool enabled) {
    if (enabled == from_spectrogram_) return;
    from_spectrogram_ = enabled;
    engine_.reset();
    binding_->populate();
    binding_->rebind();
    sync_controls();
    schedule_recompute();
}

bool FFTPlotWidget::populate_spectrograms() {
    if (!from_spectrogram_) return false;
    QComboBox* combo = binding_->source_combo();
    const QSignalBlocker block(combo);
    combo->clear();
    for (const ScopeSourceEntry& e : spectrograms_) combo->addItem(e.title, e.id);
    const int found = spectrogram_id_.isEmpty() ? -1 : combo->findData(spectrogram_id_);
    if (found < 0 && !spectrogram_id_.isEmpty() && spectrograms_.empty()) {
        // A restored choice waits for the spectrograms to be pushed.
        combo->setCurrentIndex(-1);
    } else {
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
    engine_.reset();
    announce();
    schedule_recompute();
    return true;
}

std::optional<EmptyReason> FFTPlotWidget::spectrogram_reason() const {
    if (spectrograms_.empty()) {
        return EmptyReason{QStringLiteral("No spectrogram to read."),
                           QStringLiteral("Create a spectrogram instrument, or choose another range.")};
    }
    const auto chosen = std::find_if(spectrograms_.begin(), spectrograms_.end(),
                                     [&](const ScopeSourceEntry& e) { return e.id == spectrogram_id_; });
    if (chosen == spectrograms_.end()) return EmptyReason{QStringLiteral("Choose the spectrogram this FFT reads from."), {}};
    return EmptyReason{QStringLiteral("No point selected on %1.").arg(quoted(chosen->title)),
                       QStringLiteral("Click the spectrogram: this shows the spectrum of the frame under the click.")};
}

}  // namespace kelvara::ui
