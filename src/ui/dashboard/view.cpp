/*
 * Derives display text and the list of plotted channels from the plain instrument records, without
 * touching the widgets.
 */
#include "ui/dashboard/view.h"

#include "shared/records/channel.h"

#include <set>

namespace kelvara::ui {

QString member_label(const Channel& channel, const ViewStyle& style) {
    return QString::fromStdString(style.label.empty() ? channel.display_name() : style.label);
}

std::vector<std::string> plotted_channel_ids(const OrderedMap<std::string, View>& instruments) {
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (const auto& [instrument_id, view] : instruments) {
        for (const auto& [channel_id, style] : view.record.members) {
            // Insertion reports false for an id already seen: members a, b followed by b, c give
            // a, b, c.
            if (seen.insert(channel_id).second) ids.push_back(channel_id);
        }
    }
    return ids;
}

}  // namespace kelvara::ui
