/*
 * Changes dashboard and instrument records in place and derives the values used for drawing. The
 * three activity functions touch only the passed instruments whose dashboard_id matches.
 * Deactivation fills suspended_instruments, reactivation uses it up, and activating everything
 * discards it.
 */
#include "shared/records/dashboard_ops.h"

#include <algorithm>

namespace kelvara {

Instrument make_instrument(const std::string& kind, const std::string& title, const std::string& view_id,
                           const std::string& dashboard_id, const std::string& description, bool active) {
    Instrument inst;
    // The new record already has a fresh id from its member initializer, so an empty view_id
    // simply leaves that one in place.
    if (!view_id.empty()) inst.id = view_id;
    inst.kind = kind;
    inst.title = title;
    inst.dashboard_id = dashboard_id;
    inst.description = description;
    inst.active = active;
    return inst;
}

namespace {
bool belongs(const Dashboard& d, const Instrument* i) { return i && i->dashboard_id == d.id; }
}  // namespace

void deactivate_dashboard(Dashboard& dashboard, std::vector<Instrument*> instruments) {
    std::vector<std::string> remembered;
    for (Instrument* i : instruments) {
        if (!belongs(dashboard, i)) continue;
        // The flag has to be read before the next line clears it.
        if (i->active) remembered.push_back(i->id);
        i->active = false;
    }
    dashboard.suspended_instruments = std::move(remembered);
    dashboard.active = false;
}

void reactivate_dashboard(Dashboard& dashboard, std::vector<Instrument*> instruments) {
    const auto& kept = dashboard.suspended_instruments;
    for (Instrument* i : instruments) {
        if (!belongs(dashboard, i)) continue;
        // This also switches off an instrument that is active now but was not remembered.
        i->active = std::find(kept.begin(), kept.end(), i->id) != kept.end();
    }
    // `kept` refers to this very list, so it may be emptied only after the loop.
    dashboard.suspended_instruments.clear();
    dashboard.active = true;
}

void activate_all_instruments(Dashboard& dashboard, std::vector<Instrument*> instruments) {
    for (Instrument* i : instruments) {
        if (belongs(dashboard, i)) i->active = true;
    }
    dashboard.suspended_instruments.clear();
    dashboard.active = true;
}

void reorder_members(Instrument& instrument, const std::vector<std::string>& order) {
    OrderedMap<std::string, ViewStyle> rebuilt;
    for (const std::string& id : order) {
        // With members a, b, c the order c, a, c gives c, a here; the repeated c is skipped, and
        // the next loop appends b.
        if (const ViewStyle* style = instrument.members.find(id); style && !rebuilt.contains(id)) {
            rebuilt.insert_or_assign(id, *style);
        }
    }
    for (const auto& [id, style] : instrument.members) {
        if (!rebuilt.contains(id)) rebuilt.insert_or_assign(id, style);
    }
    instrument.members = std::move(rebuilt);
}

double effective_opacity(const ViewStyle& style) { return std::clamp(style.opacity, 0, 100) / 100.0; }

std::vector<double> drawn_values(std::span<const double> raw, const ViewStyle& style, bool* passthrough) {
    const bool identity = style.offset == 0.0 && style.scale == 1.0;
    if (passthrough) *passthrough = identity;
    // Returning early spares a copy of the samples. An empty `raw` also gives an empty result, so
    // callers tell the two apart by the flag.
    if (identity) return {};
    std::vector<double> out(raw.size());
    for (std::size_t k = 0; k < raw.size(); ++k) out[k] = (raw[k] + style.offset) * style.scale;
    return out;
}

}  // namespace kelvara
