#include "ui/main_window/elf_variables/elf_loading.h"

#include "core/elf/elf_image.h"
#include "core/variables/channel_registry.h"
#include "logging_setup/exception_hooks.h"
#include "shared/program/config.h"
#include "shared/program/error_chain.h"
#include "shared/program/log.h"
#include "shared/text/number_text.h"
#include "ui/chrome/action_registry.h"
#include "ui/dialogs/common/themed_file_dialog.h"
#include "ui/main_window/command_ids.h"
#include "ui/panels/variables/channel_browser.h"

#include <QAction>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <memory>

namespace kelvara::ui {
namespace {

const auto& logger() {
    static const auto log = kelvara::log::get_logger("ui.main_window");
    return log;
}

struct HealthSplit {
    std::vector<std::string> ok;
    std::vector<std::string> moved;
    std::vector<std::string> missing;
};

HealthSplit split_health(const HealthMap& health) {
    HealthSplit split;
    for (const auto& [id, state] : health) {
        switch (state) {
            case ChannelHealth::OK: split.ok.push_back(id); break;
            case ChannelHealth::ADDRESS_CHANGED: split.moved.push_back(id); break;
            case ChannelHealth::MISSING: split.missing.push_back(id); break;
        }
    }
    return split;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool file_exists(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

}  // namespace

struct ElfLoading::ReadResult {
    std::optional<HealthMap> health;
    QString error;
    QString not_cortex_m;  // why the image read is no Cortex-M firmware; empty when it is
};

ElfLoading::ElfLoading(ElfLoadingHost& host, AppConfig* config, QAction* reload_action, QAction* info_action,
                       QObject* parent)
    : QObject(parent), host_(host), config_(config), reload_action_(reload_action), info_action_(info_action) {
    choose_file = [](QWidget* parent_widget) {
        return themed_open_file_name(parent_widget, QStringLiteral("Load ELF"), QString(),
                                     QStringLiteral("ELF files (*.elf);;All files (*)"));
    };
    if (reload_action_) reload_action_->setEnabled(false);
    sync_elf_info_action();
}

ElfLoading::~ElfLoading() {
    // The worker reads into the window's registry: it must end first.
    if (worker_) {
        worker_->disconnect(this);
        worker_->wait();
        delete worker_;
    }
}

void ElfLoading::read_pending(ChannelRegistry& registry, const QString& path, Continuation then) {
    auto result = std::make_shared<ReadResult>();
    const std::string file = path.toStdString();
    ChannelRegistry* target = &registry;
    worker_ = QThread::create([result, target, file] {
        try {
            result->health = target->load_elf(file);
            if (const auto header = elf::read_elf_header(file)) {
                if (const auto why = elf::not_cortex_m(*header, file))
                    result->not_cortex_m = QString::fromStdString(*why);
            }
        } catch (const std::exception& e) {
            result->error = QString::fromUtf8(e.what());
        } catch (...) {
            result->error = QStringLiteral("the ELF file could not be read");
            logging_setup::report_uncaught(std::current_exception());
        }
    });
    worker_->setObjectName(QStringLiteral("ElfReader"));
    connect(worker_, &QThread::finished, this, [this, result, then = std::move(then)] {
        worker_->deleteLater();
        worker_ = nullptr;
        then(*result);
        emit operation_finished();
    });
    worker_->start();
}

void ElfLoading::on_load_elf() {
    const QString path = choose_file ? choose_file(host_.dialog_parent()) : QString();
    if (!path.isEmpty()) load_elf_path(path);
}

void ElfLoading::load_elf_path(const QString& path) {
    if (busy()) {
        logger().warning("ELF {} not loaded: another ELF is still being read", path.toStdString());
        return;
    }
    ChannelRegistry& registry = host_.ensure_registry();
    read_pending(registry, path, [this, &registry, path](const ReadResult& r) { finish_load(registry, path, r); });
}

// Every command that takes a read ELF in commits it here, so a variable
// reads the same after any of them: one whose symbol is there at its address
// is bound to it (also one that lost its symbol to an earlier ELF and has it
// back), one whose symbol moved takes the new address only when the user
// accepted it, and one whose symbol vanished turns stale.
void ElfLoading::commit_read(ChannelRegistry& registry, const QString& path, const ReadResult& read,
                             bool adopt_moved) {
    const HealthSplit split = split_health(read.health.value());
    registry.apply_pending_elf(adopt_moved ? joined(split.ok, split.moved) : split.ok);
    populate_symbol_browser(path, registry);
}

void ElfLoading::finish_load(ChannelRegistry& registry, const QString& path, const ReadResult& result) {
    QString error = result.error;
    if (error.isEmpty()) {
        try {
            // A load commits at once: moved variables keep their old address
            // until the Start guard settles them.
            commit_read(registry, path, result, false);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    if (!error.isEmpty()) {
        registry.discard_pending_elf();
        logger().error("Failed to load ELF {}: {}", path.toStdString(), error.toStdString());
        show_box(QMessageBox::Critical, QStringLiteral("Load ELF failed"), error);
        return;
    }
    host_.registry_attached(&registry);
    host_.mark_modified();
    logger().info("Loaded ELF {} — {} symbol(s)", path.toStdString(), registry.symbols()->size());
    warn_not_cortex_m(QStringLiteral("Load ELF"), result);
}

void ElfLoading::on_reload_elf() {
    if (elf_path_.isEmpty()) {
        show_box(QMessageBox::Information, QStringLiteral("Reload ELF"), QStringLiteral("No ELF is loaded to reload."));
        return;
    }
    if (!file_exists(elf_path_)) {
        show_box(QMessageBox::Critical, QStringLiteral("Reload ELF failed"),
                 QStringLiteral("ELF file no longer exists:\n%1").arg(elf_path_));
        return;
    }
    if (busy()) {
        logger().warning("ELF {} not reloaded: another ELF is still being read", elf_path_.toStdString());
        return;
    }
    ChannelRegistry& registry = host_.ensure_registry();
    const QString path = elf_path_;
    read_pending(registry, path, [this, &registry, path](const ReadResult& r) { finish_reload(registry, path, r); });
}

void ElfLoading::finish_reload(ChannelRegistry& registry, const QString& path, const ReadResult& result) {
    if (!result.health) {
        logger().error("Failed to reload ELF {}: {}", path.toStdString(), result.error.toStdString());
        show_box(QMessageBox::Critical, QStringLiteral("Reload ELF failed"), result.error);
        return;
    }
    const HealthSplit split = split_health(*result.health);
    const bool adopt = !split.moved.empty() && confirm_address_update(names_of(registry, split.moved));
    const QStringList missing_names = names_of(registry, split.missing);
    commit_read(registry, path, result, adopt);
    if (!split.missing.empty() && confirm_remove_missing(missing_names)) remove_channels(split.missing);
    host_.registry_attached(&registry);
    host_.sync_registry_state();
    host_.mark_modified();
    logger().info("Reloaded ELF {} — {} symbol(s)", path.toStdString(), registry.symbols()->size());
    warn_not_cortex_m(QStringLiteral("Reload ELF"), result);
}

// The image stays loaded (its variables can be browsed), but the window says
// that it is no Cortex-M firmware.
void ElfLoading::warn_not_cortex_m(const QString& title, const ReadResult& result) {
    if (result.not_cortex_m.isEmpty()) return;
    logger().warning("{}", result.not_cortex_m.toStdString());
    show_box(QMessageBox::Warning, title, result.not_cortex_m);
}

void ElfLoading::reconcile_if_updated(std::function<void()> then) {
    auto proceed = [&then] {
        if (then) then();
    };
    if (elf_path_.isEmpty() || update_declined_ || busy()) return proceed();
    const std::optional<double> now = safe_mtime(elf_path_);
    if (!now || now == elf_mtime_) return proceed();
    logger().info("ELF {} changed on disk since load ({} -> {}); re-reading to reconcile", elf_path_.toStdString(),
                  elf_mtime_ ? fixed_text(*elf_mtime_, 6) : std::string("unknown"), fixed_text(*now, 6));
    ChannelRegistry& registry = host_.ensure_registry();
    const QString path = elf_path_;
    read_pending(registry, path, [this, &registry, path, then = std::move(then)](const ReadResult& r) {
        finish_start_read(registry, path, r);
        if (then) then();
    });
}

void ElfLoading::finish_start_read(ChannelRegistry& registry, const QString& path, const ReadResult& result) {
    if (!result.health) {
        logger().error("Failed to re-read ELF {} on start: {}", path.toStdString(), result.error.toStdString());
        registry.discard_pending_elf();
        return;
    }
    const HealthSplit split = split_health(*result.health);
    logger().info("ELF rebuild health: {} ok, {} address-changed, {} missing", split.ok.size(), split.moved.size(),
                  split.missing.size());
    if (split.moved.empty() && split.missing.empty()) {
        commit_read(registry, path, result, false);
        host_.registry_attached(&registry);
        host_.sync_registry_state();
        return;
    }
    // Ask everything first, then apply.
    const bool adopt = split.moved.empty() || confirm_address_update(names_of(registry, split.moved));
    const bool remove = !split.missing.empty() && confirm_remove_missing(names_of(registry, split.missing));
    if (adopt) {
        commit_read(registry, path, result, true);
    } else {
        logger().info("User declined ELF address update — suppressed until reload");
        registry.discard_pending_elf();
        update_declined_ = true;
    }
    if (remove) remove_channels(split.missing);
    if (adopt || remove) {
        host_.registry_attached(&registry);
        host_.sync_registry_state();
        host_.mark_modified();
    }
}

bool ElfLoading::adopt_elf_addresses(ChannelRegistry& registry) {
    const QString path = elf_path_;
    try {
        commit_read(registry, path, ReadResult{registry.load_elf(path.toStdString()), {}}, true);
    } catch (const std::exception& e) {
        logger().error("Failed to re-read ELF {} on adopt: {}", path.toStdString(), describe_error_chain(e));
        registry.discard_pending_elf();
        show_box(QMessageBox::Critical, QStringLiteral("Reload ELF failed"), QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

bool ElfLoading::reconcile_workspace_elf(const QString& path, ChannelRegistry& registry) {
    try {
        registry.load_elf(path.toStdString());
        registry.adopt_pending_symbols_only();
    } catch (const std::exception& e) {
        logger().error("Failed to load workspace ELF {}: {}", path.toStdString(), describe_error_chain(e));
        registry.discard_pending_elf();
        return false;
    }
    populate_symbol_browser(path, registry);
    return true;
}

void ElfLoading::populate_symbol_browser(const QString& path, ChannelRegistry& registry) {
    elf_path_ = path;
    host_.rebuild_route();
    elf_mtime_ = safe_mtime(path);
    update_declined_ = false;
    if (reload_action_) reload_action_->setEnabled(true);
    sync_elf_info_action();
    host_.elf_actions_changed();
    remember_elf(path);
    const std::vector<ElfSymbol> symbols = registry.list_symbols();
    if (ChannelBrowserPanel* panel = host_.symbol_panel()) {
        panel->set_elf_file(path);
        panel->populate_symbols(symbols);
    }
    addr_to_name_.clear();
    for (const ElfSymbol& sym : symbols) {
        if (!is_container(sym.type)) addr_to_name_[sym.address] = sym.qualified_name;
    }
}

void ElfLoading::reset() {
    elf_path_.clear();
    elf_mtime_.reset();
    update_declined_ = false;
    addr_to_name_.clear();
    if (reload_action_) reload_action_->setEnabled(false);
    sync_elf_info_action();
}

const std::string* ElfLoading::name_at(std::uint64_t address) const {
    const auto it = addr_to_name_.find(address);
    return it == addr_to_name_.end() ? nullptr : &it->second;
}

void ElfLoading::remove_channels(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) host_.remove_channel(id);
}

QStringList ElfLoading::names_of(ChannelRegistry& registry, const std::vector<std::string>& ids) const {
    QStringList names;
    for (const std::string& id : ids) {
        const ChannelPtr ch = registry.channel(id);
        names.push_back(QString::fromStdString(ch ? ch->qualified_name : id));
    }
    return names;
}

void ElfLoading::on_add_symbols_to_instrument(const QStringList& names, const QString& instrument_id) {
    if (!host_.has_instrument(instrument_id)) return;
    const std::vector<std::string> ids = host_.ensure_registry_channels(names);
    if (!ids.empty()) host_.add_channels_to_instrument(instrument_id, ids);
}

void ElfLoading::on_symbols_dropped(const QString& instrument_id, const QStringList& names) {
    on_add_symbols_to_instrument(names, instrument_id);
}

void ElfLoading::attach_commands(ActionRegistry& actions) {
    actions.attach(QLatin1String(cmd::FILE_LOAD_ELF), [this] { on_load_elf(); });
    actions.attach(QLatin1String(cmd::FILE_RELOAD_ELF), [this] { on_reload_elf(); });
    actions.attach(QLatin1String(cmd::ELF_INFO), [this] { on_elf_info(); });
    // Attaching enables them: Reload and ELF Information follow the ELF again.
    if (reload_action_) reload_action_->setEnabled(!elf_path_.isEmpty());
    sync_elf_info_action();
}

bool ElfLoading::reload_possible() const { return file_exists(elf_path_); }

}  // namespace kelvara::ui
