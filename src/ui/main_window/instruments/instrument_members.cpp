/*
 * Membership lives in three places that must agree: the model's record, the widget's curve and the
 * live route, which is keyed by a variable's qualified name while the other two use its id. An add
 * writes record and route first, then the widget, and finally copies the style the widget settled
 * on back into the record. A user's add branches on whether a capture is reviewed, and ends in
 * either recorded samples or live history. Digital rows, bus groups and analysis sources are
 * derived from the resulting membership, so they are refreshed after it changes.
 */
#include "ui/main_window/instruments/instrument_members.h"

#include "core/variables/channel_registry.h"
#include "ui/dashboard/digital_bus.h"
#include "ui/dashboard/widgets/fft/fft_plot.h"
#include "ui/dashboard/widgets/instrument_sequences.h"
#include "ui/dashboard/widgets/member_settings.h"
#include "ui/dashboard/widgets/spectral_capabilities.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/capture/capture_review.h"
#include "ui/model/dashboard_model.h"
#include "ui/panels/analysis/analysis_plot_source.h"

namespace kelvara::ui {

InstrumentMembers::InstrumentMembers(DashboardModel& model, InstrumentMembersHost& host, QObject* parent)
    : QObject(parent), model_(model), host_(host) {}

const View* InstrumentMembers::enter_member(const std::string& instrument_id, const std::string& channel_id,
                                            const ViewStyle& style) {
    // The view is fetched before set_member and handed back after it, so callers rely on that call
    // leaving the view in place.
    const View* view = model_.instrument(instrument_id);
    // A missing registry counts as an unknown variable. A non-null result therefore proves that
    // registry and variable exist, which is why the callers then use registry() and the channel
    // without checking again.
    const ChannelPtr channel = host_.registry() ? host_.registry()->channel(channel_id) : nullptr;
    if (!view || !channel) return nullptr;
    // An existing member keeps its place and takes the new style.
    model_.set_member(instrument_id, channel_id, style);
    // Without a fanout the member is entered in the record alone; rebuild_route can derive the
    // missing route entry from that record later.
    if (LiveFanout* fanout = host_.live_fanout())
        fanout->route_member(channel->qualified_name, instrument_id, channel_id);
    return view;
}

// The widget's resolved style carries the palette colour it chose for an
// empty colour into the record, so the saved file shows what is on screen.
void InstrumentMembers::adopt_member_style(const View& view, const std::string& channel_id) {
    InstrumentWidget* widget = instrument_widget_of(view.widget);
    const auto* members = widget ? capability<MemberQueries>(*widget) : nullptr;
    // A widget that cannot report member styles leaves the record with the style it was given.
    if (!members) return;
    if (const auto resolved = members->member_style(QString::fromStdString(channel_id)))
        model_.set_member(view.record.id, channel_id, *resolved);
}

void InstrumentMembers::add_to_instrument(const std::string& instrument_id, const std::string& channel_id,
                                          const ViewStyle& style) {
    // Record and route come first, so they hold the member even when the widget is gone and the
    // function stops before drawing a curve.
    const View* view = enter_member(instrument_id, channel_id, style);
    if (!view) return;
    const ChannelPtr channel = registry().channel(channel_id);
    InstrumentWidget* widget = instrument_widget_of(view->widget);
    if (!widget) return;
    const ValueAliases aliases = channel->effective_value_aliases();
    // Seeding the new curve with history is the caller's: a user's add seeds
    // it, a workspace rebuild does not.
    const ViewStyle resolved =
        add_live_member(*widget, QString::fromStdString(channel_id), member_label(*channel, style), style,
                        std::map<std::int64_t, std::string>(aliases.begin(), aliases.end()), {});
    // The widget's resolved style carries the colour it chose into the record.
    if (resolved != style) model_.set_member(instrument_id, channel_id, resolved);
    host_.analysis_inputs_changed();
}

void InstrumentMembers::add_channels(const std::string& instrument_id, const std::vector<std::string>& ids) {
    const View* view = model_.instrument(instrument_id);
    if (!view) return;
    // Null for a widget that provides no default style; its new members then start from a plain
    // ViewStyle.
    const auto* styles = dynamic_cast<DefaultStyleProvider*>(view->widget.data());
    int added = 0;
    for (const std::string& id : ids) {
        const ChannelPtr channel = host_.registry()->channel(id);
        // The membership test also catches repeats within the list, because the view's record
        // grows as the loop runs. With ids a, a, b and b already a member, the first a is added,
        // the second a and b are skipped, and added ends at 1.
        if (!channel || view->record.members.contains(id)) continue;
        // A new member starts in the variable's own colour (empty: the widget's palette picks one).
        ViewStyle style = styles ? styles->default_style() : ViewStyle{};
        style.color = channel->color;
        add_seeded_member(instrument_id, id, style);
        // The add may have entered nothing, so the record is asked again before a digital row is
        // started for the member.
        if (view->record.members.contains(id)) apply_digital_defaults(instrument_id, id);
        ++added;
    }
    if (added == 0) return;
    // Bus groups depend on the whole set of channels, so they are computed once after the loop and
    // not after every add.
    refresh_digital_buses(instrument_id);
    host_.sync_registry_state();
    host_.mark_modified();
}

void InstrumentMembers::add_seeded_member(const std::string& instrument_id, const std::string& channel_id,
                                          const ViewStyle& style) {
    // While a capture is reviewed the new member shows its recorded samples.
    if (add_reviewed_member(instrument_id, channel_id, style)) return;
    // History is filled in after the add because the curve has to exist before it can receive
    // samples.
    add_to_instrument(instrument_id, channel_id, style);
    host_.backfill_live_history(instrument_id, channel_id);
}

bool InstrumentMembers::add_reviewed_member(const std::string& instrument_id, const std::string& channel_id,
                                            const ViewStyle& style) {
    // The result tells add_seeded_member whether to carry on with the live path. False comes back
    // when no capture is reviewed or the instrument has no widget; after that point the answer is
    // true, even if nothing could be entered, so live history is not put into a reviewed
    // instrument.
    if (!host_.is_reviewing()) return false;
    const View* found = model_.instrument(instrument_id);
    InstrumentWidget* widget = found ? instrument_widget_of(found->widget) : nullptr;
    if (!widget) return false;
    if (!capability<ReviewDisplay>(*widget)) {
        // A widget that draws no recording gets its row, then the last recorded value.
        add_to_instrument(instrument_id, channel_id, style);
        // The view is looked up afresh after the add, and the membership test keeps a recorded
        // value from being shown for a member that was not entered.
        const View* view = model_.instrument(instrument_id);
        const ChannelPtr channel = host_.registry() ? host_.registry()->channel(channel_id) : nullptr;
        if (view && channel && view->record.members.contains(channel_id))
            host_.capture_review().show_recorded_member(view->widget, *channel, member_label(*channel, style), style);
        return true;
    }
    // The member is routed here too, although its curve is filled from the capture and not from
    // live samples.
    const View* view = enter_member(instrument_id, channel_id, style);
    if (!view) return true;
    const ChannelPtr channel = registry().channel(channel_id);
    host_.capture_review().show_recorded_member(view->widget, *channel, member_label(*channel, style), style);
    // This has to follow show_recorded_member: before it the widget has no member whose resolved
    // style could be read.
    adopt_member_style(*view, channel_id);
    host_.analysis_inputs_changed();
    return true;
}

void InstrumentMembers::remove_from_instrument(const std::string& instrument_id, const std::string& channel_id) {
    const View* view = model_.instrument(instrument_id);
    // Removing from the record doubles as the membership test: for a variable that is not a member
    // it fails, and route and widget are left alone.
    if (!view || !model_.remove_member(instrument_id, channel_id)) return;
    // The variable may already be gone from the registry: every name is scanned.
    if (LiveFanout* fanout = host_.live_fanout()) {
        // Matching names are gathered before any is unrouted, because changing the route while
        // walking it could invalidate the loop's iterator.
        std::vector<std::string> names;
        for (const auto& [name, targets] : fanout->route()) {
            if (targets.contains({instrument_id, channel_id})) names.push_back(name);
        }
        for (const std::string& name : names) fanout->unroute_member(name, instrument_id, channel_id);
    }
    if (InstrumentWidget* widget = instrument_widget_of(view->widget)) {
        widget->remove_channel(QString::fromStdString(channel_id));
    }
    host_.analysis_inputs_changed();
    // The groups are computed from the widget's channel list, so this must come after
    // remove_channel or the departed variable would still be counted.
    refresh_digital_buses(instrument_id);
}

// Builds a new route aside and swaps it in whole, so entries under outdated names disappear
// without being searched for. Without a registry or a fanout the present route stays as it is.
void InstrumentMembers::rebuild_route() {
    ChannelRegistry* registry = host_.registry();
    LiveFanout* fanout = host_.live_fanout();
    if (!registry || !fanout) return;
    Route route;
    for (const auto& [instrument_id, view] : model_.instruments()) {
        for (const auto& [channel_id, style] : view.record.members) {
            // A member whose variable left the registry stays listed, unrouted.
            if (const ChannelPtr channel = registry->channel(channel_id)) {
                // One name can have several targets: a variable shown in two instruments gives one
                // key with two instrument and channel pairs.
                route[channel->qualified_name].emplace(instrument_id, channel_id);
            }
        }
    }
    fanout->route() = std::move(route);
}

void InstrumentMembers::apply_digital_defaults(const std::string& instrument_id, const std::string& channel_id) {
    const View* view = model_.instrument(instrument_id);
    InstrumentWidget* widget = view ? instrument_widget_of(view->widget) : nullptr;
    // Null for a widget without digital rows, which makes the call harmless on other kinds of
    // instrument; callers need not test the kind first.
    auto* rows = widget ? capability<DigitalRowConfig>(*widget) : nullptr;
    const ChannelPtr channel = host_.registry() ? host_.registry()->channel(channel_id) : nullptr;
    if (!rows || !channel) return;
    // A channel without a source has no symbol. It counts as neither enum nor bool, and its width
    // comes from channel_bit_width.
    const ElfSymbol* symbol = channel->source ? &channel->source->symbol : nullptr;
    // A symbol with named values is treated as an enum even if its type says otherwise.
    const bool is_enum = symbol && (symbol->type == SymbolType::ENUM || !symbol->enum_values.empty());
    const bool is_bool = symbol && symbol->type == SymbolType::BOOL;
    // A BOOL is given width 1 directly, without asking channel_bit_width.
    const std::optional<std::int64_t> width = is_bool ? std::optional<std::int64_t>(1) : channel_bit_width(*channel);
    rows->start_digital_row(QString::fromStdString(channel_id), default_member_config(width, is_enum));
}

void InstrumentMembers::refresh_digital_buses(const std::string& instrument_id) {
    const View* view = model_.instrument(instrument_id);
    InstrumentWidget* widget = view ? instrument_widget_of(view->widget) : nullptr;
    auto* buses = widget ? capability<DigitalBusTarget>(*widget) : nullptr;
    ChannelRegistry* registry = host_.registry();
    if (!buses || !registry) return;
    std::vector<std::string> ids;
    // The ids come from the widget and not from the record, so the grouping sees the channels in
    // the widget's own order.
    for (const QString& id : widget->channel_ids()) ids.push_back(id.toStdString());
    buses->set_bus_groups(compute_bus_groups(*registry, ids));
}

void InstrumentMembers::instruments_rebuilt() {
    push_scope_sources();
    for (const auto& [id, view] : model_.instruments()) {
        // Starting rows are set for all members of an instrument before its buses are grouped.
        for (const auto& [channel_id, style] : view.record.members) apply_digital_defaults(id, channel_id);
        refresh_digital_buses(id);
    }
}

void InstrumentMembers::push_scope_sources() {
    // Every instrument that offers analysis series, in instrument order.
    std::vector<ScopeSourceEntry> sources;
    // Both source lists are completed before any is handed out, so every receiver gets the full
    // set whatever its place in the order. Titles are copied as they stand now; a later rename
    // reaches the lists with the next push.
    for (const auto& [id, view] : model_.instruments()) {
        QWidget* widget = view.widget.data();
        if (widget && has_analysis_series(widget)) {
            sources.push_back(
                ScopeSourceEntry{QString::fromStdString(id), QString::fromStdString(view.record.title), widget});
        }
    }
    // The spectrogram instruments: those that offer a selected frame's window.
    std::vector<ScopeSourceEntry> spectrograms;
    for (const auto& [id, view] : model_.instruments()) {
        QWidget* widget = view.widget.data();
        // The method is found by its signature text through Qt's meta-object, which gives -1 when
        // there is none. Renaming the method, or no longer exposing it to the meta-object, would
        // drop the instrument from this list without a compile error.
        if (widget && widget->metaObject()->indexOfMethod("selected_frame_window()") >= 0) {
            spectrograms.push_back(
                ScopeSourceEntry{QString::fromStdString(id), QString::fromStdString(view.record.title), widget});
        }
    }
    for (const auto& [id, view] : model_.instruments()) {
        // Empty lists are handed over as well, which is how a receiver lets go of sources that no
        // longer exist.
        if (auto* fft = dynamic_cast<FFTPlotWidget*>(view.widget.data())) fft->set_spectrogram_sources(spectrograms);
        auto* instrument = instrument_widget_of(view.widget.data());
        if (auto* target = instrument ? capability<ScopeSourceTarget>(*instrument) : nullptr) {
            target->set_scope_sources(sources);
        }
        if (auto* identity = instrument ? capability<InstrumentIdentity>(*instrument) : nullptr) {
            identity->set_instrument_identity(QString::fromStdString(id), QString::fromStdString(view.record.title));
        }
    }
}

}  // namespace kelvara::ui
