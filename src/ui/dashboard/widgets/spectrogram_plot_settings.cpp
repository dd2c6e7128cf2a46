// The spectrogram's transform and colouring controls, the borrowed settings
// panel and the workspace record "spectrogram". Transform changes recompute;
// value and colouring changes only re-map the result already held.
#include "ui/dashboard/widgets/spectrogram_plot.h"

#include "core/workspace.h"
#include "shared/json_convert.h"
#include "ui/dashboard/widgets/spectral_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace kelvara::ui {

using analysis::AmplitudeScale;
using analysis::DynamicRangeMode;
using analysis::MeanRemoval;
using analysis::Overlap;
using analysis::SampleRateMode;
using analysis::SpectrumQuantity;
using analysis::WindowType;

namespace {

using spectral::qs;
using spectral::select_data;

// A missing key and a value of another type both come back as an empty string, so callers need
// only one test for "not given".
std::string text_of(const JsonValue::Object& o, const char* key) {
    const JsonValue* v = o.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

// The wide range replaces the spin box's default of 0 to 99.99, which would clamp negative decibel
// limits to 0. With keyboard tracking off, typing -120 reports one value when the edit is
// finished, not one for each keystroke, which spares a render per digit.
QDoubleSpinBox* limit_box(QWidget* parent, const char* name, const QString& tooltip) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(-1e12, 1e12);
    box->setDecimals(2);
    box->setSingleStep(5.0);
    box->setKeyboardTracking(false);
    box->setToolTip(tooltip);
    return box;
}

}  // namespace

// Combo entries carry their value as item data, and the handlers read that data rather than the
// row, so entries can be reordered freely. The signals are connected last: filling an empty combo
// selects its first row and emits currentIndexChanged, which would otherwise overwrite config_ and
// display_ during construction.
void SpectrogramPlotWidget::build_settings_panel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("spectrogram_settings_panel"));
    panel->hide();
    settings_panel_ = panel;
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    outer->addLayout(column);

    auto* transform = new QGroupBox(QStringLiteral("Transform"), panel);
    auto* grid = new QGridLayout(transform);
    grid->setColumnStretch(4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Window:"), transform), 0, 0);
    window_combo_ = new QComboBox(transform);
    window_combo_->setObjectName(QStringLiteral("spectrogram_window_combo"));
    spectral::add_entries(window_combo_, analysis::WINDOW_TYPES);
    grid->addWidget(window_combo_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Size:"), transform), 0, 2);
    size_combo_ = new QComboBox(transform);
    size_combo_->setObjectName(QStringLiteral("spectrogram_size_combo"));
    for (const int size : analysis::SPECTROGRAM_FFT_SIZES) size_combo_->addItem(QString::number(size), size);
    size_combo_->setToolTip(QStringLiteral(
        "Window size. A longer window resolves frequency more finely and time more coarsely \u2014 the trade a "
        "spectrogram is tuned by"));
    grid->addWidget(size_combo_, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Overlap:"), transform), 1, 0);
    overlap_combo_ = new QComboBox(transform);
    overlap_combo_->setObjectName(QStringLiteral("spectrogram_overlap_combo"));
    // The item data is the overlap's own value, not the enumerator's integer. The handler below
    // and sync_transform_controls must both convert with the matching functions,
    // overlap_from_value and value.
    spectral::add_entries(overlap_combo_, analysis::OVERLAPS, [](Overlap o) { return analysis::value(o); });
    grid->addWidget(overlap_combo_, 1, 1);
    mean_check_ = new QCheckBox(QStringLiteral("Remove mean"), transform);
    mean_check_->setObjectName(QStringLiteral("spectrogram_mean_check"));
    mean_check_->setToolTip(QStringLiteral(
        "Subtract each window's mean before transforming, so a DC offset does not leak across the lowest "
        "frequencies"));
    grid->addWidget(mean_check_, 1, 2, 1, 2);
    column->addWidget(transform);

    const spectral::SampleRateControls rate = spectral::make_sample_rate_group(panel, QStringLiteral("spectrogram"));
    rate_mode_combo_ = rate.mode;
    rate_box_ = rate.rate;
    column->addWidget(rate.group);

    auto* colouring = new QGroupBox(QStringLiteral("Colouring"), panel);
    auto* cgrid = new QGridLayout(colouring);
    cgrid->setColumnStretch(4, 1);
    cgrid->addWidget(new QLabel(QStringLiteral("Amplitude:"), colouring), 0, 0);
    scale_combo_ = new QComboBox(colouring);
    scale_combo_->setObjectName(QStringLiteral("spectrogram_scale_combo"));
    spectral::add_entries(scale_combo_, std::array{AmplitudeScale::Linear, AmplitudeScale::Logarithmic});
    cgrid->addWidget(scale_combo_, 0, 1);
    cgrid->addWidget(new QLabel(QStringLiteral("Map:"), colouring), 0, 2);
    map_combo_ = new QComboBox(colouring);
    map_combo_->setObjectName(QStringLiteral("spectrogram_map_combo"));
    for (const std::string_view name : analysis::COLOR_MAPS) map_combo_->addItem(qs(name), qs(name));
    map_combo_->setToolTip(QStringLiteral("Colour map"));
    cgrid->addWidget(map_combo_, 0, 3);
    cgrid->addWidget(new QLabel(QStringLiteral("Range:"), colouring), 1, 0);
    range_mode_combo_ = new QComboBox(colouring);
    range_mode_combo_->setObjectName(QStringLiteral("spectrogram_range_mode_combo"));
    spectral::add_entries(range_mode_combo_, std::array{DynamicRangeMode::Auto, DynamicRangeMode::Manual});
    cgrid->addWidget(range_mode_combo_, 1, 1);
    cgrid->addWidget(new QLabel(QStringLiteral("Min:"), colouring), 1, 2);
    min_box_ = limit_box(colouring, "spectrogram_min_box", QStringLiteral("The value the darkest colour represents"));
    cgrid->addWidget(min_box_, 1, 3);
    cgrid->addWidget(new QLabel(QStringLiteral("Max:"), colouring), 2, 2);
    max_box_ = limit_box(colouring, "spectrogram_max_box", QStringLiteral("The value the brightest colour represents"));
    cgrid->addWidget(max_box_, 2, 3);
    outer->addWidget(colouring);

    connect(window_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A combo without a current entry reports -1. Its item data would convert to 0 and be
        // taken for a real choice.
        if (index < 0) return;
        config_.window = static_cast<WindowType>(window_combo_->itemData(index).toInt());
        transform_changed();
    });
    connect(size_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        config_.fft_size = size_combo_->itemData(index).toInt();
        transform_changed();
    });
    connect(overlap_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        config_.overlap = analysis::overlap_from_value(static_cast<std::int64_t>(overlap_combo_->itemData(index).toInt()));
        transform_changed();
    });
    connect(mean_check_, &QCheckBox::toggled, this, [this](bool on) {
        config_.mean_removal = on ? MeanRemoval::RemoveMean : MeanRemoval::Disabled;
        transform_changed();
    });
    connect(rate_mode_combo_, &QComboBox::currentIndexChanged, this, &SpectrogramPlotWidget::on_rate_mode);
    connect(rate_box_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        // Loading a record fills this box through show_sample_rate, and that must not count as an
        // edit by the user.
        if (restoring_) return;
        config_.manual_sample_rate = value;
        transform_changed();
    });
    connect(scale_combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) set_amplitude_scale(static_cast<AmplitudeScale>(scale_combo_->itemData(index).toInt()));
    });
    connect(map_combo_, &QComboBox::currentIndexChanged, this, &SpectrogramPlotWidget::on_color_map);
    connect(range_mode_combo_, &QComboBox::currentIndexChanged, this, &SpectrogramPlotWidget::on_range_mode);
    // Both boxes share one handler that reads the pair afresh, so the changed value itself is not
    // passed on.
    connect(min_box_, &QDoubleSpinBox::valueChanged, this, [this] { on_limits(); });
    connect(max_box_, &QDoubleSpinBox::valueChanged, this, [this] { on_limits(); });
}

QWidget* SpectrogramPlotWidget::settings_panel() { return settings_panel_.data(); }

// The panel may sit inside another parent while it is borrowed. Taking it back as a child ties its
// lifetime to this widget again, so it is not deleted along with the borrower. A null pointer
// means there is no panel left to take back.
void SpectrogramPlotWidget::return_settings_panel() {
    if (!settings_panel_) return;
    settings_panel_->hide();
    settings_panel_->setParent(this);
}

// Common end of the transform edits. Callers write config_ first, so that the announcement and the
// recompute both find the new setting.
void SpectrogramPlotWidget::transform_changed() {
    announce();
    schedule_recompute();
}

void SpectrogramPlotWidget::on_rate_mode(int index) {
    if (index < 0) return;
    const auto mode = static_cast<SampleRateMode>(rate_mode_combo_->itemData(index).toInt());
    // Choosing the mode already in force must not announce a change or cost a recompute.
    if (mode == config_.sample_rate_mode) return;
    config_.sample_rate_mode = mode;
    if (mode == SampleRateMode::Manual) {
        // The starting rate is worked out from the stored manual rate and the rate of the result
        // held, before the controls are synced, so the box that becomes editable shows the rate
        // that will be used.
        config_.manual_sample_rate =
            spectral::manual_rate_for(config_.manual_sample_rate, spectrogram_->metadata().sample_rate());
    }
    sync_transform_controls();
    transform_changed();
}

// Copies config_ into the controls, never the other way. Call it after changing config_ from code,
// or the panel keeps showing the old settings.
void SpectrogramPlotWidget::sync_transform_controls() {
    select_data(window_combo_, static_cast<int>(config_.window));
    // The resolved size is looked up, not the raw setting, so the combo shows the size the
    // configuration resolves to.
    select_data(size_combo_, config_.resolved_fft_size());
    select_data(overlap_combo_, analysis::value(config_.overlap));
    select_data(rate_mode_combo_, static_cast<int>(config_.sample_rate_mode));
    binding_->show_range_entry(ScopeBinding::range_data(binding_->kind()));
    {
        // Unblocked, a changed check mark would run the toggled handler and schedule a recompute
        // for a setting that is already in config_.
        const QSignalBlocker block(mean_check_);
        mean_check_->setChecked(config_.mean_removal == MeanRemoval::RemoveMean);
    }
    rate_box_->setEnabled(config_.sample_rate_mode == SampleRateMode::Manual);
    show_sample_rate();
}

// Reads the metadata without testing ok(), so spectrogram_ must point to a result object at all
// times; failure is told by ok(), not by a null pointer.
void SpectrogramPlotWidget::show_sample_rate() {
    spectral::show_rate(rate_box_, config_.sample_rate_mode == SampleRateMode::Manual, config_.manual_sample_rate,
                        spectrogram_->metadata().sample_rate());
}

// Copies display_, quantity_ and link_ into the controls. Handlers that change the scale, quantity
// or range mode call it because those settings affect one another's widgets: the scale decides the
// dB button and the unit of the limits, and the range mode decides whether the limits can be
// edited.
void SpectrogramPlotWidget::sync_colouring_controls() {
    select_data(scale_combo_, static_cast<int>(display_.scale));
    select_data(range_mode_combo_, static_cast<int>(display_.range_mode));
    // A map name the combo does not offer leaves the combo where it was, and display_ keeps the
    // name.
    if (const int found = map_combo_->findData(QString::fromStdString(display_.color_map)); found >= 0) {
        const QSignalBlocker block(map_combo_);
        map_combo_->setCurrentIndex(found);
    }
    select_data(quantity_combo_, static_cast<int>(quantity_));
    const bool amplitude = quantity_ == SpectrumQuantity::Amplitude;
    {
        const QSignalBlocker block(db_button_);
        db_button_->setChecked(display_.scale == AmplitudeScale::Logarithmic);
    }
    db_button_->setEnabled(amplitude);
    QString suffix;
    // Logarithmic amplitude gives " dB" and phase gives " rad"; linear amplitude and the remaining
    // quantities show bare numbers. The scale alone is not enough, because it stays Logarithmic
    // while phase is shown.
    if (amplitude && display_.scale == AmplitudeScale::Logarithmic) suffix = QStringLiteral(" dB");
    if (quantity_ == SpectrumQuantity::Phase) suffix = QStringLiteral(" rad");
    const bool manual = display_.range_mode == DynamicRangeMode::Manual;
    for (auto [box, value] : {std::pair{min_box_, display_.range_min}, std::pair{max_box_, display_.range_max}}) {
        // Each box is blocked while it is written. Otherwise setting the minimum would run
        // on_limits while the maximum box still shows its old value, announcing and rendering a
        // half-updated range.
        const QSignalBlocker block(box);
        box->setSuffix(suffix);
        box->setValue(value);
        box->setEnabled(manual);
    }
    // The Link box is made in build_cursor_tools, not with this panel, so it may not exist yet.
    if (link_check_) {
        const QSignalBlocker block(link_check_);
        link_check_->setChecked(link_);
    }
}

// An empty or unchanged quantity is ignored. The held result is rendered under the new quantity at
// once, and the recompute follows.
void SpectrogramPlotWidget::set_spectrum_quantity(std::optional<SpectrumQuantity> quantity) {
    if (!quantity || *quantity == quantity_) return;
    quantity_ = *quantity;
    // Pinned levels describe another quantity.
    if (display_.range_mode == DynamicRangeMode::Manual) display_.range_mode = DynamicRangeMode::Auto;
    sync_colouring_controls();
    announce();
    render();
    // Phase and the complex parts need the complex bins, which an amplitude
    // picture does not keep: the engine transforms once to get them.
    schedule_recompute();
}

// Manual limits are numbers in the old scale: a limit of 0.5 picked on linear amplitude would be
// read as 0.5 dB after the switch. In Manual mode they are therefore replaced by the levels Auto
// would choose in the new scale, and the mode stays Manual.
void SpectrogramPlotWidget::set_amplitude_scale(std::optional<AmplitudeScale> scale) {
    if (!scale || *scale == display_.scale) return;
    display_.scale = *scale;
    if (display_.range_mode == DynamicRangeMode::Manual) {
        // Copied after the new scale is stored, so the probe resolves its levels in that scale.
        // Working on a copy keeps display_ itself out of Auto.
        analysis::SpectrogramDisplay automatic = display_;
        automatic.range_mode = DynamicRangeMode::Auto;
        const analysis::DisplayImagePtr probe = analysis::resolve_display(spectrogram_, automatic, quantity_);
        // Without a usable probe the limits fall back to 0 and 1, so no number from the old scale
        // survives.
        const auto [lo, hi] = probe->ok() ? probe->levels() : std::pair{0.0, 1.0};
        display_.range_min = lo;
        display_.range_max = hi;
    }
    sync_colouring_controls();
    announce();
    render();
}

// Going to Manual takes over the levels on screen, so the picture does not jump: if Auto shows -80
// to -10, the boxes open at -80 and -10. With no picture the limits stored earlier stay. Going
// back to Auto leaves the limits stored but unused.
void SpectrogramPlotWidget::on_range_mode(int index) {
    if (index < 0) return;
    const auto mode = static_cast<DynamicRangeMode>(range_mode_combo_->itemData(index).toInt());
    if (mode == display_.range_mode) return;
    if (mode == DynamicRangeMode::Manual) {
        if (const auto levels = picture_levels()) {
            display_.range_min = levels->first;
            display_.range_max = levels->second;
        }
    }
    display_.range_mode = mode;
    sync_colouring_controls();
    announce();
    render();
}

// Limits are stored in either mode, but only Manual draws with them. Both values come from the
// boxes, so they carry the boxes' two decimals. The guard keeps a record being loaded from being
// overwritten by boxes that are only partly filled.
void SpectrogramPlotWidget::on_limits() {
    if (restoring_) return;
    display_.range_min = min_box_->value();
    display_.range_max = max_box_->value();
    announce();
    if (display_.range_mode == DynamicRangeMode::Manual) render();
}

// The map is identified by name rather than by row, so a stored choice does not depend on the
// order of the list.
void SpectrogramPlotWidget::on_color_map(int index) {
    if (index < 0) return;
    const std::string name = map_combo_->itemData(index).toString().toStdString();
    if (name.empty() || name == display_.color_map) return;
    display_.color_map = name;
    announce();
    render();
}

// The image item is asked only while a picture is shown, so on_range_mode cannot adopt levels that
// are not on screen.
std::optional<std::pair<double, double>> SpectrogramPlotWidget::picture_levels() const {
    if (!picture_shown_) return std::nullopt;
    return image_->levels();
}

// The transform's keys lie at the top level of the record and the display settings in a nested
// object. load_spectrogram_settings relies on this layout when it hands the whole record to
// SpectrogramConfig. The document only lends its allocator, and must outlive both conversions.
JsonValue::Object SpectrogramPlotWidget::spectrogram_settings() const {
    rapidjson::Document doc;
    const rapidjson::Value transform = config_.to_dict(doc.GetAllocator());
    JsonValue::Object o = from_rapidjson(transform).as_object();
    o.insert_or_assign("display", from_rapidjson(display_.to_dict(doc.GetAllocator())));
    // Amplitude is left out, so a reader has to take a missing quantity as Amplitude.
    if (quantity_ != SpectrumQuantity::Amplitude) o.insert_or_assign("quantity", std::string(analysis::value(quantity_)));
    o.insert_or_assign("source_instrument", binding_->source_id().toStdString());
    o.insert_or_assign("scope", std::string(analysis::range_value(binding_->kind())));
    o.insert_or_assign("link_source", link_);
    o.insert_or_assign("variable", drawn_);
    return o;
}

// Replaces the settings as a whole: state is assigned first, then the controls are synced, and a
// single recompute is scheduled at the end. A value that is not an object changes nothing. While
// restoring_ is set, the rate and limit handlers ignore the values written to their boxes.
void SpectrogramPlotWidget::load_spectrogram_settings(const JsonValue& data) {
    if (!data.is_object()) return;
    const JsonValue::Object& o = data.as_object();
    restoring_ = true;
    rapidjson::Document doc;
    config_ = analysis::SpectrogramConfig::from_dict(to_rapidjson(data, doc.GetAllocator()));
    if (const JsonValue* display = o.find("display")) {
        display_ = analysis::SpectrogramDisplay::from_dict(to_rapidjson(*display, doc.GetAllocator()));
    } else {
        // A record without display settings resets them to the defaults instead of keeping those
        // of the widget's earlier state.
        display_ = analysis::SpectrogramDisplay{};
    }
    quantity_ = analysis::quantity_from_value(text_of(o, "quantity"));
    const JsonValue* link = o.find("link_source");
    // Anything but a boolean true means off; the number 1, for instance, does not switch the link
    // on. The field is set directly because set_link_source would announce a change and move the
    // source plot in the middle of the load.
    link_ = link && link->is_bool() && link->as_bool();
    // A scope that is missing or not recognised becomes Full.
    binding_->set_kind_direct(analysis::range_from_value(text_of(o, "scope")).value_or(analysis::AnalysisRange::Full));
    const std::string variable = text_of(o, "variable");
    if (!variable.empty()) {
        // A signal that is already a member is selected now. The name is also remembered, since
        // the members may only be added after this call.
        if (find(variable)) select_signal(QString::fromStdString(variable));
        preferred_ = variable;
        // Members added in this same turn leave the drawn slot to it; later drops do not.
        QTimer::singleShot(0, this, [this, variable] {
            if (preferred_ == variable) preferred_.clear();
        });
    }
    binding_->set_source_id(QString::fromStdString(text_of(o, "source_instrument")));
    binding_->populate();
    sync_transform_controls();
    sync_colouring_controls();
    restoring_ = false;
    schedule_recompute();
}

void SpectrogramPlotWidget::save_record(WorkspaceView& out) const { out.spectrogram = spectrogram_settings(); }

// Loads only in the stage before the members are added, so that preferred_ is already set when
// they arrive. An empty record leaves the present settings untouched.
void SpectrogramPlotWidget::load_record(const WorkspaceView& stored, RecordStage stage) {
    if (stage != RecordStage::BeforeMembers) return;
    if (!stored.spectrogram.empty()) load_spectrogram_settings(JsonValue(stored.spectrogram));
}

}  // namespace kelvara::ui
