// Memory a Digital Plot holds for one hour of 16 members sampled at 5 kHz.
// Keeping every sample costs 16 bytes per sample per member (4.6 GB for the
// hour); the run buffer keeps only what a step drawing can tell apart. The
// members mix slow flags, a state machine, a fast toggle and two counters that
// change at every sample (the worst case, kept whole).
#include "ui/dashboard/widgets/digital_plot/digital_run_buffer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>
#include "harness/bench_run.h"

namespace {

constexpr double RATE_HZ = 5000.0;
constexpr std::size_t MEMBERS = 16;
constexpr std::size_t BATCH = 500;  // one delivery: 0.1 s of samples

// Samples between value changes of each member (1 = changes every sample).
constexpr std::array<std::uint32_t, MEMBERS> CHANGE_EVERY{
    5000, 2500, 1000, 500, 250, 100, 50, 25, 10, 5000, 20000, 3000, 700, 10, 1, 1,
};

void run_hour(benchmark::State& state, double seconds) {
    const auto samples = static_cast<std::size_t>(seconds * RATE_HZ);
    std::vector<double> t(BATCH), v(BATCH);
    for (auto _ : state) {
        std::array<kelvara::ui::DigitalRunBuffer, MEMBERS> buffers;
        for (std::size_t start = 0; start < samples; start += BATCH) {
            for (std::size_t m = 0; m < MEMBERS; ++m) {
                for (std::size_t i = 0; i < BATCH; ++i) {
                    const std::size_t n = start + i;
                    t[i] = static_cast<double>(n) / RATE_HZ;
                    v[i] = static_cast<double>((n / CHANGE_EVERY[m]) % (m < 9 ? 2 : 16));
                }
                buffers[m].append(t, v);
            }
        }
        std::size_t kept_bytes = 0;
        std::size_t kept = 0;
        for (const auto& b : buffers) {
            kept_bytes += b.memory_bytes();
            kept += b.size();
        }
        state.counters["full_retention_MB"] = static_cast<double>(samples * MEMBERS * 16) / 1e6;
        state.counters["run_buffer_MB"] = static_cast<double>(kept_bytes) / 1e6;
        state.counters["kept_samples"] = static_cast<double>(kept);
        benchmark::DoNotOptimize(kept);
    }
}

void BM_DigitalMemoryOneHour(benchmark::State& state) { run_hour(state, 3600.0); }

}  // namespace

BENCHMARK(BM_DigitalMemoryOneHour)->Unit(benchmark::kMillisecond)->Iterations(1);
KELVARA_BENCHMARK_MAIN()
