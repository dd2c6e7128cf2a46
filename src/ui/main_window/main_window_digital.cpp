// What the window does for Digital Plots beyond any instrument: a new
// member's starting row (named states, a boolean waveform or numbers, by the
// variable's type) and the bus grouping, recomputed from the members and the
// loaded ELF after every membership change.
#include "ui/main_window/main_window.h"

#include "core/channel_registry.h"
#include "ui/dashboard/digital_bus.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/member_settings.h"

namespace kelvara::ui {

void MainWindow::apply_digital_defaults(const std::string& instrument_id, const std::string& channel_id) {
    const View* view = model_->instrument(instrument_id);
    InstrumentWidget* widget = view ? instrument_widget_of(view->widget) : nullptr;
    auto* rows = widget ? capability<DigitalRowConfig>(*widget) : nullptr;
    const ChannelPtr channel = registry_ ? registry_->channel(channel_id) : nullptr;
    if (!rows || !channel) return;
    const ElfSymbol* symbol = channel->source ? &channel->source->symbol : nullptr;
    const bool is_enum = symbol && (symbol->type == SymbolType::ENUM || !symbol->enum_values.empty());
    const bool is_bool = symbol && symbol->type == SymbolType::BOOL;
    const std::optional<std::int64_t> width = is_bool ? std::optional<std::int64_t>(1) : channel_bit_width(*channel);
    rows->set_digital_config(QString::fromStdString(channel_id), default_member_config(width, is_enum));
}

void MainWindow::refresh_digital_buses(const std::string& instrument_id) {
    const View* view = model_->instrument(instrument_id);
    InstrumentWidget* widget = view ? instrument_widget_of(view->widget) : nullptr;
    auto* buses = widget ? capability<DigitalBusTarget>(*widget) : nullptr;
    const auto* members = widget ? capability<MemberQueries>(*widget) : nullptr;
    if (!buses || !members || !registry_) return;
    std::vector<std::string> ids;
    for (const QString& id : members->channel_ids()) ids.push_back(id.toStdString());
    buses->set_bus_groups(compute_bus_groups(*registry_, ids));
}

void MainWindow::instruments_rebuilt() {
    push_scope_sources();
    for (const std::string& id : model_->instruments().keys()) refresh_digital_buses(id);
}

}  // namespace kelvara::ui
