// The spectrum and spectrogram engines over a plot-like source: what makes a
// signal stale, what is read, failures, and transforms from several threads.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <thread>

#include "fake_sources.h"
#include "processing/analysis/engine_pass.h"
#include "processing/analysis/spectral/spectrogram_engine.h"
#include "processing/analysis/spectral/spectrum_engine.h"
#include "spectral_test_signal.h"
#include "support/log_capture.h"

namespace kelvara::analysis {
namespace {

using kelvara::testing::LogCapture;
using testing::FakeCurve;
using testing::FakePlotSource;

// Exercises the spectrum and spectrogram engines in the order their callers must keep: collect
// compares the asked signals with what is cached and returns a request holding jobs for the stale
// ones, run computes the results without touching the cache, and apply or store puts them into it.
// The tests share a fixture with one source, one scope and both engines, and change the source
// between passes to see which signals become stale. Further tests cover failing transforms,
// recycled requests, delivery from the thread pool and agreement between threads.
FakeCurve tone_curve(std::int64_t n, int bin) {
    const auto tone = kelvara::testing::make_tone(n, 1.0, bin, 2048);
    return FakeCurve{"tone", tone.times, tone.values};
}

// Tone a has 5000 samples with its peak at bin 100, tone b 3000 samples with its peak at bin 200,
// both for a transform of 2048 points. The differing bins and lengths reveal a mix-up of the two
// signals.
class SpectralEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = std::make_shared<FakePlotSource>();
        source->add("a", tone_curve(5000, 100));
        source->add("b", tone_curve(3000, 200));
        // The scope shares the source, so later edits to its curves or cursors are seen without
        // building a new scope.
        scope = AnalysisScope(AnalysisRange::Full, source);
    }

    // Runs one full pass on the calling thread and returns the answer in the order of ids,
    // including signals that were still cached and had no job.
    SpectrumEngine::Answer spectrum_pass(const std::vector<std::string>& ids, const SpectrumConfig& config = {}) {
        const auto request = spectrum_engine.collect(scope, ids, config);
        return spectrum_engine.apply(request, SpectrumEngine::run(request), ids);
    }

    std::shared_ptr<FakePlotSource> source;
    AnalysisScope scope;
    SpectrumEngine spectrum_engine;
    SpectrogramEngine spectrogram_engine;
};

TEST_F(SpectralEngineTest, UnchangedSamplesAndSettingsAreNotTransformedAgain) {
    const auto first = spectrum_pass({"a", "b"});
    ASSERT_TRUE(first[0].second->ok());
    const auto again = spectrum_engine.collect(scope, {"a", "b"}, SpectrumConfig{});
    // A request without jobs converts to false, which is how a caller learns that there is nothing
    // to run.
    EXPECT_FALSE(again);
    // Applying an empty request with no results still answers for the asked signals from the
    // cache.
    const auto second = spectrum_engine.apply(again, {}, {"a", "b"});
    EXPECT_EQ(second[0].second, first[0].second);  // the very same object
    EXPECT_EQ(second[1].second, first[1].second);
    EXPECT_EQ(spectrum_engine.spectra().size(), 2u);
    // An unknown signal gets the shared empty spectrum, so callers need no null check.
    EXPECT_EQ(spectrum_engine.spectra({"zzz"})[0].second, empty_spectrum());
}

TEST_F(SpectralEngineTest, OnlySettingsThatChangeTheResultMakeSignalsStale) {
    spectrum_pass({"a", "b"});
    struct Case {
        const char* what;
        SpectrumConfig config;
        std::size_t stale;
    };
    SpectrumConfig peaks;
    peaks.max_peaks = 3;
    // A size of 3000 leads to the same transform as the default size, so staleness has to be
    // judged by the size actually used, not by the one typed in.
    SpectrumConfig same_size;
    same_size.fft_size = 3000;
    // The manual rate has no effect while the rate is found automatically, so editing it must not
    // cost a transform. Only the switch to manual mode brings it into play.
    SpectrumConfig rate_in_auto;
    rate_in_auto.manual_sample_rate = 500.0;
    SpectrumConfig rate_in_manual = rate_in_auto;
    rate_in_manual.sample_rate_mode = SampleRateMode::Manual;
    for (const Case& c :
         {Case{"max_peaks", peaks, 2}, Case{"size resolving alike", same_size, 0},
          Case{"rate edited in auto mode", rate_in_auto, 0}, Case{"manual mode with a rate", rate_in_manual, 2}}) {
        spectrum_pass({"a", "b"});  // back to the defaults
        EXPECT_EQ(spectrum_engine.collect(scope, {"a", "b"}, c.config).jobs().size(), c.stale) << c.what;
    }
    // New samples make one signal stale.
    spectrum_pass({"a", "b"});
    source->append("b", 3.0, 0.5);
    // Only b was extended; a keeps its cached result and gets no job.
    const auto request = spectrum_engine.collect(scope, {"a", "b"}, SpectrumConfig{});
    ASSERT_EQ(request.jobs().size(), 1u);
    EXPECT_EQ(request.jobs()[0].id(), "b");
}

TEST_F(SpectralEngineTest, ReadsOnlyTheTailASpectrumNeeds) {
    source->curves["a"] = tone_curve(50000, 100);
    const auto request = spectrum_engine.collect(scope, {"a"}, SpectrumConfig{});
    ASSERT_EQ(request.jobs().size(), 1u);
    // With 50000 samples on hand, a spectrum reads just the last 2048, so the cost of a read does
    // not grow with the length of the recording.
    EXPECT_EQ(source->last_limit, 2048u);
    EXPECT_EQ(request.jobs()[0].size(), 2048u);
    // The full count travels with the job beside the 2048 samples, and ends up as the sample count
    // in the metadata.
    EXPECT_EQ(request.jobs()[0].available, 50000);
    const auto results = SpectrumEngine::run(request);
    EXPECT_EQ(results.at("a")->metadata().sample_count, 50000);
    EXPECT_NEAR(results.at("a")->amplitudes()[100], 1.0, 1e-6);

    // The spectrogram reads the whole selection.
    const auto whole = spectrogram_engine.collect(scope, {"a"}, SpectrogramConfig{});
    EXPECT_FALSE(source->last_read_had_limit);
    EXPECT_EQ(whole.jobs()[0].size(), 50000u);
}

// Were the raw values used, bin 100 would read about 1.0 instead of 3.0.
TEST_F(SpectralEngineTest, ValuesAreMeasuredAsDrawn) {
    source->curves["a"].offset = 1.0;
    source->curves["a"].scale = 3.0;
    const auto answer = spectrum_pass({"a"});
    // The offset is removed with the mean; the scale multiplies the amplitude.
    EXPECT_NEAR(answer[0].second->amplitudes()[100], 3.0, 1e-5);
}

TEST_F(SpectralEngineTest, NoScopeOrAnUnavailableScopeBlanksTheSignals) {
    const auto before = spectrum_engine.collect(scope, {"a"}, SpectrumConfig{});
    // Collecting without a scope gives an empty request, yet it still overtakes the earlier one.
    // Results computed for that earlier request then no longer count as current.
    const auto none = spectrum_engine.collect(std::nullopt, {"a"});
    EXPECT_FALSE(none);
    EXPECT_FALSE(spectrum_engine.is_current(before));
    EXPECT_TRUE(spectrum_engine.is_current(none));

    const AnalysisScope cursor(AnalysisRange::Cursor, source);
    source->cursor_a = 0.5;  // B missing: the cursor range is unavailable
    const auto request = spectrum_engine.collect(cursor, {"a"});
    // An unavailable range still produces a job, with no samples in it. Running that job gives a
    // blank result with a reason to show, where skipping it would leave an older spectrum in
    // place.
    ASSERT_EQ(request.jobs().size(), 1u);
    const auto blank = spectrum_engine.apply(request, SpectrumEngine::run(request), {"a"});
    EXPECT_EQ(blank[0].second->reason(), "needs at least 2 samples");
    EXPECT_EQ(blank[0].second->metadata().sample_count, 0);

    const auto sg_request = spectrogram_engine.collect(cursor, {"a"});
    const auto sg = SpectrogramEngine::run(sg_request).at("a");
    EXPECT_EQ(sg->reason(), "needs at least 2 samples");
    EXPECT_EQ(sg->metadata().sample_count, 0);
}

TEST_F(SpectralEngineTest, AFailingTransformIsLoggedCachedAndNotRetried) {
    LogCapture logs;
    const auto request = spectrum_engine.collect(scope, {"a", "b"}, SpectrumConfig{});
    // The transform is passed in as a function, so a failure can be forced for one signal while
    // the other is computed as usual.
    const auto results = SpectrumEngine::run(request, [](const SpectrumJob& job) {
        if (job.id() == "a") throw std::runtime_error("bad transform");
        return compute_spectrum(*job.times, *job.values, job.config, job.available);
    });
    // The failing job gets the empty spectrum as its result, and the exception does not stop the
    // job for b.
    EXPECT_EQ(results.at("a"), empty_spectrum());
    EXPECT_TRUE(results.at("b")->ok());
    const auto records = logs.records_of("processing.analysis.spectrum_engine");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::Level::Error);
    EXPECT_EQ(records[0].message, "spectrum failed for a");
    ASSERT_TRUE(records[0].exc_text);
    EXPECT_NE(records[0].exc_text->find("bad transform"), std::string::npos);
    spectrum_engine.apply(request, results, {"a", "b"});
    // The empty result is cached under the same key as a good one. Without that, a transform that
    // fails would run and log its error again on each pass until the samples or settings changed.
    EXPECT_FALSE(spectrum_engine.collect(scope, {"a", "b"}, SpectrumConfig{}));

    const auto sg_request = spectrogram_engine.collect(scope, {"b"});
    // The lambda needs its return type spelled out: its body only throws, so the type would
    // otherwise be deduced as void and not match what run expects.
    const auto sg_results = SpectrogramEngine::run(
        sg_request, [](const SpectrogramJob&) -> SpectrogramPtr { throw std::runtime_error("no memory"); });
    EXPECT_EQ(sg_results.at("b"), empty_spectrogram());
    EXPECT_TRUE(logs.contains("processing.analysis.spectrogram_engine", log::Level::Error, "spectrogram failed for b"));
}

TEST_F(SpectralEngineTest, DroppedSignalsAreTransformedAnewWhenAskedAgain) {
    spectrum_pass({"a", "b"});
    // The ids given to apply also decide what stays cached: a pass for a alone discards the result
    // for b, although nothing about b has changed.
    spectrum_pass({"a"});
    EXPECT_EQ(spectrum_engine.spectrum("b"), empty_spectrum());
    const auto request = spectrum_engine.collect(scope, {"a", "b"}, SpectrumConfig{});
    ASSERT_EQ(request.jobs().size(), 1u);
    EXPECT_EQ(request.jobs()[0].id(), "b");
}

// A recompute that hands its request back has its jobs refilled in place by
// the next collect: each job must describe the signal asked now, with its
// current samples, and the results stored in job order.
TEST_F(SpectralEngineTest, ARecycledRequestIsRefilledWithTheSignalsAskedNow) {
    // Kept outside the lambda so that successive passes write into the same vector, which must not
    // leave results from a longer pass behind.
    std::vector<SpectrumPtr> results;
    auto recycled_pass = [&](const std::vector<std::string>& ids) {
        auto request = spectrum_engine.collect(scope, ids, SpectrumConfig{});
        std::vector<std::pair<std::string, std::int64_t>> asked;
        // The ids and counts are copied out here because the request is given away before the
        // lambda returns.
        for (const auto& job : request.jobs()) asked.emplace_back(job.id(), job.available);
        SpectrumEngine::run_into(request, results);
        // Results are matched to jobs by position, so store needs the very request that run_into
        // was given, and it has to come before the request is recycled.
        spectrum_engine.store(request, results, ids);
        spectrum_engine.recycle(std::move(request));
        return asked;
    };
    using Asked = std::vector<std::pair<std::string, std::int64_t>>;
    EXPECT_EQ(recycled_pass({"a", "b"}), (Asked{{"a", 5000}, {"b", 3000}}));
    // Kept to check by identity that the next pass replaces the result for b.
    const SpectrumPtr b = spectrum_engine.spectrum("b");
    EXPECT_NEAR(b->amplitudes()[200], 1.0, 1e-6);

    // New samples for b only: one job, b's, over its new samples.
    source->curves["b"] = tone_curve(4000, 300);
    // The earlier request held a in its first job. The single job now has to carry the id of b and
    // its 4000 samples, with nothing left from a or from the old 3000.
    EXPECT_EQ(recycled_pass({"a", "b"}), (Asked{{"b", 4000}}));
    EXPECT_NE(spectrum_engine.spectrum("b"), b);
    EXPECT_NEAR(spectrum_engine.spectrum("b")->amplitudes()[300], 1.0, 1e-6);
    // The old tone sat at bin 200, so any amplitude there would mean that old samples or an old
    // result were used.
    EXPECT_NEAR(spectrum_engine.spectrum("b")->amplitudes()[200], 0.0, 1e-6);

    // After a reset nothing reads as cached, and a signal no longer asked is dropped.
    spectrum_engine.reset();
    EXPECT_EQ(spectrum_engine.spectrum("a"), empty_spectrum());
    EXPECT_EQ(recycled_pass({"b"}), (Asked{{"b", 4000}}));
    EXPECT_EQ(spectrum_engine.spectra().size(), 1u);
    // The pass for b alone dropped a, so a is computed again while b, stored just before, is not.
    EXPECT_EQ(recycled_pass({"a", "b"}), (Asked{{"a", 5000}}));
    EXPECT_NEAR(spectrum_engine.spectrum("a")->amplitudes()[100], 1.0, 1e-6);
}

TEST_F(SpectralEngineTest, SpectrogramKeysOnFramingAndOnTheShownQuantity) {
    // Collects, runs and applies for one signal, and returns how many jobs were needed: 1 if it
    // was stale, 0 if the cached result served. Each call is judged against the result left by the
    // call before, so the order of the checks below matters.
    auto pass = [&](const SpectrogramConfig& config, std::optional<SpectrumQuantity> q = std::nullopt) {
        const auto request = spectrogram_engine.collect(scope, {"a"}, config, q);
        spectrogram_engine.apply(request, SpectrogramEngine::run(request), {"a"});
        return request.jobs().size();
    };
    SpectrogramConfig base;
    EXPECT_EQ(pass(base), 1u);
    EXPECT_FALSE(spectrogram_engine.spectrogram("a")->has_coefficients());
    // As with the spectrum, a size of 1000 ends in the same framing as the default and needs no
    // new transform.
    SpectrogramConfig near_size = base;
    near_size.fft_size = 1000;
    EXPECT_EQ(pass(near_size), 0u);
    SpectrogramConfig overlap = base;
    overlap.overlap = Overlap::Quarter;
    EXPECT_EQ(pass(overlap), 1u);
    // Starts from the overlap settings just applied, so the window type is the only change that
    // can cause the job.
    SpectrogramConfig window = overlap;
    window.window = WindowType::Blackman;
    EXPECT_EQ(pass(window), 1u);

    // Phase needs the complex bins: one recompute keeps them; amplitude drops them.
    EXPECT_EQ(pass(window, SpectrumQuantity::Phase), 1u);
    EXPECT_TRUE(spectrogram_engine.spectrogram("a")->has_coefficients());
    // The imaginary part needs the complex bins too, and the phase pass has already kept them, so
    // the change of quantity costs nothing.
    EXPECT_EQ(pass(window, SpectrumQuantity::Imaginary), 0u);
    EXPECT_EQ(pass(window, SpectrumQuantity::Amplitude), 1u);
    EXPECT_FALSE(spectrogram_engine.spectrogram("a")->has_coefficients());
}

TEST_F(SpectralEngineTest, PoolRunsApplyOnlyWhileTheirRequestIsCurrent) {
    EnginePass<SpectrogramEngine> runner(spectrogram_engine, "Spectrogram computation failed",
                                         log::get_logger("test.spectrogram"), 1);
    std::vector<std::string> applied;
    // Stands in for a caller that stores the results when they arrive. The ids it records show
    // whether delivery took place at all.
    auto deliver = [&](const SpectrogramEngine::Request& r, const SpectrogramEngine::Results& results) {
        for (const auto& [id, sg] : spectrogram_engine.apply(r, results, {"a"})) applied.push_back(id);
    };
    EXPECT_EQ(runner.submit(spectrogram_engine.collect(scope, {"a"}), deliver), PassMode::Pool);
    // A later collect (a new setting) overtakes the request in flight.
    SpectrogramConfig quarter;
    quarter.overlap = Overlap::Quarter;
    const auto newer = spectrogram_engine.collect(scope, {"a"}, quarter);
    // Waiting ends the background work, and processing events then runs a delivery queued for this
    // thread. Without both steps the checks below could pass merely because nothing had arrived
    // yet.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(applied.empty());
    // The overtaken result must not reach the cache either; otherwise a spectrogram with the old
    // overlap would be shown under the new setting.
    EXPECT_EQ(spectrogram_engine.spectrogram("a"), empty_spectrogram());

    EXPECT_EQ(runner.submit(std::move(newer), deliver), PassMode::Pool);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(applied, std::vector<std::string>{"a"});
    // The overlap in the metadata proves that the stored result comes from the newer request.
    EXPECT_EQ(spectrogram_engine.spectrogram("a")->metadata().overlap, Overlap::Quarter);
}

// Runs the same transforms once serially and then on four threads at a time, to show that whatever
// the transforms share between calls does not alter a result.
TEST(SpectralThreads, TransformsFromSeveralThreadsAgreeWithASerialRun) {
    const auto s = kelvara::testing::make_test_signal(40000, 1.0, 123.0, {77});
    // Holds one configuration for each pairing of transform size and window type.
    std::vector<SpectrumConfig> spectrum_configs;
    for (int size : FFT_SIZES) {
        for (WindowType w : WINDOW_TYPES) {
            SpectrumConfig c;
            c.fft_size = size;
            c.window = w;
            spectrum_configs.push_back(c);
        }
    }
    // The serial results are the reference, computed before any other thread starts.
    std::vector<SpectrumPtr> serial;
    for (const auto& c : spectrum_configs) serial.push_back(compute_spectrum(s.times, s.values, c));
    SpectrogramConfig sgc;
    sgc.fft_size = 512;
    const auto serial_sg = compute_spectrogram(s.times, s.values, sgc, true);

    constexpr int kThreads = 4;
    // Both outer vectors get their full size up front, so each thread writes only to its own slot
    // and no lock is needed. Growing them while threads run would move the slots under their
    // writers.
    std::vector<std::vector<SpectrumPtr>> parallel(kThreads);
    std::vector<SpectrogramPtr> parallel_sg(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run; the rest is captured by reference and outlives them.
        threads.emplace_back([&, t] {
            // Each thread walks the sizes in another order.
            for (std::size_t i = 0; i < spectrum_configs.size(); ++i) {
                // Thread t starts 7 * t configurations further on and wraps around at the end, so
                // thread 1 begins at index 7 and thread 2 at 14. Threads then tend to work on
                // different sizes at the same moment.
                const auto& c = spectrum_configs[(i + static_cast<std::size_t>(t) * 7) % spectrum_configs.size()];
                parallel[static_cast<std::size_t>(t)].push_back(compute_spectrum(s.times, s.values, c));
            }
            parallel_sg[static_cast<std::size_t>(t)] = compute_spectrogram(s.times, s.values, sgc, true);
        });
    }
    // The results may be read only after the joins, which also make the writes of the threads
    // visible here.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        for (std::size_t i = 0; i < spectrum_configs.size(); ++i) {
            // Repeats the index formula of the threads, because the i-th result of thread t
            // belongs to configuration (i + 7 * t) modulo the count, not to configuration i.
            const auto j = (i + static_cast<std::size_t>(t) * 7) % spectrum_configs.size();
            // Compared exactly, with no tolerance: the same input must give the same numbers on
            // whichever thread it is computed.
            EXPECT_EQ(parallel[static_cast<std::size_t>(t)][i]->complex_values(), serial[j]->complex_values());
        }
        EXPECT_EQ(parallel_sg[static_cast<std::size_t>(t)]->coefficients(), serial_sg->coefficients());
    }
}

}  // namespace
}  // namespace kelvara::analysis
