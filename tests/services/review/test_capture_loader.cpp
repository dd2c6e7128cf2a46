// Loading captures for review: budgets, joins, the block recompute of
// calculated variables on the worker thread, and review reads.
#include "processing/pipeline/engine_fixtures.h"
#include "support/log_capture.h"
#include "services/review/capture_loader.h"

#include <QEventLoop>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace kelvara::review {
namespace {

using kelvara::testing::EngineRegistry;
using kelvara::testing::LogCapture;
using kelvara::testing::plain_stage;

// Exercises loading a recorded capture for review, from planning point budgets and time blocks,
// through the worker that reads and recomputes curves, to the later zoomed reads. In-memory
// readers stand in for a capture file, and a small registry supplies recorded and calculated
// channels. Worker tests go through load_on_thread, which runs the worker on a second thread and
// collects its result in a local event loop. The data source tests read directly, run a detail
// task in place, or queue many of them and close the reader underneath. The logger name below
// selects the messages that the load test inspects.
const std::string LOGGER = "ui.capture_loader";

// Channels held in memory on an absolute axis starting at `wall`; reading
// "bad" past `fail_after` (absolute) throws.
class MemoryReader : public storage::AbstractReader {
public:
    // Sample i lies at wall + i * dt. The sample count must be at least 1, because time_range
    // takes the first and last times without a check.
    MemoryReader(double wall, size_t n, double dt) : wall_(wall) {
        std::vector<double> t(n);
        std::vector<float> a(n), b(n);
        for (size_t i = 0; i < n; ++i) {
            t[i] = wall + static_cast<double>(i) * dt;
            a[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.001));
            b[i] = static_cast<float>(i % 100);
        }
        times_ = make_shared_array(std::move(t));
        values_["a"] = make_shared_array(std::move(a));
        values_["b"] = make_shared_array(std::move(b));
        values_["bad"] = values_["b"];
        // Halfway through the recording: 2,500,000 samples of 1 ms from 1000 put it at 2250. Reads
        // of "bad" that start earlier still succeed, so a recompute in blocks can fail after some
        // blocks have worked.
        fail_after_ = wall + static_cast<double>(n) * dt * 0.5;
    }
    std::vector<std::string> list_channels() const override { return {"a", "b", "bad"}; }
    Series read_channel(const std::string& channel, TimeBound start, TimeBound end) const override {
        auto it = values_.find(channel);
        if (it == values_.end()) return Series::empty();
        // Only the start bound is tested. A read with no start succeeds, even though it covers the
        // failing half.
        if (channel == "bad" && start && *start > fail_after_) throw std::runtime_error("sector unreadable");
        const auto& t = *times_;
        // Both bounds are inclusive: lower_bound keeps a sample exactly at the start, upper_bound
        // one exactly at the end.
        const size_t lo = start ? static_cast<size_t>(std::lower_bound(t.begin(), t.end(), *start) - t.begin()) : 0;
        const size_t hi = end ? static_cast<size_t>(std::upper_bound(t.begin(), t.end(), *end) - t.begin()) : t.size();
        // With reversed bounds hi could fall below lo; taking the larger makes that an empty
        // series instead of an invalid iterator range.
        const auto from = static_cast<std::ptrdiff_t>(lo), to = static_cast<std::ptrdiff_t>(std::max(lo, hi));
        return Series{make_shared_array(std::vector<double>(t.begin() + from, t.begin() + to)),
                      make_shared_array(std::vector<float>(it->second->begin() + from, it->second->begin() + to))};
    }
    std::pair<double, double> time_range() const override { return {times_->front(), times_->back()}; }
    std::optional<size_t> sample_count(const std::string& channel) const override {
        return values_.contains(channel) ? std::optional<size_t>(times_->size()) : std::nullopt;
    }
    std::optional<double> start_wall() const override { return wall_; }

private:
    double wall_, fail_after_;
    SharedArray<double> times_;
    std::map<std::string, SharedArray<float>> values_;
};

// Widens whichever sample type the array holds to double, so that tests can compare values without
// naming the stored type.
std::vector<double> doubles(const core::SampleArray& v) {
    std::vector<double> out;
    std::visit([&](const auto& a) { out.assign(a->begin(), a->end()); }, v);
    return out;
}

// "twice" scales by a constant, so each output depends on one input. "area" integrates, so each
// output depends on the samples before it. "broken" is as simple as "twice" but reads the channel
// that fails. Workers and data sources are given the address of this registry, so a Review is
// declared before them and outlives them.
struct Review {
    EngineRegistry r;
    Review() {
        r.acquired("a");
        r.acquired("b");
        r.acquired("bad");
        JsonValue::Object gain;
        gain.insert_or_assign("gain", JsonValue(2.0));
        r.calc("twice", {"a"}, {plain_stage("scale", gain)});
        r.calc("area", {"b"}, {plain_stage("integrate")});
        r.calc("broken", {"bad"}, {plain_stage("scale", gain)});
    }
    // The lookup result is dereferenced without a check, so the id must be registered. Tests that
    // need an unknown channel build a Channel by hand.
    const Channel& ch(const std::string& id) { return *r.reg.channel_map().find(id)->get(); }
    CalcCurveSpec calc(const std::string& id) { return {id, id, "#fff", ch(id)}; }
};

TEST(ReviewPlan, BudgetsAndBlocks) {
    // The expected figures fit a total of 8,000,000 points shared among the curves, held between
    // 2,000 and 200,000 each. 40 curves get exactly 200,000, 41 get 195,121 after rounding down,
    // and 5000 would get 1,600 but are raised to 2,000. No curves at all is valid input.
    const std::pair<std::int64_t, std::int64_t> budgets[] = {{0, 200'000}, {40, 200'000}, {41, 195'121}, {5000, 2'000}};
    for (auto [curves, points] : budgets) EXPECT_EQ(plan_review_budget(curves), points) << curves;

    // A million samples still fit one block, and a span of zero length is not divided however many
    // samples it has. 2,500,000 samples need three blocks, so 3 s splits into 1 s each. The last
    // block has no end, so rounding of the bounds cannot cut off the final sample.
    EXPECT_EQ(calc_blocks(0.0, 10.0, 1'000'000), (std::vector<TimeBlock>{{0.0, std::nullopt}}));
    EXPECT_EQ(calc_blocks(0.0, 0.0, 5'000'000), (std::vector<TimeBlock>{{0.0, std::nullopt}}));
    EXPECT_EQ(calc_blocks(0.0, 3.0, 2'500'000), (std::vector<TimeBlock>{{0.0, 1.0}, {1.0, 2.0}, {2.0, std::nullopt}}));
}

TEST(ReviewPlan, StitchedIntegersJoinWithOneNaNBreak) {
    storage::Segments segs{
        {make_shared_array(std::vector<double>{0.0, 1.0}), make_shared_array(std::vector<std::int16_t>{1, 2})},
        {make_shared_array(std::vector<double>{3.0, 4.0}), make_shared_array(std::vector<std::int16_t>{-3, 32767})}};
    // The break sits midway between the segments, at 2.0 between 1.0 and 3.0. Integers have no
    // NaN, so the values must become floating point; float32 holds every 16-bit integer exactly.
    // 16777217 is 2^24 + 1, which float32 cannot hold, hence float64 for 32-bit input.
    const Series s = join_segments(segs);
    EXPECT_THAT(*s.times, ::testing::ElementsAre(0.0, 1.0, 2.0, 3.0, 4.0));
    ASSERT_EQ(core::dtype_of(s.values), core::SampleDtype::Float32);
    const auto v = doubles(s.values);
    EXPECT_TRUE(std::isnan(v[2]));
    EXPECT_EQ(v[4], 32767.0);
    // Wide integers keep every bit.
    EXPECT_EQ(core::dtype_of(promoted_for_breaks(make_shared_array(std::vector<std::int32_t>{16777217}))),
              core::SampleDtype::Float64);
    // One segment comes back as it is.
    EXPECT_EQ(core::dtype_of(join_segments({segs[0]}).values), core::SampleDtype::Int16);
}

// Runs the worker on its own thread; its signals arrive here queued, as
// they reach the window. Error texts go to *errors.
std::shared_ptr<const ReviewLoad> load_on_thread(CaptureReadWorker& worker, QStringList* errors) {
    QThread thread;
    QObject receiver;
    QEventLoop loop;
    std::shared_ptr<const ReviewLoad> result;
    bool done = false;
    // Moving the worker first makes its run slot execute on the new thread when started fires.
    worker.moveToThread(&thread);
    // The receiver lives on the calling thread, so these handlers run inside loop.exec and the
    // locals they change need no lock. Queuing also covers a worker that ends before the loop
    // starts: its signal waits, whereas a quit called before exec would be lost.
    QObject::connect(&worker, &CaptureReadWorker::finished, &receiver,
                     [&](const std::shared_ptr<const ReviewLoad>& load) {
                         result = load;
                         done = true;
                         loop.quit();
                     });
    QObject::connect(&worker, &CaptureReadWorker::error, &receiver, [&](const QString& message) {
        errors->append(message);
        loop.quit();
    });
    QObject::connect(&thread, &QThread::started, &worker, &CaptureReadWorker::run);
    // After two minutes the loop ends anyway, and the check below then fails instead of the test
    // hanging.
    QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
    thread.start();
    loop.exec();
    EXPECT_TRUE(done || !errors->isEmpty());
    // The thread must have ended before this function returns, since its QThread object and the
    // receiver are locals. After an error the returned pointer is null.
    thread.quit();
    thread.wait();
    return result;
}

TEST(CaptureReadWorker, LongCaptureRecomputesInBlocksAndDropsAFailingVariable) {
    Review rv;
    // 2,500 s of data, enough for three blocks. The channel "bad" starts to fail 1,250 s in.
    MemoryReader reader(1000.0, 2'500'000, 0.001);
    LogCapture logs;
    // Five curves are two recorded and three calculated, which gives each the full 200,000 points.
    const std::int64_t budget = plan_review_budget(5);
    CaptureReadWorker worker(reader, {{"a", "a", "#f00", "a"}, {"b", "b", "#0f0", "b"}},
                             {rv.calc("twice"), rv.calc("broken"), rv.calc("area")}, &rv.r.reg, budget);
    QStringList errors;
    const auto load = load_on_thread(worker, &errors);
    ASSERT_TRUE(load && load->series) << errors.join("; ").toStdString();
    EXPECT_EQ(load->t0, 1000.0);
    std::vector<std::string> ids;
    for (const auto& c : *load->series) ids.push_back(c.curve_id);
    // Recorded curves come first, then calculated ones in the order requested. "broken" leaves no
    // partial curve behind, and "area", requested after it, is still computed.
    EXPECT_THAT(ids, ::testing::ElementsAre("a", "b", "twice", "area"));
    for (const auto& c : *load->series) {
        const auto& meta = load->metas.at(c.curve_id);
        // The limit allows eight points over the budget. The sample count checked below is that of
        // the full recording, not of the reduced curve.
        EXPECT_LE(static_cast<std::int64_t>(c.series.size()), budget + 8) << c.curve_id;
        EXPECT_TRUE(meta.decimated) << c.curve_id;
        EXPECT_EQ(meta.samples, 2'500'000) << c.curve_id;
        EXPECT_NEAR(meta.t_end, 2499.999, 1e-6) << c.curve_id;  // every block, the last one included
    }
    // A scaled value can be worked out from its own sample, while an integral depends on what came
    // before it; the two flags differ accordingly.
    EXPECT_TRUE(load->metas.at("twice").refinable);
    EXPECT_FALSE(load->metas.at("area").refinable);
    // Exactly one error is expected, so a failing variable is reported once and not again for each
    // block.
    EXPECT_THAT(logs.messages(LOGGER, log::Level::Error),
                ::testing::ElementsAre(::testing::EndsWith("' review recompute failed: sector unreadable")));
    const auto infos = logs.messages(LOGGER, log::Level::Info);
    EXPECT_THAT(infos, ::testing::Contains(::testing::HasSubstr("Recomputed 2 calculated series over 3 block(s)")));
    // Two channels of 2,500,000 samples make 5,000,000. At 8 bytes of time and 4 of value each,
    // that is 60,000,000 bytes, or 57 MB when divided by 1024 twice.
    EXPECT_THAT(infos, ::testing::Contains(::testing::HasSubstr("Loading capture: 2 recorded channel(s), 5,000,000 sample(s) (57 MB")));
}

TEST(CaptureReadWorker, CancelDuringRecomputeEndsWithNoList) {
    Review rv;
    MemoryReader reader(0.0, 20'000, 0.01);
    CaptureReadWorker worker(reader, {{"a", "a", "", "a"}}, {rv.calc("twice"), rv.calc("area")}, &rv.r.reg);
    // The direct connection runs the handler on the worker's thread, inside the progress signal.
    // The cancel is thus in place before run continues, whereas a queued call would wait until run
    // had returned.
    QObject::connect(&worker, &CaptureReadWorker::progress, &worker,
                     [&](int, int, const QString& label) {
                         if (label == "twice") worker.cancel();
                     },
                     Qt::DirectConnection);
    QStringList errors;
    const auto load = load_on_thread(worker, &errors);
    // A cancelled load still delivers a result object, but its series list is absent rather than
    // empty, so a receiver can tell it from a capture without curves.
    ASSERT_TRUE(load);
    EXPECT_FALSE(load->series);
    EXPECT_TRUE(load->metas.empty());
}

TEST(ReviewDataSource, ZoomedStatefulReadMatchesTheWholeRun) {
    Review rv;
    MemoryReader reader(500.0, 30'000, 0.001);
    ReviewDataSource source(reader, 500.0, &rv.r.reg);
    const auto whole = source.channel_series(rv.ch("area"));
    // Bounds are on the review axis, in seconds after the 500.0 passed as origin; the reader
    // itself holds absolute times from 500 to just under 530.
    const auto zoom = source.channel_series(rv.ch("area"), 12.0, 13.0);
    ASSERT_TRUE(whole && zoom);
    ASSERT_GT(zoom->size(), 900u);
    const auto& wt = *whole->times;
    // Index in the whole run of the first sample at or after 12 s, so that both series can be
    // compared sample by sample. Equality is exact: the zoomed integral must carry the same
    // accumulated state.
    const auto first = static_cast<size_t>(std::lower_bound(wt.begin(), wt.end(), 12.0) - wt.begin());
    const auto w = doubles(whole->values), z = doubles(zoom->values);
    for (size_t i = 0; i < zoom->size(); ++i) {
        ASSERT_EQ((*zoom->times)[i], wt[first + i]);
        ASSERT_EQ(z[i], w[first + i]) << i;
    }
    // Channel "b" cycles through 0 to 99, averaging 49.5, so by 12 s its integral is about 594.
    // One begun at the window would start near 0.
    EXPECT_GT(z.front(), 500.0);  // not restarted at the window's start

    // A constant is two points across the asked window, whatever the recording.
    rv.r.constant("k", 7.5);
    const auto k = source.channel_series(rv.ch("k"), 1.0, 2.0);
    ASSERT_TRUE(k);
    EXPECT_THAT(*k->times, ::testing::ElementsAre(1.0, 2.0));
    EXPECT_THAT(doubles(k->values), ::testing::ElementsAre(7.5, 7.5));
    // A recorded channel comes back on the review axis; an unknown one is absent.
    const auto a = source.channel_series(rv.ch("a"), 1.0, 1.002);
    ASSERT_TRUE(a);
    // At 1 ms spacing the inclusive window from 1.0 to 1.002 holds the samples at 1.000, 1.001 and
    // 1.002.
    EXPECT_EQ(a->size(), 3u);
    Channel ghost;
    ghost.qualified_name = "ghost";
    EXPECT_FALSE(source.channel_series(ghost));
}

TEST(ReviewDataSource, DetailTaskEmitsReadyOnce) {
    Review rv;
    MemoryReader reader(0.0, 1000, 0.01);
    ReviewDataSource source(reader, 0.0, &rv.r.reg);
    ReviewDetailSignals carrier;
    // The task runs on this thread here, so the signal arrives directly.
    std::vector<storage::Series> ready;
    QObject::connect(&carrier, &ReviewDetailSignals::ready,
                     [&ready](const QString&, const QString&, double, double, const storage::Series& series) {
                         ready.push_back(series);
                     });
    // Calling run here needs no thread pool or event loop. The window holds about 101 samples at
    // 10 ms spacing, so the limit of 50 points forces a reduction; one point over it is accepted.
    ReviewDetailTask(source, &carrier, "view", "twice", rv.ch("twice"), 1.0, 2.0, 50).run();
    ASSERT_EQ(ready.size(), 1u);
    const auto s = ready.front();
    EXPECT_LE(s.size(), 51u);
    EXPECT_GE(s.times->front(), 1.0);
    EXPECT_LE(s.times->back(), 2.0);
    Channel ghost;
    // A task whose channel yields no series finishes without emitting, so the count stays at one.
    ReviewDetailTask(source, &carrier, "view", "ghost", ghost, 1.0, 2.0, 50).run();
    EXPECT_EQ(ready.size(), 1u);
}

// Counts reads that reach it after close, and makes each read last long
// enough for a close to arrive in the middle of one.
class ClosableReader : public MemoryReader {
public:
    using MemoryReader::MemoryReader;
    // The flag is checked on both sides of the read. The first check catches a read that begins
    // after close, the second one that was still running when close arrived.
    Series read_channel(const std::string& channel, TimeBound start, TimeBound end) const override {
        if (closed_.load()) ++late_;
        ++reads_;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        auto s = MemoryReader::read_channel(channel, start, end);
        if (closed_.load()) ++late_;
        return s;
    }
    void close() override { closed_.store(true); }
    int late() const { return late_.load(); }
    int reads() const { return reads_.load(); }

private:
    std::atomic<bool> closed_{false};
    // Mutable because read_channel is const, and atomic because pool threads count here while the
    // test thread reads the totals.
    mutable std::atomic<int> late_{0}, reads_{0};
};

TEST(ReviewDataSource, NoReadRunsAgainstAClosedReader) {
    Review rv;
    // Repeated because the outcome depends on timing. The wait before closing steps through 0,
    // 200, 400, 600 and 800 microseconds, so the close meets the queue at different stages.
    for (int round = 0; round < 20; ++round) {
        ClosableReader reader(0.0, 5000, 0.01);
        ReviewDataSource source(reader, 0.0, &rv.r.reg);
        ReviewDetailSignals carrier;
        std::atomic<int> ready{0};
        // This thread runs no event loop, so a queued signal would not be delivered. The direct
        // handler runs on the emitting pool thread, which is why the counter is atomic.
        QObject::connect(&carrier, &ReviewDetailSignals::ready, &carrier, [&] { ++ready; }, Qt::DirectConnection);
        const char* ids[] = {"a", "twice", "b", "area"};
        // The four ids are requested 25 times each, mixing recorded channels with calculated ones.
        for (int i = 0; i < 100; ++i) {
            const std::string id = ids[i % 4];
            ASSERT_TRUE(source.request_detail(&carrier, "view", QString::fromStdString(id), rv.ch(id), 1.0, 40.0, 100));
        }
        // Let the pool get going, then close while reads are queued and one is in flight.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
        // When close returns, no read may still be running and none may start later; the counts
        // taken next rely on that.
        source.close(&reader);
        const int reads_at_close = reader.reads();
        EXPECT_EQ(reader.late(), 0) << "round " << round;
        // Each read sleeps at least 300 microseconds and the wait is at most 800, so some of the
        // 100 requests must still be queued and get dropped.
        EXPECT_LT(ready.load(), 100);
        // Later requests and direct reads are absent and touch nothing.
        EXPECT_FALSE(source.request_detail(&carrier, "view", "a", rv.ch("a"), 1.0, 2.0, 10));
        // Run directly, the task bypasses the refusal in request_detail, so it has to notice the
        // closed source by itself. The unchanged read count shows that it did.
        ReviewDetailTask(source, &carrier, "view", "a", rv.ch("a"), 1.0, 2.0, 10).run();
        EXPECT_FALSE(source.channel_series(rv.ch("twice")));
        EXPECT_EQ(reader.reads(), reads_at_close);
        EXPECT_EQ(reader.late(), 0);
    }
    // Only the reader this source reads may be closed through it.
    MemoryReader reader(0.0, 10, 0.1), other(0.0, 10, 0.1);
    ReviewDataSource source(reader, 0.0, &rv.r.reg);
    // Passing a different reader is reported by an exception rather than ignored.
    EXPECT_THROW(source.close(&other), std::invalid_argument);
}

}  // namespace
}  // namespace kelvara::review
