#pragma once
// Controls the FFT and the spectrogram build alike in their settings panels:
// selectors filled from an enumeration, the "Value:" selector, the "Sample
// rate" group and how its rate box shows the manual or the measured rate, the
// context-menu mirror of a selector, and the record fields both read back.
#include "processing/analysis/spectral/spectrum_config.h"
#include "shared/json/json_value.h"

#include <QComboBox>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QDoubleSpinBox;
class QGroupBox;
class QHBoxLayout;
class QMenu;
class QWidget;

namespace kelvara::ui::spectral {

inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// Selects the entry carrying `data` without announcing it.
void select_data(QComboBox* combo, const QVariant& data);

// One entry per value: its label as text, the value as item data and its
// tooltip as the entry's tooltip.
template <typename Values, typename Data>
void add_entries(QComboBox* combo, const Values& values, Data data_of) {
    for (const auto v : values) {
        combo->addItem(qs(label(v)), data_of(v));
        combo->setItemData(combo->count() - 1, qs(tooltip(v)), Qt::ToolTipRole);
    }
}

template <typename Values>
void add_entries(QComboBox* combo, const Values& values) {
    add_entries(combo, values, [](auto v) { return static_cast<int>(v); });
}

// "Value:" and the selector of the spectrum quantity, added to `bar`; the
// selector is named `<prefix>_quantity_combo` and calls `chosen` with the
// picked quantity.
QComboBox* add_quantity_selector(QWidget* parent, QHBoxLayout* bar, const QString& prefix, const QString& tooltip,
                                 std::function<void(analysis::SpectrumQuantity)> chosen);

// A submenu titled `title` that mirrors `combo`: one checkable entry per
// item, the current one checked; picking one selects it in the combo.
// `exclusive` makes the entries one radio group.
void add_choice_menu(QMenu& menu, const QString& title, QComboBox* combo, bool exclusive);

// The "Sample rate" group: "Mode:" with the Auto/Manual selector and
// "Rate:" with the known-rate box; object names start with `prefix`.
struct SampleRateControls {
    QGroupBox* group = nullptr;
    QComboBox* mode = nullptr;
    QDoubleSpinBox* rate = nullptr;
};
SampleRateControls make_sample_rate_group(QWidget* parent, const QString& prefix);

// The manual rate to keep when Manual is chosen: the current one when usable,
// else the measured one (when there is one).
std::optional<double> manual_rate_for(const std::optional<double>& manual, const std::optional<double>& measured);

// What the rate box reads in Auto mode while no rate is known.
inline const QString AUTO_RATE_TEXT = QStringLiteral("Auto");

// Shows the manual rate in Manual mode, else the measured rate (the manual
// one when none was measured; "Auto" when neither is known), without
// announcing it.
void show_rate(QDoubleSpinBox* box, bool manual_mode, const std::optional<double>& manual,
               const std::optional<double>& measured);

// A text field of a stored record ("" when absent or not text).
std::string text_field(const JsonValue::Object& record, const char* key);
// A boolean field of a stored record (false when absent or not a boolean).
bool flag_field(const JsonValue::Object& record, const char* key);

}  // namespace kelvara::ui::spectral
