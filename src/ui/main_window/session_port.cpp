/*
 * Builds a probe's display text, so a probe with neither description nor product name reads like
 * "SWD probe (A1) — busy" while inaccessible.
 */
#include "ui/main_window/session_port.h"

namespace kelvara::ui {

QString ProbeInfo::label() const {
    QString text = !description.isEmpty()    ? description
                   : !product_name.isEmpty() ? product_name
                                             : QStringLiteral("SWD probe");
    text += QStringLiteral(" (") + unique_id + QStringLiteral(")");
    if (!accessible) text += QStringLiteral(" — busy");
    return text;
}

}  // namespace kelvara::ui
