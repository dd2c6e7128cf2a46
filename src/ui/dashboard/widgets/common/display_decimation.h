#pragma once
// Display decimation of a live curve: the bucket width for a window, and an
// incremental peak decimator that re-measures only buckets that entered the
// window since the last frame. Buckets are aligned to buffer index 0, so a
// sample is either always drawn or never, whatever window it falls in.
#include <cstdint>
#include <span>
#include <vector>

namespace kelvara::ui {

// Width of a bucket for n samples under `budget` buckets: 1 when the window
// fits, else the smallest power of two at least ceil(n / budget).
std::int64_t decimation_step(std::int64_t n_samples, std::int64_t budget = 2000);

class PeakDecimator {
public:
    // Forgets the cache (the generation is kept).
    void reset();

    // Buffer indices to draw for the complete buckets of the bucket-aligned
    // range [start, end): two per bucket, ascending.
    const std::vector<std::int64_t>& indices(std::span<const double> values, std::int64_t start, std::int64_t end,
                                             std::int64_t step, std::uint64_t generation = 0);

    // Buckets measured by the last call (for tests and diagnostics).
    std::int64_t measured_buckets() const { return measured_; }

private:
    void measure_into(std::span<const double> values, std::int64_t start, std::int64_t end);

    std::int64_t step_ = 0;
    std::int64_t start_ = 0;
    std::int64_t end_ = 0;
    std::int64_t n_ = 0;
    std::vector<std::int64_t> idx_;
    std::uint64_t gen_ = 0;
    std::int64_t measured_ = 0;
};

}  // namespace kelvara::ui
