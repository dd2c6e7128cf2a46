#pragma once
// Observing an instrument placement: a snapshot of a dashboard's layout taken
// before and after, a one-line summary of each, their difference and the
// integrity rules a placement must keep (no instrument lost or doubled, no
// bystander tab group torn apart). Only reads the layout and writes log lines
// on "ui.dashboard.layout"; run once per placement, never per pointer move.
#include <QRect>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kelvara::ui {

class DashboardArea;

// Geometry differences up to this many pixels are not a change.
inline constexpr int GEO_TOL = 3;

struct LayoutInstrument {
    QString id;
    QString kind;
    QString title;
    bool visible = false;
    bool floating = false;
    QRect geometry;          // in the area's coordinates
    QStringList tab_group;   // sorted ids of this dock and its tab mates
};

struct LayoutTabGroup {
    QStringList members;  // sorted
    QString active;       // the raised tab
};

struct DashboardLayoutSnapshot {
    QString dashboard_id;
    QString name;
    double timestamp = 0.0;  // seconds since the Unix epoch
    int instrument_count = 0;
    int tab_group_count = 0;
    std::vector<LayoutInstrument> instruments;  // sorted by id
    std::vector<LayoutTabGroup> tab_groups;     // sorted by member list
    QString state_b64;                          // empty when the state could not be taken
};

struct LayoutDiff {
    QStringList added;
    QStringList removed;
    // Per id present in both (ascending): its flags, "tab_group" then "geometry".
    std::vector<std::pair<QString, QStringList>> changed;
};

DashboardLayoutSnapshot serialize_dashboard_layout(const DashboardArea& area, const std::optional<QString>& dashboard_id = {},
                                          const QString& name = {},
                                          const std::map<QString, QString>& kinds = {});
LayoutDiff diff_layouts(const DashboardLayoutSnapshot& before, const DashboardLayoutSnapshot& after);
// The warnings, empty when the placement kept every rule.
QStringList validate_layout(const DashboardLayoutSnapshot& before, const DashboardLayoutSnapshot& after, const QString& dragged_id);
QString summarize(const DashboardLayoutSnapshot& snapshot);
// The first 8 characters of a longer id, else the id.
QString short_id(const QString& id);
// The debug line of one placement; warns for every broken rule and returns the warnings.
QStringList log_placement(const DashboardArea& area, const DashboardLayoutSnapshot& before, const DashboardLayoutSnapshot& after,
                          const QString& dragged_id, const QString& anchor_id, const QString& zone);
// The placement's debug text (three lines) without logging it.
QString placement_text(const DashboardLayoutSnapshot& before, const DashboardLayoutSnapshot& after, const QString& dragged_id,
                       const QString& anchor_id, const QString& zone);

}  // namespace kelvara::ui
