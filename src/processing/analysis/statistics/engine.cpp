#include "processing/analysis/statistics/engine.h"

#include "processing/analysis/engine_pass.h"
#include "processing/analysis/statistics/window_measures.h"
#include "shared/threading/synchronized.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>

namespace kelvara::analysis {

namespace {

// The measurements of every set, several at a time: the calling thread and
// helpers on the global thread pool take sets from one counter. The caller
// waits only for sets already taken, so a helper that starts late (a busy
// pool) finds nothing left and the call never waits on a queue.
std::vector<SignalMeasurements> measure_all(const std::vector<SampleSet>& sets) {
    struct Shared {
        explicit Shared(const std::vector<SampleSet>& s) : sets(s), count(s.size()), out(s.size()) {}
        const std::vector<SampleSet>& sets;  // read only for a set taken before the last one finished
        const std::size_t count;
        std::vector<SignalMeasurements> out;
        std::atomic<std::size_t> next{0};
        struct Progress {
            std::size_t done = 0;
            std::exception_ptr error;  // the first failure
        };
        Synchronized<Progress> progress;
        std::condition_variable finished;

        // Measures sets until none is left to take.
        void work() {
            for (std::size_t i = next++; i < count; i = next++) {
                std::exception_ptr failure;
                try {
                    out[i] = StatisticsEngine::measure(sets[i]);
                } catch (...) {
                    failure = std::current_exception();
                }
                const auto p = progress.lock();
                if (failure && !p->error) p->error = failure;
                if (++p->done == count) finished.notify_all();
            }
        }
    };
    auto shared = std::make_shared<Shared>(sets);
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const std::size_t helpers = std::min<std::size_t>(sets.size() - 1, static_cast<std::size_t>(threads - 1));
    for (std::size_t h = 0; h < helpers; ++h) {
        QThreadPool::globalInstance()->start([shared] { shared->work(); });
    }
    shared->work();
    auto progress = shared->progress.lock();
    shared->finished.wait(progress.unique_lock(), [&] { return progress->done == shared->count; });
    if (progress->error) std::rethrow_exception(progress->error);
    return std::move(shared->out);
}

}  // namespace

std::size_t SampleSet::size() const {
    if (window) return window->size();
    return values ? values->size() : 0;
}

SampleArray SampleSet::drawn() const {
    if (window) return window->drawn();
    return values ? values : empty_samples();
}

SampleArray SampleSet::times() const { return window ? window->times() : SampleArray{}; }

StatisticsRequest StatisticsEngine::collect(const AnalysisScope& scope,
                                            const std::vector<std::string>& channel_ids,
                                            const std::vector<std::string>& curve_ids) {
    const auto generation = next_generation();
    if (!scope.is_available()) return StatisticsRequest(scope.kind(), {}, generation);
    std::vector<SampleSet> sets;
    for (const auto& id : channel_ids) {
        const bool wants = std::find(curve_ids.begin(), curve_ids.end(), id) != curve_ids.end();
        Fingerprint fingerprint = scope.fingerprint(id);
        fingerprint.add(wants);
        if (is_cached(id, fingerprint)) continue;
        SampleSet set{id, std::move(fingerprint), scope.window(id), nullptr, wants};
        if (!set.window) set.values = scope.samples(id);
        sets.push_back(std::move(set));
    }
    return StatisticsRequest(scope.kind(), std::move(sets), generation);
}

SignalMeasurements StatisticsEngine::measure(const SampleSet& set) {
    SignalMeasurements out;
    if (!set.window) {
        if (set.values) out.statistics = compute_statistics(*set.values);
        return out;
    }
    // Read in place: a window's spans stay valid and unchanged while the set
    // holds it. Only a transformed curve needs an array of its own.
    const SampleWindow& window = *set.window;
    const std::span<const double> times = window.time_span();
    if (window.is_identity()) {
        // Drawn as recorded: the statistics and the timing share their sweeps.
        WindowMeasures measures = measure_window(window.value_span(), times);
        out.statistics = measures.statistics;
        out.timing = measures.timing;
        if (set.wants_curve) out.integral_curve = cumulative_integral_series(window.times(), window.value_span());
        return out;
    }
    const SampleArray transformed = window.drawn();
    out.timing = analyze_timing(window.value_span(), times);
    if (set.wants_curve) out.integral_curve = cumulative_integral_series(window.times(), *transformed);
    out.statistics = compute_statistics(*transformed, times);
    return out;
}

StatisticsEngine::Results StatisticsEngine::run(const StatisticsRequest& request) {
    Results out;
    const auto& sets = request.sets();
    // A large request measures its signals side by side; a small one is not
    // worth the hand-over.
    if (sets.size() > 1 && request.total_samples() >= POOL_THRESHOLD) {
        auto measured = measure_all(sets);
        for (std::size_t i = 0; i < sets.size(); ++i) out.insert_or_assign(sets[i].channel_id, std::move(measured[i]));
        return out;
    }
    for (const auto& set : sets) out.insert_or_assign(set.channel_id, measure(set));
    return out;
}

}  // namespace kelvara::analysis
