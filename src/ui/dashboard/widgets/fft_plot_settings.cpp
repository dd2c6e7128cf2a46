// The FFT's transform settings: the borrowed settings panel, the quantity,
// control synchronisation and the workspace record "fft".
#include "ui/dashboard/widgets/fft_plot.h"

#include "core/workspace.h"
#include "shared/json_convert.h"
#include "ui/dashboard/widgets/plot_axes.h"
#include "ui/dashboard/widgets/spectral_controls.h"
#include "ui/dashboard/widgets/workspace_view_records.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

using analysis::MeanRemoval;
using analysis::SampleRateMode;
using analysis::SpectrumQuantity;
using analysis::WindowType;

namespace {

using spectral::qs;
using spectral::select_data;

// A missing key and a value of another type both give an empty string, so a damaged record reads
// like an incomplete one and the parsers that receive the text choose the fallback.
std::string text_of(const JsonValue::Object& o, const char* key) {
    const JsonValue* v = o.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

}  // namespace

// Builds the panel hidden, as a child of this widget, until it is borrowed. The handlers share one
// pattern: write config_, announce, then schedule a recompute that reads the new value. No control
// is given its starting value here, as sync_controls does that from the configuration.
void FFTPlotWidget::build_settings_panel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("fft_settings_panel"));
    panel->hide();
    settings_panel_ = panel;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* transform = new QGroupBox(QStringLiteral("Transform"), panel);
    auto* grid = new QGridLayout(transform);
    grid->setColumnStretch(4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Window:"), transform), 0, 0);
    window_combo_ = new QComboBox(transform);
    window_combo_->setObjectName(QStringLiteral("fft_window_combo"));
    spectral::add_entries(window_combo_, analysis::WINDOW_TYPES);
    grid->addWidget(window_combo_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Size:"), transform), 0, 2);
    size_combo_ = new QComboBox(transform);
    size_combo_->setObjectName(QStringLiteral("fft_size_combo"));
    // The size is stored as item data as well as text. The handler reads it from there, and
    // sync_controls finds the entry by it.
    for (const int size : analysis::FFT_SIZES) size_combo_->addItem(QString::number(size), size);
    size_combo_->setToolTip(
        QStringLiteral("Transform size. More points is finer frequency resolution over a longer stretch of signal"));
    grid->addWidget(size_combo_, 0, 3);
    mean_check_ = new QCheckBox(QStringLiteral("Remove mean"), transform);
    mean_check_->setObjectName(QStringLiteral("fft_mean_check"));
    mean_check_->setToolTip(QStringLiteral(
        "Subtract the mean before transforming, so a DC offset does not leak across the lowest frequencies"));
    grid->addWidget(mean_check_, 1, 0, 1, 2);
    column->addWidget(transform);

    const spectral::SampleRateControls rate = spectral::make_sample_rate_group(panel, QStringLiteral("fft"));
    rate_mode_combo_ = rate.mode;
    rate_box_ = rate.rate;
    column->addWidget(rate.group);

    connect(window_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        config_.window = static_cast<WindowType>(window_combo_->itemData(index).toInt());
        announce();
        schedule_recompute();
    });
    connect(size_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        config_.fft_size = size_combo_->itemData(index).toInt();
        announce();
        schedule_recompute();
    });
    connect(mean_check_, &QCheckBox::toggled, this, [this](bool on) {
        config_.mean_removal = on ? MeanRemoval::RemoveMean : MeanRemoval::Disabled;
        announce();
        schedule_recompute();
    });
    // The rate mode has its own method because a switch to manual also has to settle a rate and
    // update the rate box.
    connect(rate_mode_combo_, &QComboBox::currentIndexChanged, this, &FFTPlotWidget::on_rate_mode);
    connect(rate_box_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        // Loading a record can change the box through sync_controls. Without this return, the
        // displayed number would overwrite the restored rate and be announced as a user's edit.
        if (restoring_) return;
        config_.manual_sample_rate = value;
        announce();
        schedule_recompute();
    });
}

QWidget* FFTPlotWidget::settings_panel() { return settings_panel_.data(); }

// Takes the panel back from whoever borrowed it. Qt deletes children with their parent, so a panel
// left with the borrower would be destroyed along with it. Does nothing if there is no panel.
void FFTPlotWidget::return_settings_panel() {
    if (!settings_panel_) return;
    settings_panel_->hide();
    settings_panel_->setParent(this);
}

// Gives the rate stored under sampling for the first shown channel, which show_rate receives
// beside the manual one. The footer calls sample_rate() on the metadata instead. Empty if no
// channel is shown or no rate was found.
std::optional<double> FFTPlotWidget::first_measured_rate() const {
    const std::string* first = first_shown();
    if (!first) return std::nullopt;
    return displayed(*first)->metadata().sampling.sample_rate;
}

void FFTPlotWidget::on_rate_mode(int index) {
    if (index < 0) return;
    const auto mode = static_cast<SampleRateMode>(rate_mode_combo_->itemData(index).toInt());
    // Choosing the current mode again must not schedule a recompute or settle a new manual rate.
    if (mode == config_.sample_rate_mode) return;
    config_.sample_rate_mode = mode;
    if (mode == SampleRateMode::Manual) {
        const auto ids = shown_ids();
        const std::optional<double> measured =
            ids.empty() ? std::nullopt : displayed(ids.front())->metadata().sample_rate();
        // Both the earlier manual rate and the rate of the first shown channel are handed over,
        // and the second is empty if nothing is shown. This has to happen before sync_controls,
        // which puts the result in the box.
        config_.manual_sample_rate = spectral::manual_rate_for(config_.manual_sample_rate, measured);
    }
    sync_controls();
    announce();
    schedule_recompute();
}

// Copies the state into the controls, never the other way round. Window, size, mean and rate come
// from the effective configuration, while the cursor mode and snapping come from cursors_ and are
// not inherited. render calls this on each pass, so it must not set off the handlers.
void FFTPlotWidget::sync_controls() {
    // In the Spectrogram range the greyed controls show the inherited settings.
    const analysis::SpectrumConfig shown_config = effective_config();
    select_data(window_combo_, static_cast<int>(shown_config.window));
    // The resolved size is used because the combo can only select a size it has an entry for.
    select_data(size_combo_, shown_config.resolved_fft_size());
    select_data(rate_mode_combo_, static_cast<int>(shown_config.sample_rate_mode));
    select_data(cursor_mode_combo_, static_cast<int>(cursors_->mode()));
    select_data(snap_combo_, static_cast<int>(cursors_->snap()));
    binding_->show_range_entry(from_spectrogram_ ? SPECTROGRAM_RANGE_DATA : ScopeBinding::range_data(binding_->kind()));
    {
        // setChecked would otherwise emit toggled, and the handler would write an inherited
        // setting into config_ and schedule another recompute. The block ends with the braces.
        const QSignalBlocker block(mean_check_);
        mean_check_->setChecked(shown_config.mean_removal == MeanRemoval::RemoveMean);
    }
    const bool manual = shown_config.sample_rate_mode == SampleRateMode::Manual;
    window_combo_->setEnabled(!from_spectrogram_);
    size_combo_->setEnabled(!from_spectrogram_);
    mean_check_->setEnabled(!from_spectrogram_);
    rate_mode_combo_->setEnabled(!from_spectrogram_);
    // The box can be edited only in manual mode, and not while the settings are inherited from a
    // spectrogram.
    rate_box_->setEnabled(manual && !from_spectrogram_);
    // In manual mode the box gets the effective rate, which may be inherited. Otherwise it gets
    // the widget's own stored rate, so that one isn't lost from view.
    spectral::show_rate(rate_box_, manual, manual ? shown_config.manual_sample_rate : config_.manual_sample_rate,
                        first_measured_rate());
}

// The quantity is stored first, because scaling and rendering read it. Selecting the current
// quantity returns early, which keeps the zoom as it is.
void FFTPlotWidget::set_quantity(SpectrumQuantity quantity) {
    if (quantity == quantity_) return;
    quantity_ = quantity;
    select_data(quantity_combo_, static_cast<int>(quantity));
    if (quantity == SpectrumQuantity::Amplitude) {
        value_axis_->set_label(QString());
    } else {
        value_axis_->set_label(qs(analysis::label(quantity)), qs(analysis::unit(quantity)));
    }
    // The scale is set before rendering, since render_peaks drops points that aren't finite on the
    // current axis. Zooming comes after it, so that it fits the new curves and not the old ones.
    apply_y_scale();
    render();
    zoom_to_fit();
    announce();
}

// Writes the widget's own config_, not the effective one, so settings inherited from a spectrogram
// don't replace the user's in the workspace. load_fft_settings reads the same keys, so a renamed
// key has to change in both.
JsonValue::Object FFTPlotWidget::fft_settings() const {
    JsonValue::Object o;
    o.insert_or_assign("window", std::string(analysis::value(config_.window)));
    o.insert_or_assign("fft_size", config_.fft_size);
    o.insert_or_assign("mean_removal", std::string(analysis::value(config_.mean_removal)));
    o.insert_or_assign("max_peaks", config_.max_peaks);
    o.insert_or_assign("sample_rate_mode", std::string(analysis::value(config_.sample_rate_mode)));
    // Left out when no manual rate was set, so that an unset rate isn't stored as a number.
    if (config_.manual_sample_rate) o.insert_or_assign("manual_sample_rate", *config_.manual_sample_rate);
    o.insert_or_assign("source_instrument", binding_->source_id().toStdString());
    o.insert_or_assign("scope", std::string(analysis::range_value(binding_->kind())));
    o.insert_or_assign("from_spectrogram", from_spectrogram_);
    o.insert_or_assign("spectrogram_instrument", spectrogram_id_.toStdString());
    o.insert_or_assign("quantity", std::string(analysis::value(quantity_)));
    o.insert_or_assign("cursor_mode", std::string(analysis::value(cursors_->mode())));
    o.insert_or_assign("peak_snap", std::string(analysis::value(cursors_->snap())));
    // Leaving the key out means that all channels are analysed, since loading clears the set
    // before it looks for the key.
    if (!peaks_off_.empty()) {
        JsonValue::Array off;
        for (const std::string& id : peaks_off_) off.emplace_back(id);  // a std::set is sorted
        o.insert_or_assign("peaks_off", std::move(off));
    }
    return o;
}

// Restores a record written by fft_settings. Anything but an object is ignored and leaves the
// state alone. restoring_ stays set until the controls are in step, and the recompute is scheduled
// after that, with all the settings in place.
void FFTPlotWidget::load_fft_settings(const JsonValue& data) {
    if (!data.is_object()) return;
    const JsonValue::Object& o = data.as_object();
    restoring_ = true;
    // Its allocator owns the memory of the converted value, so the document has to live until
    // from_dict has finished reading.
    rapidjson::Document doc;
    config_ = analysis::SpectrumConfig::from_dict(to_rapidjson(data, doc.GetAllocator()));
    peaks_off_.clear();
    if (const JsonValue* off = o.find("peaks_off"); off && off->is_array()) {
        for (const JsonValue& v : off->as_array()) {
            // An entry that isn't a string is skipped, and the rest of the list is still used.
            if (v.is_string()) peaks_off_.insert(v.as_string());
        }
    }
    binding_->set_kind_direct(analysis::range_from_value(text_of(o, "scope")).value_or(analysis::AnalysisRange::Full));
    // The id is stored before the switch below, so that turning the spectrogram range on already
    // finds the restored instrument.
    spectrogram_id_ = QString::fromStdString(text_of(o, "spectrogram_instrument"));
    const JsonValue* from = o.find("from_spectrogram");
    // A missing key or a value that isn't a boolean counts as false, which leaves the widget on
    // its own range.
    set_from_spectrogram(from && from->is_bool() && from->as_bool());
    binding_->set_source_id(QString::fromStdString(text_of(o, "source_instrument")));
    set_quantity(analysis::quantity_from_value(text_of(o, "quantity")));
    cursors_->set_mode(analysis::frequency_cursor_mode_from_value(text_of(o, "cursor_mode")));
    cursors_->set_snap(analysis::peak_snap_from_value(text_of(o, "peak_snap")));
    // Must run while restoring_ is still set, because it can change the rate box, whose handler
    // checks the flag.
    sync_controls();
    restoring_ = false;
    schedule_recompute();
}

void FFTPlotWidget::save_record(WorkspaceView& out) const {
    out.legend = stored_legend(legend_settings());
    out.fft = fft_settings();
}

void FFTPlotWidget::load_record(const WorkspaceView& stored, RecordStage stage) {
    // The record is loaded once, in the stage before the members exist, so they arrive with the
    // settings already in place. Other stages do nothing.
    if (stage != RecordStage::BeforeMembers) return;
    load_legend_settings(legend_record(stored.legend));
    // A view stored without FFT settings keeps the current ones, whereas the legend is loaded in
    // either case.
    if (!stored.fft.empty()) load_fft_settings(JsonValue(stored.fft));
}

}  // namespace kelvara::ui
