/*
 * Captures a dashboard's layout as plain values and compares two such captures taken around a
 * placement. serialize_dashboard_layout reads the live docks and puts instruments, tab members and
 * groups into a fixed order, so that later steps can compare them without the widgets.
 * diff_layouts lists what changed, validate_layout lists what a placement must not do, and
 * log_placement writes both out, the first through placement_text.
 */
#include "ui/dashboard/layout_debug.h"

#include "shared/program/log.h"
#include "ui/dashboard/dashboard_area.h"

#include <QDateTime>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace kelvara::ui {

namespace {

const auto layout_debug_log = kelvara::log::get_logger("ui.dashboard.layout");

QString quoted_list(const QStringList& items) {
    QStringList quoted;
    for (const QString& s : items) quoted.append(QLatin1Char('\'') + s + QLatin1Char('\''));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QStringList shorten(const QStringList& ids) {
    QStringList out;
    for (const QString& id : ids) out.append(short_id(id));
    return out;
}

// The pointer refers into `snap` and lasts no longer than it; with duplicate ids the first entry
// wins.
const LayoutInstrument* find(const DashboardLayoutSnapshot& snap, const QString& id) {
    for (const LayoutInstrument& i : snap.instruments) {
        if (i.id == id) return &i;
    }
    return nullptr;
}

std::set<QString> ids_of(const DashboardLayoutSnapshot& snap) {
    std::set<QString> out;
    for (const LayoutInstrument& i : snap.instruments) out.insert(i.id);
    return out;
}

// Holds what is in `a` but not in `b`, so swapping the arguments turns removed into added. Walking
// the set yields ascending ids.
QStringList sorted_difference(const std::set<QString>& a, const std::set<QString>& b) {
    QStringList out;
    for (const QString& id : a) {
        if (!b.count(id)) out.append(id);
    }
    return out;
}

// Each edge value is judged alone: a shift of 3 pixels in both x and y is no move, a shift of 4 in
// either one is.
bool geometry_moved(const QRect& a, const QRect& b) {
    return std::abs(a.x() - b.x()) > GEO_TOL || std::abs(a.y() - b.y()) > GEO_TOL ||
           std::abs(a.width() - b.width()) > GEO_TOL || std::abs(a.height() - b.height()) > GEO_TOL;
}

// The raised tab of a group: of its docked, visible members, the one showing
// the largest area; the first member when none qualifies.
QString active_member(const DashboardArea& area, const QStringList& members) {
    QString best;
    // Starting below zero lets a visible member with an empty region (area 0) still qualify. The
    // strict comparison below keeps the earlier member on a tie.
    qint64 best_area = -1;
    for (const QString& id : members) {
        const InstrumentDock* dock = area.dock(id);
        if (!dock || dock->isFloating() || !dock->isVisible()) continue;
        const QRect shown = dock->visibleRegion().boundingRect();
        // Widened before multiplying, so the product cannot overflow an int.
        const qint64 a = qint64(shown.width()) * shown.height();
        if (a > best_area) {
            best_area = a;
            best = id;
        }
    }
    return best.isEmpty() && !members.isEmpty() ? members.front() : best;
}

}  // namespace

QString short_id(const QString& id) {
    return id.size() > 8 ? id.left(8) : id;
}

DashboardLayoutSnapshot serialize_dashboard_layout(const DashboardArea& area, const std::optional<QString>& dashboard_id,
                                          const QString& name, const std::map<QString, QString>& kinds) {
    DashboardLayoutSnapshot snap;
    snap.dashboard_id = dashboard_id ? *dashboard_id : area.dashboard_id();
    snap.name = name;
    snap.timestamp = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const std::vector<InstrumentDock*> docks = area.docks();
    for (InstrumentDock* dock : docks) {
        LayoutInstrument entry;
        entry.id = dock->instrument_id();
        // An id missing from `kinds` leaves the kind empty; the dock's own kind is not consulted.
        if (const auto it = kinds.find(entry.id); it != kinds.end()) entry.kind = it->second;
        entry.title = dock->windowTitle();
        entry.visible = dock->isVisible();
        entry.floating = dock->isFloating();
        // Going through global coordinates gives the same frame for floating docks as for docked
        // ones.
        entry.geometry = QRect(area.mapFromGlobal(dock->mapToGlobal(QPoint(0, 0))), dock->size());
        // Qt's list of tab mates leaves out the dock itself, so its own id goes in first.
        entry.tab_group.append(entry.id);
        for (QDockWidget* mate : area.tabifiedDockWidgets(dock)) {
            if (auto* inst = qobject_cast<InstrumentDock*>(mate)) entry.tab_group.append(inst->instrument_id());
        }
        // Sorting gives every member of a group the same list, which lets the set below fold them:
        // docks a, b and c each carry [a, b, c] and produce one group.
        entry.tab_group.sort();
        snap.instruments.push_back(std::move(entry));
    }
    // Ids decide the order, so two snapshots compare alike even if docks() returns a different
    // sequence.
    std::stable_sort(snap.instruments.begin(), snap.instruments.end(),
                     [](const LayoutInstrument& a, const LayoutInstrument& b) { return a.id < b.id; });
    std::set<QStringList> groups;
    for (const LayoutInstrument& i : snap.instruments) {
        if (i.tab_group.size() >= 2) groups.insert(i.tab_group);
    }
    // The raised tab is read from the live docks, not from the entries gathered above.
    for (const QStringList& members : groups) snap.tab_groups.push_back({members, active_member(area, members)});
    snap.instrument_count = int(snap.instruments.size());
    snap.tab_group_count = int(snap.tab_groups.size());
    const QByteArray state = area.save_state();
    snap.state_b64 = state.isEmpty() ? QString() : QString::fromLatin1(state.toBase64());
    return snap;
}

LayoutDiff diff_layouts(const DashboardLayoutSnapshot& before, const DashboardLayoutSnapshot& after) {
    const std::set<QString> a = ids_of(before);
    const std::set<QString> b = ids_of(after);
    LayoutDiff diff;
    diff.added = sorted_difference(b, a);
    diff.removed = sorted_difference(a, b);
    // Both lookups below succeed because the id is known to be in both snapshots.
    for (const QString& id : a) {
        if (!b.count(id)) continue;
        const LayoutInstrument* x = find(before, id);
        const LayoutInstrument* y = find(after, id);
        QStringList flags;
        const std::set<QString> gx(x->tab_group.begin(), x->tab_group.end());
        const std::set<QString> gy(y->tab_group.begin(), y->tab_group.end());
        // Compared as sets, so the order of the members does not matter. A change of title,
        // visibility or floating state alone raises no flag.
        if (gx != gy) flags.append(QStringLiteral("tab_group"));
        if (geometry_moved(x->geometry, y->geometry)) flags.append(QStringLiteral("geometry"));
        if (!flags.isEmpty()) diff.changed.emplace_back(id, flags);
    }
    return diff;
}

QStringList validate_layout(const DashboardLayoutSnapshot& before, const DashboardLayoutSnapshot& after, const QString& dragged_id) {
    QStringList warnings;
    std::map<QString, int> seen;
    // Counted from the list itself, since the id sets used further down would swallow a duplicate.
    for (const LayoutInstrument& i : after.instruments) ++seen[i.id];
    QStringList duplicates;
    for (const auto& [id, n] : seen) {
        if (n > 1) duplicates.append(id);
    }
    if (!duplicates.isEmpty()) warnings.append(QStringLiteral("duplicate instrument ids after drop: ") + quoted_list(duplicates));
    const std::set<QString> a = ids_of(before);
    const std::set<QString> b = ids_of(after);
    const QStringList gone = sorted_difference(a, b);
    const QStringList appeared = sorted_difference(b, a);
    if (!gone.isEmpty()) warnings.append(QStringLiteral("instrument(s) disappeared during drop: ") + quoted_list(gone));
    if (!appeared.isEmpty()) {
        warnings.append(QStringLiteral("instrument(s) appeared during drop: ") + quoted_list(appeared));
    }
    // Also catches what the sets miss: a doubled id takes the count from 3 to 4 although no new id
    // appeared.
    if (before.instrument_count != after.instrument_count) {
        warnings.append(QStringLiteral("instrument count changed %1 -> %2")
                            .arg(before.instrument_count)
                            .arg(after.instrument_count));
    }
    // Checks groups the drag should have left alone. With [a, b, c] and a dragged, b and c remain;
    // if b's later group is [b, c] nothing is reported, but if it is [b] then c is torn.
    for (const LayoutTabGroup& group : before.tab_groups) {
        QStringList survivors;
        for (const QString& id : group.members) {
            // The dragged instrument may leave its group, and lost ones were reported above.
            if (id != dragged_id && !gone.contains(id)) survivors.append(id);
        }
        // A single survivor has no mate left to be separated from.
        if (survivors.size() < 2) continue;
        // The others are measured against this one member, so a split into b and [c, d] reports c
        // and d as torn, not b.
        const QString& witness = survivors.front();
        const LayoutInstrument* later = find(after, witness);
        const QStringList together = later ? later->tab_group : QStringList();
        QStringList torn;
        for (const QString& id : survivors) {
            if (!together.contains(id)) torn.append(id);
        }
        if (torn.isEmpty()) continue;
        QStringList members = group.members;
        members.sort();
        torn.sort();
        warnings.append(QStringLiteral("UNEXPECTED: tab-group ") + quoted_list(members) +
                        QStringLiteral(" was torn apart by the drop \u2014 ") + quoted_list(torn) +
                        QStringLiteral(" no longer tabbed with ") + witness);
    }
    return warnings;
}

QString summarize(const DashboardLayoutSnapshot& snapshot) {
    QStringList parts;
    for (const LayoutTabGroup& group : snapshot.tab_groups) {
        parts.append(QLatin1Char('[') + shorten(group.members).join(QLatin1Char('|')) + QLatin1Char(']'));
    }
    // Grouped instruments were written above, so just the lone ones follow. A group of a and b
    // beside a lone c reads "3 instruments, 1 tab-groups: [a|b] c".
    for (const LayoutInstrument& i : snapshot.instruments) {
        if (i.tab_group.size() == 1) parts.append(short_id(i.id));
    }
    return QStringLiteral("%1 instruments, %2 tab-groups: ")
               .arg(snapshot.instrument_count)
               .arg(snapshot.tab_group_count) +
           parts.join(QLatin1Char(' '));
}

QString placement_text(const DashboardLayoutSnapshot& before, const DashboardLayoutSnapshot& after, const QString& dragged_id,
                       const QString& anchor_id, const QString& zone) {
    const LayoutDiff diff = diff_layouts(before, after);
    QStringList changed;
    for (const auto& [id, flags] : diff.changed) {
        changed.append(QLatin1Char('\'') + short_id(id) + QStringLiteral("': ") + quoted_list(flags));
    }
    // One arg() call with three strings replaces all places at once, so a "%2" inside an id is not
    // taken for a placeholder.
    return QStringLiteral("place_instrument dragged=%1 anchor=%2 zone=%3")
               .arg(short_id(dragged_id), anchor_id.isEmpty() ? QStringLiteral("-") : short_id(anchor_id), zone) +
           QStringLiteral("\n  before: ") + summarize(before) + QStringLiteral("\n  after:  ") + summarize(after) +
           QStringLiteral("\n  changed: {") + changed.join(QStringLiteral(", ")) + QStringLiteral("} added=") +
           quoted_list(shorten(diff.added)) + QStringLiteral(" removed=") + quoted_list(shorten(diff.removed));
}

QStringList log_placement(const DashboardArea&, const DashboardLayoutSnapshot& before, const DashboardLayoutSnapshot& after,
                          const QString& dragged_id, const QString& anchor_id, const QString& zone) {
    // The text goes in as an argument, not as the format string, because it contains braces of its
    // own.
    layout_debug_log.debug("{}", placement_text(before, after, dragged_id, anchor_id, zone).toStdString());
    const QStringList warnings = validate_layout(before, after, dragged_id);
    for (const QString& w : warnings) layout_debug_log.warning("layout integrity: {}", w.toStdString());
    return warnings;
}

}  // namespace kelvara::ui
