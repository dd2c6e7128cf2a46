#pragma once
// One visual language for state across the application: painted icons for
// runtime states, calculated-variable statuses and the X-axis link toggle,
// and the faded look of rows that no data source provides. Icon colours come
// from the current colour scheme; the icon caches are emptied on every scheme
// change and before the application is torn down.
#include "shared/records/runtime_states.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

namespace kelvara::ui {

using kelvara::CalcStatus;
using kelvara::RuntimeState;

inline const QString UNAVAILABLE_NOTE = QStringLiteral("not displayed");
inline const QString UNAVAILABLE_TOOLTIP = QStringLiteral(
    "Not displayed \u2014 no data source has this variable.\n"
    "Its symbol is unresolved in the loaded ELF, or the capture being reviewed did not record it.");

inline constexpr int DEFAULT_INDICATOR_SIZE = 14;

// success / warning / error of the current scheme.
QColor state_color(RuntimeState state);
// "Active", "Inactive", "Problem".
QString state_label(RuntimeState state);
// "Ready", "Waiting", "Error".
QString calc_status_label(CalcStatus status);

// Cached icons painted at four times `size` on first request.
QIcon state_icon(RuntimeState state, int size = DEFAULT_INDICATOR_SIZE);
// READY and ERROR are the ACTIVE and PROBLEM icons; WAITING is its own.
QIcon calc_status_icon(CalcStatus status, int size = DEFAULT_INDICATOR_SIZE);
// The chain link, in accent when linked and in the disabled text colour when not.
QIcon link_icon(bool linked, int size = DEFAULT_INDICATOR_SIZE);

// Empties the icon caches. The theme manager calls it first on every scheme
// change, before any other receiver of the change can ask for an icon (a
// receiver that rebuilt its rows ahead of it would keep the old colours).
void forget_indicator_icons();
// Number of icons currently cached (all three caches together).
int cached_indicator_icons();

// The disabled Text colour of the application palette (never a widget's own,
// which may still hold the previous scheme inside a theme_changed handler).
QBrush unavailable_brush();
QFont italic(QFont font);
// Halfway between two colour texts, channel by channel rounded down, as "#rrggbb".
QString faded_color(const QString& text, const QString& plate);

}  // namespace kelvara::ui
