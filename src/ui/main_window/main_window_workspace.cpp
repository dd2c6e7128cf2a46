// The window and the workspace document: capturing the window as a
// Workspace, applying one back, and rebuilding dashboards and instruments.
#include "ui/main_window/main_window.h"

#include "ui/dashboard/widgets/instrument_widget.h"

namespace kelvara::ui {

Workspace MainWindow::capture_workspace() const { return Workspace{}; }

void MainWindow::apply_workspace(const Workspace&, QProgressDialog*) {}

void MainWindow::add_to_instrument(const std::string& instrument_id, const std::string& channel_id,
                                   const ViewStyle& style) {
    View* view = instruments_.find(instrument_id);
    const ChannelPtr channel = registry_->channel(channel_id);
    if (!view || !channel) return;
    view->record.members.insert_or_assign(channel_id, style);
    if (auto* widget = dynamic_cast<InstrumentWidget*>(view->widget.data()))
        widget->add_channel(QString::fromStdString(channel_id), QString::fromStdString(channel->display_name()), style);
}

}  // namespace kelvara::ui
