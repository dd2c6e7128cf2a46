#include "ui/dashboard/widgets/instrument_widget.h"

#include <QWidget>

namespace kelvara::ui {

const InstrumentKindInfo& instrument_kind(std::string_view kind) {
    for (const auto& info : INSTRUMENT_KINDS) {
        if (info.kind == kind) return info;
    }
    return INSTRUMENT_KINDS[0];
}

std::string default_instrument_title(std::string_view kind, int existing_instruments) {
    return std::string(instrument_kind(kind).noun) + " " + std::to_string(existing_instruments + 1);
}

InstrumentWidget* instrument_widget_of(QWidget* widget) { return dynamic_cast<InstrumentWidget*>(widget); }

}  // namespace kelvara::ui
