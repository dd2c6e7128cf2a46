#pragma once
// Several recordings read as one, on one time axis. Members are ordered by
// their start instant; in glued mode each member after the first is shifted
// so that it starts at the instant the previous one ended.
#include "core/storage/capture_reader.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace kelvara::storage {

using ReaderOpener = std::function<std::unique_ptr<AbstractReader>(const std::filesystem::path&)>;

// Budgets for one channel's budget shared among members holding the given
// counts: proportional to each count, at least a floor of
// max(2, budget / (4 x members)); an absent count is taken as the average of
// the known ones.
std::vector<int64_t> share_budget(int64_t budget, const std::vector<std::optional<size_t>>& counts);

class StitchedReader : public AbstractReader {
public:
    // Opens every path with the opener (FileReader when none is given).
    // Throws what the opener throws; members opened so far are released.
    explicit StitchedReader(const std::vector<std::filesystem::path>& paths, ReaderOpener opener = {},
                            GapMode gap_mode = GAP_REAL);
    ~StitchedReader() override;

    // Members in start order, and the time offset of each.
    const std::vector<std::unique_ptr<AbstractReader>>& members() const { return members_; }
    const std::vector<double>& offsets() const { return offsets_; }

    std::vector<std::string> list_channels() const override;
    Series read_channel(const std::string& channel, TimeBound start = {}, TimeBound end = {}) const override;
    std::pair<double, double> time_range() const override;
    Segments read_channel_segments(const std::string& channel, TimeBound start = {},
                                   TimeBound end = {}) const override;
    std::optional<size_t> sample_count(const std::string& channel) const override;
    Series read_channel_decimated(const std::string& channel, int64_t budget, TimeBound start = {},
                                  TimeBound end = {}) const override;
    Segments read_channel_segments_decimated(const std::string& channel, int64_t budget, TimeBound start = {},
                                             TimeBound end = {}) const override;

    std::optional<double> start_wall() const override;
    // The workspace of the member whose workspace lists the most channels
    // (the earlier member on a tie), or empty text.
    std::optional<std::string> workspace_json() const override;
    std::optional<GapMode> gap_mode() const override { return gap_mode_; }
    // For every member but the last, its last time on the stitched axis.
    std::optional<std::vector<double>> boundaries() const override;
    void close() override;

    // The member whose workspace lists the most channels, or null.
    const AbstractReader* richest_member() const;

private:
    TimeBound to_member(TimeBound bound, size_t member) const;
    // Joins parts in order, sorting by time (stably) only when they do not ascend.
    static Series join(const Segments& parts);

    std::vector<std::unique_ptr<AbstractReader>> members_;
    std::vector<double> offsets_;
    GapMode gap_mode_;
};

}  // namespace kelvara::storage
