/*
 * Uses dynamic_cast, so a null or a non-instrument widget gives null.
 */
#include "ui/dashboard/widgets/instrument_widget.h"

#include <QWidget>

namespace kelvara::ui {

InstrumentWidget* instrument_widget_of(QWidget* widget) { return dynamic_cast<InstrumentWidget*>(widget); }

}  // namespace kelvara::ui
