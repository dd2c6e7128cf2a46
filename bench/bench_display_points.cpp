// Live display work of the time plot: 8 channels appended at 5000 samples/s
// with 600 s of full-resolution history, and every 33 ms frame asking for the
// display points of the visible window (the whole history while following).
// Baseline: merely copying the samples appended during one frame.
#include "core/storage/decimation.h"
#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/common/channel_buffer.h"
#include "ui/dashboard/widgets/common/display_decimation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "harness/bench_run.h"

namespace {

constexpr int kChannels = 8;
constexpr double kRate = 5000.0;
// At kRate this makes 3,000,000 samples of history per channel.
constexpr double kHistory = 600.0;
constexpr int kPerFrame = 165;  // 33 ms at 5 kHz

// The display vectors and tail indices live with the channel, so clearing them each frame keeps
// their capacity for the next one.
struct Channel {
    kelvara::ui::ChannelBuffer buffer{kHistory};
    kelvara::ui::PeakDecimator decimator;
    std::vector<double> xs, ys;
    kelvara::core::IndexArray tail;
};

double sample(std::int64_t i, int ch) { return std::sin(static_cast<double>(i) * 0.001 * (ch + 1)) + (i % 97) * 1e-3; }

// Advances next by one frame. Times come from the running sample index, so they ascend across
// calls, which the binary searches in display_points rely on.
void append_frame(Channel& c, int ch, std::int64_t& next) {
    double t[kPerFrame], v[kPerFrame];
    for (int k = 0; k < kPerFrame; ++k, ++next) {
        t[k] = static_cast<double>(next) / kRate;
        v[k] = sample(next, ch);
    }
    c.buffer.extend(std::span<const double>(t, kPerFrame), std::span<const double>(v, kPerFrame));
}

// Display points of the window [x0, x1]: the peak indices of its complete
// buckets (cached), the still-filling bucket measured afresh, the last sample.
void display_points(Channel& c, double x0, double x1) {
    const auto [t, v] = c.buffer.arrays();
    // lo is the first sample at or after x0 and hi is one past the last sample at or before x1, so
    // hi - lo counts the samples in the window.
    const auto lo = static_cast<std::int64_t>(std::lower_bound(t.begin(), t.end(), x0) - t.begin());
    const auto hi = static_cast<std::int64_t>(std::upper_bound(t.begin(), t.end(), x1) - t.begin());
    const std::int64_t step = kelvara::ui::decimation_step(hi - lo, kelvara::ui::MAX_DISPLAY_BUCKETS);
    // Buckets are aligned to multiples of step in the buffer, not to the window's edge, so their
    // borders stay put while the window slides over the same samples. With lo = 1003, hi = 2507
    // and step = 100, the complete buckets cover 1000 to 2499, starting slightly before the
    // window, and samples 2500 to 2506 form the tail.
    const std::int64_t start = (lo / step) * step;
    const std::int64_t end = (hi / step) * step;
    const auto& idx = c.decimator.indices(v, start, end, step, c.buffer.generation());
    c.xs.clear();
    c.ys.clear();
    for (auto i : idx) {
        c.xs.push_back(t[static_cast<size_t>(i)]);
        c.ys.push_back(v[static_cast<size_t>(i)]);
    }
    // When hi falls exactly on a bucket border there is no tail and nothing more is added.
    // Otherwise the width hi - end makes the whole tail a single bucket.
    if (hi > end) {
        c.tail.clear();
        kelvara::core::append_bucket_peak_indices<double>(v, end, hi, hi - end, c.tail);
        for (auto i : c.tail) {
            c.xs.push_back(t[static_cast<size_t>(i)]);
            c.ys.push_back(v[static_cast<size_t>(i)]);
        }
        // Ends the curve at the newest sample in the window even when that sample is no peak. hi >
        // end guarantees that index hi - 1 exists.
        c.xs.push_back(t[static_cast<size_t>(hi - 1)]);
        c.ys.push_back(v[static_cast<size_t>(hi - 1)]);
    }
}

std::vector<Channel>& channels(std::int64_t& next) {
    static std::vector<Channel> all(kChannels);
    static std::int64_t filled = 0;
    if (filled == 0) {
        // The fill goes in whole frames and so overshoots the total: 18182 frames of 165 give
        // 3,000,030 samples. Each channel stops at the same index, so one filled value serves them
        // all.
        const std::int64_t total = static_cast<std::int64_t>(kRate * kHistory);
        for (int ch = 0; ch < kChannels; ++ch) {
            std::int64_t i = 0;
            while (i < total) append_frame(all[static_cast<size_t>(ch)], ch, i);
            filled = i;
        }
    }
    next = filled;
    return all;
}

void BM_DisplayFrame8x600s(benchmark::State& state) {
    std::int64_t next = 0;
    auto& all = channels(next);
    std::int64_t frame_next = next;
    for (auto _ : state) {
        std::int64_t end_index = 0;
        for (int ch = 0; ch < kChannels; ++ch) {
            // Each channel starts from the same index, so all receive the same time span;
            // frame_next moves on once, after the last channel.
            end_index = frame_next;
            append_frame(all[static_cast<size_t>(ch)], ch, end_index);
        }
        frame_next = end_index;
        // Computed just as append_frame computes its times, so the newest sample falls exactly on
        // the window's right edge and is included.
        const double now = static_cast<double>(frame_next - 1) / kRate;
        for (auto& c : all) display_points(c, now - kHistory, now);
        benchmark::DoNotOptimize(all[0].xs.data());
    }
    double retained = 0, allocated = 0;
    for (auto& c : all) {
        retained += static_cast<double>(c.buffer.size());
        allocated += static_cast<double>(c.buffer.capacity());
    }
    // Buffer capacity over samples held, summed over the channels; 1.0 would mean no spare room.
    state.counters["memory_per_retained"] = allocated / retained;
    state.counters["points_drawn"] = static_cast<double>(all[0].xs.size());
}

// Copies 330 doubles per channel, the times and values of one frame, which is 21,120 bytes over 8
// channels.
void BM_CopyFrameSamples8(benchmark::State& state) {
    std::vector<double> src(2 * kPerFrame * kChannels, 1.5), dst(2 * kPerFrame * kChannels);
    for (auto _ : state) {
        for (int ch = 0; ch < kChannels; ++ch) {
            std::memcpy(dst.data() + 2 * kPerFrame * ch, src.data() + 2 * kPerFrame * ch, 2 * kPerFrame * sizeof(double));
        }
        benchmark::DoNotOptimize(dst.data());
        // Forces the copied bytes to count as written, so the memcpy calls cannot be optimized
        // away.
        benchmark::ClobberMemory();
    }
}

}  // namespace

// The fixed count appends 600 x 165 = 99,000 samples per channel, 19.8 s of data.
BENCHMARK(BM_DisplayFrame8x600s)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(BM_CopyFrameSamples8)->Unit(benchmark::kMicrosecond);
KELVARA_BENCHMARK_MAIN()
