#pragma once
// Rules over the dashboard records that every caller must apply the same
// way: building an instrument from a possibly empty stored id, the
// deactivate / reactivate bookkeeping of a dashboard, member reordering and
// the drawn value of a member's samples.
#include "shared/records/dashboard_records.h"

#include <span>
#include <string>
#include <vector>

namespace kelvara {

// An instrument record; an empty view id (an old file) gets a fresh id.
Instrument make_instrument(const std::string& kind = Instrument::KIND_PLOT, const std::string& title = "Plot",
                           const std::string& view_id = {}, const std::string& dashboard_id = {},
                           const std::string& description = {}, bool active = true);

// Deactivates `dashboard`: remembers its active instruments (in the order of
// `instruments`) and switches every one of its instruments off.
void deactivate_dashboard(Dashboard& dashboard, std::vector<Instrument*> instruments);
// Reactivates it: exactly the remembered instruments come back on, the list empties.
void reactivate_dashboard(Dashboard& dashboard, std::vector<Instrument*> instruments);
// Switches the dashboard and all its instruments on and forgets the remembered list.
void activate_all_instruments(Dashboard& dashboard, std::vector<Instrument*> instruments);

// Rebuilds the member map in the reported order; ids that are not members
// are skipped and members the order leaves out keep their relative order at
// the end (so a short report never loses a member).
void reorder_members(Instrument& instrument, const std::vector<std::string>& order);

// The style's opacity as a fraction, clamped to 0..1 (the stored value stays).
double effective_opacity(const ViewStyle& style);

// (raw + offset) x scale; with offset exactly 0 and scale exactly 1 the
// result is empty and `passthrough` is set, meaning "draw the raw values".
std::vector<double> drawn_values(std::span<const double> raw, const ViewStyle& style, bool* passthrough);

}  // namespace kelvara
