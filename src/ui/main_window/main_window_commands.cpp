// The main window's commands: the command table bound to the window's
// handlers, Preferences bound to what it changes in the window, the
// Acquisition and Instrument toolbars, and the enabling of the instrument
// commands from the selection.
#include <QAction>
#include <QMenu>
#include <QToolBar>

#include "ui/app/app_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/chrome/cursor_toolbar.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/command_table.h"
#include "ui/main_window/elf_variables/calc_commands.h"
#include "ui/main_window/elf_variables/registry_link.h"
#include "ui/main_window/elf_variables/variable_commands.h"
#include "ui/main_window/instruments/analysis_link.h"
#include "ui/main_window/instruments/instrument_abilities.h"
#include "ui/main_window/instruments/instrument_configure.h"
#include "ui/main_window/instruments/instrument_toolbar.h"
#include "ui/main_window/instruments/plot_looks.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/view/preferences_apply.h"
#include "ui/panels/variables/channel_browser.h"
#include "ui/panels/variables/variable_registry.h"
#include "ui/theme/theme_manager.h"

namespace kelvara::ui {

namespace {

QString id(const char* text) { return QString::fromLatin1(text); }

}  // namespace

// The window's own commands; every other command is attached by the part
// that carries it out, as the part is made.
void MainWindow::register_actions() {
    CommandHandlers h;
    h.insert(id(cmd::FILE_EXIT), [this] { close(); });
    h.insert(id(cmd::ACQ_REFRESH_PROBES), [this] { refresh_probes(); });
    h.insert(id(cmd::VIEW_RESET_LAYOUT), [this] { on_reset_layout(); });
    register_command_table(*actions_, *style(), h);

    PreferencesApplySteps steps;
    steps.set_hover_delay = [this](int ms) { view_area_->set_hover_delay_ms(ms); };
    steps.instrument_widgets = [this] {
        std::vector<InstrumentWidget*> widgets;
        for (const auto& [instrument_id, view] : model_->instruments())
            widgets.push_back(instrument_widget_of(view.widget));
        return widgets;
    };
    steps.invalidate_analysis = [this] { invalidate_analysis(*this); };
    steps.recompute_dependencies = [this] { recompute_dependencies(); };
    steps.reviewing = [this] { return is_reviewing(); };
    steps.reload_review = [this] { captures_->review().on_reload_capture(); };
    steps.debug_adapters_changed = [this] { acquisition_->apply_debug_adapters(); };
    (new PreferencesCommand(*this, std::move(steps)))->attach_commands(*actions_);
}

// ---- toolbars -------------------------------------------------------------------

void MainWindow::build_toolbars() {
    acquisition_bar_ = AcquisitionToolbar::build(*this, *actions_);
    instrument_toolbar_ = new InstrumentToolbar(
        *model_, *actions_, add_text_toolbar(*this, QStringLiteral("Instrument"), QStringLiteral("instrument_toolbar")),
        this);
    cursor_toolbar_ = new CursorToolbar(this);
    addToolBar(Qt::TopToolBarArea, cursor_toolbar_);
}

void MainWindow::sync_instrument_actions() {
    if (instrument_toolbar_) instrument_toolbar_->sync_actions();
}

}  // namespace kelvara::ui
