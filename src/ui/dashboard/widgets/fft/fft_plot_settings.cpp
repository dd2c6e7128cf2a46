// The FFT's settings: the quantity, the controls shown for the transform in
// use, entering and leaving the Spectrogram range, and the workspace record
// "fft".
#include "ui/dashboard/widgets/fft/fft_plot.h"

#include "core/workspace/workspace.h"
#include "shared/json/json_convert.h"
#include "ui/dashboard/widgets/common/plot_axes.h"
#include "ui/dashboard/widgets/spectral/spectral_controls.h"
#include "ui/dashboard/widgets/workspace_view_records.h"

#include <QComboBox>

namespace kelvara::ui {

using analysis::SampleRateMode;
using analysis::SpectrumQuantity;

// Writes to the controls and only reads config_, so the FFT's own settings survive a stay in the
// Spectrogram range.
void FFTPlotWidget::sync_controls() {
    // In the Spectrogram range the greyed controls show the inherited settings.
    const bool own = !link_->enabled();
    const analysis::SpectrumConfig shown = effective_config();
    settings_.show(shown);
    cursors_->show_settings();
    // The Spectrogram range is not a kind of the binding, so its entry is found by data of its
    // own.
    binding().show_range_entry(own ? ScopeBinding::range_data(binding().kind()) : SPECTROGRAM_RANGE_DATA);
    const bool manual = shown.sample_rate_mode == SampleRateMode::Manual;
    settings_.set_editable(own, manual);
    const std::string* first = spectra_.first_shown();
    // Outside Manual the field still gets the FFT's own stored rate, so it is there when the mode
    // changes. The last value is the rate in the first shown spectrum's metadata, none when
    // nothing is shown.
    settings_.show_rate(manual, manual ? shown.manual_sample_rate : config_.manual_sample_rate,
                        first ? spectra_.displayed(*first)->metadata().sampling.sample_rate : std::nullopt);
}

void FFTPlotWidget::set_quantity(SpectrumQuantity quantity) {
    // Ends repeated calls early, without a redraw, a zoom or an announcement. The quantity is
    // stored before the combo is set, so a change signal coming back from the combo would stop
    // here too.
    if (quantity == spectra_.quantity()) return;
    spectra_.set_quantity(quantity);
    spectral::select_data(quantity_combo_, static_cast<int>(quantity));
    if (quantity == SpectrumQuantity::Amplitude) {
        value_axis_->set_label(QString());
    } else {
        value_axis_->set_label(spectral::qs(analysis::label(quantity)), spectral::qs(analysis::unit(quantity)));
    }
    apply_y_scale();
    render();
    // Amplitudes and other quantities span different values, so the old value range would not suit
    // the new curves.
    zoom_to_fit();
    announce();
}

void FFTPlotWidget::set_spectrogram_sources(const std::vector<ScopeSourceEntry>& sources) {
    link_->set_sources(sources);
    // The list is kept even while the range is off, ready for when it is entered. When it is on,
    // the order below matters: bind() looks up the chosen id in the new list, and
    // follow_spectrogram() reads the variable of the spectrogram just bound.
    if (!link_->enabled()) return;
    binding().populate();
    link_->bind();
    follow_spectrogram();
}

void FFTPlotWidget::set_from_spectrogram(bool enabled) {
    if (enabled == link_->enabled()) return;
    link_->set_enabled(enabled);
    // The two ranges differ in scope and settings, so the engine starts anew for the one entered.
    engine_.reset();
    binding().populate();
    binding().rebind();
    // On leaving, bind() finds no entry and disconnects the spectrogram; the sync after it then
    // has nothing to borrow and removes the borrowed curve.
    link_->bind();
    sync_spectrogram_mode();
    sync_controls();
    schedule_recompute();
}

void FFTPlotWidget::follow_spectrogram() {
    sync_spectrogram_mode();
    schedule_recompute();
}

void FFTPlotWidget::sync_spectrogram_mode() {
    auto [id, label] = link_->borrowed(spectra_.members());
    // Each recompute in the Spectrogram range comes through here, so an unchanged variable must
    // not rebuild the legend.
    if (spectra_.borrows(id, label)) return;
    const std::string old = spectra_.borrowed();
    // The old variable's spectrum and curve are dropped unless it has since become a member, which
    // still needs both, or only its label changed.
    if (!old.empty() && old != id && !spectra_.members().contains(old)) {
        engine_.forget(old);
        spectra_.results().erase(old);
        curves_->remove(old);
    }
    // A borrowed id moves each member one place down, and with it the palette colour, so it is set
    // before the curve is added and the legend rebuilt.
    spectra_.set_borrowed(id, std::move(label));
    if (!id.empty()) curves_->add(id);
    legend_->rebuild();
}

// Writes config_ and not effective_config(), so settings taken over from a spectrogram are not
// stored as the FFT's own.
JsonValue::Object FFTPlotWidget::fft_settings() const {
    JsonValue::Object o;
    o.insert_or_assign("window", std::string(analysis::value(config_.window)));
    o.insert_or_assign("fft_size", config_.fft_size);
    o.insert_or_assign("mean_removal", std::string(analysis::value(config_.mean_removal)));
    o.insert_or_assign("max_peaks", config_.max_peaks);
    o.insert_or_assign("sample_rate_mode", std::string(analysis::value(config_.sample_rate_mode)));
    if (config_.manual_sample_rate) o.insert_or_assign("manual_sample_rate", *config_.manual_sample_rate);
    o.insert_or_assign("source_instrument", binding().stored_source_id().toStdString());
    o.insert_or_assign("scope", std::string(analysis::range_value(binding().kind())));
    o.insert_or_assign("from_spectrogram", link_->enabled());
    o.insert_or_assign("spectrogram_instrument", link_->chosen_id().toStdString());
    o.insert_or_assign("quantity", std::string(analysis::value(spectra_.quantity())));
    cursors_->save(o);
    peaks_->save(o);
    return o;
}

void FFTPlotWidget::load_fft_settings(const JsonValue& data) {
    if (!data.is_object()) return;
    const JsonValue::Object& o = data.as_object();
    restoring_ = true;
    rapidjson::Document doc;
    config_ = analysis::SpectrumConfig::from_dict(to_rapidjson(data, doc.GetAllocator()));
    peaks_->load(o);
    // Text that names no known range falls back to Full.
    binding().set_kind_direct(
        analysis::range_from_value(spectral::text_field(o, "scope")).value_or(analysis::AnalysisRange::Full));
    // Has to come before the range is switched on, because bind() then looks for this id.
    link_->set_chosen_id(QString::fromStdString(spectral::text_field(o, "spectrogram_instrument")));
    set_from_spectrogram(spectral::flag_field(o, "from_spectrogram"));
    binding().set_source_id(QString::fromStdString(spectral::text_field(o, "source_instrument")));
    set_quantity(analysis::quantity_from_value(spectral::text_field(o, "quantity")));
    cursors_->load(o);
    // The setters above return early when the stored value is already in use, so the controls are
    // brought in line with the new config_ here in any case.
    sync_controls();
    restoring_ = false;
    schedule_recompute();
}

void FFTPlotWidget::save_record(WorkspaceView& out) const {
    out.legend = stored_legend(legend_settings());
    out.fft = fft_settings();
}

void FFTPlotWidget::load_record(const WorkspaceView& stored, RecordStage stage) {
    if (stage != RecordStage::BeforeMembers) return;
    load_legend_settings(legend_record(stored.legend));
    // An empty record leaves the current settings as they are; loading it would replace config_.
    if (!stored.fft.empty()) load_fft_settings(JsonValue(stored.fft));
}

}  // namespace kelvara::ui
