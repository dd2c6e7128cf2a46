#pragma once
// The last step of the live road from the probe to a curve: each series of a
// decoded chunk goes, whole and uncopied, to every active instrument that
// shows the variable, and the run's rate figures are kept in the status
// bar's three labels. Everything here runs on the main thread (the bus
// delivers chunk batches queued); the operations check it.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "shared/json/ordered_map.h"
#include "shared/threading/event_bus.h"
#include "ui/dashboard/view.h"
#include "ui/dashboard/widgets/instrument_sequences.h"
#include "ui/main_window/acquisition/rate_stats.h"

class QLabel;

namespace kelvara::ui {

// (instrument id, channel id) pairs of the members showing one variable.
using RouteTargets = std::set<std::pair<std::string, std::string>>;
// Qualified name (or "calc:"/"const:" name) to the members showing it.
using Route = std::map<std::string, RouteTargets>;

// The qualified name of the scalar symbol at an address, or null.
using AddressLookup = std::function<const std::string*(std::uint64_t address)>;

// The address in a name of the processing thread's address form
// "probe{n}/core{n}/0x{8 hex digits}", absent for any other name.
std::optional<std::uint64_t> address_form_address(std::string_view name);
// A series name as the route knows it: the address form becomes the symbol's
// qualified name when `lookup` knows the address; other names are unchanged.
// The answer is `name` itself or the lookup's own string: nothing is copied.
const std::string& resolve_series_name(const std::string& name, const AddressLookup& lookup);

class LiveFanout : public QObject {
    Q_OBJECT
public:
    LiveFanout(const OrderedMap<std::string, View>& instruments, QObject* parent = nullptr);

    // The status-bar labels (any may be null); filled with the empty form.
    void set_labels(QLabel* rate, QLabel* period, QLabel* elapsed);
    // How address-form names are translated (the loaded ELF's address map).
    void set_address_lookup(AddressLookup lookup) { lookup_ = std::move(lookup); }

    // Handler of the bus's "chunk_batch".
    void on_chunk_batch(const ChunkBatchPtr& batch);
    // Clears the statistics and refreshes the labels (at Start).
    void reset_acq_stats();
    void update_acq_stats_label();

    Route& route() { return route_; }
    const Route& route() const { return route_; }
    void route_member(const std::string& name, const std::string& instrument_id, const std::string& channel_id);
    void unroute_member(const std::string& name, const std::string& instrument_id, const std::string& channel_id);
    const RateStats& stats() const { return stats_; }

private:
    const OrderedMap<std::string, View>& instruments_;
    AddressLookup lookup_;
    Route route_;
    // Where one series goes, refilled for every series (its storage kept).
    std::vector<RouteTarget> targets_;
    RateStats stats_;
    QPointer<QLabel> rate_label_;
    QPointer<QLabel> period_label_;
    QPointer<QLabel> elapsed_label_;
};

}  // namespace kelvara::ui
