#pragma once
// The sequences the main window runs over instrument widgets, written once
// against the contract: each optional step is skipped for a widget without
// the capability.
#include "ui/dashboard/widgets/instrument_widget.h"

#include <map>
#include <optional>
#include <vector>

namespace kelvara::ui {

// Adds a live member: the style is the given one, else the widget's default
// style, else a default style; then value aliases, then a history backfill
// lent by the first other instrument that holds data for the channel. Returns
// the resolved style to store (read back from the widget when it can tell).
ViewStyle add_live_member(InstrumentWidget& widget, const QString& channel_id, const QString& label,
                          const std::optional<ViewStyle>& style,
                          const std::map<std::int64_t, std::string>& value_aliases,
                          const std::vector<InstrumentWidget*>& others);

// Seeds a member of a widget that takes history with the history of the
// first of `others` that holds data for the channel; a history reduced to the
// value changes only goes to a widget that reduces its own the same way.
// False when none could lend any.
bool backfill_from_others(InstrumentWidget& widget, const QString& channel_id,
                          const std::vector<InstrumentWidget*>& others);

// At Start: clear (when asked and supported) or mark a break, then follow.
void prepare_instruments_for_start(const std::vector<InstrumentWidget*>& widgets, bool clear_plots_on_start,
                                   std::optional<double> follow_window_s);

// One destination of a routed live batch.
struct RouteTarget {
    InstrumentWidget* widget = nullptr;
    QString channel_id;
    bool active = true;
};

// Hands one variable's batch to every active instrument that shows it.
void deliver_samples(const std::vector<RouteTarget>& targets, const Samples& timestamps, const Samples& values);

// One member as the caller holds it.
struct MemberSpec {
    QString channel_id;
    QString label;
    ViewStyle style;
};

// Leaves review: exit_review, then add_channel for every member whose
// channel still exists.
void leave_review(InstrumentWidget& widget, const std::vector<MemberSpec>& existing_members);

// Applies the zoom factor, history window and number format to every
// instrument that has the operation.
void apply_instrument_preferences(const std::vector<InstrumentWidget*>& widgets, double zoom_factor,
                                  double history_seconds);

// A review series shown on a widget that cannot draw one (the table): its
// last finite sample as a one-sample live batch. False when it has none.
bool show_last_finite_sample(InstrumentWidget& widget, const QString& channel_id, const Samples& timestamps,
                             const Samples& values);

}  // namespace kelvara::ui
