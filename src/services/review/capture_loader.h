#pragma once
// Loading a recording for review off the user-interface thread, and the one
// source of review data afterwards. Each curve is kept within a point budget
// by peak-preserving reduction; the exact samples stay one bounded read away.
// Calculated variables are recomputed from their recorded inputs in time
// blocks, so at most one block of inputs is held at a time.
//
// Review axis: every time handed out is in seconds relative to t0, one
// instant on the capture's absolute wall-clock axis.
//
// Back-end code (Qt Core only): the window draws what it hands back. Its log
// lines carry the logger name "ui.capture_loader", as they always have.
#include "core/storage/capture_reader.h"
#include "core/variables/channel_registry.h"
#include "processing/pipeline/engine.h"
#include "services/review/review_series_meta.h"
#include "shared/threading/synchronized.h"

#include <QObject>
#include <QRunnable>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::review {

using storage::AbstractReader;
using storage::Segments;
using storage::Series;
using storage::TimeBound;

inline constexpr std::int64_t REVIEW_POINT_BUDGET = 200'000;
inline constexpr std::int64_t REVIEW_TOTAL_POINT_BUDGET = 8'000'000;
inline constexpr std::int64_t REVIEW_MIN_CURVE_BUDGET = 2'000;
inline constexpr std::int64_t CALC_BLOCK_SAMPLES = 1'000'000;
inline constexpr double CALC_BLOCK_MARGIN = 0.001;

struct RecordedCurveSpec {
    std::string curve_id, label, color;
    std::string recorded_name;  // the spelling the capture holds
};

struct CalcCurveSpec {
    std::string curve_id, label, color;
    Channel channel;  // the registry's calculated channel
};

struct ReviewCurve {
    std::string curve_id, label, color;
    Series series;  // review axis
};

// What a load hands back: absent series when it was cancelled.
struct ReviewLoad {
    std::optional<std::vector<ReviewCurve>> series;
    double t0 = 0.0;
    std::map<std::string, ReviewSeriesMeta> metas;
};

using TimeBlock = std::pair<double, std::optional<double>>;

// Points kept per curve when `curves` curves are drawn.
std::int64_t plan_review_budget(std::int64_t curves, std::int64_t per_curve = REVIEW_POINT_BUDGET);
// (channels, samples) of the named channels, counting only known positive counts.
std::pair<std::int64_t, std::int64_t> describe_capture(const AbstractReader& reader,
                                                       const std::vector<std::string>& names);
// One series from segments with a NaN break point between consecutive ones.
Series join_segments(const Segments& segments);
// Floating values as they are; integers as float32 up to 2 bytes wide, else float64.
core::SampleArray promoted_for_breaks(const core::SampleArray& values);
// t0 of a review that read no recorded series.
double review_origin(const AbstractReader& reader);
// Time blocks of a recompute; the last block's end is open.
std::vector<TimeBlock> calc_blocks(double t_start, double t_end, std::int64_t samples,
                                   std::int64_t block_samples = CALC_BLOCK_SAMPLES);

// Recorded inputs of one block, each read once however many calculated
// variables share it. Times on the review axis, values as float64.
class BlockInputCache {
public:
    BlockInputCache(const AbstractReader& reader, double t0) : reader_(reader), t0_(t0) {}
    pipeline::WindowProvider window_function();
    void clear() { entries_.clear(); }
    std::int64_t reads() const { return reads_; }

private:
    const AbstractReader& reader_;
    double t0_;
    std::map<std::tuple<std::string, std::optional<double>, std::optional<double>>, std::optional<pipeline::Series>>
        entries_;
    std::int64_t reads_ = 0;
};

// Reads a load on the thread it was moved to; start it with run().
class CaptureReadWorker : public QObject {
    Q_OBJECT
public:
    CaptureReadWorker(const AbstractReader& reader, std::vector<RecordedCurveSpec> specs,
                      std::vector<CalcCurveSpec> calc_specs, const ChannelRegistry* registry,
                      std::int64_t budget = REVIEW_POINT_BUDGET, QObject* parent = nullptr);

    // Honoured before each curve read and each calculated-variable evaluation.
    void cancel() { cancelled_.store(true); }

public slots:
    void run();

signals:
    void progress(int done, int total, QString label);
    void finished(std::shared_ptr<const kelvara::review::ReviewLoad> load);
    void error(QString message);

private:
    // False when cancelled.
    bool recompute(std::vector<ReviewCurve>& out, std::map<std::string, ReviewSeriesMeta>& metas, double t0);
    void log_plan() const;

    const AbstractReader& reader_;
    std::vector<RecordedCurveSpec> specs_;
    std::vector<CalcCurveSpec> calc_specs_;
    const ChannelRegistry* registry_;
    std::int64_t budget_;
    std::atomic<bool> cancelled_{false};
};

class ReviewDetailSignals;

// Review reads after a load; safe from the detail pool and the UI thread.
// The source owns its detail pool (one thread, so detail reads queue behind
// each other) and guards its reader: once close() has begun, no read reaches
// the reader, and close() returns only when the read in flight has ended.
class ReviewDataSource {
public:
    ReviewDataSource(const AbstractReader& reader, double t0, const ChannelRegistry* registry);
    // Closes the source (not the reader) and waits for its pool.
    ~ReviewDataSource();
    ReviewDataSource(const ReviewDataSource&) = delete;
    ReviewDataSource& operator=(const ReviewDataSource&) = delete;

    const AbstractReader& reader() const { return reader_; }
    double t0() const { return t0_; }
    // Rebuilds the engine from the registry's current definitions.
    void refresh_calc();
    // (times, values) on the review axis reduced to `budget` points (exact
    // for 0), or absent when the capture holds nothing for the channel.
    std::optional<Series> channel_series(const Channel& channel, TimeBound t_start = {}, TimeBound t_end = {},
                                         std::int64_t budget = 0) const;
    // The whole recording of the channel reduced to `budget` points, with
    // what the reduction left out (as a load describes its own curves), so a
    // curve drawn from it is read in detail where the user zooms in. The
    // meta is absent for a constant, whose two points are all there is.
    struct WholeRead {
        Series series;
        std::optional<ReviewSeriesMeta> meta;
    };
    std::optional<WholeRead> whole_series(const Channel& channel, std::int64_t budget) const;

    // Queues one detail read on the source's pool; ready is emitted on
    // `carrier` unless the read is absent, fails or the source was closed
    // first. False when the source is already closed.
    bool request_detail(ReviewDetailSignals* carrier, QString view_id, QString channel_id, Channel channel,
                        double t_start, double t_end, std::int64_t budget);

    // Ends the review's reads: queued detail reads are dropped, a read in
    // flight is waited for (a calculated read stops at its next block), and
    // every later read is absent without touching the reader. Then closes
    // `reader` when given, which must be the reader this source reads.
    // Idempotent; call it on the thread that owns the review.
    void close(AbstractReader* reader = nullptr);
    bool is_closed() const { return closing_.load(); }

private:
    std::shared_ptr<pipeline::CalcEngine> engine() const;
    std::optional<Series> constant_series(const Channel& channel, TimeBound t_start, TimeBound t_end) const;
    // `full`, when given, receives how many samples the read covered before
    // any reduction.
    std::optional<Series> recorded_series(const Channel& channel, TimeBound t_start, TimeBound t_end,
                                          std::int64_t budget, std::int64_t* full = nullptr) const;
    std::optional<Series> calc_series(const Channel& channel, TimeBound t_start, TimeBound t_end,
                                      std::int64_t budget, std::int64_t* full = nullptr) const;

    const AbstractReader& reader_;
    double t0_;
    const ChannelRegistry* registry_;
    mutable std::mutex read_mutex_;  // one read at a time; guards closed_
    Synchronized<std::shared_ptr<pipeline::CalcEngine>> engine_;
    std::atomic<bool> closing_{false};  // set first by close(); reads stop early
    bool closed_ = false;               // set under read_mutex_: no read touches the reader
    std::unique_ptr<QThreadPool> pool_;
};

class ReviewDetailSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void ready(QString view_id, QString channel_id, double t_start, double t_end,
               kelvara::storage::Series series);
};

// One detail read for a pool of one thread.
class ReviewDetailTask : public QRunnable {
public:
    ReviewDetailTask(const ReviewDataSource& source, ReviewDetailSignals* carrier, QString view_id,
                     QString channel_id, Channel channel, double t_start, double t_end, std::int64_t budget);
    void run() override;

private:
    // Released at the end of construction and acquired by run(): the
    // hand-over to the pool thread, stated in this code where a race
    // detector sees it (the pool's own locking lives in the Qt library).
    std::atomic<bool> published_{false};
    const ReviewDataSource& source_;
    ReviewDetailSignals* signals_;
    QString view_id_, channel_id_;
    Channel channel_;
    double t_start_, t_end_;
    std::int64_t budget_;
};

// Registers the payload types for queued delivery (idempotent).
void register_review_metatypes();

}  // namespace kelvara::review

Q_DECLARE_METATYPE(kelvara::storage::Series)
Q_DECLARE_METATYPE(std::shared_ptr<const kelvara::review::ReviewLoad>)
