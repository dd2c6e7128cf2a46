#pragma once
// The width the strip of tabbed side panels needs to show every title whole.
#include <QString>

namespace kelvara::ui {

class ViewArea;

// The width of the widest visible tab strip of `area` that holds the panel
// titled `head_title` together with others, with room for its frame; 0 when
// no such strip is shown.
int panel_strip_width(const ViewArea& area, const QString& head_title);

}  // namespace kelvara::ui
