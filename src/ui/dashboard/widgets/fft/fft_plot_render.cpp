// The FFT's recompute (collect, run and apply on the UI thread), its empty
// states, the render and the footer.
#include "ui/dashboard/widgets/fft/fft_plot.h"

#include "ui/common/text_convert.h"
#include "ui/plot/plot_widget.h"

#include <QLabel>
#include <QStackedWidget>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace kelvara::ui {

namespace {


}  // namespace

// Two routes fill the same result map. With the link enabled the spectra come from the selected
// spectrogram frame; otherwise the engine collects, runs and stores them for the bound scope. With
// nothing shown or an unbound scope the map is emptied. Both routes end in render(), so the empty
// state and the footer follow the results even when nothing was computed.
void FFTPlotWidget::recompute() {
    binding().stop();
    ++recompute_count_;
    const analysis::AnalysisScope scope = binding().scope();
    // The ids are written into kept strings: a steady recompute allocates none.
    std::size_t count = 0;
    spectra_.for_each_shown([&](const std::string& id) {
        if (count < recompute_ids_.size()) {
            recompute_ids_[count] = id;
        } else {
            recompute_ids_.push_back(id);
        }
        ++count;
    });
    // Drops ids left over from a longer earlier list: with five kept strings and three shown ids,
    // the last two go.
    recompute_ids_.resize(count);
    const std::vector<std::string>& ids = recompute_ids_;
    std::map<std::string, analysis::SpectrumPtr>& spectra = spectra_.results();
    if (link_->enabled()) {
        // This may change the borrowed id, so the ids gathered above can be outdated from here on.
        // This branch does not read them; the link works from the members and its own variable.
        sync_spectrogram_mode();
        // The FFT's own config_ is passed, not effective_config(): the link lays the spectrogram's
        // settings over it itself and needs the own peak limit for the frame.
        link_->compute(engine_, binding().sources(), spectra_.members(), config_, spectra);
    } else if (!ids.empty() && scope.is_bound()) {
        // The request, its results and the cache entries are all reused: an
        // unchanged layout recomputes without allocating.
        auto request = engine_.collect(scope, ids, effective_config());
        // An empty request leaves nothing to run, but the loop below still asks the engine for
        // each shown id.
        if (!request.empty()) {
            analysis::SpectrumEngine::run_into(request, recompute_results_);
            engine_.store(request, recompute_results_, ids);
            recompute_results_.clear();
        }
        // The request is moved away here, so this has to stay after store(), which still reads it.
        engine_.recycle(std::move(request));
        // Entries are replaced in place and only the ids no longer shown are
        // dropped, so the map keeps its nodes.
        std::erase_if(spectra,
                      [&](const auto& item) { return std::find(ids.begin(), ids.end(), item.first) == ids.end(); });
        // Together with the erase above this leaves exactly the shown ids in the map, including
        // those shown for the first time.
        for (const std::string& id : ids) spectra.insert_or_assign(id, engine_.spectrum(id));
    } else {
        spectra.clear();
    }
    render();
}

// Judges the spectra alone, once the link or the scope has given no reason of its own. One valid
// spectrum is enough to show the plot: with three shown ids of which two failed, the third is
// drawn and no message appears. A single shown id gets a message that can name it and its cause;
// otherwise the message stays general.
std::optional<EmptyReason> FFTPlotWidget::result_reason() const {
    std::size_t count = 0;
    bool any_valid = false;
    spectra_.for_each_shown([&](const std::string& id) {
        ++count;
        any_valid = any_valid || displayed(id)->ok();
    });
    const std::string* first_id = spectra_.first_shown();
    if (!any_valid) {
        // A count of one guarantees that first_id is not null, since first_shown() and
        // for_each_shown() walk the same ids.
        if (count == 1) {
            const analysis::Spectrum& s = *displayed(*first_id);
            const QString label = channel_label(QString::fromStdString(*first_id));
            // Tested before the spectrum's own reason, so that a channel without samples gets the
            // hint about its source and not an analysis error.
            if (s.metadata().sample_count == 0) {
                return EmptyReason{QStringLiteral("No samples for %1 in the selected scope.").arg(curly_quoted(label)),
                                   QStringLiteral("Is it on %1?").arg(binding().source_text())};
            }
            if (!s.reason().empty()) {
                return EmptyReason{QStringLiteral("Cannot analyse %1: %2.")
                                       .arg(curly_quoted(label), QString::fromStdString(s.reason())),
                                   {}};
            }
            return EmptyReason{QStringLiteral("No samples in the selected scope."), {}};
        }
        return EmptyReason{QStringLiteral("None of the analysed signals have samples in the selected scope."),
                           QStringLiteral("Are they on %1?").arg(binding().source_text())};
    }
    if (!spectra_.amplitude() && first_id) {
        const analysis::Spectrum& first = *displayed(*first_id);
        if (first.ok() && !first.has_phase()) {
            return EmptyReason{QStringLiteral("%1 is not available for this spectrum.")
                                   .arg(qtext(analysis::label(spectra_.quantity()))),
                               QStringLiteral("A spectrogram frame carries amplitude only \u2014 switch Value back to "
                                              "Amplitude to see it.")};
        }
    }
    return std::nullopt;
}

// The controls are synced before any outcome is known, so they are current even when there is no
// spectrum to draw. A reason from the link or the scope goes before result_reason(), because it
// explains why the spectra are missing.
void FFTPlotWidget::render() {
    sync_controls();
    std::optional<EmptyReason> reason =
        link_->enabled() ? link_->empty_reason(spectra_.any_shown_ok()) : binding().empty_reason();
    if (!reason) reason = result_reason();
    if (reason) {
        empty_text_ = reason->text();
        empty_label_->setText(empty_text_);
        stack_->setCurrentWidget(empty_label_);
        // The canvas is hidden behind the label but keeps its items, so curves, marks and the
        // hover are emptied as well; otherwise old data would outlive the results it came from.
        curves_->clear_data();
        peaks_->clear();
        legend_->hover_at(std::nullopt);
        // This path does not go through render_peaks(), so listeners are told of the change here.
        emit peaks_changed();
        update_footer();
        legend_->update_frequency_row();
        return;
    }
    empty_text_.clear();
    stack_->setCurrentWidget(plot_);
    curves_->draw();
    render_peaks();
    legend_->refresh_hover();
    update_footer();
    legend_->update_frequency_row();
}

void FFTPlotWidget::render_peaks() {
    peaks_->draw();
    emit peaks_changed();
}

QString FFTPlotWidget::footer_text() const { return footer_->text(); }

// Describes the first shown spectrum only, whatever the others' rates and sizes are.
void FFTPlotWidget::update_footer() {
    const std::string* first = spectra_.first_shown();
    const analysis::SpectrumPtr& s = first ? displayed(*first) : analysis::empty_spectrum();
    if (!s->ok()) {
        // Forgetting the kept metadata forces the next valid spectrum to write its text. Otherwise
        // a spectrum that failed and came back unchanged would match it, and the dashes would
        // stay.
        footer_meta_.reset();
        footer_->setText(QStringLiteral("Sample rate -- \u00b7 resolution --"));
        return;
    }
    const analysis::SpectrumMetadata& meta = s->metadata();
    // The footer reads only these: the same values write the same text.
    const auto same_text = [](const analysis::SpectrumMetadata& a, const analysis::SpectrumMetadata& b) {
        // The manual rate is compared by presence only, because the text shows no more of it than
        // the "(manual)" mark; the printed rate is sample_rate(), compared on its own. A value
        // added to the text below has to be added here too, or a change in it alone would leave
        // the old footer standing.
        return a.sample_rate() == b.sample_rate() &&
               a.manual_sample_rate.has_value() == b.manual_sample_rate.has_value() && a.fft_size == b.fft_size &&
               a.frequency_resolution() == b.frequency_resolution() && a.used_samples == b.used_samples &&
               a.sample_count == b.sample_count && a.zero_padded == b.zero_padded &&
               a.non_finite_samples == b.non_finite_samples;
    };
    if (footer_meta_ && same_text(*footer_meta_, meta)) return;
    footer_meta_ = meta;
    const QString sep = QStringLiteral("  \u00b7  ");
    QString rate = QStringLiteral("fs ") + format_frequency(meta.sample_rate());
    if (meta.manual_sample_rate) rate += QStringLiteral(" (manual)");
    QStringList parts{rate, QStringLiteral("N %1").arg(meta.fft_size),
                      QStringLiteral("\u0394f ") + format_frequency(meta.frequency_resolution())};
    QString samples = QStringLiteral("%1 of %2 samples").arg(meta.used_samples).arg(meta.sample_count);
    if (meta.zero_padded) samples += QStringLiteral(" (zero-padded)");
    parts << samples;
    if (meta.non_finite_samples > 0) parts << QStringLiteral("%1 gaps").arg(meta.non_finite_samples);
    footer_->setText(parts.join(sep));
}

// Writes into the caller's buffer and returns the length; no terminating zero is added, so the
// length has to travel with the text. No value gives "--". 48000 gives "48 kHz", 0.005 gives "5
// mHz", and zero stays in Hz.
std::size_t format_frequency_to(std::optional<double> hz, std::array<char, FREQUENCY_TEXT_CAPACITY>& out) {
    const auto put = [&](std::size_t at, std::string_view text) {
        // Text that does not fit is cut at the end of the buffer. Each position passed in is 0 or
        // an earlier result of put, so it cannot exceed the size and the subtraction cannot wrap.
        const std::size_t n = std::min(text.size(), out.size() - at);
        std::copy_n(text.data(), n, out.begin() + static_cast<std::ptrdiff_t>(at));
        return at + n;
    };
    if (!hz) return put(0, "--");
    double v = *hz;
    std::string_view unit = " Hz";
    // The unit is chosen before rounding: 999.96 stays in Hz, rounds to four digits as 1000 and is
    // written "1,000 Hz".
    if (std::fabs(v) >= 1000.0) {
        v /= 1000.0;
        unit = " kHz";
    } else if (std::fabs(v) > 0.0 && std::fabs(v) < 0.01) {
        v *= 1000.0;
        unit = " mHz";
    }
    // "%.4g" in the C locale, whatever locale the process runs in.
    char number[FREQUENCY_TEXT_CAPACITY];
    const auto printed = std::to_chars(number, number + sizeof number, v, std::chars_format::general, 4);
    const std::string_view digits(number, printed.ec == std::errc() ? printed.ptr : number);
    std::size_t at = 0;
    // The C locale prints no separators: put a comma between groups of
    // thousands of the integer part ourselves.
    if (digits.find('e') == std::string_view::npos) {
        const std::size_t dot = digits.find('.');
        const std::size_t end = dot == std::string_view::npos ? digits.size() : dot;
        const std::size_t start = !digits.empty() && digits.front() == '-' ? 1 : 0;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            // Counts back from the end of the integer part: in "1235" the end is 4, so at i = 1
            // three digits remain and the comma goes before the 2. Comparing with start keeps
            // "-123" from becoming "-,123".
            if (i > start && i < end && (end - i) % 3 == 0) at = put(at, ",");
            at = put(at, digits.substr(i, 1));
        }
    } else {
        at = put(at, digits);
    }
    return put(at, unit);
}

QString format_frequency(std::optional<double> hz) {
    std::array<char, FREQUENCY_TEXT_CAPACITY> text{};
    const std::size_t length = format_frequency_to(hz, text);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(length));
}

}  // namespace kelvara::ui
