/*
 * Runs multi-step operations over instrument widgets, keeping no state between calls. Optional
 * steps probe the widget with capability, a dynamic_cast, and are skipped when it yields null.
 * Adding a live member goes through the style, the member itself, its aliases and a history
 * borrowed from another instrument, while the remaining functions start a run, pass on samples,
 * leave review or push preferences.
 */
#include "ui/dashboard/widgets/instrument_sequences.h"

#include <cmath>

namespace kelvara::ui {

namespace {

// Whether `receiver` may take `source`'s history: a reduced history only goes
// to a widget whose own history is reduced the same way.
bool history_fits(const HistorySource& source, const InstrumentWidget& receiver) {
    // A full history suits any receiver. A reduced one needs a receiver that is itself a
    // HistorySource and reports a reduced history; without that capability it is refused.
    if (source.keeps_every_sample()) return true;
    const auto* own = capability<HistorySource>(receiver);
    return own != nullptr && !own->keeps_every_sample();
}

}  // namespace

ViewStyle add_live_member(InstrumentWidget& widget, const QString& channel_id, const QString& label,
                          const std::optional<ViewStyle>& style,
                          const std::map<std::int64_t, std::string>& value_aliases,
                          const std::vector<InstrumentWidget*>& others) {
    // Stays default-constructed when no style is given and the widget offers no default.
    ViewStyle resolved;
    if (style) {
        resolved = *style;
    } else if (auto* defaults = capability<DefaultStyleProvider>(widget)) {
        resolved = defaults->default_style();
    }
    // The member must exist before the next steps, which address it by channel id.
    widget.add_channel(channel_id, label, resolved);
    if (auto* aliases = capability<ValueAliasTarget>(widget)) aliases->set_value_aliases(channel_id, value_aliases);
    backfill_from_others(widget, channel_id, others);
    // Read last, because the widget may have filled in details such as the palette colour; without
    // an answer the style passed in is returned.
    if (const auto* queries = capability<MemberQueries>(widget)) {
        if (auto read_back = queries->member_style(channel_id)) resolved = *read_back;
    }
    return resolved;
}

bool backfill_from_others(InstrumentWidget& widget, const QString& channel_id,
                          const std::vector<InstrumentWidget*>& others) {
    auto* backfill = capability<HistoryBackfill>(widget);
    if (backfill == nullptr) return false;
    for (InstrumentWidget* other : others) {
        // The receiver may be in the list itself and must not lend to itself.
        if (other == nullptr || other == &widget) continue;
        const auto* source = capability<HistorySource>(*other);
        if (source == nullptr || !history_fits(*source, widget)) continue;
        auto history = source->channel_history(channel_id);
        // A source that knows the channel but holds no samples does not end the search; the next
        // instrument is tried.
        if (history && history->timestamps && !history->timestamps->empty()) {
            backfill->backfill_history(channel_id, *history);
            return true;
        }
    }
    return false;
}

void prepare_instruments_for_start(const std::vector<InstrumentWidget*>& widgets, bool clear_plots_on_start,
                                   std::optional<double> follow_window_s) {
    for (InstrumentWidget* w : widgets) {
        if (w == nullptr) continue;
        auto* clear = capability<LiveDataControl>(*w);
        // A widget that cannot clear falls through to the break mark even when clearing was asked,
        // so old and new runs stay separated where it supports breaks.
        if (clear_plots_on_start && clear != nullptr) {
            clear->clear_data();
        } else if (auto* brk = capability<BreakMarker>(*w)) {
            brk->mark_break();
        }
        if (auto* follow = capability<FollowControl>(*w)) follow->begin_follow(follow_window_s);
    }
}

void deliver_samples(const std::vector<RouteTarget>& targets, const Samples& timestamps, const Samples& values) {
    for (const auto& target : targets) {
        if (target.widget != nullptr && target.active) target.widget->on_samples(target.channel_id, timestamps, values);
    }
}

void leave_review(InstrumentWidget& widget, const std::vector<MemberSpec>& existing_members) {
    // Review ends before the members are added back as live ones; add_channel acts as an update
    // for any member still there.
    widget.exit_review();
    for (const auto& m : existing_members) widget.add_channel(m.channel_id, m.label, m.style);
}

void apply_instrument_preferences(const std::vector<InstrumentWidget*>& widgets, double zoom_factor,
                                  double history_seconds) {
    for (InstrumentWidget* w : widgets) {
        if (w == nullptr) continue;
        if (auto* zoom = capability<ZoomControl>(*w)) zoom->set_zoom_factor(zoom_factor);
        if (auto* history = capability<HistoryWindow>(*w)) history->set_history_seconds(history_seconds);
        if (auto* numbers = capability<NumberFormatRefresh>(*w)) numbers->refresh_number_format();
    }
}

bool show_last_finite_sample(InstrumentWidget& widget, const QString& channel_id, const Samples& timestamps,
                             const Samples& values) {
    if (!timestamps || !values) return false;
    // Arrays of unequal length are read only as far as both reach.
    const size_t n = std::min(timestamps->size(), values->size());
    // Tests before decrementing, so the unsigned index never wraps: n = 3 visits 2, 1, 0 and n = 0
    // visits nothing. For values 1.5, 2.0, NaN, index 2 is skipped and 2.0 is sent with its own
    // timestamp.
    for (size_t i = n; i-- > 0;) {
        if (std::isfinite((*values)[i])) {
            widget.on_samples(channel_id, make_shared_array(std::vector<double>{(*timestamps)[i]}),
                              make_shared_array(std::vector<double>{(*values)[i]}));
            return true;
        }
    }
    return false;
}

}  // namespace kelvara::ui
