// The FFT's recompute (collect, run and apply on the UI thread), its empty
// states, the curves and the footer.
#include "ui/dashboard/widgets/fft_plot.h"

#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/text_item.h"
#include "ui/plot/marker_items.h"

#include <cstdio>

#include <QLabel>
#include <QStackedWidget>

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

using analysis::SpectrumQuantity;

namespace {

// The length is passed explicitly because a string_view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
QString quoted(const QString& text) { return QStringLiteral("\u201c") + text + QStringLiteral("\u201d"); }

}  // namespace

// The borrowed channel comes first, then the members in their own order. That order matters:
// result_reason, update_footer and on_rate_mode take the front id to stand for the whole plot.
std::vector<std::string> FFTPlotWidget::shown_ids() const {
    std::vector<std::string> out;
    out.reserve(members_.size() + 1);
    if (from_spectrogram_ && !borrowed_id_.empty()) out.push_back(borrowed_id_);
    for (const Member& m : members_) out.push_back(m.id);
    return out;
}

// A channel without a result yields the shared empty spectrum, so callers can dereference and test
// ok() without a lookup of their own. The reference points into spectra_ when there is a result,
// so it must not be kept across a recompute, which clears that map.
const analysis::SpectrumPtr& FFTPlotWidget::displayed(const std::string& channel_id) const {
    const auto it = spectra_.find(channel_id);
    return it == spectra_.end() ? analysis::empty_spectrum() : it->second;
}

// Refreshes spectra_ from one of two sources, the spectrogram or the engine, then renders on all
// paths, including the one with nothing to analyse.
void FFTPlotWidget::recompute() {
    binding_->stop();
    ++recompute_count_;
    const analysis::AnalysisScope scope = binding_->scope();
    const std::vector<std::string> ids = shown_ids();
    if (from_spectrogram_) {
        recompute_from_spectrogram();
    } else if (!ids.empty() && scope.is_bound()) {
        const auto request = engine_.collect(scope, ids, effective_config());
        // An empty request means there is nothing to run. The engine is still asked for its
        // spectra below, so results it already holds stay on show.
        if (!request.empty()) engine_.apply(request, analysis::SpectrumEngine::run(request), ids);
        // The map is rebuilt for the current ids only, which drops channels that are no longer
        // shown.
        spectra_.clear();
        for (const auto& [id, spectrum] : engine_.spectra(ids)) spectra_.emplace(id, spectrum);
    } else {
        // With no channels or no bound scope the old results must go, or render would go on
        // drawing them.
        spectra_.clear();
    }
    render();
}

// Explains why the spectra can't be drawn, or returns nothing if they can. One usable channel is
// enough to show the plot. A single channel gets a specific text, while several share a general
// one.
std::optional<EmptyReason> FFTPlotWidget::result_reason() const {
    const std::vector<std::string> ids = shown_ids();
    const bool any_valid = std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return displayed(id)->ok(); });
    if (!any_valid) {
        if (ids.size() == 1) {
            const analysis::Spectrum& s = *displayed(ids.front());
            const QString label = channel_label(QString::fromStdString(ids.front()));
            // Tested before the spectrum's own reason, since an absence of samples is better
            // explained by the choice of source than by an analysis error.
            if (s.metadata().sample_count == 0) {
                return EmptyReason{QStringLiteral("No samples for %1 in the selected scope.").arg(quoted(label)),
                                   QStringLiteral("Is it on %1?").arg(binding_->source_text())};
            }
            if (!s.reason().empty()) {
                return EmptyReason{
                    QStringLiteral("Cannot analyse %1: %2.").arg(quoted(label), QString::fromStdString(s.reason())), {}};
            }
            return EmptyReason{QStringLiteral("No samples in the selected scope."), {}};
        }
        return EmptyReason{QStringLiteral("None of the analysed signals have samples in the selected scope."),
                           QStringLiteral("Are they on %1?").arg(binding_->source_text())};
    }
    if (quantity_ != SpectrumQuantity::Amplitude && !ids.empty()) {
        // Only the first channel is checked for phase, and only if its spectrum is usable. If it
        // isn't, some other channel is valid and the plot is shown.
        const analysis::Spectrum& first = *displayed(ids.front());
        if (first.ok() && !first.has_phase()) {
            return EmptyReason{QStringLiteral("%1 is not available for this spectrum.").arg(qs(analysis::label(quantity_))),
                               QStringLiteral("A spectrogram frame carries amplitude only \u2014 switch Value back to "
                                              "Amplitude to see it.")};
        }
    }
    return std::nullopt;
}

std::vector<double> FFTPlotWidget::displayed_values(const analysis::Spectrum& s) const {
    return s.values(quantity_);
}

// Shows either the reason for an empty plot or the plot itself. Reasons from the range come before
// those from the results, because a missing source explains more than the empty spectra it leads
// to. Controls are synchronised first, so they are current in both cases.
void FFTPlotWidget::render() {
    sync_controls();
    std::optional<EmptyReason> reason = from_spectrogram_ ? spectrogram_reason() : binding_->empty_reason();
    if (!reason) reason = result_reason();
    if (reason) {
        empty_text_ = reason->text();
        empty_label_->setText(empty_text_);
        stack_->setCurrentWidget(empty_label_);
        // The curves are emptied but kept, so they can be filled again when data returns.
        for (auto& [id, curve] : curves_) curve->clear();
        peak_markers_->clear();
        selected_ring_->clear();
        for (plot::TextItem* label : peak_labels_) plot_->view_box()->remove_item(label);
        peak_labels_.clear();
        hover_at(std::nullopt);
        emit peaks_changed();
        update_footer();
        update_frequency_row();
        return;
    }
    // empty_text() returns this string, so it has to be blank while the plot is visible.
    empty_text_.clear();
    stack_->setCurrentWidget(plot_);
    draw_curves();
    render_peaks();
    // The pointer may be resting on the plot while the data changes, so the hover is applied again
    // at its old place to pick up the new values.
    if (hover_) hover_at(hover_);
    update_footer();
    update_frequency_row();
}

void FFTPlotWidget::draw_curves() {
    for (const std::string& id : shown_ids()) {
        plot::CurveItem* c = curve(id);
        if (!c) continue;
        const analysis::Spectrum& s = *displayed(id);
        if (s.ok()) {
            c->set_pen(curve_pen(id));
            c->set_data(s.frequencies(), displayed_values(s));
        } else {
            // Without this, a channel that lost its result would keep its old curve beside the
            // fresh ones.
            c->clear();
        }
    }
}

QString FFTPlotWidget::empty_text() const { return empty_text_; }

QString FFTPlotWidget::footer_text() const { return footer_->text(); }

// Describes only the first shown channel, even when others have a different rate or sample count.
// If that one has no usable spectrum, the footer shows dashes although other curves may be drawn.
void FFTPlotWidget::update_footer() {
    const std::vector<std::string> ids = shown_ids();
    const analysis::SpectrumPtr& s = ids.empty() ? analysis::empty_spectrum() : displayed(ids.front());
    if (!s->ok()) {
        footer_->setText(QStringLiteral("Sample rate -- \u00b7 resolution --"));
        return;
    }
    const analysis::SpectrumMetadata& meta = s->metadata();
    const QString sep = QStringLiteral("  \u00b7  ");
    QString rate = QStringLiteral("fs ") + format_frequency(meta.sample_rate());
    if (meta.manual_sample_rate) rate += QStringLiteral(" (manual)");
    QStringList parts{rate, QStringLiteral("N %1").arg(meta.fft_size),
                      QStringLiteral("\u0394f ") + format_frequency(meta.frequency_resolution())};
    QString samples = QStringLiteral("%1 of %2 samples").arg(meta.used_samples).arg(meta.sample_count);
    if (meta.zero_padded) samples += QStringLiteral(" (zero-padded)");
    parts << samples;
    // Listed only when there are some, so a signal without gaps keeps a shorter footer.
    if (meta.non_finite_samples > 0) parts << QStringLiteral("%1 gaps").arg(meta.non_finite_samples);
    footer_->setText(parts.join(sep));
}

// Scales to kHz from 1000 up and to mHz below 0.01, then prints four significant digits: 1500
// gives "1.5 kHz", 0.005 gives "5 mHz". Zero stays in Hz because the mHz branch excludes it. The
// unit is chosen before rounding, so 999.99 prints as "1,000 Hz".
QString format_frequency(std::optional<double> hz) {
    if (!hz) return QStringLiteral("--");
    double v = *hz;
    QString unit = QStringLiteral(" Hz");
    if (std::fabs(v) >= 1000.0) {
        v /= 1000.0;
        unit = QStringLiteral(" kHz");
    } else if (std::fabs(v) > 0.0 && std::fabs(v) < 0.01) {
        v *= 1000.0;
        unit = QStringLiteral(" mHz");
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4g", v);
    QString text = QString::fromLatin1(buf);
    // The C locale prints no separators: put a comma between groups of
    // thousands of the integer part ourselves.
    if (!text.contains(QLatin1Char('e'))) {
        const int dot = text.indexOf(QLatin1Char('.'));
        const int end = dot < 0 ? static_cast<int>(text.size()) : dot;
        const int start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
        // Counts back from the end of the integer part and stops before the sign. "2346" gets its
        // comma at index 1 and becomes "2,346", while for "-234" index 1 isn't beyond the start,
        // so no comma follows the minus.
        for (int i = end - 3; i > start; i -= 3) text.insert(i, QLatin1Char(','));
    }
    return text + unit;
}

}  // namespace kelvara::ui
