#pragma once
// Colour schemes: the `Theme` record of nineteen semantic colour roles and a
// default curve palette, the two built-in schemes and the mapping of a scheme
// onto the application palette.
#include "shared/records/plot_style.h"

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <rapidjson/document.h>

#include <span>
#include <vector>

namespace kelvara::ui {

// A colour scheme. Colours are "#rrggbb" texts parsed as Qt colour names, so
// upper-case hex digits read too. A default-made Theme is the Dark scheme.
struct Theme {
    QString name = QStringLiteral("Dark");
    QString background = QStringLiteral("#363b42");        // window and header background
    QString surface = QStringLiteral("#2b2e33");           // content, plot body, item-view base
    QString panel = QStringLiteral("#2f333a");             // toolbars and buttons
    QString border = QStringLiteral("#343940");            // dividers and dock borders
    QString text_primary = QStringLiteral("#e8e8e8");      // body text
    QString text_secondary = QStringLiteral("#adadad");    // hints and placeholders
    QString text_disabled = QStringLiteral("#767a80");     // disabled text
    QString accent = QStringLiteral("#32dff0");            // accent; source of link colours
    QString accent_hover = QStringLiteral("#32dff0");      // accent under the pointer; visited links
    QString accent_selected = QStringLiteral("#32dff0");   // selection highlight
    QString success = QStringLiteral("#2ec27e");           // state green
    QString warning = QStringLiteral("#fbfe19");           // state amber
    QString error = QStringLiteral("#c01c28");             // state red, error text
    QString grid = QStringLiteral("#c8c8c8");              // plot grid lines
    QString plot_background = QStringLiteral("#2b2e33");   // plot canvas
    QString instrument_header = QStringLiteral("#363b42");       // title bars
    QString instrument_background = QStringLiteral("#2b2e33");   // instrument body
    QString instrument_border = QStringLiteral("#343940");       // title-bar divider, dialog frame line
    QString instrument_header_text = QStringLiteral("#e8e8e8");  // title-bar text and caption glyphs
    // Default colours handed to new plot curves in rotation.
    QStringList curve_palette = {"#1D9E75", "#534AB7", "#D85A30", "#BA7517",
                                 "#E24B4A", "#5DCAA5", "#AFA9EC", "#F0997B"};

    bool operator==(const Theme&) const = default;

    // The JSON form: one object whose keys are the field names in field order.
    rapidjson::Value to_dict(rapidjson::MemoryPoolAllocator<>& allocator) const;
    // Rebuilds a scheme tolerantly: keys that are not fields are dropped, a
    // missing field (or one that is not text) takes the Dark scheme's value, a
    // missing or empty curve palette takes Dark's. Null `data` gives Dark.
    static Theme from_dict(const rapidjson::Value* data);

    // The colour of the named role; an unknown name logs a warning and gives
    // magenta (#ff00ff).
    QColor color(QStringView role) const;
    // Black or white, whichever reads on `accent_selected`.
    QColor on_accent() const;
    // The application palette of this scheme.
    QPalette to_qpalette() const;
    // The look of a plot that follows this scheme: canvas from the plot
    // background, axes and legend text from the primary text, the grid shown
    // in the grid colour at 30 percent, the legend filled with the surface
    // colour; legend opacity, time format and scale at their defaults.
    PlotTheme plot_theme() const;

    // The text of the named role, or null when the name is not a role.
    const QString* role_text(QStringView role) const;
    QString* role_text(QStringView role);
};

// Names of the nineteen colour roles, in field order.
std::span<const QStringView> theme_roles();

inline const QString DARK_THEME_NAME = QStringLiteral("Dark");
inline const QString LIGHT_THEME_NAME = QStringLiteral("Light");
// The scheme used when the saved name is unknown, and the one that takes over
// when the active user scheme is deleted.
inline const QString DEFAULT_THEME_NAME = LIGHT_THEME_NAME;

Theme make_light_theme();

inline const Theme DARK_THEME{};
inline const Theme LIGHT_THEME = make_light_theme();
// The built-in schemes in the order Dark, Light.
inline const std::vector<Theme> THEMES{DARK_THEME, LIGHT_THEME};

// The built-in scheme of that name, or null.
const Theme* builtin_theme(const QString& name);

}  // namespace kelvara::ui
