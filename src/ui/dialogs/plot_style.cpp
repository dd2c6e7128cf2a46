/*
 * Edits a plot theme through form controls and keeps a preset list in step with them. The controls
 * hold the working theme: load() writes a theme into them and theme() reads one back. Choosing a
 * preset loads it, while editing a control looks for a preset equal to the new values and selects
 * it, or the custom row if there is none. `follows_` records that the plot takes its colours from
 * the scheme, and `loading_` keeps load() from being mistaken for user edits. The dialog applies
 * nothing to plots itself; the caller reads the theme and the two check boxes.
 */
#include "ui/dialogs/plot_style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {
namespace {

// Each pair is the text shown and the value kept in the theme. The first entry also serves as the
// fallback for an unknown value, see select_value().
constexpr std::array<std::pair<const char*, const char*>, 3> TIME_CHOICES{{
    {"Seconds since acquisition start", "seconds"},
    {"h:mm:ss since acquisition start", "hms"},
    {"Absolute time (wall clock)", "absolute"},
}};
constexpr std::array<std::pair<const char*, const char*>, 2> SCALE_CHOICES{{
    {"Linear", "linear"},
    {"Logarithmic (base 10)", "log"},
}};
// Colour fields in theme order with their form labels.
constexpr std::array<const char*, 5> COLOR_LABELS{"Background", "Axes (lines/ticks/labels)", "Grid colour",
                                                  "Legend background", "Legend text"};

// Pointers to the theme's colour fields, so load() and theme() can loop over them. The order must
// match COLOR_LABELS and `colors_`: index 2 is the grid colour in all three, and reordering one
// alone would swap colours silently.
std::array<std::string PlotTheme::*, 5> color_members() {
    return {&PlotTheme::background, &PlotTheme::axis_color, &PlotTheme::grid_color, &PlotTheme::legend_bg,
            &PlotTheme::legend_text};
}

template <std::size_t N>
QComboBox* make_choice(const std::array<std::pair<const char*, const char*>, N>& choices) {
    auto* box = new QComboBox();
    // The theme value travels as the item's data, so labels can be reworded without affecting
    // stored themes.
    for (const auto& [label, value] : choices) box->addItem(QString::fromUtf8(label), QString::fromUtf8(value));
    return box;
}

void select_value(QComboBox* box, const std::string& value) {
    const int i = box->findData(QString::fromStdString(value));
    // findData() gives -1 for a value not in the list; the first choice is taken then. A theme
    // with an unknown time format therefore shows as, and is read back as, "seconds".
    box->setCurrentIndex(i >= 0 ? i : 0);
}

QSpinBox* make_percent() {
    auto* box = new QSpinBox();
    box->setRange(0, 100);
    box->setSuffix(QStringLiteral(" %"));
    return box;
}

}  // namespace

PlotStyleDialog::PlotStyleDialog(const PlotTheme& theme, const PlotThemeStore& store, QWidget* parent,
                                 const QString& title, bool default_apply_all, bool default_set_default,
                                 std::optional<PlotTheme> scheme_theme, bool follows_scheme)
    : QDialog(parent), store_(store), scheme_(std::move(scheme_theme)) {
    setWindowTitle(title);
    setModal(true);
    // Following needs a scheme to follow. Without one the flag stays false whatever the caller
    // asked, which index_matching() relies on when it returns row 0.
    follows_ = follows_scheme && scheme_.has_value();
    // Cancelling gives nullopt, while confirming an empty field gives an empty string. Being a
    // member, the prompt can be replaced without touching save_as_preset().
    prompt_ = [](QWidget* p) -> std::optional<QString> {
        bool ok = false;
        const QString name = QInputDialog::getText(p, QStringLiteral("Save as preset"), QStringLiteral("Preset name:"),
                                                   QLineEdit::Normal, QString(), &ok);
        if (!ok) return std::nullopt;
        return name;
    };

    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("Preset:")));
    presets_ = new QComboBox();
    row->addWidget(presets_, 1);
    save_ = new QPushButton(QStringLiteral("Save as preset\u2026"));
    row->addWidget(save_);
    layout->addLayout(row);

    auto* form = new QFormLayout();
    time_format_ = make_choice(TIME_CHOICES);
    y_scale_ = make_choice(SCALE_CHOICES);
    y_scale_->setToolTip(QStringLiteral("How the value axis maps a sample to a position. On the logarithmic scale a "
                                        "value at or below zero has no position and is drawn as a gap."));
    form->addRow(QStringLiteral("Time axis"), time_format_);
    form->addRow(QStringLiteral("Value axis"), y_scale_);
    // One validator, owned by the dialog, serves all five fields. The whole text must match:
    // "#1a2B3c" is acceptable, while "#fff" is only the beginning of an acceptable value.
    const auto colour_text = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("#[0-9a-fA-F]{6}")), this);
    for (std::size_t i = 0; i < colors_.size(); ++i) {
        colors_[i] = new QLineEdit();
        colors_[i]->setValidator(colour_text);
    }
    grid_ = new QCheckBox(QStringLiteral("Show grid"));
    grid_opacity_ = make_percent();
    legend_opacity_ = make_percent();
    // Rows are added one by one, not in the loop above, because the grid and opacity controls sit
    // between the colours.
    form->addRow(QString::fromUtf8(COLOR_LABELS[0]), colors_[0]);
    form->addRow(QString::fromUtf8(COLOR_LABELS[1]), colors_[1]);
    form->addRow(QStringLiteral("Grid"), grid_);
    form->addRow(QString::fromUtf8(COLOR_LABELS[2]), colors_[2]);
    form->addRow(QStringLiteral("Grid opacity"), grid_opacity_);
    form->addRow(QString::fromUtf8(COLOR_LABELS[3]), colors_[3]);
    form->addRow(QString::fromUtf8(COLOR_LABELS[4]), colors_[4]);
    form->addRow(QStringLiteral("Legend opacity"), legend_opacity_);
    layout->addLayout(form);

    apply_all_ = new QCheckBox(QStringLiteral("Apply to all plot views"));
    apply_all_->setChecked(default_apply_all);
    set_default_ = new QCheckBox(QStringLiteral("Set as default for new plots"));
    set_default_->setChecked(default_set_default);
    layout->addWidget(apply_all_);
    layout->addWidget(set_default_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The order matters. fill_presets() picks its row by reading the controls, so they must be
    // loaded first, and the edit signals are connected only afterwards, so that filling the form
    // does not count as an edit.
    load(theme);
    fill_presets(QString());
    // activated is emitted only when the user picks an entry, so setting the row from code does
    // not reload a preset over the controls.
    connect(presets_, &QComboBox::activated, this, &PlotStyleDialog::on_preset_chosen);
    connect(save_, &QPushButton::clicked, this, &PlotStyleDialog::save_as_preset);
    for (QLineEdit* e : colors_) connect(e, &QLineEdit::textEdited, this, &PlotStyleDialog::on_edited);
    connect(grid_, &QCheckBox::toggled, this, &PlotStyleDialog::on_edited);
    for (QSpinBox* s : {grid_opacity_, legend_opacity_})
        connect(s, &QSpinBox::valueChanged, this, &PlotStyleDialog::on_edited);
    for (QComboBox* c : {time_format_, y_scale_})
        connect(c, &QComboBox::currentIndexChanged, this, &PlotStyleDialog::on_edited);
}

// Builds the theme from the controls on each call, so it includes edits not yet confirmed with OK.
PlotTheme PlotStyleDialog::theme() const {
    PlotTheme t;
    const auto members = color_members();
    for (std::size_t i = 0; i < members.size(); ++i) t.*members[i] = colors_[i]->text().toStdString();
    t.grid_visible = grid_->isChecked();
    t.grid_opacity = grid_opacity_->value();
    t.legend_opacity = legend_opacity_->value();
    t.time_format = time_format_->currentData().toString().toStdString();
    t.y_scale = y_scale_->currentData().toString().toStdString();
    return t;
}

bool PlotStyleDialog::apply_to_all() const { return apply_all_->isChecked(); }
bool PlotStyleDialog::set_as_default() const { return set_default_->isChecked(); }

void PlotStyleDialog::load(const PlotTheme& t) {
    // Setting the check box, spin boxes and combo boxes emits the signals connected to
    // on_edited(). Without this flag, each step would compare a half-loaded theme with the presets
    // and clear `follows_`.
    loading_ = true;
    const auto members = color_members();
    for (std::size_t i = 0; i < members.size(); ++i) colors_[i]->setText(QString::fromStdString(t.*members[i]));
    grid_->setChecked(t.grid_visible);
    // Brings a stored value into the spin box's range: 130 becomes 100 and -5 becomes 0.
    grid_opacity_->setValue(std::clamp(t.grid_opacity, 0, 100));
    legend_opacity_->setValue(std::clamp(t.legend_opacity, 0, 100));
    select_value(time_format_, t.time_format);
    select_value(y_scale_, t.y_scale);
    loading_ = false;
}

// Gives the row for a theme, using the layout that fill_presets() creates. With a scheme, row 0 is
// the scheme, 1 custom and 2 the first preset, so a match on the third preset returns 4 and no
// match returns 1. Without a scheme the same cases return 3 and 0. If several presets are equal,
// the first wins.
int PlotStyleDialog::index_matching(const PlotTheme& t) const {
    if (follows_) return 0;
    const int first_named = scheme_ ? 2 : 1;
    const auto all = store_.all_presets();
    int i = first_named;
    for (const auto& [name, preset] : all) {
        if (preset == t) return i;
        ++i;
    }
    return first_named - 1;  // custom
}

// Rebuilds the list from the store. A name in `select` takes precedence over comparing values, so
// a newly saved preset is selected even when an earlier one has the same theme. An empty or
// unknown name falls back to the comparison.
void PlotStyleDialog::fill_presets(const QString& select) {
    const bool was = presets_->blockSignals(true);
    presets_->clear();
    if (scheme_) presets_->addItem(PRESET_SCHEME_LABEL);
    presets_->addItem(PRESET_CUSTOM_LABEL);
    for (const auto& [name, preset] : store_.all_presets()) presets_->addItem(QString::fromStdString(name));
    const int named = select.isEmpty() ? -1 : presets_->findText(select);
    presets_->setCurrentIndex(named >= 0 ? named : index_matching(theme()));
    presets_->blockSignals(was);
}

void PlotStyleDialog::on_preset_chosen(int index) {
    const QString text = presets_->itemText(index);
    // The index is tested as well as the text, so a stored preset that bears the scheme's label is
    // not taken for the scheme row.
    if (scheme_ && text == PRESET_SCHEME_LABEL && index == 0) {
        PlotTheme t = *scheme_;
        const PlotTheme now = theme();
        t.time_format = now.time_format;  // the scheme sets colours; the axes stay the plot's own
        t.y_scale = now.y_scale;
        load(t);
        follows_ = true;
        return;
    }
    // Choosing custom leaves the controls as they are and only stops following the scheme.
    if (text == PRESET_CUSTOM_LABEL) {
        follows_ = false;
        return;
    }
    // Held in a local so that the preset found in it stays available while it is loaded. A name
    // that is not found changes nothing.
    const auto all = store_.all_presets();
    if (const PlotTheme* preset = all.find(text.toStdString())) {
        load(*preset);
        follows_ = false;
    }
}

void PlotStyleDialog::on_edited() {
    if (loading_) return;
    // Cleared before the lookup, because index_matching() returns the scheme row for as long as it
    // is set. Any edit, even of an axis choice, thus ends following.
    follows_ = false;
    const bool was = presets_->blockSignals(true);
    // An edit can land on a preset as well as leave one: setting a value back to what the preset
    // holds selects that preset again.
    presets_->setCurrentIndex(index_matching(theme()));
    presets_->blockSignals(was);
}

void PlotStyleDialog::save_as_preset() {
    if (!prompt_) return;
    const auto name = prompt_(this);
    if (!name) return;
    const QString trimmed = name->trimmed();
    if (trimmed.isEmpty()) return;
    // Written to the store at once, so cancelling the dialog afterwards does not take the preset
    // back.
    store_.save_preset(trimmed.toStdString(), theme());
    // The plot now uses a named preset instead of the scheme. The list is refilled after saving so
    // that it contains the new name to select.
    follows_ = false;
    fill_presets(trimmed);
}

}  // namespace kelvara::ui
