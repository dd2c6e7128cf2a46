#pragma once
// The texts a Digital Plot shows in its name and value columns, on its
// segments and on its time axis, laid out once and kept until the layout
// changes; and the widths of the two columns measured from them.
#include <QFont>
#include <QString>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shared/records/plot_style.h"
#include "ui/dashboard/widgets/common/prepared_text.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_layout.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_member.h"

namespace kelvara::ui {

class DigitalRowSetup;

class DigitalRowTexts {
public:
    // The plot's members, row setup and legend settings, which outlive this.
    DigitalRowTexts(const DigitalMembers& members, const DigitalRowSetup& setup, const LegendSettings& legend);

    // The member's label in the legend's name mode.
    const QString& legend(const DigitalMember& m) const;
    // That label elided in the middle to `width`.
    const PreparedText& elided_name(const DigitalMember& m, double width, const QFont& font);
    // The text of a member's value (on its segments and in the value
    // column) and of a bus's combined value.
    const PreparedText& member_value(const DigitalMember& m, double value, const QFont& font);
    const PreparedText& bus_value(const std::string& parent, double value, const QFont& font);
    // A bus header's label, in `bold`.
    const PreparedText& bus_label(const std::string& parent, const QFont& bold);
    // A label or the unit of the time axis.
    const PreparedText& axis_label(const std::string& text, const QFont& font);
    // The value column's text of a displayed row at time t, or null.
    const PreparedText* row_value(const std::string& row_id, double t, const QFont& font);

    // The name column fits the widest name of `rows`, the value column the
    // texts of their newest values (0 when there are none); both within
    // their bounds.
    int name_column(const std::vector<RowPlacement>& rows, const QFont& font);
    int value_column(const std::vector<RowPlacement>& rows, const QFont& font);

    // New samples: the value column is measured again.
    void values_changed() { value_width_.reset(); }
    // The layout, the names or the font changed: every text is made again
    // (the members drop their own).
    void drop();

private:
    // The value text of a displayed row for the values value_of(buffer)
    // gives its members, or null.
    template <typename ValueOf>
    const PreparedText* row_text(const std::string& row_id, ValueOf&& value_of, const QFont& font);

    const DigitalMembers& members_;
    const DigitalRowSetup& setup_;
    const LegendSettings& legend_;
    std::unordered_map<std::string, ValueTextCache> bus_values_;
    std::unordered_map<std::string, PreparedText> bus_labels_;
    LabelTextCache axis_labels_;
    std::optional<int> name_width_;
    std::optional<int> value_width_;
    std::string parent_;
};

}  // namespace kelvara::ui
