#pragma once
// Reorders an instrument's members (anything with a std::string `id`) to an
// order the window asks for.
#include <QString>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvara::ui {

// Puts the members named in `ids` first, in that order (unknown and repeated
// ids skipped), the others after them in their current order. False when the
// order did not change.
template <typename Member>
bool reorder_members(std::vector<Member>& members, const QStringList& ids) {
    std::vector<Member> ordered;
    ordered.reserve(members.size());
    const auto taken = [&](const std::string& id) {
        return std::any_of(ordered.begin(), ordered.end(), [&](const Member& o) { return o.id == id; });
    };
    for (const QString& q : ids) {
        const std::string id = q.toStdString();
        const auto it = std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.id == id; });
        if (it != members.end() && !taken(id)) ordered.push_back(*it);
    }
    for (const Member& m : members) {
        if (!taken(m.id)) ordered.push_back(m);
    }
    if (std::equal(ordered.begin(), ordered.end(), members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.id == b.id; })) {
        return false;
    }
    members = std::move(ordered);
    return true;
}

}  // namespace kelvara::ui
