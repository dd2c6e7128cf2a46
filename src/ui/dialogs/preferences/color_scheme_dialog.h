#pragma once
// The colour-scheme editor: creates a user scheme (seeded from any scheme) or
// edits the current user scheme. Every role and the curve palette are
// editable; a link switch keeps the five derived roles equal to their
// surface sources. Edits are previewed live through the theme manager without
// persisting; Cancel brings back the scheme that was current at opening, OK
// stores the scheme and makes it current.
#include "ui/theme/theme.h"

#include <QDialog>
#include <QHash>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace kelvara::ui {

class ColorButton;

struct DerivedRole {
    QStringView derived;
    QStringView source;
};
// The derived roles and the surface roles they follow when linked.
inline constexpr DerivedRole DERIVED_ROLES[] = {
    {u"instrument_header", u"background"},   {u"instrument_background", u"surface"},
    {u"instrument_border", u"border"},       {u"instrument_header_text", u"text_primary"},
    {u"plot_background", u"surface"},
};

// Whether every derived role has exactly its source's colour text.
bool is_linked(const Theme& theme);

// The name a new scheme seeded from `base` starts with: `base` when unused,
// else "<base> Custom", then "<base> Custom 2", 3, ... (first unused).
QString seed_scheme_name(const QString& base, const QStringList& existing);

class ColorSchemeDialog : public QDialog {
    Q_OBJECT
public:
    ColorSchemeDialog(const Theme& base, QWidget* parent = nullptr, bool creating = false);

    // The scheme the controls describe, under `name`.
    Theme working_scheme(const QString& name) const;

    QLineEdit* name_field() const { return name_; }
    ColorButton* role_button(QStringView role) const;
    QListWidget* palette_list() const { return palette_; }
    QCheckBox* link_switch() const { return link_; }
    QCheckBox* preview_switch() const { return preview_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* edit_button() const { return edit_; }
    QPushButton* remove_button() const { return remove_; }

    // OK: validates the name (telling refusals in a message box and staying
    // open), stores the scheme, makes it current and closes.
    void accept() override;
    // Cancel, Escape, the title bar's close: restores the opening scheme.
    void reject() override;

private:
    QWidget* build_sections();
    void on_role_changed(const QString& role);
    void on_link_toggled(bool on);
    void set_derived_enabled(bool enabled);
    void copy_sources_to_derived();
    void preview();
    void add_palette_colour();
    void edit_palette_colour(QListWidgetItem* item);
    void remove_palette_colour();
    void append_palette_item(const QString& color);

    bool creating_;
    Theme revert_;
    QString opened_name_;
    QHash<QString, ColorButton*> buttons_;
    QLineEdit* name_ = nullptr;
    QListWidget* palette_ = nullptr;
    QCheckBox* link_ = nullptr;
    QCheckBox* preview_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* remove_ = nullptr;
    bool quiet_ = true;  // no previews while building or propagating linked colours
};

}  // namespace kelvara::ui
