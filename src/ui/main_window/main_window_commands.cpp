// The main window's commands: the command table bound to the window's
// handlers, the Acquisition and Instrument toolbars, the enabling of the
// instrument commands from the selection, and the handlers of the Help and
// Edit commands.
#include "ui/main_window/main_window.h"

#include "ui/main_window/analysis_link.h"
#include "shared/log.h"
#include "ui/action_registry.h"
#include "ui/app_settings.h"
#include "ui/cursor_toolbar.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dialogs/about.h"
#include "ui/dialogs/properties_dialog.h"
#include "ui/dialogs/shortcuts.h"
#include "ui/dialogs/support.h"
#include "ui/dialogs/update_dialog.h"
#include "ui/main_window/calc_commands.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/command_table.h"
#include "ui/main_window/instrument_abilities.h"
#include "ui/main_window/instrument_configure.h"
#include "ui/main_window/instrument_toolbar.h"
#include "ui/main_window/plot_looks.h"
#include "ui/main_window/registry_link.h"
#include "ui/main_window/preferences_apply.h"
#include "ui/main_window/variable_commands.h"
#include "ui/modal_seams.h"
#include "ui/panels/channel_browser.h"
#include "ui/panels/variable_registry.h"
#include "ui/theme_manager.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.main_window");

QToolBar* make_toolbar(QMainWindow* window, const QString& title, const QString& object_name) {
    auto* bar = new QToolBar(title, window);
    bar->setObjectName(object_name);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    window->addToolBar(Qt::TopToolBarArea, bar);
    return bar;
}

QString id(const char* text) { return QString::fromLatin1(text); }

}  // namespace

// The window's own commands; every other command is attached by the part
// that carries it out, as the part is made.
void MainWindow::register_actions() {
    CommandHandlers h;
    h.insert(id(cmd::FILE_EXIT), [this] { close(); });
    h.insert(id(cmd::ELF_SYMBOL_SEARCH), [this] { bring_forward_and_search(symbol_panel_); });
    h.insert(id(cmd::EDIT_PREFERENCES), [this] { on_preferences(); });
    h.insert(id(cmd::ACQ_REFRESH_PROBES), [this] { refresh_probes(); });
    h.insert(id(cmd::VIEW_RESET_LAYOUT), [this] { on_reset_layout(); });
    h.insert(id(cmd::VAR_FIND), [this] { bring_forward_and_search(variables_panel_); });
    h.insert(id(cmd::HELP_SHORTCUTS), [this] { show_shortcuts(); });
    h.insert(id(cmd::HELP_MANUAL), [this] { open_url(DOCUMENTATION_URL, this); });
    h.insert(id(cmd::HELP_CHECK_UPDATES), [this] {
        UpdateDialog dialog(QString::fromStdString(app_version()), this);
        dialog.start();
        modal_hooks().run_dialog(dialog);
    });
    h.insert(id(cmd::HELP_REPORT_PROBLEM), [this] {
        SupportDialog dialog(support::EnvironmentCredentialSource().support_credential(), this);
        modal_hooks().run_dialog(dialog);
    });
    h.insert(id(cmd::HELP_ABOUT), [this] {
        AboutDialog dialog(this);
        modal_hooks().run_dialog(dialog);
    });
    register_command_table(*actions_, *style(), h);
    // A build that names no web site has no manual to open.
    actions_->set_enabled(id(cmd::HELP_MANUAL), !DOCUMENTATION_URL.isEmpty());
}

// ---- toolbars -------------------------------------------------------------------

void MainWindow::build_toolbars() {
    acquisition_toolbar_ = make_toolbar(this, QStringLiteral("Acquisition"), QStringLiteral("acquisition_toolbar"));
    QToolBar* bar = acquisition_toolbar_;
    actions_->build_toolbar(bar);

    bar->addSeparator();
    bar->addWidget(new QLabel(QStringLiteral(" Rate (Hz): "), bar));
    rate_box_ = new QSpinBox(bar);
    rate_box_->setObjectName(QStringLiteral("rate_box"));
    rate_box_->setRange(1, 5000);
    rate_box_->setValue(200);
    bar->addWidget(rate_box_);

    bar->addSeparator();
    QAction* refresh = actions_->action(QLatin1String(cmd::ACQ_REFRESH_PROBES));
    bar->addAction(refresh);
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(refresh)))
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->addWidget(new QLabel(QStringLiteral(" Probe: "), bar));
    probe_picker_ = new QComboBox(bar);
    probe_picker_->setObjectName(QStringLiteral("probe_picker"));
    probe_picker_->setMinimumWidth(PROBE_PICKER_MIN_WIDTH);
    probe_picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    bar->addWidget(probe_picker_);

    instrument_toolbar_ = new InstrumentToolbar(
        *model_, *actions_, make_toolbar(this, QStringLiteral("Instrument"), QStringLiteral("instrument_toolbar")),
        this);
    cursor_toolbar_ = new CursorToolbar(this);
    addToolBar(Qt::TopToolBarArea, cursor_toolbar_);
}

void MainWindow::sync_instrument_actions() {
    if (instrument_toolbar_) instrument_toolbar_->sync_actions();
}

// ---- handlers -------------------------------------------------------------------

void MainWindow::show_shortcuts() {
    ShortcutsDialog dialog(actions_->shortcut_entries(), this);
    modal_hooks().run_dialog(dialog);
}

void MainWindow::bring_forward_and_search(QDockWidget* panel) {
    panel->show();
    panel->raise();
    if (panel == symbol_panel_) {
        symbol_panel_->focus_filter();
    } else if (panel == variables_panel_) {
        variables_panel_->focus_filter();
    }
}

void MainWindow::on_preferences() {
    const PreferencesValues before = load_preferences();
    const std::optional<PreferencesValues> chosen = run_preferences_dialog(before, this);
    if (!chosen) return;
    PreferencesApplySteps steps;
    steps.set_hover_delay = [this](int ms) { view_area_->set_hover_delay_ms(ms); };
    steps.instrument_widgets = [this] {
        std::vector<InstrumentWidget*> widgets;
        for (const auto& [instrument_id, view] : model_->instruments()) widgets.push_back(instrument_widget_of(view.widget));
        return widgets;
    };
    steps.invalidate_analysis = [this] { invalidate_analysis(*this); };
    steps.recompute_dependencies = [this] { recompute_dependencies(); };
    steps.reviewing = [this] { return is_reviewing(); };
    steps.reload_review = [this] { review_->on_reload_capture(); };
    steps.debug_adapters_changed = [this] { acquisition_->apply_debug_adapters(); };
    apply_preferences(before, *chosen, steps);
    log.info("Preferences applied");
}

}  // namespace kelvara::ui
