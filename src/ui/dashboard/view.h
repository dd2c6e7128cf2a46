#pragma once
// An instrument as the main window holds it: its plain record (identity,
// kind, title, dashboard, members) together with the widget that draws it.
// The dock that shows the widget parents it; the record only refers to it.
#include "shared/json/ordered_map.h"
#include "shared/records/dashboard_records.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

namespace kelvara {
struct Channel;
}

namespace kelvara::ui {

struct View {
    Instrument record;
    QPointer<QWidget> widget;
};

// The text an instrument shows for a member: its own label, else the
// variable's display name.
QString member_label(const Channel& channel, const ViewStyle& style);

// The variables the instruments show: instrument order, then member order,
// each id at its first appearance only.
std::vector<std::string> plotted_channel_ids(const OrderedMap<std::string, View>& instruments);

}  // namespace kelvara::ui
