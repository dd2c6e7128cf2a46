/*
 * Makes the texts of the rows and the time axis and keeps them for repeated painting. Names,
 * elided names and value texts are kept on each member, while bus and axis texts and both column
 * widths are kept here. A row's value goes from its sample buffer, through the bus sum for a bus
 * header, to a prepared text. What is kept is not compared with the current settings everywhere,
 * so drop() and the members' own reset must follow a change of names, layout or font.
 */
#include "ui/dashboard/widgets/digital_plot/digital_plot_texts.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "shared/text/number_format.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_constants.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_row_setup.h"

namespace kelvara::ui {

DigitalRowTexts::DigitalRowTexts(const DigitalMembers& members, const DigitalRowSetup& setup,
                                 const LegendSettings& legend)
    : members_(members), setup_(setup), legend_(legend) {}

const QString& DigitalRowTexts::legend(const DigitalMember& m) const {
    // Filled on first use even through a const member; a later change of name mode shows only
    // after the member's legend is reset.
    if (!m.legend) m.legend = qtext(legend_.legend_name(m.label.toStdString()));
    return *m.legend;
}

const PreparedText& DigitalRowTexts::elided_name(const DigitalMember& m, double width, const QFont& font) {
    // Only the width is compared, so a new font at the same width would still get the old text
    // until the member drops it.
    if (!m.elided || m.elided->first != width) {
        const QFontMetricsF metrics(font);
        m.elided.emplace(width, prepare_text(metrics.elidedText(legend(m), Qt::ElideMiddle, width), font));
    }
    return m.elided->second;
}

const PreparedText& DigitalRowTexts::member_value(const DigitalMember& m, double value, const QFont& font) {
    return m.value_texts.get(value_key(value), font, [&] { return setup_.value_text(m.id, value, m.style.base); });
}

const PreparedText& DigitalRowTexts::bus_value(const std::string& parent, double value, const QFont& font) {
    return bus_values_[parent].get(value_key(value), font, [&] { return qtext(format_number(value)); });
}

const PreparedText& DigitalRowTexts::bus_label(const std::string& parent, const QFont& bold) {
    auto label = bus_labels_.find(parent);
    // The bold font matters only when the label is first made; later calls return the kept text.
    if (label == bus_labels_.end())
        label = bus_labels_.emplace(parent, prepare_text(setup_.bus_label(parent), bold)).first;
    return label->second;
}

const PreparedText& DigitalRowTexts::axis_label(const std::string& text, const QFont& font) {
    return axis_labels_.get(text, font, [&] { return qtext(text); });
}

template <typename ValueOf>
const PreparedText* DigitalRowTexts::row_text(const std::string& row_id, ValueOf&& value_of, const QFont& font) {
    if (!is_bus_row(row_id)) {
        // An id that is no longer a member, or a buffer without a value, gives null and so no
        // text.
        const DigitalMember* m = members_.find(row_id);
        const std::optional<double> v = m ? value_of(m->buffer) : std::nullopt;
        return v ? &member_value(*m, *v, font) : nullptr;
    }
    // parent_ is a reused buffer, which spares a new string for each bus row; the next bus row
    // overwrites it.
    parent_.assign(bus_of_row(row_id));
    const auto sum = setup_.bus_value(parent_, [&](const std::string& id) -> std::optional<double> {
        const DigitalMember* m = members_.find(id);
        return m ? value_of(m->buffer) : std::nullopt;
    });
    return sum ? &bus_value(parent_, *sum, font) : nullptr;
}

const PreparedText* DigitalRowTexts::row_value(const std::string& row_id, double t, const QFont& font) {
    return row_text(
        row_id, [t](const DigitalRunBuffer& b) { return b.value_at(t); }, font);
}

int DigitalRowTexts::name_column(const std::vector<RowPlacement>& rows, const QFont& font) {
    // While a width is kept, `rows` and `font` are not looked at.
    if (name_width_) return *name_width_;
    const QFontMetricsF metrics(font);
    QFont bold = font;
    bold.setBold(true);
    const QFontMetricsF bold_metrics(bold);
    double widest = 0.0;
    for (const RowPlacement& row : rows) {
        if (is_bus_row(row.id)) {
            const QString label = setup_.bus_label(std::string(bus_of_row(row.id)));
            widest = std::max(widest, bold_metrics.horizontalAdvance(label) + BUS_TRIANGLE_WIDTH);
        } else if (const DigitalMember* m = members_.find(row.id)) {
            // Members of a bus are indented under its header, so their names need that much more
            // room.
            const double indent = setup_.bus_of(row.id) ? NAME_AREA_INDENT : 0.0;
            widest = std::max(widest, metrics.horizontalAdvance(legend(*m)) + indent);
        }
    }
    // Rounded up before the margins are added, so the widest name is not cut by a fraction: 50.2
    // becomes 51 plus both margins, then is held within the bounds.
    name_width_ = std::clamp(static_cast<int>(std::ceil(widest)) + 2 * NAME_AREA_MARGIN, NAME_AREA_MIN_WIDTH,
                             NAME_AREA_MAX_WIDTH);
    return *name_width_;
}

int DigitalRowTexts::value_column(const std::vector<RowPlacement>& rows, const QFont& font) {
    if (value_width_) return *value_width_;
    double widest = 0.0;
    for (const RowPlacement& row : rows) {
        // Measured from the newest values, not those at the cursor, so hovering does not change
        // the column's width.
        const PreparedText* text = row_text(
            row.id, [](const DigitalRunBuffer& b) { return b.latest(); }, font);
        widest = std::max(widest, text ? text->width : 0.0);
    }
    // With no text to show the column takes no room at all; the minimum width applies only once
    // there is some.
    value_width_ = widest <= 0.0 ? 0
                                 : std::clamp(static_cast<int>(std::ceil(widest)) + 2 * VALUE_AREA_MARGIN,
                                              VALUE_AREA_MIN_WIDTH, VALUE_AREA_MAX_WIDTH);
    return *value_width_;
}

// Both widths go too, since they were measured from the dropped texts and labels.
void DigitalRowTexts::drop() {
    bus_values_.clear();
    bus_labels_.clear();
    axis_labels_.clear();
    name_width_.reset();
    value_width_.reset();
}

}  // namespace kelvara::ui
