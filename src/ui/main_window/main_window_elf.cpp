// The main window's side of the ELF handling: the Load ELF…, Reload ELF and
// ELF Information commands, the controller that carries them out, and what
// the controller asks of the window (its registry, its instruments, its
// docks and the ELF Information readout).
#include "ui/main_window/main_window.h"

#include "core/channel_registry.h"
#include "shared/errors.h"
#include "shared/log.h"
#include "ui/action_registry.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dialogs/elf_info_dialog.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/registry_link.h"
#include "ui/modal_seams.h"
#include "ui/panels/channel_browser.h"
#include "ui/panels/variable_registry.h"

#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>

namespace kelvara::ui {

namespace {
// Connects the ELF loading controller to the window in both directions. attach_elf_loading makes
// the controller, hands it the commands and the menu, and routes symbols added from the panel or
// dropped on a tab to it. The remaining methods are what the window offers in return: they pass
// requests on to the registry link, the member editing and the capture folders, or show the result
// in the panels and the information dialog.
const auto log = kelvara::log::get_logger("ui.main_window");

const QString LOAD_ELF = QLatin1String(cmd::FILE_LOAD_ELF);
const QString RELOAD_ELF = QLatin1String(cmd::FILE_RELOAD_ELF);
const QString ELF_INFO = QLatin1String(cmd::ELF_INFO);
const QString ELF_MENU = QStringLiteral("&ELF");
}  // namespace

// Runs once the menus and the ELF Symbols dock exist.
void MainWindow::attach_elf_loading() {
    QAction* load = actions_->action(LOAD_ELF);
    QAction* reload = actions_->action(RELOAD_ELF);
    ElfLoadingHost& host = *this;
    // The controller receives the window as an ElfLoadingHost, along with the Reload and
    // Information actions. The connections further down use it as their receiver, so it has to
    // exist before them, and Qt drops them when it is destroyed.
    elf_loading_ = std::make_unique<ElfLoading>(host, config_, reload, actions_->action(ELF_INFO));
    elf_loading_->attach_commands(*actions_);
    // Without an ELF menu the recent files list is skipped, and the rest of the wiring still takes
    // place.
    if (QMenu* menu = actions_->menu(ELF_MENU)) elf_loading_->build_recent_menu(*menu, reload);
    symbol_panel_->set_load_action(load);
    symbol_panel_->set_reload_action(reload);
    connect(symbol_panel_, &ChannelBrowserPanel::add_to_instrument_requested, elf_loading_.get(),
            &ElfLoading::on_add_symbols_to_instrument);
    connect(view_area_, &ViewArea::tab_symbols_dropped, elf_loading_.get(), &ElfLoading::on_symbols_dropped);
}

void MainWindow::registry_attached(ChannelRegistry* registry) {
    // The panel gets the new registry before the state is synchronised, so the refresh doesn't run
    // against the previous one.
    variables_panel_->set_registry(registry);
    sync_registry_state();
}

bool MainWindow::has_instrument(const QString& instrument_id) {
    return model_->has_instrument(instrument_id.toStdString());
}

void MainWindow::remove_channel(const std::string& channel_id) {
    // The variable leaves the instruments first, while the registry still knows it; the other
    // order would leave members that refer to a removed channel. The second step needs an attached
    // registry, as registry_ is used without a test.
    for (const std::string& instrument_id : model_->instruments().keys()) members_->remove_from_instrument(instrument_id, channel_id);
    registry_->remove_channel(channel_id);
}

std::vector<std::string> MainWindow::ensure_registry_channels(const QStringList& names) {
    return registry_link_->ensure_registry_channels(names);
}

void MainWindow::add_channels_to_instrument(const QString& instrument_id, const std::vector<std::string>& ids) {
    members_->add_channels(instrument_id.toStdString(), ids);
}

void MainWindow::backfill_live_history(const std::string& instrument_id, const std::string& channel_id) {
    capture_folders_->backfill_live_history(instrument_id, channel_id);
}

void MainWindow::show_elf_info(const elf::ElfInfo& info, const elf::SymbolSummary& summary, bool stale) {
    // The dialog lives on the stack, so run_dialog has to finish with it before this function
    // returns. It goes through modal_hooks, so the way dialogs are run can be replaced in one
    // place.
    ElfInfoDialog dialog(info, summary, stale, this);
    modal_hooks().run_dialog(dialog);
}

}  // namespace kelvara::ui
