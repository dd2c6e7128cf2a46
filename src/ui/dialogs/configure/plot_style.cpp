/*
 * Builds a modal form whose controls hold the theme being edited: load() writes a theme into them
 * and theme() reads one back. The preset combo is a label over that state, and two paths move it.
 * Choosing an entry runs on_preset_chosen(), which may load new values; editing a control runs
 * mark_custom(), which switches the combo to Custom and ends scheme following. The loading_ flag
 * keeps the two apart, since load() fires the same change signals as a hand edit. The constructor
 * has to load the controls and fill the combo before it can select the starting entry.
 */
#include "ui/dialogs/configure/plot_style.h"

#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/common/color_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include "ui/dialogs/common/themed_message_box.h"
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {
namespace {

// Each pair is the label shown and the value kept in the theme. The first pair is also what
// select_value() falls back to, so reordering changes how an unknown value is shown.
constexpr std::array<std::pair<const char*, const char*>, 3> TIME_CHOICES{{
    {"Seconds since acquisition start", "seconds"},
    {"h:mm:ss since acquisition start", "hms"},
    {"Absolute time (wall clock)", "absolute"},
}};
constexpr std::array<std::pair<const char*, const char*>, 2> SCALE_CHOICES{{
    {"Linear", "linear"},
    {"Logarithmic (base 10)", "log"},
}};

// This order ties together the index into colors_, the loops in load() and theme(), and the form
// rows the constructor makes from colors_[0] to colors_[4]. Moving a member here without moving
// its row puts a colour under the wrong label.
std::array<std::string PlotTheme::*, 5> color_members() {
    return {&PlotTheme::background, &PlotTheme::axis_color, &PlotTheme::grid_color, &PlotTheme::legend_bg,
            &PlotTheme::legend_text};
}

// The label becomes the item text and the value its data, so theme() reads the stored value
// whatever the label says. The box has no parent until a layout adopts it.
template <std::size_t N>
QComboBox* make_choice(const std::array<std::pair<const char*, const char*>, N>& choices) {
    auto* box = new QComboBox();
    for (const auto& [label, value] : choices) box->addItem(QString::fromUtf8(label), QString::fromUtf8(value));
    return box;
}

// An unknown value selects the first choice.
void select_value(QComboBox* box, const std::string& value) {
    // findData() is case-sensitive, so "LOG" is as unknown as "abc": the value axis box shows
    // Linear and theme() then returns "linear".
    const int i = box->findData(QString::fromStdString(value));
    box->setCurrentIndex(i >= 0 ? i : 0);
}

QSpinBox* make_percent() {
    auto* box = new QSpinBox();
    box->setRange(0, 100);
    box->setSuffix(QStringLiteral(" %"));
    return box;
}

// The default for prompt_, run through the modal hooks. An accepted dialog returns its text
// untouched, even when blank; save_as_preset() does the trimming and the check.
std::optional<QString> ask_preset_name(QWidget* parent) {
    ThemedInputDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Save preset"));
    dialog.setLabelText(QStringLiteral("Preset name:"));
    if (modal_hooks().run_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

}  // namespace

// ---- the swatch ------------------------------------------------------------------

PlotStyleDialog::ColorButton::ColorButton(const QString& color, QWidget* parent) : QPushButton(parent) {
    setFixedWidth(PLOT_STYLE_SWATCH_WIDTH);
    set_color(color.isEmpty() ? QStringLiteral("#000000") : color);
    // Connected first, so pick() has finished before a slot the dialog adds to the same click
    // runs: Qt calls direct connections in the order they were made.
    connect(this, &QPushButton::clicked, this, &ColorButton::pick);
}

// color_ keeps the text itself, not a parsed colour, and theme() reads that text. A value QColor
// cannot parse therefore passes through load() and theme() unchanged; the swatch only loses its
// colouring.
void PlotStyleDialog::ColorButton::set_color(const QString& color) {
    color_ = color;
    setText(color_);
    const QColor parsed(color_);
    if (!parsed.isValid()) {
        setStyleSheet(QString());
        return;
    }
    // HexRgb leaves any alpha out of the painted swatch: "#80ff0000" is painted as "#ff0000",
    // while color_ and the button text keep the longer form.
    setStyleSheet(QStringLiteral("background-color: %1; color: %2;")
                      .arg(parsed.name(QColor::HexRgb), swatch_text_color(parsed).name(QColor::HexRgb)));
}

void PlotStyleDialog::ColorButton::pick() {
    const QColor chosen = modal_hooks().pick_color(QColor(color_), this, QStringLiteral("Pick colour"));
    if (chosen.isValid()) set_color(chosen.name(QColor::HexRgb));
}

// ---- the dialog ------------------------------------------------------------------

PlotStyleDialog::PlotStyleDialog(const PlotTheme& theme, const PlotThemeStore& store, QWidget* parent,
                                 const QString& title, bool default_apply_all, bool default_set_default,
                                 std::optional<PlotTheme> scheme_theme, bool follows_scheme)
    : QDialog(parent), store_(store), scheme_(std::move(scheme_theme)), prompt_(ask_preset_name) {
    setObjectName(QStringLiteral("plot_style_dialog"));
    setWindowTitle(title);
    setModal(true);
    // Tests scheme_, because the parameter has been moved from. Without a scheme there is no
    // scheme entry to show, so following stays off whatever the caller asked for.
    follows_ = follows_scheme && scheme_.has_value();

    QWidget* body = install_dialog_chrome(this, title, true);
    auto* layout = new QVBoxLayout(body);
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
    y_scale_->setToolTip(
        QStringLiteral("How the value axis maps a sample to a position. On the logarithmic scale a "
                       "value at or below zero has no position and is drawn as a gap."));
    const auto members = color_members();
    for (std::size_t i = 0; i < colors_.size(); ++i)
        colors_[i] = new ColorButton(QString::fromStdString(theme.*members[i]));
    grid_ = new QCheckBox(QStringLiteral("Show grid"));
    grid_opacity_ = make_percent();
    legend_opacity_ = make_percent();
    form->addRow(QStringLiteral("Time axis"), time_format_);
    form->addRow(QStringLiteral("Value axis"), y_scale_);
    form->addRow(QStringLiteral("Background"), colors_[0]);
    form->addRow(QStringLiteral("Axes (lines/ticks/labels)"), colors_[1]);
    form->addRow(QStringLiteral("Grid"), grid_);
    form->addRow(QStringLiteral("Grid colour"), colors_[2]);
    form->addRow(QStringLiteral("Grid opacity"), grid_opacity_);
    form->addRow(QStringLiteral("Legend background"), colors_[3]);
    form->addRow(QStringLiteral("Legend text"), colors_[4]);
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

    // The order matters: show_starting_entry() compares the loaded controls with the presets and
    // selects among the entries that fill_presets() made.
    load(theme);
    fill_presets();
    show_starting_entry();
    // activated() fires only for a choice made by the user, even of the entry already shown. So
    // show_entry() does not trigger a load, and picking the same preset again reloads it.
    connect(presets_, &QComboBox::activated, this, &PlotStyleDialog::on_preset_chosen);
    connect(save_, &QPushButton::clicked, this, &PlotStyleDialog::save_as_preset);
    // Connected after the swatch's own picker: the click marks the result
    // custom whether or not a colour was picked.
    for (ColorButton* swatch : colors_) connect(swatch, &QPushButton::clicked, this, &PlotStyleDialog::mark_custom);
    connect(grid_, &QCheckBox::toggled, this, &PlotStyleDialog::mark_custom);
    for (QSpinBox* s : {grid_opacity_, legend_opacity_})
        connect(s, &QSpinBox::valueChanged, this, &PlotStyleDialog::mark_custom);
    for (QComboBox* c : {time_format_, y_scale_})
        connect(c, &QComboBox::currentIndexChanged, this, &PlotStyleDialog::mark_custom);
}

// Starts from a default PlotTheme, so a theme field that has no control here would come back with
// its default, not with the value the dialog was opened with.
PlotTheme PlotStyleDialog::theme() const {
    PlotTheme t;
    const auto members = color_members();
    for (std::size_t i = 0; i < members.size(); ++i) t.*members[i] = colors_[i]->color().toStdString();
    t.grid_visible = grid_->isChecked();
    t.grid_opacity = grid_opacity_->value();
    t.legend_opacity = legend_opacity_->value();
    t.time_format = time_format_->currentData().toString().toStdString();
    t.y_scale = y_scale_->currentData().toString().toStdString();
    return t;
}

bool PlotStyleDialog::apply_to_all() const { return apply_all_->isChecked(); }
bool PlotStyleDialog::set_as_default() const { return set_default_->isChecked(); }

// Changes the controls only; the combo entry and follows_ are left for the caller to set.
void PlotStyleDialog::load(const PlotTheme& t) {
    loading_ = true;
    const auto members = color_members();
    for (std::size_t i = 0; i < members.size(); ++i) colors_[i]->set_color(QString::fromStdString(t.*members[i]));
    grid_->setChecked(t.grid_visible);
    // An opacity of 130 is shown as 100, and theme() then returns 100.
    grid_opacity_->setValue(std::clamp(t.grid_opacity, 0, 100));
    legend_opacity_->setValue(std::clamp(t.legend_opacity, 0, 100));
    select_value(time_format_, t.time_format);
    select_value(y_scale_, t.y_scale);
    loading_ = false;
}

// Rebuilding the list loses the selection, so callers follow up with show_entry(). The previous
// blocked state is put back, not simply cleared, so a block set by a caller stays in force.
void PlotStyleDialog::fill_presets() {
    const bool was = presets_->blockSignals(true);
    presets_->clear();
    if (scheme_) presets_->addItem(PRESET_SCHEME_LABEL, static_cast<int>(Entry::SCHEME));
    presets_->addItem(PRESET_CUSTOM_LABEL, static_cast<int>(Entry::CUSTOM));
    for (const auto& [name, preset] : store_.all_presets())
        presets_->addItem(QString::fromStdString(name), static_cast<int>(Entry::PRESET));
    presets_->blockSignals(was);
}

// The scheme and custom entries are found by their data alone; a preset must also match by name. A
// preset named like the custom label is therefore still told apart. Returns -1 when there is no
// such entry, and show_entry(-1) leaves the combo with nothing selected.
int PlotStyleDialog::entry_index(Entry entry, const QString& name) const {
    for (int i = 0; i < presets_->count(); ++i) {
        if (presets_->itemData(i).toInt() != static_cast<int>(entry)) continue;
        if (entry != Entry::PRESET || presets_->itemText(i) == name) return i;
    }
    return -1;
}

void PlotStyleDialog::show_entry(int index) {
    const bool was = presets_->blockSignals(true);
    presets_->setCurrentIndex(index);
    presets_->blockSignals(was);
}

void PlotStyleDialog::show_starting_entry() {
    if (follows_) {
        show_entry(entry_index(Entry::SCHEME));
        return;
    }
    show_entry(entry_index(Entry::CUSTOM));
    // The comparison uses the theme as the controls return it, after clamping and fallbacks, not
    // the one passed to the constructor. Of two equal presets, the first in the store's order is
    // shown.
    const PlotTheme now = theme();
    for (const auto& [name, preset] : store_.all_presets()) {
        if (preset == now) {
            show_entry(entry_index(Entry::PRESET, QString::fromStdString(name)));
            return;
        }
    }
}

void PlotStyleDialog::on_preset_chosen(int index) {
    // Cleared first, so that every way out except a loaded scheme leaves the dialog not following.
    follows_ = false;
    switch (static_cast<Entry>(presets_->itemData(index).toInt())) {
        case Entry::SCHEME: {
            if (!scheme_) return;
            // The scheme gives the colours; the axes stay as chosen here.
            PlotTheme t = *scheme_;
            // Read before load() overwrites the controls. With "log" chosen here and "linear" in
            // the scheme, the result has the scheme's colours and stays "log".
            const PlotTheme now = theme();
            t.time_format = now.time_format;
            t.y_scale = now.y_scale;
            load(t);
            follows_ = true;
            return;
        }
        case Entry::CUSTOM:
            return;
        case Entry::PRESET: {
            // The store is read again: a preset removed meanwhile loads nothing.
            const auto all = store_.all_presets();
            // The lookup uses the entry's text, so fill_presets() must show the exact store name,
            // with nothing added to it.
            if (const PlotTheme* preset = all.find(presets_->itemText(index).toStdString())) load(*preset);
            return;
        }
    }
}

// Every edit counts, those of the two axis boxes included, even if the new values happen to equal
// a preset: nothing is compared here.
void PlotStyleDialog::mark_custom() {
    if (loading_) return;
    follows_ = false;
    show_entry(entry_index(Entry::CUSTOM));
}

void PlotStyleDialog::save_as_preset() {
    if (!prompt_) return;
    const auto answer = prompt_(this);
    if (!answer) return;
    const QString name = answer->trimmed();
    if (name.isEmpty()) return;
    store_.save_preset(name.toStdString(), theme());
    // The list is read from the store again, so that a new name has an entry for entry_index() to
    // find.
    fill_presets();
    show_entry(entry_index(Entry::PRESET, name));
}

}  // namespace kelvara::ui
