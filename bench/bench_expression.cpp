// Expression evaluation throughput: a ten-term expression with two sample
// delays over 10 million samples, fed in 50-sample chunks (live) and in one
// block (review), against a hand-written loop computing the same formula.
// Also a live chunk through the calculated variables' stage: a constant and
// two calculated variables (one reading the other) per 50-sample chunk,
// against the same three series computed by hand. Every chunked baseline
// keeps its result arrays from chunk to chunk, as the stages do.
#include "core/variables/channel_registry.h"
#include "processing/pipeline/engine.h"
#include "processing/pipeline/processors.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>
#include "harness/bench_run.h"
#include "harness/counting_allocator.h"

namespace {

constexpr size_t kSamples = 10'000'000;
const char* kExpr = "1.5*x + 0.5*y - 0.25*x[-1] + 0.125*y[-2] + abs(y) - x*y + (x - y)/3 + x*x + 2*t + 1";

struct Data {
    std::vector<double> t, x, y;
    Data() : t(kSamples), x(kSamples), y(kSamples) {
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> u(-1, 1);
        for (size_t i = 0; i < kSamples; ++i) {
            t[i] = 1000.0 + static_cast<double>(i) * 1e-4;
            x[i] = u(rng);
            y[i] = u(rng);
        }
    }
};

const Data& data() {
    static Data d;
    return d;
}

void by_hand(const Data& d, std::vector<double>& out) {
    const double t0 = d.t[0];
    for (size_t i = 2; i < kSamples; ++i) {
        const double x = d.x[i], y = d.y[i];
        out[i - 2] = 1.5 * x + 0.5 * y - 0.25 * d.x[i - 1] + 0.125 * d.y[i - 2] + std::fabs(y) - x * y +
                     (x - y) / 3 + x * x + 2 * (d.t[i] - t0) + 1;
    }
}

// The heap allocations and minor page faults per chunk since `before`,
// as counters: the chunked cases are compared at the same allocation count.
void count_per_chunk(benchmark::State& state, const kelvara::bench::HeapCounters& before,
                     std::size_t chunks_per_iteration) {
    const auto after = kelvara::bench::heap_counters();
    const auto chunks = static_cast<double>(state.iterations()) * static_cast<double>(chunks_per_iteration);
    state.counters["allocs_per_chunk"] = static_cast<double>(after.allocations - before.allocations) / chunks;
    state.counters["faults_per_chunk"] = static_cast<double>(after.minor_faults - before.minor_faults) / chunks;
}

// The same contract as the stage: a fresh result array per window.
void BM_HandWrittenLoop(benchmark::State& state) {
    const auto& d = data();
    for (auto _ : state) {
        std::vector<double> out(kSamples);
        by_hand(d, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}

// For reference: the loop alone, writing into memory already in use.
void BM_HandWrittenLoopReusedOutput(benchmark::State& state) {
    const auto& d = data();
    std::vector<double> out(kSamples);
    for (auto _ : state) {
        by_hand(d, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}

// The 50-sample windows computed by hand as the stage computes them: the
// delayed samples carried from window to window and one result array kept
// for the whole stream, so no window allocates.
void BM_HandWrittenChunks50(benchmark::State& state) {
    const auto& d = data();
    std::vector<double> out(50);
    const auto before = kelvara::bench::heap_counters();
    for (auto _ : state) {
        double prev_x = 0, prev_y1 = 0, prev_y2 = 0;
        const double t0 = d.t[0];
        for (size_t pos = 0; pos < kSamples; pos += 50) {
            for (size_t i = pos; i < pos + 50; ++i) {
                const double x = d.x[i], y = d.y[i];
                out[i - pos] = 1.5 * x + 0.5 * y - 0.25 * prev_x + 0.125 * prev_y2 + std::fabs(y) - x * y +
                               (x - y) / 3 + x * x + 2 * (d.t[i] - t0) + 1;
                prev_x = x;
                prev_y2 = prev_y1;
                prev_y1 = y;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    count_per_chunk(state, before, kSamples / 50);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}

// The stage keeps its result array and working memory between windows: after
// the first window (run before timing, as the hand loop's result array is
// made before timing) an evaluation allocates nothing.
void BM_ExpressionOneBlock(benchmark::State& state) {
    const auto& d = data();
    kelvara::pipeline::ExpressionProcessor p(kExpr);
    const kelvara::pipeline::InputArrays inputs{{"x", d.x}, {"y", d.y}};
    benchmark::DoNotOptimize(p.compute(d.t, inputs).data());
    const auto before = kelvara::bench::heap_counters();
    for (auto _ : state) {
        p.reset();
        auto out = p.compute(d.t, inputs);
        benchmark::DoNotOptimize(out.data());
    }
    const auto after = kelvara::bench::heap_counters();
    state.counters["allocs_per_block"] =
        static_cast<double>(after.allocations - before.allocations) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}

void BM_ExpressionChunks50(benchmark::State& state) {
    const auto& d = data();
    kelvara::pipeline::ExpressionProcessor p(kExpr);
    kelvara::pipeline::InputArrays inputs{{"x", {}}, {"y", {}}};
    for (size_t pos = 0; pos < 200; pos += 50) {  // warm-up: the stage's arrays grow
        inputs[0].values = std::span<const double>(d.x.data() + pos, 50);
        inputs[1].values = std::span<const double>(d.y.data() + pos, 50);
        benchmark::DoNotOptimize(p.compute(std::span<const double>(d.t.data() + pos, 50), inputs).data());
    }
    const auto before = kelvara::bench::heap_counters();
    for (auto _ : state) {
        p.reset();
        for (size_t pos = 0; pos < kSamples; pos += 50) {
            const std::span<const double> t(d.t.data() + pos, 50);
            inputs[0].values = std::span<const double>(d.x.data() + pos, 50);
            inputs[1].values = std::span<const double>(d.y.data() + pos, 50);
            auto out = p.compute(t, inputs);
            benchmark::DoNotOptimize(out.data());
        }
    }
    // Counted around the stream itself (the case's figures include its setup).
    count_per_chunk(state, before, kSamples / 50);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}

// The calculated variables of one chunk, as the processing thread runs them:
// a constant and two calculated variables, one reading the other. The
// chunk's arrays are let go once handed on, so in steady state every output
// array comes back from the pool and a chunk allocates nothing.
constexpr std::size_t kChunk = 50;
constexpr std::size_t kChunks = 20000;
constexpr std::int64_t kSeriesPerChunk = 3;

struct CalcRig {
    kelvara::ChannelRegistry registry{0};
    std::unique_ptr<kelvara::pipeline::CalcEngine> engine;
    // The input arrays of every chunk, made once (the decoder's arrays are
    // not this stage's cost).
    std::vector<kelvara::pipeline::LiveInputs> chunks{kChunks};
    std::vector<kelvara::pipeline::NamedSeries> produced;
    std::size_t next = 0;

    CalcRig() {
        for (const char* name : {"x", "y"}) {
            kelvara::DetachedChannelSpec spec;
            spec.qualified_name = name;
            spec.address = name[0] == 'x' ? 0x20000000 : 0x20000004;
            spec.size_bytes = 4;
            spec.type = kelvara::SymbolType::FLOAT32;
            spec.channel_id = name;
            registry.add_channel_detached(spec);
        }
        registry.add_constant_channel("K", 2.5, "K");
        const auto stage = [](const std::string& text) {
            kelvara::ProcessorConfig c{"expression", {}};
            c.params.insert_or_assign("expr", kelvara::JsonValue(text));
            return c;
        };
        kelvara::CalcChannelSpec first;
        first.name = "mix";
        first.channel_id = "mix";
        first.inputs = {"x", "y", "K"};
        first.stages = {stage("K*x + 0.5*y - 0.25*x[-1]"), kelvara::ProcessorConfig{"abs", {}}};
        registry.add_calc_channel(first);
        kelvara::CalcChannelSpec second;
        second.name = "smooth";
        second.channel_id = "smooth";
        second.inputs = {"mix"};
        second.stages = {kelvara::ProcessorConfig{"lowpass", {}}};
        registry.add_calc_channel(second);
        engine = std::make_unique<kelvara::pipeline::CalcEngine>(&registry);

        const auto& d = data();
        for (std::size_t c = 0; c < kChunks; ++c) {
            const auto part = [&](const std::vector<double>& whole) {
                const auto from = whole.begin() + static_cast<std::ptrdiff_t>(c * kChunk);
                return kelvara::make_shared_array(std::vector<double>(from, from + kChunk));
            };
            const auto t = part(d.t);
            chunks[c].insert_or_assign("x", kelvara::pipeline::Series{t, part(d.x)});
            chunks[c].insert_or_assign("y", kelvara::pipeline::Series{t, part(d.y)});
        }
        for (int i = 0; i < 8; ++i) one_chunk();  // warm-up: the pool and the engine's arrays grow
    }

    // Returns how many series the chunk produced.
    std::int64_t one_chunk() {
        engine->evaluate_live(chunks[next], produced);
        for (auto& s : produced) {
            benchmark::DoNotOptimize(s.v->data());
            s.t = s.v = nullptr;  // handed on, as the batch does
        }
        next = (next + 1) % kChunks;
        return static_cast<std::int64_t>(produced.size());
    }
};

CalcRig& calc_rig() {
    static CalcRig rig;
    return rig;
}

void BM_CalcEngineLiveChunk(benchmark::State& state) {
    CalcRig& rig = calc_rig();
    std::int64_t series = 0;
    std::int64_t chunks_run = 0;
    const auto before = kelvara::bench::heap_counters();
    for (auto _ : state) {
        series += rig.one_chunk();
        ++chunks_run;
    }
    const auto after = kelvara::bench::heap_counters();
    if (series != chunks_run * kSeriesPerChunk) state.SkipWithError("a chunk did not produce every series");
    state.counters["allocs_per_chunk"] =
        static_cast<double>(after.allocations - before.allocations) / static_cast<double>(chunks_run);
    state.counters["kib_per_chunk"] =
        static_cast<double>(after.bytes - before.bytes) / 1024.0 / static_cast<double>(chunks_run);
    state.SetItemsProcessed(chunks_run * static_cast<std::int64_t>(kChunk));
}

// The same chunks' three series computed by hand into three arrays kept
// from chunk to chunk: the constant on the chunk's timestamps,
// |K*x + 0.5*y - 0.25*x[-1]| and its first-order low-pass at 1 Hz (the
// stage's default cutoff).
void BM_HandWrittenCalcChunk(benchmark::State& state) {
    const auto& d = data();
    constexpr double K = 2.5;
    const double rc = 1.0 / (2.0 * std::numbers::pi * 1.0);
    std::vector<double> constant(kChunk), mix(kChunk), smooth(kChunk);
    double prev_x = 0.0, last_y = 0.0, last_t = 0.0;
    bool started = false;
    std::size_t next = 0;
    std::int64_t chunks_run = 0;
    const auto before = kelvara::bench::heap_counters();
    for (auto _ : state) {
        const std::size_t pos = next * kChunk;
        for (std::size_t i = 0; i < kChunk; ++i) {
            const double t = d.t[pos + i], x = d.x[pos + i];
            constant[i] = K;
            const double m = std::fabs(K * x + 0.5 * d.y[pos + i] - 0.25 * prev_x);
            mix[i] = m;
            prev_x = x;
            if (started && t > last_t)
                last_y += (t - last_t) / (rc + t - last_t) * (m - last_y);
            else if (!started)
                last_y = m;
            started = true;
            last_t = t;
            smooth[i] = last_y;
        }
        benchmark::DoNotOptimize(constant.data());
        benchmark::DoNotOptimize(mix.data());
        benchmark::DoNotOptimize(smooth.data());
        next = (next + 1) % kChunks;
        ++chunks_run;
    }
    count_per_chunk(state, before, 1);
    state.SetItemsProcessed(chunks_run * static_cast<std::int64_t>(kChunk));
}

}  // namespace

BENCHMARK(BM_HandWrittenLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_HandWrittenLoopReusedOutput)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_HandWrittenChunks50)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ExpressionOneBlock)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ExpressionChunks50)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_HandWrittenCalcChunk)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_CalcEngineLiveChunk)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
KELVARA_BENCHMARK_MAIN({{"BM_ExpressionChunks50", "BM_HandWrittenChunks50"},
                        {"BM_ExpressionOneBlock", "BM_HandWrittenLoopReusedOutput"},
                        {"BM_CalcEngineLiveChunk", "BM_HandWrittenCalcChunk"}})
