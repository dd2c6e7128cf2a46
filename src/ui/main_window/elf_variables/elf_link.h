#pragma once
// The ELF loading with what it asks of the window answered from the window's
// other parts: the registry, the instruments and their members, the ELF
// Symbols dock, the symbols entered through the registry link and the ELF
// Information readout. The link also binds the ELF commands, the Load
// Recent menu and the symbol drops onto instruments.
#include <memory>

#include "ui/main_window/elf_variables/elf_loading.h"

namespace kelvara {
class AppConfig;
}

namespace kelvara::ui {

class ActionRegistry;
class MainWindow;
class RegistryLink;

class ElfLink : private ElfLoadingHost {
public:
    // Runs once the menus, the ELF Symbols dock and the view area exist.
    // `config` may be null (no recent list then).
    ElfLink(MainWindow& window, RegistryLink& registry_link, ActionRegistry& actions, AppConfig* config);

    ElfLoading& loading() const { return *loading_; }

private:
    QWidget* dialog_parent() override;
    ChannelRegistry* registry() override;
    ChannelRegistry& ensure_registry() override;
    ChannelBrowserPanel* symbol_panel() override;
    void remove_channel(const std::string& channel_id) override;
    void show_elf_info(const elf::ElfInfo& info, const elf::SymbolSummary& summary, bool stale) override;
    bool has_instrument(const QString& instrument_id) override;
    std::vector<std::string> ensure_registry_channels(const QStringList& names) override;
    void add_channels_to_instrument(const QString& instrument_id, const std::vector<std::string>& ids) override;
    void registry_attached(ChannelRegistry* registry) override;
    void rebuild_route() override;
    void sync_registry_state() override;
    void mark_modified() override;
    void elf_actions_changed() override;

    MainWindow& window_;
    RegistryLink& registry_link_;
    std::unique_ptr<ElfLoading> loading_;
};

}  // namespace kelvara::ui
