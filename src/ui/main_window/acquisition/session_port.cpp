/*
 * Builds the display text of a probe and gives the session interface default operations that
 * throw, for sessions that do not override them.
 */
#include "ui/main_window/acquisition/session_port.h"

#include <stdexcept>

namespace kelvara::ui {

QString ProbeInfo::label() const {
    // An adapter shows its description alone, without id or busy mark.
    if (adapter) return description;
    // The first non-empty text wins: no description, product "P1" and id "42" give "P1 (42)".
    QString text = !description.isEmpty()    ? description
                   : !product_name.isEmpty() ? product_name
                                             : QStringLiteral("SWD probe");
    text += QStringLiteral(" (") + unique_id + QStringLiteral(")");
    if (!accessible) text += QStringLiteral(" — busy");
    return text;
}

void SessionPort::reset_target(int) {
    throw std::runtime_error("this session has no acquisition back end to reset the target through");
}

void SessionPort::write_channel_value(int, const Channel&, const std::string&, const std::string&, int) {
    throw std::runtime_error("this session has no acquisition back end to write to the target");
}

}  // namespace kelvara::ui
