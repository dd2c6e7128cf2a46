#pragma once
// The window's view of what its variables can do now: after every change it
// asks the dependency manager what the arrangement requires, works out what
// is acquired and what nothing can supply, logs what changed, and pushes the
// Status column's states and tooltips to the Variables dock and the
// unavailable marks to the instruments. Views never ask the registry
// themselves; they get these snapshots.
#include "core/variables/availability.h"
#include "core/variables/dependency_manager.h"
#include "processing/calc_status_evaluator.h"
#include "shared/json/ordered_map.h"
#include "shared/records/dashboard_records.h"
#include "ui/dashboard/view.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kelvara::ui {

class VariableRegistryPanel;
struct DependencyState;

// What the status part reads of the window.
struct VariableStatusContext {
    const OrderedMap<std::string, Dashboard>* dashboards = nullptr;
    const OrderedMap<std::string, View>* instruments = nullptr;
    // The registry of core 0, or null.
    std::function<ChannelRegistry*()> registry;
    // The ids counted as acquired (the running plan's, else the next Start's).
    std::function<std::set<std::string>(const DependencyReport&, const ChannelRegistry*)> acquired_ids;
    std::function<bool()> running;
    // While a capture is under review and readable: whether it recorded a
    // name. Empty: the ELF rule applies.
    std::function<RecordedNameCheck()> recorded_names;
    VariableRegistryPanel* panel = nullptr;
    // Also told the unavailable ids and the states the panel is given.
    std::function<void(const QSet<QString>&, const QHash<QString, DependencyState>&)> states_changed;
};

// The Status tooltip of an acquired variable.
QString acquired_status_tooltip(const Channel& channel, const DependencyReport& report, bool acquired, bool running);
// The Status tooltip of a calculated variable.
QString calc_status_tooltip(const CalcStatusResult& result);

class VariableStatus {
public:
    explicit VariableStatus(VariableStatusContext context);
    ~VariableStatus();

    // Recomputes the report and pushes every snapshot.
    void recompute();

    // The last report, or null before the first recompute.
    const DependencyReport* last_report() const { return report_ ? &*report_ : nullptr; }
    const std::set<std::string>& acquired() const { return acquired_; }
    const std::set<std::string>& unavailable() const { return unavailable_; }
    // The evaluated status of a calculated variable, absent when the
    // evaluator gives none.
    std::optional<CalcStatusResult> calc_state(const std::string& channel_id);

private:
    void log_changes(const DependencyReport& current, const ChannelRegistry* registry);
    OrderedMap<std::string, CalcStatusResult> evaluate_calcs(ChannelRegistry* registry);
    SourceStatus calc_source_status(const std::string& channel_id) const;
    void push_unavailable_marks();

    VariableStatusContext ctx_;
    std::optional<DependencyReport> report_;
    std::set<std::string> warnings_;
    std::set<std::string> acquired_;
    std::set<std::string> unavailable_;
    const ChannelRegistry* evaluator_registry_ = nullptr;
    std::unique_ptr<CalcStatusEvaluator> evaluator_;
};

}  // namespace kelvara::ui
