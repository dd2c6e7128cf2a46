#pragma once
// What a Digital Plot keeps per member: its look, its name and the samples
// its row draws, with the texts and pens that follow from them, kept from
// frame to frame until the layout changes.
#include <QBrush>
#include <QPen>
#include <QString>
#include <optional>
#include <string>
#include <utility>

#include "shared/records/dashboard_records.h"
#include "ui/dashboard/widgets/common/prepared_text.h"
#include "ui/dashboard/widgets/digital_plot/digital_run_buffer.h"
#include "ui/dashboard/widgets/member_list.h"

namespace kelvara::ui {

// How a member's style paints.
struct DigitalRowInk {
    QPen line;
    QPen marker_pen;
    QBrush marker_brush;
    QBrush busy_fill;
};

struct DigitalMember {
    std::string id;
    ViewStyle style;
    QString label;
    DigitalRunBuffer buffer;
    // The label in the legend's name mode, the name elided to a width, the
    // texts of values (on segments and in the value column) and the pens
    // and brushes of the style.
    mutable std::optional<QString> legend;
    mutable std::optional<std::pair<double, PreparedText>> elided;
    mutable ValueTextCache value_texts;
    mutable std::optional<DigitalRowInk> ink;

    void drop_caches() const {
        legend.reset();
        elided.reset();
        value_texts.clear();
        ink.reset();
    }
};

using DigitalMembers = MemberList<DigitalMember>;

}  // namespace kelvara::ui
