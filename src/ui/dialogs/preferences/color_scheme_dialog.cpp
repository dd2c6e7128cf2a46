/*
 * Edits one colour scheme through a colour button per role and a list of palette colours, with a
 * link switch that copies surface colours into the roles derived from them. The controls hold the
 * edited state: working_scheme() reads them back into a Theme, both for the live preview and for
 * the final save. User changes reach preview(), which hands a working theme to the theme manager,
 * while quiet_ holds previews back during construction and linked copying. The scheme current at
 * opening is kept in revert_, so reject() can put it back; accept() checks the name, then stores
 * the result.
 */
#include "ui/dialogs/preferences/color_scheme_dialog.h"

#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/common/color_button.h"
#include "ui/dialogs/common/themed_question.h"
#include "ui/theme/theme_manager.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {
namespace {

const QString TITLE = QStringLiteral("Colour scheme");

// The role text is at once the key in buttons_, the button's object name and the argument to
// Theme::role_text(). It must be a role the theme knows, because the pointer role_text() returns
// is dereferenced directly.
struct RoleRow {
    QStringView role;
    const char* label;
};

// The initializer_list only refers to its rows, so specs are kept as namespace-scope constants
// whose rows live as long as they do.
struct SectionSpec {
    const char* title;
    std::initializer_list<RoleRow> rows;
};

const SectionSpec LEADING_SECTIONS[] = {
    {"Surfaces",
     {{u"background", "Window / header"},
      {u"surface", "Content / plot body"},
      {u"panel", "Toolbars / buttons"},
      {u"border", "Dividers / dock border"}}},
    {"Text", {{u"text_primary", "Primary"}, {u"text_secondary", "Secondary"}, {u"text_disabled", "Disabled"}}},
    {"Accent",
     {{u"accent", "Accent"}, {u"accent_hover", "Accent (hover)"}, {u"accent_selected", "Accent (selected)"}}},
    {"Status", {{u"success", "Success"}, {u"warning", "Warning"}, {u"error", "Error"}}},
};

// "&&" shows a literal ampersand in a group box title.
const SectionSpec PLOT_SECTION = {"Plot && instrument",
                                  {{u"grid", "Grid"},
                                   {u"plot_background", "Plot background"},
                                   {u"instrument_header", "Window title bar"},
                                   {u"instrument_background", "Instrument body"},
                                   {u"instrument_border", "Window title bar divider"},
                                   {u"instrument_header_text", "Window title bar text"}}};

// Tells whether changing this role has to be passed on to a derived one. "surface" feeds both
// instrument_background and plot_background, while "accent" feeds nothing and gives false.
bool is_source(QStringView role) {
    for (const auto& d : DERIVED_ROLES) {
        if (d.source == role) return true;
    }
    return false;
}

// Offers only an Ok button, so the answer carries no information and is dropped.
void tell(QWidget* parent, const QString& text) {
    ask(parent, TITLE, text, QDialogButtonBox::Ok, QDialogButtonBox::Ok);
}

// The item shows "#rrggbb" and keeps the colour text as given.
void paint_item(QListWidgetItem* item, const QString& color) {
    const QColor c(color);
    // working_scheme() reads this stored text, not the shown one, so an entry that is never edited
    // keeps its spelling: "red" is displayed as #ff0000 but saved as "red".
    item->setData(Qt::UserRole, color);
    item->setText(c.name(QColor::HexRgb));
    item->setBackground(c);
    item->setForeground(swatch_text_color(c));
}

}  // namespace

// Compares texts, not parsed colours: "#FFFFFF" and "#ffffff" count as different, so such a scheme
// opens with the link switch off.
bool is_linked(const Theme& theme) {
    for (const auto& d : DERIVED_ROLES) {
        if (*theme.role_text(d.derived) != *theme.role_text(d.source)) return false;
    }
    return true;
}

// With "Slate" and "Slate Custom" taken, the result is "Slate Custom 2". The loop ends because the
// list of existing names is finite.
QString seed_scheme_name(const QString& base, const QStringList& existing) {
    if (!existing.contains(base)) return base;
    const QString custom = base + QStringLiteral(" Custom");
    if (!existing.contains(custom)) return custom;
    for (int n = 2;; ++n) {
        const QString candidate = custom + u' ' + QString::number(n);
        if (!existing.contains(candidate)) return candidate;
    }
}

// revert_ is taken in the initialiser list, before the first preview at the end of the constructor
// can replace the current theme. quiet_ starts true and holds previews back until all controls
// carry the values of `base`.
ColorSchemeDialog::ColorSchemeDialog(const Theme& base, QWidget* parent, bool creating)
    : QDialog(parent), creating_(creating), revert_(theme_manager().current_theme()), opened_name_(base.name) {
    setWindowTitle(creating ? QStringLiteral("New Colour Scheme") : QStringLiteral("Edit Colour Scheme"));
    setObjectName(QStringLiteral("color_scheme_dialog"));
    setModal(true);
    QWidget* content = install_dialog_chrome(this, windowTitle(), true);
    auto* layout = new QVBoxLayout(content);

    auto* name_row = new QHBoxLayout;
    name_row->addWidget(new QLabel(QStringLiteral("Name:")));
    name_ = new QLineEdit(creating ? seed_scheme_name(base.name, theme_manager().available_themes()) : base.name);
    name_row->addWidget(name_, 1);
    layout->addLayout(name_row);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    // This has to come before the loops below, since build_sections() creates the role buttons,
    // the link switch and the palette list they fill.
    scroll->setWidget(build_sections());
    layout->addWidget(scroll, 1);

    preview_ = new QCheckBox(QStringLiteral("Live preview"));
    preview_->setChecked(true);
    layout->addWidget(preview_);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(box, &QDialogButtonBox::accepted, this, &ColorSchemeDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &ColorSchemeDialog::reject);
    layout->addWidget(box);

    // Each button gets its colour before its signal is connected, so loading does not count as an
    // edit. The lambda keeps its own copy of the role, as the loop variable is gone when the
    // signal arrives.
    for (auto it = buttons_.cbegin(); it != buttons_.cend(); ++it) {
        const QString role = it.key();
        it.value()->set_color(*base.role_text(role));
        connect(it.value(), &ColorButton::color_changed, this, [this, role] { on_role_changed(role); });
    }
    for (const QString& color : base.curve_palette) append_palette_item(color);
    // Set before the toggled signal is connected, so on_link_toggled() does not run here; the
    // copying and the enabling are done by hand below.
    link_->setChecked(is_linked(base));
    connect(name_, &QLineEdit::textChanged, this, &ColorSchemeDialog::preview);
    connect(preview_, &QCheckBox::toggled, this, &ColorSchemeDialog::preview);
    connect(link_, &QCheckBox::toggled, this, &ColorSchemeDialog::on_link_toggled);

    if (link_->isChecked()) copy_sources_to_derived();
    set_derived_enabled(!link_->isChecked());
    // From here on edits are previewed. The call that follows shows `base` at once, even before
    // the user changes anything.
    quiet_ = false;
    preview();
    resize(resizable_window_size({460, 640}, available_screen_size(this)));
}

// Builds the scrolled body and registers each role button in buttons_. The link switch sits
// between the surface colours and the plot section, which holds all the derived roles; "grid" is
// in that section too but is not derived, so it stays editable while linked.
QWidget* ColorSchemeDialog::build_sections() {
    // The sections do not wrap, so the body keeps its full minimum height and
    // the scroll area scrolls instead of squeezing the rows.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    QList<QLabel*> labels;
    auto add_section = [&](const SectionSpec& spec) {
        auto* group = new QGroupBox(QString::fromUtf8(spec.title));
        auto* form = new QFormLayout(group);
        for (const RoleRow& row : spec.rows) {
            // Black is only a starting value; the constructor replaces it with the role's colour
            // from the base scheme.
            auto* button = new ColorButton(QStringLiteral("#000000"));
            button->setObjectName(row.role.toString());
            buttons_.insert(row.role.toString(), button);
            auto* label = new QLabel(QString::fromUtf8(row.label));
            labels.append(label);
            form->addRow(label, button);
        }
        column->addWidget(group);
    };
    for (const auto& spec : LEADING_SECTIONS) add_section(spec);

    link_ = new QCheckBox(QStringLiteral("Link derived colours to surfaces"));
    link_->setToolTip(QStringLiteral("Keep the instrument header/body/border and plot background in step with the "
                                     "Surfaces colours (recommended for a consistent scheme)."));
    column->addWidget(link_);
    add_section(PLOT_SECTION);

    auto* palette_group = new QGroupBox(QStringLiteral("Curve palette (colours for new plot curves)"));
    auto* palette_layout = new QVBoxLayout(palette_group);
    palette_ = new QListWidget;
    palette_->setMaximumHeight(140);
    palette_layout->addWidget(palette_);
    auto* buttons = new QHBoxLayout;
    add_ = new QPushButton(QStringLiteral("Add"));
    edit_ = new QPushButton(QStringLiteral("Edit"));
    remove_ = new QPushButton(QStringLiteral("Remove"));
    buttons->addWidget(add_);
    buttons->addWidget(edit_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    palette_layout->addLayout(buttons);
    column->addWidget(palette_group);
    column->addStretch(1);

    // One label column across all sections, so the swatches line up.
    int label_width = 0;
    for (QLabel* label : labels) label_width = std::max(label_width, label->sizeHint().width());
    for (QLabel* label : labels) label->setMinimumWidth(label_width);

    connect(add_, &QPushButton::clicked, this, &ColorSchemeDialog::add_palette_colour);
    // currentItem() is null when no entry is current; edit_palette_colour() checks for that.
    connect(edit_, &QPushButton::clicked, this, [this] { edit_palette_colour(palette_->currentItem()); });
    connect(palette_, &QListWidget::itemDoubleClicked, this, &ColorSchemeDialog::edit_palette_colour);
    connect(remove_, &QPushButton::clicked, this, &ColorSchemeDialog::remove_palette_colour);
    return body;
}

// Gives null for a role that has no button.
ColorButton* ColorSchemeDialog::role_button(QStringView role) const {
    return buttons_.value(role.toString());
}

// Starts from a default Theme and overwrites what the controls cover. The palette is cleared first
// so that default entries do not end up in front of the listed ones.
Theme ColorSchemeDialog::working_scheme(const QString& name) const {
    Theme theme;
    theme.name = name;
    for (auto it = buttons_.cbegin(); it != buttons_.cend(); ++it) *theme.role_text(it.key()) = it.value()->color();
    theme.curve_palette.clear();
    for (int i = 0; i < palette_->count(); ++i) theme.curve_palette.append(palette_->item(i)->data(Qt::UserRole).toString());
    return theme;
}

// Callers keep quiet_ set around this, so that changes reported by the derived buttons do not each
// trigger a preview.
void ColorSchemeDialog::copy_sources_to_derived() {
    for (const auto& d : DERIVED_ROLES) role_button(d.derived)->set_color(role_button(d.source)->color());
}

void ColorSchemeDialog::set_derived_enabled(bool enabled) {
    for (const auto& d : DERIVED_ROLES) role_button(d.derived)->setEnabled(enabled);
}

// While linked, a change of "surface" is copied to instrument_background and plot_background
// before one preview shows all three together. quiet_ makes the nested calls from those buttons
// return at once, so no preview shows a half-copied scheme.
void ColorSchemeDialog::on_role_changed(const QString& role) {
    if (quiet_) return;
    if (link_->isChecked() && is_source(role)) {
        quiet_ = true;
        for (const auto& d : DERIVED_ROLES) {
            if (d.source == role) role_button(d.derived)->set_color(role_button(role)->color());
        }
        quiet_ = false;
    }
    preview();
}

// Switching the link on overwrites the derived colours with their sources. Switching it off leaves
// the copied colours as the starting point for separate edits.
void ColorSchemeDialog::on_link_toggled(bool on) {
    if (on) {
        quiet_ = true;
        copy_sources_to_derived();
        quiet_ = false;
    }
    set_derived_enabled(!on);
    preview();
}

void ColorSchemeDialog::preview() {
    if (quiet_ || !preview_->isChecked()) return;
    // The working theme goes out under the name of the scheme current at opening, not the name
    // typed in the field. Switching the preview off only stops further updates; the last one
    // applied stays until the dialog is finished.
    theme_manager().apply_working(working_scheme(revert_.name));
}

void ColorSchemeDialog::append_palette_item(const QString& color) {
    // Constructing the item with the list as parent appends it and gives the list ownership.
    auto* item = new QListWidgetItem(palette_);
    paint_item(item, color);
}

void ColorSchemeDialog::add_palette_colour() {
    const QColor chosen = modal_hooks().pick_color(QColor(0x88, 0x88, 0x88), this, QStringLiteral("Add curve colour"));
    // An invalid colour means nothing was picked, so the palette stays as it is.
    if (!chosen.isValid()) return;
    append_palette_item(chosen.name(QColor::HexRgb));
    preview();
}

void ColorSchemeDialog::edit_palette_colour(QListWidgetItem* item) {
    if (!item) return;
    const QColor chosen = modal_hooks().pick_color(QColor(item->text()), this, QStringLiteral("Curve colour"));
    if (!chosen.isValid()) return;
    paint_item(item, chosen.name(QColor::HexRgb));
    preview();
}

// The last entry cannot be removed, so the palette keeps at least one colour once it has one.
// Deleting the item also takes it out of the list widget.
void ColorSchemeDialog::remove_palette_colour() {
    QListWidgetItem* item = palette_->currentItem();
    if (!item || palette_->count() <= 1) return;
    delete item;
    preview();
}

// Each refusal returns before anything is deleted or stored, leaving the dialog open with its
// edits. The name is trimmed first, so a name of only spaces counts as empty.
void ColorSchemeDialog::accept() {
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        tell(this, QStringLiteral("Please enter a name."));
        return;
    }
    ThemeManager& manager = theme_manager();
    if (manager.is_builtin(name)) {
        tell(this, QStringLiteral("\u201c%1\u201d is a built-in scheme name \u2014 please choose another.").arg(name));
        return;
    }
    // Saving an edited scheme under the name it was opened with replaces it without asking.
    // Creating "Mine" or renaming to "Mine" when that name is taken asks first, with No as the
    // default.
    const bool renamed = !creating_ && name != opened_name_;
    if (manager.available_themes().contains(name) && (creating_ || renamed)) {
        const auto answer =
            ask(this, TITLE, QStringLiteral("A scheme named \u201c%1\u201d already exists. Overwrite it?").arg(name),
                QDialogButtonBox::Yes | QDialogButtonBox::No, QDialogButtonBox::No);
        if (answer != QDialogButtonBox::Yes) return;
    }
    const Theme scheme = working_scheme(name);
    // A rename is a delete of the old name followed by a save under the new one. It comes after
    // the overwrite question, so answering No leaves both schemes untouched.
    if (renamed && !manager.is_builtin(opened_name_)) manager.delete_scheme(opened_name_);
    manager.save_scheme(scheme);
    QDialog::accept();
}

void ColorSchemeDialog::reject() {
    // Done even with the preview switched off, because earlier previews may already have changed
    // the working theme.
    theme_manager().apply_working(revert_);
    QDialog::reject();
}

}  // namespace kelvara::ui
