// The main window's side of the variable panels: symbols entered into the
// registry from the ELF Symbols dock, renames from the Variables dock, and
// the registry state both docks show.
#include "ui/main_window/main_window.h"

#include "shared/errors.h"
#include "shared/log.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/modal_seams.h"
#include "ui/panels/channel_browser.h"
#include "ui/panels/variable_registry.h"

#include <QMessageBox>

#include <unordered_set>

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.main_window");

// The names of the registry's acquired variables: what the ELF Symbols dock
// marks as already entered.
QSet<QString> imported_names(const ChannelRegistry& registry) {
    QSet<QString> names;
    for (const ChannelPtr& channel : registry.channels()) {
        if (!channel->is_derived()) names.insert(QString::fromStdString(channel->qualified_name));
    }
    return names;
}
}  // namespace

void MainWindow::on_registry_changed(int core_id) {
    if (core_id != registry_->core_id()) return;
    recompute_dependencies();
    symbol_panel_->set_imported(imported_names(*registry_));
}

bool MainWindow::require_elf() {
    const auto symbols = registry_->symbols();
    if (symbols && !symbols->empty()) return true;
    QMessageBox box(QMessageBox::Information, QStringLiteral("No ELF loaded"),
                    QStringLiteral("Load an ELF before adding variables to the registry."), QMessageBox::Ok, this);
    modal_hooks().run_dialog(box);
    return false;
}

void MainWindow::on_add_to_registry(const QStringList& names) {
    if (!require_elf()) return;
    const QSet<QString> present = imported_names(*registry_);
    int added = 0;
    int skipped = 0;
    for (const QString& name : names) {
        if (present.contains(name)) {
            ++skipped;
            continue;
        }
        try {
            registry_->add_channel(name.toStdString());
            ++added;
        } catch (const LookupError&) {
            log.warning("Symbol not found in ELF: {}", name.toStdString());
        }
    }
    log.info("Added {} variable(s) to the registry ({} already present)", added, skipped);
    if (added > 0) announce_registry_change();
}

void MainWindow::on_rename_channel(const QString& channel_id, const QString& text) {
    const std::string id = channel_id.toStdString();
    const ChannelPtr channel = registry_->channel(id);
    if (!channel) return;
    const std::string trimmed = text.trimmed().toStdString();
    const std::string& qualified = channel->qualified_name;
    const auto slash = qualified.rfind('/');
    const std::string default_name = slash == std::string::npos ? qualified : qualified.substr(slash + 1);
    ChannelEdit edit;
    edit.alias = trimmed == default_name ? std::string() : trimmed;
    const ChannelPtr renamed = registry_->edit_channel(id, edit);
    // Every instrument showing the variable takes the new label.
    const QString label = QString::fromStdString(renamed->display_name());
    for (const auto& [instrument_id, view] : instruments_) {
        const ViewStyle* style = view.record.members.find(id);
        auto* widget = dynamic_cast<InstrumentWidget*>(view.widget.data());
        if (style && widget) widget->update_channel(channel_id, label, *style);
    }
    announce_registry_change();
}

void MainWindow::on_reset_channel_names(const QStringList& channel_ids) {
    for (const QString& id : channel_ids) on_rename_channel(id, QString());
}

void MainWindow::sync_registry_state() {
    std::vector<InstrumentEntry> entries;
    QSet<QString> used;
    for (const auto& [id, view] : instruments_) {
        const Dashboard* dashboard = dashboards_.find(view.record.dashboard_id);
        entries.push_back(InstrumentEntry{QString::fromStdString(id),
                                          dashboard ? QString::fromStdString(dashboard->name) : QString(),
                                          QString::fromStdString(view.record.title)});
        for (const auto& [channel_id, style] : view.record.members) used.insert(QString::fromStdString(channel_id));
    }
    symbol_panel_->set_instruments(entries);
    variables_panel_->set_instruments(std::move(entries));
    symbol_panel_->set_imported(imported_names(*registry_));
    variables_panel_->set_used(used);
    recompute_dependencies();
}

// The variables' states are worked out by the dependency part of the window;
// until it exists the Variables dock shows the registry as it stands.
void MainWindow::recompute_dependencies() { variables_panel_->refresh(); }

}  // namespace kelvara::ui
