/*
 * Runs the preferences dialog from a registered command and carries an accepted result into the
 * settings and the live window. The command loads the values, hands them to the dialog, and passes
 * both the old and the chosen set on, so the costlier steps run only for settings that differ.
 */
#include "ui/main_window/view/preferences_apply.h"

#include "shared/program/log.h"
#include "ui/app/app_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/widgets/instrument_sequences.h"
#include "ui/main_window/command_ids.h"

namespace kelvara::ui {

namespace {
const auto preferences_apply_log = kelvara::log::get_logger("ui.main_window");
}  // namespace

void apply_preferences(const PreferencesValues& before, const PreferencesValues& chosen,
                       const PreferencesApplySteps& steps) {
    // Compared with what the dialog opened with, not with what ends up stored: a choice the
    // accessors clamp back to its old value still counts as changed.
    const bool scope_changed = chosen.acquisition_scope != before.acquisition_scope;
    const bool gap_changed = chosen.capture_gap_mode != before.capture_gap_mode;
    const bool adapters_changed = chosen.debug_adapters != before.debug_adapters;
    // Must come before the steps below, which read the settings back.
    store_preferences(chosen);
    app_settings::apply_number_format();
    // The stored values: the accessors may have clamped what the dialog gave.
    if (steps.set_hover_delay) steps.set_hover_delay(app_settings::dashboard_hover_ms());
    if (steps.instrument_widgets) {
        apply_instrument_preferences(steps.instrument_widgets(), app_settings::wheel_zoom_factor(),
                                     app_settings::history_seconds());
    }
    // Runs on every accepted dialog, even when no value changed.
    if (steps.invalidate_analysis) steps.invalidate_analysis();
    if (scope_changed && steps.recompute_dependencies) steps.recompute_dependencies();
    // A new gap mode reloads only while reviewing() returns true; otherwise it is just stored.
    if (gap_changed && steps.reviewing && steps.reviewing() && steps.reload_review) steps.reload_review();
    if (adapters_changed && steps.debug_adapters_changed) steps.debug_adapters_changed();
}

// The window is also the QObject parent, so it deletes this command along with itself.
PreferencesCommand::PreferencesCommand(QWidget& window, PreferencesApplySteps steps)
    : QObject(&window), window_(window), steps_(std::move(steps)) {}

void PreferencesCommand::attach_commands(ActionRegistry& actions) {
    actions.attach(QLatin1String(cmd::EDIT_PREFERENCES), [this] {
        // Loaded afresh at each run, so a second run compares against what the first one stored.
        const PreferencesValues before = load_preferences();
        const std::optional<PreferencesValues> chosen = run_preferences_dialog(before, &window_);
        if (!chosen) return;
        apply_preferences(before, *chosen, steps_);
        preferences_apply_log.info("Preferences applied");
    });
}

}  // namespace kelvara::ui
