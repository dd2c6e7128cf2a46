/*
 * Passes each series of a chunk batch to the instruments that show it. The series name is resolved
 * to a symbol name where possible, looked up in the route, and the (instrument, channel) pairs
 * found there become the target list for deliver_samples. The rate statistics are fed from the
 * same loop and the labels are refreshed once per batch. Routes and the address lookup have to be
 * set before a batch arrives for its samples to reach an instrument.
 */
#include "ui/main_window/acquisition/live_fanout.h"

#include <QLabel>
#include <cctype>

#include "shared/threading/thread_contract.h"
#include "ui/dashboard/widgets/instrument_sequences.h"

namespace kelvara::ui {
namespace {

// Reads the decimal digits at `pos`; false when there are none.
bool skip_digits(std::string_view s, std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
    return pos > start;
}

bool skip_literal(std::string_view s, std::size_t& pos, std::string_view literal) {
    // pos moves only over matched characters, so it never passes s.size(), beyond which substr
    // would throw. At the end substr gives an empty view and the comparison fails.
    if (s.substr(pos, literal.size()) != literal) return false;
    pos += literal.size();
    return true;
}

}  // namespace

std::optional<std::uint64_t> address_form_address(std::string_view name) {
    std::size_t pos = 0;
    if (!skip_literal(name, pos, "probe") || !skip_digits(name, pos) || !skip_literal(name, pos, "/core") ||
        !skip_digits(name, pos) || !skip_literal(name, pos, "/0x")) {
        return std::nullopt;
    }
    const std::string_view hex = name.substr(pos);
    // Exactly eight uppercase digits pass: "probe0/core1/0x2000001C" gives 0x2000001C, while
    // "0x2000001c" or a ninth character gives nullopt.
    if (hex.size() != 8) return std::nullopt;
    std::uint64_t address = 0;
    for (const char c : hex) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        address = address * 16 + static_cast<std::uint64_t>(digit);
    }
    return address;
}

const std::string& resolve_series_name(const std::string& name, const AddressLookup& lookup) {
    if (!lookup) return name;
    const auto address = address_form_address(name);
    if (!address) return name;
    const std::string* symbol = lookup(*address);
    return symbol ? *symbol : name;
}

LiveFanout::LiveFanout(const OrderedMap<std::string, View>& instruments, QObject* parent)
    : QObject(parent), instruments_(instruments) {}

void LiveFanout::set_labels(QLabel* rate, QLabel* period, QLabel* elapsed) {
    assert_ui_thread();
    rate_label_ = rate;
    period_label_ = period;
    elapsed_label_ = elapsed;
    update_acq_stats_label();
}

void LiveFanout::on_chunk_batch(const ChunkBatchPtr& batch) {
    assert_ui_thread();
    if (!batch) return;
    for (const ChunkSeries& series : *batch) {
        // Counted under the received name and before the route is searched, so a series that no
        // instrument shows still feeds the rate.
        stats_.accumulate(series.name, series.timestamps);
        const auto found = route_.find(resolve_series_name(series.name, lookup_));
        if (found == route_.end()) continue;
        targets_.clear();
        for (const auto& [instrument_id, channel_id] : found->second) {
            // A routed id may have no view, or a view without an instrument widget; it is skipped
            // and its route entry stays.
            const View* view = instruments_.find(instrument_id);
            if (view == nullptr || !view->record.active) continue;  // an inactive member takes no samples
            if (InstrumentWidget* instrument = instrument_widget_of(view->widget.data())) {
                targets_.push_back({instrument, QString::fromStdString(channel_id), true});
            }
        }
        deliver_samples(targets_, series.timestamps, series.values);
    }
    update_acq_stats_label();
}

void LiveFanout::reset_acq_stats() {
    assert_ui_thread();
    stats_.reset();
    update_acq_stats_label();
}

void LiveFanout::update_acq_stats_label() {
    assert_ui_thread();
    const RateStats::Labels labels = stats_.labels();
    // The labels are QPointers, which become null when a label is deleted, so a late update skips
    // it.
    if (rate_label_) rate_label_->setText(labels.rate);
    if (period_label_) period_label_->setText(labels.period);
    if (elapsed_label_) elapsed_label_->setText(labels.elapsed);
}

void LiveFanout::route_member(const std::string& name, const std::string& instrument_id,
                              const std::string& channel_id) {
    assert_ui_thread();
    // The targets form a set: routing the same pair twice keeps one entry, and a single
    // unroute_member removes it.
    route_[name].emplace(instrument_id, channel_id);
}

void LiveFanout::unroute_member(const std::string& name, const std::string& instrument_id,
                                const std::string& channel_id) {
    assert_ui_thread();
    const auto it = route_.find(name);
    if (it == route_.end()) return;
    it->second.erase({instrument_id, channel_id});
    // With the emptied set gone, on_chunk_batch drops the name at its first lookup.
    if (it->second.empty()) route_.erase(it);
}

}  // namespace kelvara::ui
