#pragma once
// Everything the main window does with the firmware's ELF file: loading one
// (Load ELF…, Load Recent, a workspace restore), re-reading it after a rebuild
// (Reload ELF, and silently at Start when the file changed on disk), the two
// questions that reconcile existing variables with a new symbol table, the
// address-mismatch question and adoption of the Start guard, ELF Information,
// the recent-ELF list and feeding the ELF Symbols dock.
//
// Reading an ELF for Load, Reload and the Start re-read runs on a worker
// thread (a large image takes a while to parse); the registry holds the
// result as a pending load, and everything after it (questions, commit,
// dock rebuild) runs on the UI thread when the worker is done. One read at a
// time: requests made while one runs are refused with a log line.
//
// This header leaves the registry's header out: the UI layer's meta-object
// code is compiled as one unit, where it would meet the state vocabulary of
// the indicators.
#include "core/elf/info.h"
#include "ui/chrome/recent_menu.h"

#include <QPointer>

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QAction;
class QMenu;
class QThread;
class QWidget;

namespace kelvara {
class AppConfig;
class ChannelRegistry;
}

namespace kelvara::ui {

class ActionRegistry;

class ChannelBrowserPanel;

// What the ELF handling needs of the main window.
class ElfLoadingHost {
public:
    virtual ~ElfLoadingHost() = default;
    virtual QWidget* dialog_parent() = 0;
    // The registry of core 0, or null when none exists yet.
    virtual ChannelRegistry* registry() = 0;
    // The registry of core 0, created when needed.
    virtual ChannelRegistry& ensure_registry() = 0;
    virtual ChannelBrowserPanel* symbol_panel() = 0;
    // Deletes a variable from every instrument and from the registry.
    virtual void remove_channel(const std::string& channel_id) = 0;
    // Shows the modal ELF Information window.
    virtual void show_elf_info(const elf::ElfInfo& info, const elf::SymbolSummary& summary, bool stale) = 0;
    virtual bool has_instrument(const QString& instrument_id) = 0;
    // Registry ids for the names, entering the missing ones (refuses without a registry).
    virtual std::vector<std::string> ensure_registry_channels(const QStringList& names) = 0;
    virtual void add_channels_to_instrument(const QString& instrument_id, const std::vector<std::string>& ids) = 0;
    // Hands the registry to the Variables dock.
    virtual void registry_attached(ChannelRegistry* /*registry*/) {}
    virtual void rebuild_route() {}
    virtual void sync_registry_state() {}
    virtual void mark_modified() {}
    // The actions that depend on the ELF (Flash Target, Compare Flash).
    virtual void elf_actions_changed() {}
};

// The answer of the Start guard's mismatch question.
enum class MismatchAnswer { Keep, Adopt, Cancel };

// "  • name" for the first 12 names, then "  … and {n} more".
QString preview_list(const QStringList& names);
// Modification time in seconds, absent when the file system gives none.
std::optional<double> safe_mtime(const QString& path);

class ElfLoading : public QObject {
    Q_OBJECT
public:
    // `config` may be null (no recent list then). The actions are the
    // window's Reload ELF and ELF Information commands (either may be null).
    ElfLoading(ElfLoadingHost& host, AppConfig* config, QAction* reload_action, QAction* info_action,
               QObject* parent = nullptr);
    ~ElfLoading() override;

    // Asks for a file and loads it.
    void on_load_elf();
    // Loads a file and commits at once with no variable confirmed.
    void load_elf_path(const QString& path);
    void on_reload_elf();
    // The Start-time re-read; `then` runs afterwards whatever happened.
    void reconcile_if_updated(std::function<void()> then);
    MismatchAnswer prompt_address_mismatch(int stale, int without_address, bool elf_exists);
    bool adopt_elf_addresses(ChannelRegistry& registry);
    // Browse-only load of a restored workspace: every saved address stays.
    bool reconcile_workspace_elf(const QString& path, ChannelRegistry& registry);
    bool confirm_address_update(const QStringList& names);
    bool confirm_remove_missing(const QStringList& names);
    void on_elf_info();
    void sync_elf_info_action();

    // The submenu is usable exactly while `gate` (Load ELF…) is: a recent
    // entry is a load like any other, locked while acquiring and while a
    // target operation holds the probe.
    void build_recent_menu(QMenu& elf_menu, QAction* before, QAction* gate = nullptr);
    void rebuild_recent_menu();
    QStringList recent_elfs() const;
    void remember_elf(const QString& path);
    void open_recent_elf(const QString& path);
    void clear_recent_elfs();
    QMenu* recent_menu() const { return recent_menu_; }

    void on_add_symbols_to_instrument(const QStringList& names, const QString& instrument_id);
    void on_symbols_dropped(const QString& instrument_id, const QStringList& names);

    // A workspace restore names its ELF even when the file is missing; New
    // Workspace clears everything.
    void set_elf_path(const QString& path) { elf_path_ = path; }
    void reset();

    const QString& elf_path() const { return elf_path_; }
    std::optional<double> elf_mtime() const { return elf_mtime_; }
    bool update_declined() const { return update_declined_; }
    bool busy() const { return worker_ != nullptr; }
    // The qualified name of the scalar symbol at an address, or null.
    const std::string* name_at(std::uint64_t address) const;

    // The file chooser of Load ELF… (replaced by tests).
    std::function<QString(QWidget* parent)> choose_file;

    // Binds the commands this part carries out to their entries.
    void attach_commands(ActionRegistry& actions);
    // Reload ELF only makes sense with a loaded ELF that is still on disk.
    bool reload_possible() const;

signals:
    // A background read and everything after it has finished.
    void operation_finished();


private:
    struct ReadResult;
    using Continuation = std::function<void(const ReadResult&)>;

    void read_pending(ChannelRegistry& registry, const QString& path, Continuation then);
    void finish_load(ChannelRegistry& registry, const QString& path, const ReadResult& result);
    void finish_reload(ChannelRegistry& registry, const QString& path, const ReadResult& result);
    void finish_start_read(ChannelRegistry& registry, const QString& path, const ReadResult& result);
    // Commits a successful read for every command alike (healthy variables
    // bound, moved ones only when `adopt_moved`) and runs the commit point.
    void commit_read(ChannelRegistry& registry, const QString& path, const ReadResult& read, bool adopt_moved);
    void populate_symbol_browser(const QString& path, ChannelRegistry& registry);
    void remove_channels(const std::vector<std::string>& ids);
    QStringList names_of(ChannelRegistry& registry, const std::vector<std::string>& ids) const;
    void show_box(int icon, const QString& title, const QString& text);
    void warn_not_cortex_m(const QString& title, const ReadResult& result);

    ElfLoadingHost& host_;
    AppConfig* config_;
    QAction* reload_action_;
    QAction* info_action_;
    QMenu* recent_menu_ = nullptr;
    QPointer<QAction> recent_gate_;
    QThread* worker_ = nullptr;

    QString elf_path_;
    std::optional<double> elf_mtime_;
    bool update_declined_ = false;
    std::unordered_map<std::uint64_t, std::string> addr_to_name_;
};

}  // namespace kelvara::ui
