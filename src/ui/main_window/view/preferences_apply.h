#pragma once
// Edit ▸ Preferences…, and what accepting the dialog does: store every
// value, then push the ones that live views hold (number format, the
// dashboard-tab hover delay, each instrument's zoom factor, history length
// and number format), refresh the analysis, and redo the work a changed
// acquisition scope, capture gap mode or set of debug adapters invalidates.
#include <QObject>
#include <functional>
#include <vector>

#include "ui/dialogs/preferences/preferences_dialog.h"

namespace kelvara::ui {

class ActionRegistry;
class InstrumentWidget;

// The window's side of the apply, one step each; empty steps are skipped.
struct PreferencesApplySteps {
    std::function<void(int ms)> set_hover_delay;
    // The instrument widgets in instrument order.
    std::function<std::vector<InstrumentWidget*>()> instrument_widgets;
    std::function<void()> invalidate_analysis;
    std::function<void()> recompute_dependencies;
    std::function<bool()> reviewing;
    std::function<void()> reload_review;
    // The debug adapters changed: the probe list follows.
    std::function<void()> debug_adapters_changed;
};

// `before` holds the stored values the dialog opened with, `chosen` what it
// returned. Writes all values through the settings accessors, makes the
// stored number format current, then applies the steps in order.
void apply_preferences(const PreferencesValues& before, const PreferencesValues& chosen,
                       const PreferencesApplySteps& steps);

// The Preferences command: runs the dialog over the window and applies what it returns.
class PreferencesCommand : public QObject {
public:
    PreferencesCommand(QWidget& window, PreferencesApplySteps steps);

    void attach_commands(ActionRegistry& actions);

private:
    QWidget& window_;
    PreferencesApplySteps steps_;
};

}  // namespace kelvara::ui
