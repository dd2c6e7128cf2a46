#pragma once
// The window's calculated-variable commands: New (blank or seeded from the
// selected variables), Edit and Duplicate. Each applies its result to the
// registry of core 0, republishes the definitions to both engines that
// compute calculated variables (the live one and the capture review's) and
// redraws what is already on screen.
//
// This header leaves the registry's header out (see variable_commands.h).
#include "shared/json/ordered_map.h"
#include "shared/records/dashboard_records.h"
#include "ui/dashboard/view.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QWidget;

namespace kelvara {
class ChannelRegistry;
struct Channel;
}  // namespace kelvara

namespace kelvara::ui {

class VariableRegistryPanel;

class ActionRegistry;

struct CalcCommandsContext {
    QWidget* parent = nullptr;
    // The registry of core 0 (created when needed).
    std::function<ChannelRegistry&()> registry;
    const OrderedMap<std::string, View>* instruments = nullptr;
    // Rebuilds the processing thread's engine for core 0.
    std::function<void()> refresh_live_engine;
    // Rebuilds the review's engine; false outside review.
    std::function<bool()> refresh_review_engine;
    std::function<bool()> reviewing;
    std::function<bool()> running;
    // Recomputes a calculated variable over this session's recording and
    // replaces its live curves (nothing while reviewing).
    std::function<void(const std::string& channel_id)> redraw_live;
    // Draws one member of an instrument again from the reviewed capture.
    std::function<void(QWidget* widget, const Channel& channel, const QString& label, const ViewStyle& style)>
        redraw_review_member;
    // Every instrument showing the variable takes its label again.
    std::function<void(const std::string& channel_id)> refresh_labels;
    std::function<void()> sync_registry_state;
    // `registry_changed` for core 0 on the bus.
    std::function<void()> announce;
};

class CalcCommands : public QObject {
    Q_OBJECT
public:
    explicit CalcCommands(CalcCommandsContext context, QObject* parent = nullptr);

    void on_new_calc();
    // Seeded with a reference to each of the ids that names a variable.
    void on_new_calc_from(const QStringList& channel_ids);
    void create_calc(const QString& seed_expression = {}, const QString& seed_name = {});
    void on_edit_calc(const QString& channel_id);
    void on_duplicate_calc(const QString& channel_id);

    // After a constant's value or name changed: under review its own line
    // and every calculated variable downstream of it, through any chain, are
    // drawn again from the reviewed capture.
    void redraw_review_dependents(const std::string& channel_id);

    // Both engines, always: a review engine left alone would compute a
    // variable created during the review as nothing.
    void refresh_engines();

    // "name (copy)", then "name (copy) 2", 3, ... until no variable has it.
    static std::string unique_copy_name(const ChannelRegistry& registry, const std::string& name);

    // Binds New and Edit Calculated Variable to the selection `selected` reports.
    void attach_commands(ActionRegistry& actions, std::function<QStringList()> selected);

    // Connects the Variables dock's requests to these commands.
    void connect_panel(VariableRegistryPanel& panel);

private:
    void redraw_review(const std::string& channel_id);
    void warn(const QString& title, const QString& text);
    void info(const QString& title, const QString& text);

    CalcCommandsContext ctx_;
};

}  // namespace kelvara::ui
