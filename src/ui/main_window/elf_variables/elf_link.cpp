#include "ui/main_window/elf_variables/elf_link.h"

#include <QAction>
#include <QMenu>

#include "core/variables/channel_registry.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/view_area.h"
#include "ui/dialogs/target/elf_info_dialog.h"
#include "ui/main_window/command_ids.h"
#include "ui/main_window/elf_variables/registry_link.h"
#include "ui/main_window/instruments/instrument_members.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/variables/channel_browser.h"

namespace kelvara::ui {

ElfLink::ElfLink(MainWindow& window, RegistryLink& registry_link, ActionRegistry& actions, AppConfig* config)
    : window_(window), registry_link_(registry_link) {
    QAction* load = actions.action(QLatin1String(cmd::FILE_LOAD_ELF));
    QAction* reload = actions.action(QLatin1String(cmd::FILE_RELOAD_ELF));
    ElfLoadingHost& host = *this;
    loading_ = std::make_unique<ElfLoading>(host, config, reload, actions.action(QLatin1String(cmd::ELF_INFO)));
    loading_->attach_commands(actions);
    if (QMenu* menu = actions.menu(QStringLiteral("&ELF"))) loading_->build_recent_menu(*menu, reload, load);
    ChannelBrowserPanel* symbols = window.symbol_panel();
    symbols->set_load_action(load);
    symbols->set_reload_action(reload);
    QObject::connect(symbols, &ChannelBrowserPanel::add_to_instrument_requested, loading_.get(),
                     &ElfLoading::on_add_symbols_to_instrument);
    QObject::connect(window.view_area(), &ViewArea::tab_symbols_dropped, loading_.get(),
                     &ElfLoading::on_symbols_dropped);
}

QWidget* ElfLink::dialog_parent() { return &window_; }

ChannelRegistry* ElfLink::registry() { return window_.registry(); }

ChannelRegistry& ElfLink::ensure_registry() { return window_.ensure_registry(); }

ChannelBrowserPanel* ElfLink::symbol_panel() { return window_.symbol_panel(); }

void ElfLink::remove_channel(const std::string& channel_id) {
    for (const std::string& instrument_id : window_.model().instruments().keys())
        window_.members().remove_from_instrument(instrument_id, channel_id);
    window_.registry()->remove_channel(channel_id);
}

void ElfLink::show_elf_info(const elf::ElfInfo& info, const elf::SymbolSummary& summary, bool stale) {
    ElfInfoDialog dialog(info, summary, stale, &window_);
    modal_hooks().run_dialog(dialog);
}

bool ElfLink::has_instrument(const QString& instrument_id) {
    return window_.model().has_instrument(instrument_id.toStdString());
}

std::vector<std::string> ElfLink::ensure_registry_channels(const QStringList& names) {
    return registry_link_.ensure_registry_channels(names);
}

void ElfLink::add_channels_to_instrument(const QString& instrument_id, const std::vector<std::string>& ids) {
    window_.add_channels_to_instrument(instrument_id, ids);
}

void ElfLink::registry_attached(ChannelRegistry* registry) { window_.registry_attached(registry); }

void ElfLink::rebuild_route() { window_.members().rebuild_route(); }

void ElfLink::sync_registry_state() { registry_link_.sync_registry_state(); }

void ElfLink::mark_modified() { window_.mark_dirty(); }

void ElfLink::elf_actions_changed() { window_.elf_actions_changed(); }

}  // namespace kelvara::ui
