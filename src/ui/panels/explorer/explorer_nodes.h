#pragma once
// The snapshot records the main window pushes to the Workspace Explorer, the
// counts of its summary, and the structure signature that decides between a
// rebuild of the tree and an update in place.
#include "ui/dashboard/widgets/instrument_kinds.h"

#include <QString>

#include <utility>
#include <vector>

namespace kelvara::ui {

struct InstrumentNode {
    QString id;
    QString title;
    QString kind = kind_text(default_instrument_kind());
    bool active = true;
    bool time_sync = false;
};

struct DashboardNode {
    QString id;
    QString name;
    bool active = true;
    std::vector<InstrumentNode> instruments;  // in the window's instrument order
};

struct ExplorerSummary {
    int dashboard_count = 0;
    int active_dashboard_count = 0;
    int instrument_count = 0;
    int active_instrument_count = 0;
    int required_count = 0;
};

// The ordered dashboard ids, each with its ordered instrument ids.
using StructureSignature = std::vector<std::pair<QString, std::vector<QString>>>;

StructureSignature structure_signature(const std::vector<DashboardNode>& dashboards);

// The kind's noun ("Plot", "XY Plot", ...), or the kind text itself for an
// unknown kind.
QString explorer_kind_label(const QString& kind);
// "1 dashboard(s) + 2 instrument(s)", either part left out when its count is 0.
QString batch_summary(int dashboards, int instruments);

}  // namespace kelvara::ui
