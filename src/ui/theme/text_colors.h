#pragma once
// Coloured text: every text the application draws in a colour of the scheme
// other than its primary text colour (hints, states, errors, warnings, links)
// goes through the "readable on" rule against what it is drawn on, so a pale
// fill colour of a scheme (Light's amber, Dark's red) never becomes
// unreadable text.
#include <QColor>
#include <QStringView>

namespace kelvara::ui {

struct Theme;

// The scheme roles text is drawn on: the window (labels, dialogs), the views
// (lists, trees, tables, the log) and the controls (buttons, headers).
inline constexpr QStringView TEXT_GROUNDS[] = {u"background", u"surface", u"panel"};
// Every role the application draws text in besides text_primary.
inline constexpr QStringView COLOURED_TEXT_ROLES[] = {u"text_secondary", u"accent", u"accent_hover",
                                                      u"success",        u"warning", u"error"};

// The colour of `role` of `theme` as text on `ground`.
QColor role_text(const Theme& theme, QStringView role, const QColor& ground);
// The same on one of the scheme's own roles (one of TEXT_GROUNDS).
QColor role_text(const Theme& theme, QStringView role, QStringView ground_role);
// A fixed colour (a cursor's, a curve's) as text on `ground`.
QColor colour_text(const QColor& color, const QColor& ground);

}  // namespace kelvara::ui
