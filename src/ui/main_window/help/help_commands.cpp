/*
 * Ties the Help menu's command ids to handlers. Apart from the manual, which goes to open_url,
 * each handler builds its dialog on the stack and runs it through modal_hooks(). The handlers'
 * bodies run at the trigger, so the shortcut list and the version are read afresh each time.
 */
#include "ui/main_window/help/help_commands.h"

#include <QWidget>

#include "shared/program/build_info.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/help/about.h"
#include "ui/dialogs/help/shortcuts.h"
#include "ui/dialogs/help/support.h"
#include "ui/dialogs/help/update_dialog.h"
#include "ui/main_window/command_ids.h"

namespace kelvara::ui {

HelpCommands::HelpCommands(QWidget& window) : QObject(&window), window_(window) {}

void HelpCommands::attach_commands(ActionRegistry& actions) {
    // The registry is captured by reference and read when the command runs, so it must outlive
    // this handler.
    actions.attach(QLatin1String(cmd::HELP_SHORTCUTS), [this, &actions] {
        ShortcutsDialog dialog(actions.shortcut_entries(), &window_);
        modal_hooks().run_dialog(dialog);
    });
    actions.attach(QLatin1String(cmd::HELP_MANUAL), [this] { open_url(DOCUMENTATION_URL, &window_); });
    actions.attach(QLatin1String(cmd::HELP_CHECK_UPDATES), [this] {
        UpdateDialog dialog(QString::fromStdString(app_version()), &window_);
        // Started before the modal run, because that call holds this handler until it returns.
        dialog.start();
        modal_hooks().run_dialog(dialog);
    });
    actions.attach(QLatin1String(cmd::HELP_REPORT_PROBLEM), [this] {
        SupportDialog dialog(support::EnvironmentCredentialSource().support_credential(), &window_);
        modal_hooks().run_dialog(dialog);
    });
    actions.attach(QLatin1String(cmd::HELP_ABOUT), [this] {
        AboutDialog dialog(&window_);
        modal_hooks().run_dialog(dialog);
    });
    // A build that names no web site has no manual to open.
    actions.set_enabled(QLatin1String(cmd::HELP_MANUAL), !DOCUMENTATION_URL.isEmpty());
}

}  // namespace kelvara::ui
