#pragma once
// An instrument as the main window holds it: its plain record (identity,
// kind, title, dashboard, members) together with the widget that draws it.
// The dock that shows the widget parents it; the record only refers to it.
#include "shared/dashboard_records.h"

#include <QPointer>
#include <QWidget>

namespace kelvara::ui {

struct View {
    Instrument record;
    QPointer<QWidget> widget;
};

// The noun of an instrument kind, used for default titles and menus; "Plot"
// for a kind outside the list.
QString kind_noun(const QString& kind);

}  // namespace kelvara::ui
