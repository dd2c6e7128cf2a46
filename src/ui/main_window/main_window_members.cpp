// Instrument membership and the live route, changed together: a variable
// joins an instrument as a record entry, a widget curve and a route entry
// under its routing name; leaving undoes all three. The route can also be
// rebuilt whole from the membership after names changed under it.
#include "ui/main_window/main_window.h"

#include "core/channel_registry.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/main_window/analysis_link.h"
#include "ui/main_window/live_fanout.h"

namespace kelvara::ui {

const View* MainWindow::enter_member(const std::string& instrument_id, const std::string& channel_id,
                                     const ViewStyle& style) {
    const View* view = model_->instrument(instrument_id);
    const ChannelPtr channel = registry_ ? registry_->channel(channel_id) : nullptr;
    if (!view || !channel) return nullptr;
    // An existing member keeps its place and takes the new style.
    model_->set_member(instrument_id, channel_id, style);
    if (fanout_) fanout_->route_member(channel->qualified_name, instrument_id, channel_id);
    return view;
}

// The widget's resolved style carries the palette colour it chose for an
// empty colour into the record, so the saved file shows what is on screen.
void MainWindow::adopt_member_style(const View& view, const std::string& channel_id) {
    InstrumentWidget* widget = instrument_widget_of(view.widget);
    const auto* members = widget ? capability<MemberQueries>(*widget) : nullptr;
    if (!members) return;
    if (const auto resolved = members->member_style(QString::fromStdString(channel_id)))
        model_->set_member(view.record.id, channel_id, *resolved);
}

void MainWindow::add_to_instrument(const std::string& instrument_id, const std::string& channel_id,
                                   const ViewStyle& style) {
    const View* view = enter_member(instrument_id, channel_id, style);
    if (!view) return;
    const ChannelPtr channel = registry_->channel(channel_id);
    InstrumentWidget* widget = instrument_widget_of(view->widget);
    if (!widget) return;
    const QString id = QString::fromStdString(channel_id);
    widget->add_channel(id, member_label(*channel, style), style);
    if (auto* aliases = capability<ValueAliasTarget>(*widget)) {
        const ValueAliases effective = channel->effective_value_aliases();
        aliases->set_value_aliases(id, std::map<std::int64_t, std::string>(effective.begin(), effective.end()));
    }
    // Seeding the new curve with history is the caller's: a user's add seeds
    // it, a workspace rebuild does not.
    adopt_member_style(*view, channel_id);
    refresh_analysis(*this);
}

bool MainWindow::add_reviewed_member(const std::string& instrument_id, const std::string& channel_id,
                                     const ViewStyle& style) {
    if (!is_reviewing()) return false;
    const View* found = model_->instrument(instrument_id);
    InstrumentWidget* widget = found ? instrument_widget_of(found->widget) : nullptr;
    if (!widget) return false;
    if (!capability<ReviewDisplay>(*widget)) {
        // A widget that draws no recording gets its row, then the last recorded value.
        add_to_instrument(instrument_id, channel_id, style);
        const View* view = model_->instrument(instrument_id);
        const ChannelPtr channel = registry_ ? registry_->channel(channel_id) : nullptr;
        if (view && channel && view->record.members.contains(channel_id))
            review_->show_recorded_member(view->widget, *channel, member_label(*channel, style), style);
        return true;
    }
    const View* view = enter_member(instrument_id, channel_id, style);
    if (!view) return true;
    const ChannelPtr channel = registry_->channel(channel_id);
    review_->show_recorded_member(view->widget, *channel, member_label(*channel, style), style);
    adopt_member_style(*view, channel_id);
    refresh_analysis(*this);
    return true;
}

void MainWindow::remove_from_instrument(const std::string& instrument_id, const std::string& channel_id) {
    const View* view = model_->instrument(instrument_id);
    if (!view || !model_->remove_member(instrument_id, channel_id)) return;
    // The variable may already be gone from the registry: every name is scanned.
    if (fanout_) {
        std::vector<std::string> names;
        for (const auto& [name, targets] : fanout_->route()) {
            if (targets.contains({instrument_id, channel_id})) names.push_back(name);
        }
        for (const std::string& name : names) fanout_->unroute_member(name, instrument_id, channel_id);
    }
    if (InstrumentWidget* widget = instrument_widget_of(view->widget)) {
        widget->remove_channel(QString::fromStdString(channel_id));
    }
    refresh_analysis(*this);
    refresh_digital_buses(instrument_id);
}

void MainWindow::rebuild_route() {
    if (!registry_ || !fanout_) return;
    Route route;
    for (const auto& [instrument_id, view] : model_->instruments()) {
        for (const auto& [channel_id, style] : view.record.members) {
            // A member whose variable left the registry stays listed, unrouted.
            if (const ChannelPtr channel = registry_->channel(channel_id)) {
                route[channel->qualified_name].emplace(instrument_id, channel_id);
            }
        }
    }
    fanout_->route() = std::move(route);
}

}  // namespace kelvara::ui
