// Review reads after a load, and the detail-read task behind a zoom.
#include "core/storage/decimation.h"
#include "core/storage/sample_types.h"
#include "shared/program/log.h"
#include "services/review/capture_loader.h"

#include <QMetaType>

#include <algorithm>
#include <stdexcept>

namespace kelvara::review {
namespace {

const auto review_data_source_log = kelvara::log::get_logger("ui.capture_loader");

// Turns a failing range query into an absent one, so constant and calculated reads return no
// series instead of throwing.
std::optional<std::pair<double, double>> time_range_of(const AbstractReader& reader) {
    try {
        return reader.time_range();
    } catch (const std::exception& e) {
        review_data_source_log.log_exception(log::Level::Warning, "capture time range unavailable", e.what());
        return std::nullopt;
    }
}

}  // namespace

// Qt needs these types registered to carry them in queued signals between threads, as when a
// detail task emits from the pool thread. Registering again is harmless, so every constructor can
// call this.
void register_review_metatypes() {
    qRegisterMetaType<kelvara::storage::Series>();
    qRegisterMetaType<std::shared_ptr<const kelvara::review::ReviewLoad>>();
}

ReviewDataSource::ReviewDataSource(const AbstractReader& reader, double t0, const ChannelRegistry* registry)
    : reader_(reader), t0_(t0), registry_(registry), pool_(std::make_unique<QThreadPool>()) {
    register_review_metatypes();
    // With one worker, queued detail reads run one after another rather than piling up threads on
    // the read mutex.
    pool_->setMaxThreadCount(1);
    refresh_calc();
}

// Tasks hold a reference to this source, so they must be finished before its members go away. No
// reader is passed, so the reader stays open.
ReviewDataSource::~ReviewDataSource() { close(); }

bool ReviewDataSource::request_detail(ReviewDetailSignals* carrier, QString view_id, QString channel_id,
                                      Channel channel, double t_start, double t_end, std::int64_t budget) {
    if (closing_.load()) return false;
    pool_->start(new ReviewDetailTask(*this, carrier, std::move(view_id), std::move(channel_id), std::move(channel),
                                      t_start, t_end, budget));
    return true;
}

// Shuts down in a fixed order: refuse new work, drop queued tasks, wait out the current read, wait
// for the pool, and only then close the reader, so that no read meets a closed one. Without a
// reader it stops the reads and leaves closing to the owner.
void ReviewDataSource::close(AbstractReader* reader) {
    // Checked before any state changes, so a wrong reader leaves the source still usable.
    if (reader && reader != &reader_) throw std::invalid_argument("close: not the reader of this review");
    closing_.store(true);
    pool_->clear();
    {
        // Waits for the read in flight; every later read sees closed_.
        std::lock_guard lock(read_mutex_);
        closed_ = true;
    }
    // Must run after the mutex is released: a task may be blocked on that mutex inside
    // channel_series, and waiting for it while holding the lock would deadlock.
    pool_->waitForDone();
    if (reader) reader->close();
}

void ReviewDataSource::refresh_calc() {
    // The new engine is built before the lock is taken, which then covers only the swap. A read
    // that already copied the old pointer finishes on the old engine. Without a registry the
    // engine is null and calculated reads are absent.
    auto fresh = registry_ ? std::make_shared<pipeline::CalcEngine>(registry_) : nullptr;
    *engine_.lock() = std::move(fresh);
}

std::shared_ptr<pipeline::CalcEngine> ReviewDataSource::engine() const { return *engine_.lock(); }

std::optional<Series> ReviewDataSource::channel_series(const Channel& channel, TimeBound t_start, TimeBound t_end,
                                                       std::int64_t budget) const {
    std::lock_guard lock(read_mutex_);
    // A read that waited for the mutex during a close gives up here without touching the reader.
    if (closed_ || closing_.load()) return std::nullopt;
    if (channel.is_constant()) return constant_series(channel, t_start, t_end);
    if (channel.is_calculated()) return calc_series(channel, t_start, t_end, budget);
    return recorded_series(channel, t_start, t_end, budget);
}

std::optional<ReviewDataSource::WholeRead> ReviewDataSource::whole_series(const Channel& channel,
                                                                          std::int64_t budget) const {
    std::lock_guard lock(read_mutex_);
    if (closed_ || closing_.load()) return std::nullopt;
    std::int64_t full = 0;
    std::optional<Series> series;
    bool refinable = true;
    if (channel.is_constant()) {
        series = constant_series(channel, std::nullopt, std::nullopt);
        if (!series) return std::nullopt;
        return WholeRead{std::move(*series), std::nullopt};
    }
    if (channel.is_calculated()) {
        series = calc_series(channel, std::nullopt, std::nullopt, budget, &full);
        const auto eng = engine();
        // A stateful calculation is marked as not refinable; calc_series has to run it from the
        // capture's start whatever span is asked for.
        refinable = !eng || !eng->is_stateful(channel.id);
    } else {
        series = recorded_series(channel, std::nullopt, std::nullopt, budget, &full);
    }
    if (!series || series->is_empty()) return std::nullopt;
    const auto points = static_cast<std::int64_t>(series->size());
    // Keeps the total from falling below what was returned, so the reduced flag is true only when
    // samples were left out: 1,000 points of 50,000 set it, 800 of 800 do not.
    full = std::max(full, points);
    ReviewSeriesMeta meta{points < full, series->times->front(), series->times->back(), full, refinable};
    return WholeRead{std::move(*series), meta};
}

// Two equal samples at the ends of the span draw a flat line. With t0 at 100 and a capture from
// 100 to 160, an open request gives times 0 and 60. Bounds that are given are used as they stand,
// not clamped to the capture.
std::optional<Series> ReviewDataSource::constant_series(const Channel& channel, TimeBound t_start,
                                                        TimeBound t_end) const {
    const auto range = time_range_of(reader_);
    if (!range) return std::nullopt;
    const double lo = t_start.value_or(range->first - t0_);
    const double hi = t_end.value_or(range->second - t0_);
    if (hi < lo) return std::nullopt;
    return Series{make_shared_array(std::vector<double>{lo, hi}),
                  make_shared_array(std::vector<double>{channel.constant_value, channel.constant_value})};
}

// Bounds go to the reader's clock by adding t0, and times come back by subtracting it: with t0 at
// 100, a request for 5 to 10 reads 105 to 110, and a sample at 107.5 returns as 7.5.
std::optional<Series> ReviewDataSource::recorded_series(const Channel& channel, TimeBound t_start, TimeBound t_end,
                                                        std::int64_t budget, std::int64_t* full) const {
    const auto name = reader_.resolve_channel(channel.qualified_name);
    if (!name) return std::nullopt;
    const TimeBound lo = t_start ? TimeBound(*t_start + t0_) : std::nullopt;
    const TimeBound hi = t_end ? TimeBound(*t_end + t0_) : std::nullopt;
    const Segments segments = reader_.read_channel_segments_decimated(*name, budget, lo, hi);
    if (segments.empty()) return std::nullopt;
    Series s = join_segments(segments);
    // Counts the whole recording, not the requested span.
    if (full) *full = static_cast<std::int64_t>(reader_.sample_count(*name).value_or(s.size()));
    // Shifts a copy, because the array may be shared with other holders.
    std::vector<double> t = *s.times;
    for (double& x : t) x -= t0_;
    s.times = make_shared_array(std::move(t));
    return s;
}

// Evaluates the span block by block, trims each block to the request, decimates it and appends it,
// so full-rate output is held for one block at a time. A failing block discards the whole result
// rather than leaving a gap.
std::optional<Series> ReviewDataSource::calc_series(const Channel& channel, TimeBound t_start, TimeBound t_end,
                                                    std::int64_t budget, std::int64_t* full) const {
    const auto eng = engine();
    if (!eng) return std::nullopt;
    const bool stateful = eng->is_stateful(channel.id);
    const auto range = time_range_of(reader_);
    if (!range) return std::nullopt;
    const double origin = range->first - t0_, end = range->second - t0_;
    // Stateful results depend on earlier samples. For a request of 40 to 50 in a capture of 0 to
    // 100, a stateless variable is computed from 40, a stateful one from 0, and the trim below
    // drops what precedes 40.
    const double lo = stateful || !t_start ? origin : std::max(origin, *t_start);
    const double hi = t_end ? std::min(end, *t_end) : end;
    if (hi < lo) return std::nullopt;
    std::int64_t largest = 0;
    for (const auto& name : reader_.list_channels())
        largest = std::max(largest, static_cast<std::int64_t>(reader_.sample_count(name).value_or(0)));
    // Scales the busiest channel's count to the span: 1,000,000 samples over 100 seconds give
    // 100,000 for a 10-second request. The floor avoids dividing by zero when the capture spans a
    // single instant.
    const double estimate = static_cast<double>(largest) * (hi - lo) / std::max(1e-9, end - origin);
    const auto blocks = calc_blocks(lo, hi, static_cast<std::int64_t>(estimate));
    const auto count = static_cast<std::int64_t>(blocks.size());
    const double margin = std::max(1e-9, hi - lo) / static_cast<double>(count) * CALC_BLOCK_MARGIN;
    // A zero budget is passed on as zero. Otherwise the blocks share it, with at least two points
    // each, so 1,000 over 4 blocks is 250 each, while 10 over 8 blocks can return 16.
    const std::int64_t per_block = budget == 0 ? 0 : std::max<std::int64_t>(2, budget / count);
    BlockInputCache cache(reader_, t0_);
    const auto window = cache.window_function();
    std::vector<double> t;
    std::vector<double> v;
    for (std::int64_t b = 0; b < count; ++b) {
        // Lets close() interrupt a long calculation between blocks; the partial result is dropped.
        if (closing_.load()) return std::nullopt;
        const auto& [start, stop] = blocks[static_cast<size_t>(b)];
        std::optional<pipeline::Series> r;
        try {
            r = eng->evaluate_static_window(channel.id, window, start, stop, margin, b == 0);
        } catch (const std::exception& e) {
            review_data_source_log.error("calc '{}' review recompute failed: {}", channel.qualified_name, e.what());
            return std::nullopt;
        }
        // Drops this block's cached inputs so that they do not pile up over a long capture.
        cache.clear();
        if (!r || r->size() == 0) continue;
        size_t first = 0, last = r->size();
        // Both bounds are inclusive: for times 1, 2, 3, 4 and a request of 2 to 3, first is 1 and
        // last is 3, which keeps 2 and 3.
        if (t_start || t_end) {
            const auto& rt = *r->t;
            if (t_start) first = static_cast<size_t>(std::lower_bound(rt.begin(), rt.begin() + static_cast<std::ptrdiff_t>(last), *t_start) - rt.begin());
            if (t_end) last = static_cast<size_t>(std::upper_bound(rt.begin(), rt.begin() + static_cast<std::ptrdiff_t>(last), *t_end) - rt.begin());
        }
        if (last <= first) continue;
        // Added before decimation, so whole_series can tell whether points were left out. The
        // caller must start the total at zero.
        if (full) *full += static_cast<std::int64_t>(last - first);
        auto bt = make_shared_array(std::vector<double>(r->t->begin() + static_cast<std::ptrdiff_t>(first), r->t->begin() + static_cast<std::ptrdiff_t>(last)));
        auto bv = make_shared_array(std::vector<double>(r->v->begin() + static_cast<std::ptrdiff_t>(first), r->v->begin() + static_cast<std::ptrdiff_t>(last)));
        auto d = core::decimate_peak(bt, bv, per_block);
        t.insert(t.end(), d.times->begin(), d.times->end());
        v.insert(v.end(), d.values->begin(), d.values->end());
    }
    if (t.empty()) return std::nullopt;
    return Series{make_shared_array(std::move(t)), make_shared_array(std::move(v))};
}

ReviewDetailTask::ReviewDetailTask(const ReviewDataSource& source, ReviewDetailSignals* carrier, QString view_id,
                                   QString channel_id, Channel channel, double t_start, double t_end,
                                   std::int64_t budget)
    : source_(source),
      signals_(carrier),
      view_id_(std::move(view_id)),
      channel_id_(std::move(channel_id)),
      channel_(std::move(channel)),
      t_start_(t_start),
      t_end_(t_end),
      budget_(budget) {
    // Stored last with release order and paired with the acquire load in run(), so the pool thread
    // sees every field set above.
    published_.store(true, std::memory_order_release);
}

void ReviewDetailTask::run() {
    if (!published_.load(std::memory_order_acquire)) return;
    try {
        auto s = source_.channel_series(channel_, t_start_, t_end_, budget_);
        // No signal is sent when there is nothing to show or the source is closing, so a receiver
        // must not count on a reply to each request.
        if (!s) return;
        // Returns the ids and the requested span with the samples, so the receiver can match the
        // reply to its request.
        emit signals_->ready(view_id_, channel_id_, t_start_, t_end_, *s);
    } catch (const std::exception& e) {
        review_data_source_log.log_exception(log::Level::Error,
                                             "review detail read failed for " + channel_id_.toStdString(), e.what());
    }
}

}  // namespace kelvara::review
