// The load worker: recorded curves within their budget, then the calculated
// curves recomputed block by block.
#include "services/review/capture_loader.h"

#include "core/storage/decimation.h"
#include "core/storage/sample_types.h"
#include "logging_setup/exception_hooks.h"
#include "shared/program/log.h"

#include <algorithm>
#include <cmath>

namespace kelvara::review {
namespace {

// Turns a capture into curves on one shared time axis and hands them over by signal. run() logs a
// plan, reads the recorded curves and takes the earliest first sample as time zero. It shifts what
// it read to that origin, then passes the same curve list and meta map to recompute(), which
// appends the calculated curves. The origin has to be settled first, because calculated inputs are
// read relative to it. A cancelled load also arrives through finished, while an exception that
// reaches run() becomes an error signal.
const auto log = kelvara::log::get_logger("ui.capture_loader");

// Puts a comma wherever the number of digits still to come is a multiple of three, so 1234567
// becomes 1,234,567. The i > 0 test keeps 123456 from starting with one.
std::string grouped(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return n < 0 ? "-" + out : out;
}

// Counts 12 bytes per sample and rounds to the nearest MB: 1,000,000 samples give 11.44, shown as
// 11.
std::int64_t megabytes(std::int64_t samples) {
    return std::llround(static_cast<double>(samples) * 12.0 / 1048576.0);
}

// Adds no NaN break points, unlike join_segments(): blocks only divide the work, and a break at
// each border would draw gaps into a continuous curve.
Series joined_pieces(const std::vector<Series>& pieces) {
    std::vector<double> t;
    std::vector<core::SampleArray> v;
    for (const auto& p : pieces) {
        t.insert(t.end(), p.times->begin(), p.times->end());
        v.push_back(p.values);
    }
    return Series{make_shared_array(std::move(t)), storage::concat_samples(v)};
}

}  // namespace

CaptureReadWorker::CaptureReadWorker(const AbstractReader& reader, std::vector<RecordedCurveSpec> specs,
                                     std::vector<CalcCurveSpec> calc_specs, const ChannelRegistry* registry,
                                     std::int64_t budget, QObject* parent)
    : QObject(parent),
      reader_(reader),
      specs_(std::move(specs)),
      calc_specs_(std::move(calc_specs)),
      registry_(registry),
      budget_(budget) {
    // Qt can queue the finished signal to another thread only once its payload type is registered.
    register_review_metatypes();
}

void CaptureReadWorker::log_plan() const {
    std::vector<std::string> names;
    for (const auto& s : specs_) names.push_back(s.recorded_name);
    const auto [channels, samples] = describe_capture(reader_, names);
    if (samples <= 0) return;
    const auto curves = static_cast<std::int64_t>(specs_.size() + calc_specs_.size());
    const std::int64_t held = std::min(samples, curves * budget_);
    log.info("Loading capture: {} recorded channel(s), {} sample(s) ({} MB at full resolution), {} calculated; "
             "retaining up to {} point(s) (~{} MB) at {} per curve",
             grouped(channels), grouped(samples), grouped(megabytes(samples)), grouped(std::ssize(calc_specs_)),
             grouped(held), grouped(megabytes(held)), grouped(budget_));
}

void CaptureReadWorker::run() {
    // Absent series, as opposed to an empty list, tells the receiver that the load was cancelled
    // rather than that nothing was found.
    const auto cancelled_load = [this] { emit finished(std::make_shared<const ReviewLoad>()); };
    try {
        log_plan();
        const int total = static_cast<int>(specs_.size() + calc_specs_.size());
        std::vector<ReviewCurve> curves;
        std::map<std::string, ReviewSeriesMeta> metas;
        std::optional<double> t0;
        for (size_t i = 0; i < specs_.size(); ++i) {
            const auto& spec = specs_[i];
            if (cancelled_.load()) return cancelled_load();
            emit progress(static_cast<int>(i), total, QString::fromStdString(spec.label));
            const Segments segments = reader_.read_channel_segments_decimated(spec.recorded_name, budget_);
            if (segments.empty()) continue;
            Series s = join_segments(segments);
            // A channel without samples gets neither curve nor meta; front() and back() below rely
            // on this.
            if (s.is_empty()) continue;
            const auto points = static_cast<std::int64_t>(s.size());
            // With an unknown count the points read stand in for it, so the curve is not marked as
            // reduced. 200,000 points out of 5,000,000 samples are.
            const std::int64_t full =
                static_cast<std::int64_t>(reader_.sample_count(spec.recorded_name).value_or(s.size()));
            metas[spec.curve_id] = {points < full, s.times->front(), s.times->back(), full, true};
            t0 = std::min(t0.value_or(s.times->front()), s.times->front());
            curves.push_back({spec.curve_id, spec.label, spec.color, std::move(s)});
        }
        // Curves starting at 1000.5 and 1000.2 give origin 1000.2 and then begin at 0.3 and 0.0.
        const double origin = t0 ? *t0 : review_origin(reader_);
        // This needs its own pass, since the last curve read can still lower the origin.
        for (auto& c : curves) {
            std::vector<double> t = *c.series.times;
            for (double& x : t) x -= origin;
            c.series.times = make_shared_array(std::move(t));
            metas[c.curve_id].t_start -= origin;
            metas[c.curve_id].t_end -= origin;
        }
        // Must follow the shift: calculated curves come back already relative to the origin and
        // would otherwise be shifted twice.
        if (!recompute(curves, metas, origin)) return cancelled_load();
        emit progress(total, total, QString());
        auto load = std::make_shared<ReviewLoad>();
        load->series = std::move(curves);
        load->t0 = origin;
        load->metas = std::move(metas);
        emit finished(load);
    } catch (const std::exception& e) {
        log.log_exception(log::Level::Error, "capture read failed", e.what());
        emit error(QString::fromStdString(e.what()));
    } catch (...) {
        // An exception must not leave a slot into Qt's event loop, so types not derived from
        // std::exception end here too.
        logging_setup::report_uncaught(std::current_exception());
        emit error(QStringLiteral("the capture could not be read"));
    }
}

bool CaptureReadWorker::recompute(std::vector<ReviewCurve>& out, std::map<std::string, ReviewSeriesMeta>& metas,
                                  double t0) {
    if (calc_specs_.empty() || !registry_) return true;
    pipeline::CalcEngine engine(registry_);
    std::vector<TimeBlock> blocks{{0.0, std::nullopt}};
    double margin = 0.0;
    try {
        const auto [first, last] = reader_.time_range();
        std::int64_t samples = 0;
        // The longest channel of the whole capture sets the block count, because a calculated
        // variable may read inputs that are not drawn.
        for (const auto& name : reader_.list_channels())
            samples = std::max(samples, static_cast<std::int64_t>(reader_.sample_count(name).value_or(0)));
        blocks = calc_blocks(first - t0, last - t0, samples);
        // A span of 100 s in 4 blocks gives 25 s per block and a margin of 0.025 s.
        margin = (last - first) / static_cast<double>(blocks.size()) * CALC_BLOCK_MARGIN;
    } catch (const std::exception& e) {
        log.log_exception(log::Level::Warning, "capture time range unavailable", e.what());
        // Without a time range everything becomes one block; its infinite start is turned into an
        // open lower bound below, and the margin stays 0.
        blocks = {{-std::numeric_limits<double>::infinity(), std::nullopt}};
    }
    const auto block_count = static_cast<std::int64_t>(blocks.size());
    // The blocks share the curve's budget: 200,000 points over 4 blocks leave 50,000 for each.
    const std::int64_t per_block = std::max<std::int64_t>(2, budget_ / block_count);
    BlockInputCache cache(reader_, t0);
    const auto window = cache.window_function();
    const size_t calc_count = calc_specs_.size();
    std::vector<std::vector<Series>> pieces(calc_count);
    std::vector<std::int64_t> totals(calc_count, 0);
    std::vector<bool> failed(calc_count, false);
    std::int64_t live = static_cast<std::int64_t>(calc_count);
    const auto recorded = static_cast<std::int64_t>(specs_.size());
    const int total = static_cast<int>(specs_.size() + calc_count);
    // Blocks form the outer loop so that the variables sharing an input use it before the cache is
    // cleared. With the loops swapped, each variable would read its inputs again.
    for (std::int64_t b = 0; b < block_count; ++b) {
        const auto& [start, end] = blocks[static_cast<size_t>(b)];
        std::int64_t index = 0;
        for (size_t k = 0; k < calc_count; ++k) {
            if (failed[k]) continue;
            if (cancelled_.load()) return false;
            const auto& spec = calc_specs_[k];
            // Spreads the calculated share of the progress over all blocks: with 2 recorded
            // curves, 3 live variables and 4 blocks, b = 2 and index = 1 give 2 + 7 / 4 = 3.
            const std::int64_t done = recorded + (b * live + index) / block_count;
            emit progress(static_cast<int>(std::min<std::int64_t>(done, total)), total, QString::fromStdString(spec.label));
            ++index;
            try {
                const std::optional<double> lo = std::isfinite(start) ? std::optional<double>(start) : std::nullopt;
                auto r = engine.evaluate_static_window(spec.channel.id, window, lo, end, margin, b == 0);
                if (!r || r->size() == 0) continue;
                // Counted before the reduction, so the meta can later tell whether points were
                // left out.
                totals[k] += static_cast<std::int64_t>(r->size());
                auto d = core::decimate_peak(r->t, r->v, per_block);
                pieces[k].push_back(Series{d.times, d.values});
            } catch (const std::exception& e) {
                log.error("calc '{}' review recompute failed: {}", spec.channel.qualified_name, e.what());
                // A failed variable loses its earlier blocks as well, so no partial curve is
                // shown, and the others carry on.
                failed[k] = true;
                pieces[k].clear();
                live = std::max<std::int64_t>(1, live - 1);
            }
        }
        // The next block asks for other time bounds, so these entries would only take up memory.
        cache.clear();
    }
    std::int64_t produced = 0;
    for (size_t k = 0; k < calc_count; ++k) {
        if (failed[k] || pieces[k].empty()) continue;
        Series joined = joined_pieces(pieces[k]);
        if (joined.is_empty()) continue;
        const auto& spec = calc_specs_[k];
        // The last value is true for recorded curves but false for a stateful variable.
        metas[spec.curve_id] = {static_cast<std::int64_t>(joined.size()) < totals[k], joined.times->front(),
                                joined.times->back(), totals[k], !engine.is_stateful(spec.channel.id)};
        out.push_back({spec.curve_id, spec.label, spec.color, std::move(joined)});
        ++produced;
    }
    log.info("Recomputed {} calculated series over {} block(s) from {} input read(s)", produced, block_count,
             cache.reads());
    return true;
}

}  // namespace kelvara::review
