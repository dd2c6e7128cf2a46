// The budget rule, the joining of per-file segments, the review origin, the
// block plan and the block input cache of a review.
#include "core/storage/sample_types.h"
#include "shared/program/log.h"
#include "services/review/capture_loader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace kelvara::review {
namespace {

// Holds the arithmetic a load rests on: how many points a curve keeps, how segments become one
// series, where time zero falls when no recorded curve sets it, and how a recompute is divided in
// time. Blocks and cached inputs use seconds from the origin while the reader uses absolute time,
// so the cache converts bounds on the way in and sample times on the way out. It joins segments
// with the same function as the recorded curves, so calculations meet the same break points.
const auto capture_review_math_log = kelvara::log::get_logger("ui.capture_loader");

}  // namespace

// 10 curves keep 200,000 points each, and 100 curves 80,000. At 5,000 curves the share of 1,600 is
// raised to the minimum of 2,000, so the total may then exceed the overall budget.
std::int64_t plan_review_budget(std::int64_t curves, std::int64_t per_curve) {
    const std::int64_t n = std::max<std::int64_t>(1, curves);
    return std::max(REVIEW_MIN_CURVE_BUDGET, std::min(per_curve, REVIEW_TOTAL_POINT_BUDGET / n));
}

std::pair<std::int64_t, std::int64_t> describe_capture(const AbstractReader& reader,
                                                       const std::vector<std::string>& names) {
    std::int64_t samples = 0;
    // A name with an unknown or zero count adds no samples but still counts as a channel.
    for (const auto& name : names)
        if (auto n = reader.sample_count(name); n && *n > 0) samples += static_cast<std::int64_t>(*n);
    return {static_cast<std::int64_t>(names.size()), samples};
}

// Integers cannot hold NaN. Float represents integers of up to 2 bytes exactly; wider ones need
// double to keep their precision.
core::SampleArray promoted_for_breaks(const core::SampleArray& values) {
    return std::visit(
        [&](const auto& a) -> core::SampleArray {
            using T = typename std::decay_t<decltype(*a)>::value_type;
            if constexpr (std::is_floating_point_v<T>) {
                return values;
            } else {
                using F = std::conditional_t<(sizeof(T) <= 2), float, double>;
                std::vector<F> out;
                if (a) out.assign(a->begin(), a->end());
                return make_shared_array(std::move(out));
            }
        },
        values);
}

Series join_segments(const Segments& segments) {
    // A lone segment needs no break and keeps its sample type.
    if (segments.size() == 1) return segments.front();
    std::vector<double> times;
    std::vector<core::SampleArray> parts;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Series& s = segments[i];
        if (i > 0) {
            const double prev = times.empty() ? std::numeric_limits<double>::quiet_NaN() : times.back();
            const double next = s.is_empty() ? prev : s.times->front();
            // The break sits halfway between its neighbours: segments ending at 10 and starting at
            // 14 get one at 12. If nothing precedes it, it takes the next segment's first time.
            times.push_back(std::isnan(prev) ? next : (prev + next) / 2.0);
            parts.push_back(make_shared_array(std::vector<float>{std::numeric_limits<float>::quiet_NaN()}));
        }
        if (s.times) times.insert(times.end(), s.times->begin(), s.times->end());
        parts.push_back(i > 0 ? promoted_for_breaks(s.values) : s.values);
    }
    return Series{make_shared_array(std::move(times)), storage::concat_samples(parts)};
}

double review_origin(const AbstractReader& reader) {
    const double start = reader.start_wall().value_or(0.0);
    // A start of exactly 0.0 is treated like an absent one.
    if (start != 0.0) return start;
    try {
        return reader.time_range().first;
    } catch (const std::exception& e) {
        capture_review_math_log.log_exception(log::Level::Warning, "capture start time unavailable", e.what());
        return 0.0;
    }
}

std::vector<TimeBlock> calc_blocks(double t_start, double t_end, std::int64_t samples, std::int64_t block_samples) {
    const double span = t_end - t_start;
    if (span <= 0.0 || samples <= block_samples) return {{t_start, std::nullopt}};
    // Rounds up, so 2,500,000 samples at 1,000,000 per block give 3 blocks; a span of 30 s is then
    // cut at 10 and 20.
    const std::int64_t count = std::max<std::int64_t>(1, (samples + block_samples - 1) / block_samples);
    const double width = span / static_cast<double>(count);
    std::vector<TimeBlock> blocks;
    for (std::int64_t i = 0; i < count; ++i) {
        std::optional<double> end;
        // Uses the same expression as the next block's start, so borders match exactly. The open
        // last end keeps rounding from cutting off the final samples.
        if (i + 1 < count) end = t_start + static_cast<double>(i + 1) * width;
        blocks.emplace_back(t_start + static_cast<double>(i) * width, end);
    }
    return blocks;
}

pipeline::WindowProvider BlockInputCache::window_function() {
    return [this](const Channel& channel, std::optional<double> lo,
                  std::optional<double> hi) -> std::optional<pipeline::Series> {
        // Bounds are part of the key and must match exactly for an entry to be shared. The
        // returned function uses this cache and must not outlive it.
        auto key = std::make_tuple(channel.qualified_name, lo, hi);
        if (auto it = entries_.find(key); it != entries_.end()) return it->second;
        std::optional<pipeline::Series> entry;
        if (auto name = reader_.resolve_channel(channel.qualified_name)) {
            const TimeBound start = lo ? TimeBound(*lo + t0_) : std::nullopt;
            const TimeBound end = hi ? TimeBound(*hi + t0_) : std::nullopt;
            const Segments segments = reader_.read_channel_segments(*name, start, end);
            ++reads_;
            std::vector<double> t, v;
            if (!segments.empty()) {
                const Series joined = join_segments(segments);
                t.assign(joined.times->begin(), joined.times->end());
                for (double& x : t) x -= t0_;
                std::visit([&](const auto& a) { v.assign(a->begin(), a->end()); }, joined.values);
            }
            // A known channel with no samples in the window yields an empty series; an unresolved
            // name stays absent.
            entry = pipeline::Series{make_shared_array(std::move(t)), make_shared_array(std::move(v))};
        }
        // Absent results are stored too, so an unresolved name is looked up once per window until
        // clear().
        entries_.emplace(std::move(key), entry);
        return entry;
    };
}

}  // namespace kelvara::review
