/*
 * Puts values into the shared spectral controls and passes the user's picks out again, keeping the
 * two directions apart. A value shown by the program goes through select_data or show_rate, which
 * block the widget's signals, so showing a configuration does not come back as an edit. A pick by
 * the user travels through the widget's own change signal, and the context menu joins that path by
 * setting the combo's index. Selectors carry their value as item data, which is what select_data
 * searches and the handlers read.
 */
#include "ui/dashboard/widgets/spectral/spectral_controls.h"

#include "processing/analysis/spectral/spectrum_config.h"

#include <QActionGroup>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>

#include <array>
#include <cmath>

namespace kelvara::ui::spectral {

namespace {
// A named object, so that show_rate can bind one reference to either text without building a
// temporary.
const QString NO_TEXT;
}  // namespace

void select_data(QComboBox* combo, const QVariant& data) {
    if (!combo) return;
    // Already showing it: no search through the entries.
    if (combo->currentIndex() >= 0 && combo->currentData() == data) return;
    const QSignalBlocker block(combo);
    // findData gives -1 for a value without an entry, which leaves the combo with nothing selected
    // instead of a wrong entry.
    combo->setCurrentIndex(combo->findData(data));
}

QComboBox* add_quantity_selector(QWidget* parent, QHBoxLayout* bar, const QString& prefix, const QString& tooltip,
                                 std::function<void(analysis::SpectrumQuantity)> chosen) {
    bar->addWidget(new QLabel(QStringLiteral("Value:"), parent));
    auto* combo = new QComboBox(parent);
    combo->setObjectName(prefix + QStringLiteral("_quantity_combo"));
    add_entries(combo, analysis::SPECTRUM_QUANTITIES);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setToolTip(tooltip);
    // Connected after the entries are in: the first entry added becomes current and emits this
    // signal, which would call `chosen` before anyone picked.
    QObject::connect(combo, &QComboBox::currentIndexChanged, parent, [combo, chosen = std::move(chosen)](int index) {
        if (index >= 0) chosen(static_cast<analysis::SpectrumQuantity>(combo->itemData(index).toInt()));
    });
    bar->addWidget(combo);
    return combo;
}

void add_choice_menu(QMenu& menu, const QString& title, QComboBox* combo, bool exclusive) {
    QMenu* sub = menu.addMenu(title);
    sub->setEnabled(combo->isEnabled());
    QActionGroup* group = exclusive ? new QActionGroup(sub) : nullptr;
    if (group) group->setExclusive(true);
    for (int i = 0; i < combo->count(); ++i) {
        QAction* a = sub->addAction(combo->itemText(i));
        a->setCheckable(true);
        a->setChecked(i == combo->currentIndex());
        if (group) group->addAction(a);
        // setChecked above does not emit triggered, so building the menu selects nothing. The
        // entry remembers its index, so the combo's items must not change while the menu exists.
        QObject::connect(a, &QAction::triggered, combo, [combo, i] { combo->setCurrentIndex(i); });
    }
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
    // Typing 1500 reports one value, on Enter or when focus leaves, instead of 1, 15, 150 and 1500
    // in turn.
    c.rate->setKeyboardTracking(false);
    c.rate->setToolTip(QStringLiteral(
        "The known sample rate, used in place of the estimate measured from the timestamps \u2014 enter it when you "
        "know the acquisition's true rate more precisely than the timestamps show"));
    grid->addWidget(c.rate, 0, 3);
    return c;
}

std::optional<double> manual_rate_for(const std::optional<double>& manual, const std::optional<double>& measured) {
    const bool usable = manual && std::isfinite(*manual) && *manual > 0.0;
    // A manual rate of 0 with 1000 measured gives 1000; with nothing measured the 0 comes back as
    // it is, so the result can still be unusable or empty.
    if (usable || !measured) return manual;
    return measured;
}

void show_rate(QDoubleSpinBox* box, bool manual_mode, const std::optional<double>& manual,
               const std::optional<double>& measured) {
    const std::optional<double> shown = manual_mode ? manual : (measured ? measured : manual);
    // NaN and infinity count as unknown, so they never reach setValue.
    const bool known = shown && std::isfinite(*shown);
    const QSignalBlocker block(box);
    // The box's floor stands for "no rate known yet": in Auto mode it reads
    // "Auto" rather than a rate nobody measured.
    const QString& special = manual_mode ? NO_TEXT : AUTO_RATE_TEXT;
    if (box->specialValueText() != special) box->setSpecialValueText(special);
    // Set only when it differs: every render shows the rate again, and an
    // unchanged value must not rewrite the box's text.
    const double target = known ? *shown : box->minimum();
    const double scale = std::pow(10.0, box->decimals());
    // The box stores its value rounded to its decimals, so the target is rounded alike before
    // comparing: 48000.12345678 is held as 48000.123457 and would otherwise differ on every
    // render. In Manual mode with no known rate the box keeps its number.
    if ((known || !manual_mode) && box->value() != std::round(target * scale) / scale) box->setValue(target);
}

std::string text_field(const JsonValue::Object& record, const char* key) {
    const JsonValue* v = record.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

bool flag_field(const JsonValue::Object& record, const char* key) {
    const JsonValue* v = record.find(key);
    // The type is tested before the value is read; a stored false and a missing key look the same
    // to the caller.
    return v && v->is_bool() && v->as_bool();
}

}  // namespace kelvara::ui::spectral
