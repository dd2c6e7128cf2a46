/*
 * Builds and refreshes the controls that set a sample rate. make_sample_rate_group creates the
 * mode combo and rate box; show_rate later writes the applicable rate into such a box, and
 * select_data moves a combo to an entry. Both block the widget's signals, so showing a setting is
 * not taken for a user's edit.
 */
#include "ui/dashboard/widgets/spectral_controls.h"

#include "processing/analysis/spectrum_config.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>

#include <array>
#include <cmath>

namespace kelvara::ui::spectral {

namespace {
const QString NO_TEXT;
}  // namespace

void select_data(QComboBox* combo, const QVariant& data) {
    if (!combo) return;
    // Already showing it: no search through the entries.
    if (combo->currentIndex() >= 0 && combo->currentData() == data) return;
    const QSignalBlocker block(combo);
    // Data that no entry carries gives index -1, which leaves the combo with nothing selected.
    combo->setCurrentIndex(combo->findData(data));
}

SampleRateControls make_sample_rate_group(QWidget* parent, const QString& prefix) {
    using analysis::SampleRateMode;
    SampleRateControls c;
    c.group = new QGroupBox(QStringLiteral("Sample rate"), parent);
    auto* grid = new QGridLayout(c.group);
    grid->setColumnStretch(4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Mode:"), c.group), 0, 0);
    c.mode = new QComboBox(c.group);
    c.mode->setObjectName(prefix + QStringLiteral("_rate_mode_combo"));
    add_entries(c.mode, std::array{SampleRateMode::Auto, SampleRateMode::Manual});
    grid->addWidget(c.mode, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Rate:"), c.group), 0, 2);
    c.rate = new QDoubleSpinBox(c.group);
    c.rate->setObjectName(prefix + QStringLiteral("_rate_box"));
    c.rate->setRange(0.000001, 1000000000.0);
    c.rate->setDecimals(6);
    c.rate->setSuffix(QStringLiteral(" Hz"));
    // Typing 1000 must not report 1, 10 and 100 on the way.
    c.rate->setKeyboardTracking(false);
    c.rate->setToolTip(QStringLiteral(
        "The known sample rate, used in place of the estimate measured from the timestamps \u2014 enter it when you "
        "know the acquisition's true rate more precisely than the timestamps show"));
    grid->addWidget(c.rate, 0, 3);
    return c;
}

// With nothing measured, the manual value goes back unchanged even if unusable: manual 0 with
// measured 250 gives 250, manual 0 alone stays 0.
std::optional<double> manual_rate_for(const std::optional<double>& manual, const std::optional<double>& measured) {
    const bool usable = manual && std::isfinite(*manual) && *manual > 0.0;
    if (usable || !measured) return manual;
    return measured;
}

void show_rate(QDoubleSpinBox* box, bool manual_mode, const std::optional<double>& manual,
               const std::optional<double>& measured) {
    const std::optional<double> shown = manual_mode ? manual : (measured ? measured : manual);
    const bool known = shown && std::isfinite(*shown);
    const QSignalBlocker block(box);
    // The box's floor stands for "no rate known yet": in Auto mode it reads
    // "Auto" rather than a rate nobody measured.
    const QString& special = manual_mode ? NO_TEXT : AUTO_RATE_TEXT;
    if (box->specialValueText() != special) box->setSpecialValueText(special);
    // Set only when it differs: every render shows the rate again, and an
    // unchanged value must not rewrite the box's text.
    const double target = known ? *shown : box->minimum();
    // The box holds its value rounded to its decimals, so the target is rounded alike before
    // comparing. With six decimals 333.33333333 is held as 333.333333 and would otherwise count as
    // changed every time.
    const double scale = std::pow(10.0, box->decimals());
    if ((known || !manual_mode) && box->value() != std::round(target * scale) / scale) box->setValue(target);
}

}  // namespace kelvara::ui::spectral
