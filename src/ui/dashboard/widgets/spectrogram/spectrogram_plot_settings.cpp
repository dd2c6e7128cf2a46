// The spectrogram's settings: the transform controls of the borrowed settings
// panel, the value shown, and the workspace record "spectrogram". Transform
// changes recompute; value and colouring changes only re-map the result
// already held.
#include "ui/dashboard/widgets/spectrogram/spectrogram_plot.h"

#include "core/workspace/workspace.h"
#include "shared/json/json_convert.h"
#include "ui/dashboard/widgets/spectral/spectral_controls.h"

#include <QComboBox>
#include <QTimer>

namespace kelvara::ui {

using analysis::SampleRateMode;
using analysis::SpectrumQuantity;

// Keeps three copies of the settings in step: the members config_ and quantity_, the controls that
// show them, and the stored record. An edit in the transform controls comes back through the hooks
// bound here, which announce the change and schedule a transform. A change of value redraws the
// held result first and then schedules too. Loading a record runs with restoring_ set, so
// announce() stays silent while members and controls are overwritten.
void SpectrogramPlotWidget::bind_settings() {
    settings_.bind(config_, {.transform_changed =
                                 [this] {
                                     announce();
                                     schedule_recompute();
                                 },
                             .rate_mode_changed = [this] { sync_transform_controls(); },
                             .measured_rate = [this] { return spectrogram_->metadata().sample_rate(); },
                             .restoring = [this] { return restoring_; }});
}

void SpectrogramPlotWidget::sync_transform_controls() {
    settings_.show(config_);
    binding().show_range_entry(ScopeBinding::range_data(binding().kind()));
    // The second flag is true only in Manual mode, the one mode in which the rate shown comes from
    // config_ and not from the result.
    settings_.set_editable(true, config_.sample_rate_mode == SampleRateMode::Manual);
    show_sample_rate();
}

void SpectrogramPlotWidget::show_sample_rate() {
    settings_.show_rate(config_.sample_rate_mode == SampleRateMode::Manual, config_.manual_sample_rate,
                        spectrogram_->metadata().sample_rate());
}

void SpectrogramPlotWidget::sync_colouring_controls() {
    colouring_.show(quantity_);
    spectral::select_data(quantity_combo_, static_cast<int>(quantity_));
    selection_->show_link();
}

// Assigns quantity_ before syncing the controls, so a combo signal raised by that sync finds the
// same value and returns at once.
void SpectrogramPlotWidget::set_spectrum_quantity(std::optional<SpectrumQuantity> quantity) {
    if (!quantity || *quantity == quantity_) return;
    quantity_ = *quantity;
    colouring_.unpin();
    sync_colouring_controls();
    announce();
    // Redraws from the held result at once, without waiting for the transform scheduled below.
    render();
    // Phase and the complex parts need the complex bins, which an amplitude
    // picture does not keep: the engine transforms once to get them.
    schedule_recompute();
}

std::optional<std::pair<double, double>> SpectrogramPlotWidget::picture_levels() const {
    if (!picture_shown_) return std::nullopt;
    return image_->levels();
}

JsonValue::Object SpectrogramPlotWidget::spectrogram_settings() const {
    // The document only lends its allocator; each value is converted to JsonValue before it goes
    // out of scope.
    rapidjson::Document doc;
    const rapidjson::Value transform = config_.to_dict(doc.GetAllocator());
    JsonValue::Object o = from_rapidjson(transform).as_object();
    o.insert_or_assign("display", from_rapidjson(display_settings().to_dict(doc.GetAllocator())));
    if (quantity_ != SpectrumQuantity::Amplitude)
        o.insert_or_assign("quantity", std::string(analysis::value(quantity_)));
    o.insert_or_assign("source_instrument", binding().stored_source_id().toStdString());
    o.insert_or_assign("scope", std::string(analysis::range_value(binding().kind())));
    o.insert_or_assign("link_source", link_source());
    o.insert_or_assign("variable", drawn_);
    return o;
}

void SpectrogramPlotWidget::load_spectrogram_settings(const JsonValue& data) {
    if (!data.is_object()) return;
    const JsonValue::Object& o = data.as_object();
    restoring_ = true;
    rapidjson::Document doc;
    // Gets the whole record, because spectrogram_settings() writes the transform fields at the top
    // level and nests only the display.
    config_ = analysis::SpectrogramConfig::from_dict(to_rapidjson(data, doc.GetAllocator()));
    const JsonValue* display = o.find("display");
    colouring_.restore(display ? analysis::SpectrogramDisplay::from_dict(to_rapidjson(*display, doc.GetAllocator()))
                               : analysis::SpectrogramDisplay{});
    quantity_ = analysis::quantity_from_value(spectral::text_field(o, "quantity"));
    selection_->restore_link(spectral::flag_field(o, "link_source"));
    binding().set_kind_direct(
        analysis::range_from_value(spectral::text_field(o, "scope")).value_or(analysis::AnalysisRange::Full));
    const std::string variable = spectral::text_field(o, "variable");
    if (!variable.empty()) {
        if (members_.contains(variable)) select_signal(QString::fromStdString(variable));
        // Set after select_signal(), which clears preferred_. With "b" stored and a, b, c added in
        // this turn, a is drawn first, b takes over as the preferred one, and c does not displace
        // it.
        preferred_ = variable;
        // Members added in this same turn leave the drawn slot to it; later drops do not.
        QTimer::singleShot(0, this, [this, variable] {
            // The comparison leaves alone a different name that a later load has set since.
            if (preferred_ == variable) preferred_.clear();
        });
    }
    binding().set_source_id(QString::fromStdString(spectral::text_field(o, "source_instrument")));
    binding().populate();
    sync_transform_controls();
    sync_colouring_controls();
    // Lowered only after both syncs, so control signals they raise are not announced as user
    // edits.
    restoring_ = false;
    schedule_recompute();
}

void SpectrogramPlotWidget::save_record(WorkspaceView& out) const { out.spectrogram = spectrogram_settings(); }

void SpectrogramPlotWidget::load_record(const WorkspaceView& stored, RecordStage stage) {
    // The record is applied before the members arrive, so that preferred_ is in place when
    // add_channel() decides which one to draw.
    if (stage != RecordStage::BeforeMembers) return;
    if (!stored.spectrogram.empty()) load_spectrogram_settings(JsonValue(stored.spectrogram));
}

}  // namespace kelvara::ui
