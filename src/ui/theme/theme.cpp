/*
 * Holds a theme as colour texts and converts it to JSON, a Qt palette and plot settings. A single
 * table pairs each role name with the Theme member that stores it; lookup by name, writing and
 * reading all walk that table, so they agree on the roles. Texts become QColor only when a colour
 * is asked for, and loading does not check that they are valid colours.
 */
#include "ui/theme/theme.h"

#include "shared/program/log.h"
#include "ui/theme/color_math.h"

#include <array>
#include <utility>

namespace kelvara::ui {
namespace {

const auto log = kelvara::log::get_logger("ui.theme");

using RoleMember = QString Theme::*;

struct Role {
    QStringView name;
    RoleMember member;
};

// The order here is also the order of theme_roles() and of the written JSON. A new role needs a
// larger size both here and in kRoleNames; a size larger than the list would leave entries with a
// null member, which to_dict would then dereference.
const std::array<Role, 19> kRoles{{
    {u"background", &Theme::background},
    {u"surface", &Theme::surface},
    {u"panel", &Theme::panel},
    {u"border", &Theme::border},
    {u"text_primary", &Theme::text_primary},
    {u"text_secondary", &Theme::text_secondary},
    {u"text_disabled", &Theme::text_disabled},
    {u"accent", &Theme::accent},
    {u"accent_hover", &Theme::accent_hover},
    {u"accent_selected", &Theme::accent_selected},
    {u"success", &Theme::success},
    {u"warning", &Theme::warning},
    {u"error", &Theme::error},
    {u"grid", &Theme::grid},
    {u"plot_background", &Theme::plot_background},
    {u"instrument_header", &Theme::instrument_header},
    {u"instrument_background", &Theme::instrument_background},
    {u"instrument_border", &Theme::instrument_border},
    {u"instrument_header_text", &Theme::instrument_header_text},
}};

// Built from kRoles, so it has to stay below it: statics in one source file are initialised from
// top to bottom. It lives as long as the program, which lets theme_roles() return a view of it.
const std::array<QStringView, 19> kRoleNames = [] {
    std::array<QStringView, 19> names{};
    for (size_t i = 0; i < kRoles.size(); ++i) names[i] = kRoles[i].name;
    return names;
}();

// The match is exact and case-sensitive; null stands for an unknown role.
RoleMember find_role(QStringView name) {
    for (const auto& role : kRoles) {
        if (role.name == name) return role.member;
    }
    return nullptr;
}

// Passing the allocator makes RapidJSON copy the bytes. Without it the value would point into
// `utf8`, which is gone on return.
rapidjson::Value json_text(const QString& text, rapidjson::MemoryPoolAllocator<>& allocator) {
    const QByteArray utf8 = text.toUtf8();
    return rapidjson::Value(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()), allocator);
}

QString qt_text(const rapidjson::Value& value) {
    return QString::fromUtf8(value.GetString(), static_cast<qsizetype>(value.GetStringLength()));
}

// The text member `key` of `data`, when it is present and is text.
const rapidjson::Value* text_member(const rapidjson::Value& data, const char* key) {
    const auto it = data.FindMember(key);
    if (it == data.MemberEnd() || !it->value.IsString()) return nullptr;
    return &it->value;
}

}  // namespace

std::span<const QStringView> theme_roles() {
    return kRoleNames;
}

// The pointer leads into this theme, so it is valid only while the theme exists. The non-const
// overload lets a caller change a role through it.
const QString* Theme::role_text(QStringView role) const {
    const RoleMember member = find_role(role);
    return member ? &(this->*member) : nullptr;
}

QString* Theme::role_text(QStringView role) {
    const RoleMember member = find_role(role);
    return member ? &(this->*member) : nullptr;
}

// The strings live in the caller's allocator, so the returned value must not outlive it.
rapidjson::Value Theme::to_dict(rapidjson::MemoryPoolAllocator<>& allocator) const {
    rapidjson::Value out(rapidjson::kObjectType);
    out.AddMember("name", json_text(name, allocator), allocator);
    for (const auto& role : kRoles) {
        const QByteArray key = role.name.toUtf8();
        out.AddMember(rapidjson::Value(key.constData(), static_cast<rapidjson::SizeType>(key.size()), allocator),
                      json_text(this->*role.member, allocator), allocator);
    }
    rapidjson::Value palette(rapidjson::kArrayType);
    for (const auto& colour : curve_palette) palette.PushBack(json_text(colour, allocator), allocator);
    // AddMember moves the array, leaving `palette` null afterwards.
    out.AddMember("curve_palette", palette, allocator);
    return out;
}

// Starts from the dark theme and overlays what the data supplies. A missing member or one that is
// not text keeps the dark value: {"accent": 5} changes nothing. Keys outside the table are
// ignored.
Theme Theme::from_dict(const rapidjson::Value* data) {
    Theme theme = DARK_THEME;
    if (!data || !data->IsObject()) return theme;
    if (const auto* v = text_member(*data, "name")) theme.name = qt_text(*v);
    for (const auto& role : kRoles) {
        const QByteArray key = role.name.toUtf8();
        if (const auto* v = text_member(*data, key.constData())) theme.*role.member = qt_text(*v);
    }
    // The list replaces the default as a whole and is not merged with it. Entries that are not
    // text are dropped, so ["#111111", 7] gives one colour; if none remain, the default palette
    // stays.
    const auto it = data->FindMember("curve_palette");
    if (it != data->MemberEnd() && it->value.IsArray()) {
        QStringList colours;
        for (const auto& entry : it->value.GetArray()) {
            if (entry.IsString()) colours.append(qt_text(entry));
        }
        if (!colours.isEmpty()) theme.curve_palette = colours;
    }
    return theme;
}

// An unknown role gives magenta, which stands out on screen, plus a log entry. A known role with a
// malformed text gives an invalid QColor and no warning.
QColor Theme::color(QStringView role) const {
    if (const QString* text = role_text(role)) return QColor(*text);
    log.warning("Unknown theme role: '{}'", role.toString().toStdString());
    return QColor(255, 0, 255);
}

// Judged against accent_selected, the fill behind selected text, and not against accent. For
// "#33d17a" the luminance is about 0.60, above 0.55, so the text is black.
QColor Theme::on_accent() const {
    return contrast_text(QColor(accent_selected));
}

QPalette Theme::to_qpalette() const {
    // A default-made palette copies the application's; start from a fixed base.
    QPalette p{QColor(panel), QColor(background)};
    // Without a group, setColor writes the role for the active, inactive and disabled groups
    // alike.
    const auto set = [&p](QPalette::ColorRole role, const QColor& colour) { p.setColor(role, colour); };
    const QColor bg(background);
    const QColor panel_colour(panel);
    set(QPalette::Window, bg);
    set(QPalette::WindowText, QColor(text_primary));
    set(QPalette::Base, QColor(surface));
    set(QPalette::AlternateBase, panel_colour);
    set(QPalette::Text, QColor(text_primary));
    set(QPalette::Button, panel_colour);
    set(QPalette::ButtonText, QColor(text_primary));
    set(QPalette::ToolTipBase, panel_colour);
    set(QPalette::ToolTipText, QColor(text_primary));
    set(QPalette::PlaceholderText, QColor(text_secondary));
    set(QPalette::BrightText, QColor(error));
    set(QPalette::Mid, QColor(border));
    set(QPalette::Light, panel_colour.lighter(120));
    set(QPalette::Midlight, panel_colour.lighter(110));
    set(QPalette::Dark, bg.darker(140));
    set(QPalette::Shadow, QColor(0, 0, 0));
    set(QPalette::Highlight, QColor(accent_selected));
    set(QPalette::HighlightedText, on_accent());
    set(QPalette::Link, readable_on(QColor(accent), bg));
    set(QPalette::LinkVisited, readable_on(QColor(accent_hover), bg));

    // Has to follow the general settings, which would otherwise overwrite these disabled colours.
    // A disabled selection takes the panel colour instead of the accent.
    const QColor disabled(text_disabled);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, panel_colour);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabled);
    return p;
}

Theme make_light_theme() {
    Theme t;
    t.name = QStringLiteral("Light");
    t.background = QStringLiteral("#f6f5f4");
    t.surface = QStringLiteral("#f6f5f4");
    t.panel = QStringLiteral("#e3e5e9");
    t.border = QStringLiteral("#f6f5f4");
    t.text_primary = QStringLiteral("#1a1a1a");
    t.text_secondary = QStringLiteral("#5c5c5c");
    t.text_disabled = QStringLiteral("#a0a0a0");
    t.accent = QStringLiteral("#8ff0a4");
    t.accent_hover = QStringLiteral("#33d17a");
    t.accent_selected = QStringLiteral("#33d17a");
    t.success = QStringLiteral("#8ff0a4");
    t.warning = QStringLiteral("#f8e45c");
    t.error = QStringLiteral("#e01b24");
    t.grid = QStringLiteral("#808080");
    // Derived roles equal their sources, so a copy starts with them linked.
    t.plot_background = t.surface;
    // These are copies of the values at this moment, so the source roles must be set first, and
    // later changes to a source do not carry over.
    t.instrument_header = t.background;
    t.instrument_background = t.surface;
    t.instrument_border = t.border;
    t.instrument_header_text = t.text_primary;
    t.curve_palette = {"#1f6fd0", "#e07b1a", "#2e9e3a", "#7d3fb5", "#d13438", "#8a5a2b", "#0f9aa0", "#c02f8f"};
    return t;
}

// Returns the entry in THEMES itself and not a copy, or null when no name matches exactly.
const Theme* builtin_theme(const QString& name) {
    for (const auto& theme : THEMES) {
        if (theme.name == name) return &theme;
    }
    return nullptr;
}

// The plot area uses its own background role, while the legend sits on the surface colour. Axes
// and legend text share the primary text colour.
PlotTheme Theme::plot_theme() const {
    PlotTheme out;
    out.background = plot_background.toStdString();
    out.axis_color = text_primary.toStdString();
    out.grid_visible = true;
    out.grid_color = grid.toStdString();
    out.grid_opacity = 30;
    out.legend_bg = surface.toStdString();
    out.legend_text = text_primary.toStdString();
    return out;
}

}  // namespace kelvara::ui
