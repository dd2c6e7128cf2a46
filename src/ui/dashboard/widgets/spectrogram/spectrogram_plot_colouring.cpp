/*
 * Keeps one set of display settings, display_, in step with the controls that edit it. A control's
 * signal leads to a handler that writes display_ and then tells the owner through hooks_.changed
 * whether the picture must be drawn again. show() goes the other way and writes display_ into the
 * controls. restore() and unpin() touch display_ alone, so the controls keep their old values
 * until show() is called. A change of scale or range mode can also replace the limits, which is
 * why those two handlers call show() themselves.
 */
#include "ui/dashboard/widgets/spectrogram/spectrogram_plot_colouring.h"

#include "ui/dashboard/widgets/spectral/spectral_controls.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>

#include <array>
#include <string>

namespace kelvara::ui {

using analysis::AmplitudeScale;
using analysis::DynamicRangeMode;
using analysis::SpectrumQuantity;

namespace {

// With keyboard tracking off, valueChanged waits until typing is finished. Otherwise typing 250
// would apply 2 and 25 as limits on the way.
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

// The controls are filled before their signals are connected, because the first item added to an
// empty combo box already changes its current index and would reach a handler. The lambdas capture
// this while the connections end with host_, so this object has to live as long as the controls
// can still signal.
SpectrogramColouring::SpectrogramColouring(QWidget* host, Hooks hooks) : host_(host), hooks_(std::move(hooks)) {
    group_ = new QGroupBox(QStringLiteral("Colouring"), host);
    auto* grid = new QGridLayout(group_);
    grid->setColumnStretch(4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Amplitude:"), group_), 0, 0);
    scale_combo_ = new QComboBox(group_);
    scale_combo_->setObjectName(QStringLiteral("spectrogram_scale_combo"));
    spectral::add_entries(scale_combo_, std::array{AmplitudeScale::Linear, AmplitudeScale::Logarithmic});
    grid->addWidget(scale_combo_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Map:"), group_), 0, 2);
    map_combo_ = new QComboBox(group_);
    map_combo_->setObjectName(QStringLiteral("spectrogram_map_combo"));
    for (const std::string_view name : analysis::COLOR_MAPS)
        map_combo_->addItem(spectral::qs(name), spectral::qs(name));
    map_combo_->setToolTip(QStringLiteral("Colour map"));
    grid->addWidget(map_combo_, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Range:"), group_), 1, 0);
    range_mode_combo_ = new QComboBox(group_);
    range_mode_combo_->setObjectName(QStringLiteral("spectrogram_range_mode_combo"));
    spectral::add_entries(range_mode_combo_, std::array{DynamicRangeMode::Auto, DynamicRangeMode::Manual});
    grid->addWidget(range_mode_combo_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Min:"), group_), 1, 2);
    min_box_ = limit_box(group_, "spectrogram_min_box", QStringLiteral("The value the darkest colour represents"));
    grid->addWidget(min_box_, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Max:"), group_), 2, 2);
    max_box_ = limit_box(group_, "spectrogram_max_box", QStringLiteral("The value the brightest colour represents"));
    grid->addWidget(max_box_, 2, 3);

    QObject::connect(scale_combo_, &QComboBox::currentIndexChanged, host_, [this](int index) {
        if (index >= 0) set_scale(static_cast<AmplitudeScale>(scale_combo_->itemData(index).toInt()));
    });
    QObject::connect(map_combo_, &QComboBox::currentIndexChanged, host_, [this](int index) { on_color_map(index); });
    QObject::connect(range_mode_combo_, &QComboBox::currentIndexChanged, host_,
                     [this](int index) { on_range_mode(index); });
    QObject::connect(min_box_, &QDoubleSpinBox::valueChanged, host_, [this] { on_limits(); });
    QObject::connect(max_box_, &QDoubleSpinBox::valueChanged, host_, [this] { on_limits(); });
}

// The button starts unchecked and takes on the stored scale at the next show(). It listens to
// clicked, which setChecked() does not emit, so show() can set it without starting another change.
// Without a call to this method db_button_ stays null, which show() allows for.
QToolButton* SpectrogramColouring::make_db_button(QWidget* parent) {
    db_button_ = new QToolButton(parent);
    db_button_->setObjectName(QStringLiteral("spectrogram_db_btn"));
    db_button_->setText(QStringLiteral("dB"));
    db_button_->setCheckable(true);
    db_button_->setAutoRaise(true);
    db_button_->setFocusPolicy(Qt::NoFocus);
    db_button_->setToolTip(QStringLiteral(
        "Colour proportional to dB instead of to amplitude \u2014 brings harmonics, sidebands and the noise floor out "
        "from under a strong tone. The same setting as \u201cScale\u201d in the row below"));
    QObject::connect(db_button_, &QToolButton::clicked, host_,
                     [this](bool on) { set_scale(on ? AmplitudeScale::Logarithmic : AmplitudeScale::Linear); });
    return db_button_;
}

void SpectrogramColouring::set_scale(AmplitudeScale scale) {
    // Besides saving a redraw, this ends the round trip in which show() selects the new scale in
    // the combo box and the box's handler calls back here with the value just stored.
    if (scale == display_.scale) return;
    display_.scale = scale;
    if (display_.range_mode == DynamicRangeMode::Manual) {
        // Pinned limits cannot keep their numbers across scales: an amplitude of 100 is 40 on the
        // dB scale. The new scale is already in display_ when it is copied, and the copy is set to
        // Auto, so the hook works out levels for the new scale while display_ itself stays in
        // Manual.
        analysis::SpectrogramDisplay automatic = display_;
        automatic.range_mode = DynamicRangeMode::Auto;
        const auto [lo, hi] = hooks_.automatic_levels(automatic);
        display_.range_min = lo;
        display_.range_max = hi;
    }
    show_again();
    hooks_.changed(true);
}

// The old limits stay stored and only the mode changes. Nothing is shown or announced here, so the
// caller has to follow up with show() and any redraw.
void SpectrogramColouring::unpin() {
    if (display_.range_mode == DynamicRangeMode::Manual) display_.range_mode = DynamicRangeMode::Auto;
}

void SpectrogramColouring::on_range_mode(int index) {
    if (index < 0) return;
    const auto mode = static_cast<DynamicRangeMode>(range_mode_combo_->itemData(index).toInt());
    if (mode == display_.range_mode) return;
    if (mode == DynamicRangeMode::Manual) {
        // Pinning takes over the levels on screen, so the colours do not jump at the switch. With
        // no picture there are none, and the limits stored earlier are used. They must be set
        // before show_again(), which copies them into the boxes.
        if (const auto levels = hooks_.shown_levels()) {
            display_.range_min = levels->first;
            display_.range_max = levels->second;
        }
    }
    display_.range_mode = mode;
    show_again();
    hooks_.changed(true);
}

void SpectrogramColouring::on_limits() {
    if (hooks_.restoring()) return;
    display_.range_min = min_box_->value();
    display_.range_max = max_box_->value();
    // In automatic mode the limits are stored but do not affect the colours, so the change is
    // announced without a redraw.
    hooks_.changed(display_.range_mode == DynamicRangeMode::Manual);
}

void SpectrogramColouring::on_color_map(int index) {
    if (index < 0) return;
    const std::string name = map_combo_->itemData(index).toString().toStdString();
    if (name.empty() || name == display_.color_map) return;
    display_.color_map = name;
    hooks_.changed(true);
}

void SpectrogramColouring::show(SpectrumQuantity quantity) {
    quantity_ = quantity;
    spectral::select_data(scale_combo_, static_cast<int>(display_.scale));
    spectral::select_data(range_mode_combo_, static_cast<int>(display_.range_mode));
    // A stored map name that the list does not hold leaves the combo box as it was, and display_
    // keeps the name.
    if (const int found = map_combo_->findData(QString::fromStdString(display_.color_map)); found >= 0) {
        const QSignalBlocker block(map_combo_);
        map_combo_->setCurrentIndex(found);
    }
    const bool amplitude = quantity == SpectrumQuantity::Amplitude;
    if (db_button_) {
        const QSignalBlocker block(db_button_);
        db_button_->setChecked(display_.scale == AmplitudeScale::Logarithmic);
        db_button_->setEnabled(amplitude);
    }
    // Only a logarithmic amplitude is in dB. Phase gets rad even while the stored scale is
    // logarithmic, and the remaining cases get no unit.
    QString suffix;
    if (amplitude && display_.scale == AmplitudeScale::Logarithmic) suffix = QStringLiteral(" dB");
    if (quantity == SpectrumQuantity::Phase) suffix = QStringLiteral(" rad");
    const bool manual = display_.range_mode == DynamicRangeMode::Manual;
    for (auto [box, value] : {std::pair{min_box_, display_.range_min}, std::pair{max_box_, display_.range_max}}) {
        // The boxes round to two decimals. Unblocked, a level of 0.1234 would come back through
        // on_limits() and be stored as 0.12. In automatic mode the boxes still show the stored
        // limits but are disabled.
        const QSignalBlocker block(box);
        box->setSuffix(suffix);
        box->setValue(value);
        box->setEnabled(manual);
    }
}

void SpectrogramColouring::add_menu_entries(QMenu& menu) const {
    spectral::add_choice_menu(menu, QStringLiteral("Amplitude scale"), scale_combo_, true);
    spectral::add_choice_menu(menu, QStringLiteral("Colour range"), range_mode_combo_, true);
    spectral::add_choice_menu(menu, QStringLiteral("Colour map"), map_combo_, true);
}

}  // namespace kelvara::ui
