/*
 * Presents several captures as one recording. The constructor opens the members, orders them by
 * start time and gives each a time offset, which is nonzero only in glued mode. Reads translate
 * the requested bounds into each member's own time, collect its samples and shift them back to
 * stitched time; join() then merges the segments into one ascending series. Decimated reads take
 * the same path after share_budget() has split the point budget among the members.
 */
#include "core/storage/stitched_reader.h"

#include "core/storage/file_reader.h"
#include "core/storage/sample_types.h"
#include "shared/json/json_read.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_set>

namespace kelvara::storage {
namespace {

// Entries listed under "channels" in a workspace's JSON; 0 when it does not parse.
size_t workspace_channel_count(const std::string& json) {
    rapidjson::Document doc;
    if (parse_json_document(doc, json, JsonSpecials::Accepted).IsError() || !doc.IsObject()) return 0;
    auto it = doc.FindMember("channels");
    if (it == doc.MemberEnd()) return 0;
    if (it->value.IsArray()) return it->value.Size();
    if (it->value.IsObject()) return it->value.MemberCount();
    return 0;
}

}  // namespace

// Splits a point budget in proportion to sample counts, with a minimum for each member. For a
// budget of 1000 and counts 900 and 100 the minimum is 1000 / 8 = 125, so the shares are 900 and
// 125; the sum can thus exceed the budget.
std::vector<int64_t> share_budget(int64_t budget, const std::vector<std::optional<size_t>>& counts) {
    const size_t n = counts.size();
    // A budget of zero or less is not divided; each member receives it unchanged.
    if (budget <= 0 || n == 0) return std::vector<int64_t>(n, budget);
    const int64_t floor = std::max<int64_t>(2, budget / (4 * static_cast<int64_t>(n)));
    size_t known = 0;
    double total = 0.0;
    for (const auto& c : counts) {
        if (c && *c > 0) {
            ++known;
            total += static_cast<double>(*c);
        }
    }
    if (total == 0.0) return std::vector<int64_t>(n, std::max(floor, budget / static_cast<int64_t>(n)));
    // Members with an unknown count are weighted like an average known one. With a budget of 400
    // and counts 300, unknown and 100, the average is 200 and the shares are 300, 200 and 100.
    const double average = std::floor(total / static_cast<double>(std::max<size_t>(known, 1)));
    std::vector<int64_t> out;
    out.reserve(n);
    for (const auto& c : counts) {
        const double share = c ? static_cast<double>(*c) : average;
        out.push_back(std::max(floor, static_cast<int64_t>(static_cast<double>(budget) * share / total)));
    }
    return out;
}

StitchedReader::StitchedReader(const std::vector<std::filesystem::path>& paths, ReaderOpener opener,
                               GapMode gap_mode)
    : gap_mode_(gap_mode) {
    if (!opener) opener = [](const std::filesystem::path& p) { return std::make_unique<FileReader>(p); };
    for (const auto& p : paths) members_.push_back(opener(p));
    // A member without a start time sorts as 0.0, and the stable sort keeps the given order among
    // equal starts.
    std::stable_sort(members_.begin(), members_.end(), [](const auto& a, const auto& b) {
        return a->start_wall().value_or(0.0) < b->start_wall().value_or(0.0);
    });
    offsets_.assign(members_.size(), 0.0);
    if (gap_mode_ != GapMode::Glued || members_.size() < 2) return;
    // Each member starts where the previous one ended; members without
    // samples neither move nor move the cursor.
    std::optional<double> cursor;
    for (size_t i = 0; i < members_.size(); ++i) {
        auto [first, last] = members_[i]->time_range();
        if (first == 0.0 && last == 0.0) continue;
        // For members covering 100 to 110 and 500 to 520, the second offset is 110 - 500 = -390,
        // and the cursor moves on to 130. The first member with samples keeps offset 0.
        if (cursor) offsets_[i] = *cursor - first;
        cursor = last + offsets_[i];
    }
}

StitchedReader::~StitchedReader() = default;

// The inverse of the shift applied to results: with an offset of -390, a stitched bound of 115
// becomes 505 in the member. An absent bound stays absent.
TimeBound StitchedReader::to_member(TimeBound bound, size_t member) const {
    if (!bound || offsets_[member] == 0.0) return bound;
    return *bound - offsets_[member];
}

Series StitchedReader::join(const Segments& parts) {
    if (parts.empty()) return Series::empty();
    // A single segment is handed on as it is, without copying or sorting.
    if (parts.size() == 1) return parts.front();
    std::vector<double> times;
    std::vector<SampleArray> values;
    for (const auto& p : parts) {
        times.insert(times.end(), p.times->begin(), p.times->end());
        values.push_back(p.values);
    }
    SampleArray joined = concat_samples(values);
    if (is_ascending(times)) return Series{make_shared_array(std::move(times)), std::move(joined)};
    // Members can overlap in time. Sorting positions instead of times lets the same order be
    // applied to the values, and the stable sort keeps samples with equal times in member order.
    std::vector<int64_t> order(times.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
        return times[static_cast<size_t>(a)] < times[static_cast<size_t>(b)];
    });
    std::vector<double> sorted;
    sorted.reserve(times.size());
    for (int64_t i : order) sorted.push_back(times[static_cast<size_t>(i)]);
    return Series{make_shared_array(std::move(sorted)), take_samples(joined, order)};
}

// The names in order of first appearance, each listed once.
std::vector<std::string> StitchedReader::list_channels() const {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& m : members_)
        for (auto& name : m->list_channels())
            if (seen.insert(name).second) out.push_back(std::move(name));
    return out;
}

std::optional<size_t> StitchedReader::sample_count(const std::string& channel) const {
    size_t total = 0;
    for (const auto& m : members_) {
        auto c = m->sample_count(channel);
        // One member that cannot tell its count makes the total unknown, rather than too small.
        if (!c) return std::nullopt;
        total += *c;
    }
    return total;
}

Segments StitchedReader::read_channel_segments(const std::string& channel, TimeBound start, TimeBound end) const {
    Segments out;
    for (size_t i = 0; i < members_.size(); ++i) {
        Series s = members_[i]->read_channel(channel, to_member(start, i), to_member(end, i));
        if (!s.is_empty()) out.push_back(shifted(s, offsets_[i]));
    }
    return out;
}

Series StitchedReader::read_channel(const std::string& channel, TimeBound start, TimeBound end) const {
    return join(read_channel_segments(channel, start, end));
}

Segments StitchedReader::read_channel_segments_decimated(const std::string& channel, int64_t budget,
                                                         TimeBound start, TimeBound end) const {
    std::vector<std::optional<size_t>> counts;
    counts.reserve(members_.size());
    // Counts are asked for only when share_budget() will use them. They cover the whole channel,
    // not the requested window.
    for (const auto& m : members_) counts.push_back(budget > 0 ? m->sample_count(channel) : std::nullopt);
    const std::vector<int64_t> budgets = share_budget(budget, counts);
    Segments out;
    for (size_t i = 0; i < members_.size(); ++i) {
        Series s = members_[i]->read_channel_decimated(channel, budgets[i], to_member(start, i), to_member(end, i));
        if (!s.is_empty()) out.push_back(shifted(s, offsets_[i]));
    }
    return out;
}

Series StitchedReader::read_channel_decimated(const std::string& channel, int64_t budget, TimeBound start,
                                              TimeBound end) const {
    return join(read_channel_segments_decimated(channel, budget, start, end));
}

std::pair<double, double> StitchedReader::time_range() const {
    std::optional<double> first, last;
    for (size_t i = 0; i < members_.size(); ++i) {
        auto [a, b] = members_[i]->time_range();
        // A range of 0.0 to 0.0 means no samples, as in the constructor; counting it would pull
        // the start to zero.
        if ((a == 0.0 && b == 0.0) || b < a) continue;
        a += offsets_[i];
        b += offsets_[i];
        first = first ? std::min(*first, a) : a;
        last = last ? std::max(*last, b) : b;
    }
    if (!first) return {0.0, 0.0};
    return {*first, *last};
}

std::optional<std::vector<double>> StitchedReader::boundaries() const {
    std::vector<double> out;
    // One entry for each joint, so fewer than two members give an empty list. Writing i + 1 avoids
    // the unsigned wrap of size() - 1 when there are no members.
    for (size_t i = 0; i + 1 < members_.size(); ++i) out.push_back(members_[i]->time_range().second + offsets_[i]);
    return out;
}

std::optional<double> StitchedReader::start_wall() const {
    if (members_.empty()) return 0.0;
    return members_.front()->start_wall().value_or(0.0);
}

// Picks the member whose workspace lists the most channels; on a tie the earlier one wins. A
// workspace that does not parse counts as 0 but is still chosen when no other lists a channel and
// it comes first. The pointer belongs to members_, and is null when no member has a workspace.
const AbstractReader* StitchedReader::richest_member() const {
    const AbstractReader* best = nullptr;
    size_t best_count = 0;
    for (const auto& m : members_) {
        auto json = m->workspace_json();
        if (!json || json->empty()) continue;
        const size_t count = workspace_channel_count(*json);
        if (!best || count > best_count) {
            best = m.get();
            best_count = count;
        }
    }
    return best;
}

std::optional<std::string> StitchedReader::workspace_json() const {
    const AbstractReader* best = richest_member();
    // Without a workspace the result is an empty string, not an absent value.
    return best ? best->workspace_json().value_or("") : std::string();
}

void StitchedReader::close() {
    for (auto& m : members_) m->close();
}

}  // namespace kelvara::storage
