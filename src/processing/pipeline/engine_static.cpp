// Evaluation over recorded series: whole recordings and block-by-block passes
// (how a pass steps every evaluator once is described in engine.h).
#include "processing/pipeline/engine.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"

#include <algorithm>

namespace kelvara::pipeline {

namespace {

// Fetches the logger on first use instead of during static initialisation.
const auto& static_log() {
    static const auto log = kelvara::log::get_logger("processing.pipeline.engine");
    return log;
}

// Half-open: lo is included and hi is not, so a sample on the border of two blocks belongs to the
// later one. t = 10 is outside [0, 10) and inside [10, 20). A missing bound does not limit its
// side.
bool in_range(double t, std::optional<double> lo, std::optional<double> hi) {
    return (!lo || t >= *lo) && (!hi || t < *hi);
}

// Keeps an evaluator's id on the path while step_static works on it. The destructor also pops it
// on early returns and exceptions; a copy would pop somebody else's entry.
class PathGuard {
public:
    PathGuard(std::vector<std::string>& path, const std::string& id) : path_(path) { path_.push_back(id); }
    ~PathGuard() { path_.pop_back(); }
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;

private:
    std::vector<std::string>& path_;
};

}  // namespace

// Handed unchanged down the recursion of one evaluate_static_window call. provider is a reference
// and must outlive that call; id lets static_window tell whether an evaluator was already reset in
// it.
struct CalcEngine::StaticCall {
    const WindowProvider& provider;
    double margin;
    bool reset;
    unsigned id;
};

std::optional<Series> CalcEngine::evaluate_static(const std::string& channel_id, const InputProvider& input_provider) {
    const WindowProvider whole = [&](const Channel& ch, std::optional<double>, std::optional<double>) {
        return input_provider(ch);
    };
    return evaluate_static_window(channel_id, whole, std::nullopt, std::nullopt, 0.0, true);
}

std::optional<Series> CalcEngine::evaluate_static_window(const std::string& channel_id,
                                                         const WindowProvider& window_provider,
                                                         std::optional<double> t_start, std::optional<double> t_end,
                                                         double margin, bool reset) {
    ++call_counter_;
    // Only a continued pass is trimmed here; with reset, static_window clears the kept outputs of
    // each evaluator it visits.
    if (!reset) trim_kept(t_start, margin);
    StaticCall call{window_provider, margin, reset, call_counter_};
    std::vector<std::string> path;
    return static_window(channel_id, call, t_start, t_end, path);
}

std::optional<Series> CalcEngine::static_window(const std::string& id, StaticCall& call, std::optional<double> lo,
                                                std::optional<double> hi, std::vector<std::string>& path) {
    // The path lists evaluators whose inputs are still being fetched, so an id found there depends
    // on itself and the recursion would not end.
    if (std::find(path.begin(), path.end(), id) != path.end()) {
        throw CalcCycleError("Calculated variable cycle during review recompute");
    }
    const CalcEvaluatorPtr ev = evaluator(id);
    if (!ev) return std::nullopt;
    PassState& ps = pass_[id];
    // An evaluator read by two others is visited twice in a call. A second reset would discard the
    // outputs kept for the first reader and step it again.
    if (call.reset && ps.reset_call != call.id) {
        ev->reset();
        ps = PassState{};
        ps.reset_call = call.id;
    }
    if (!ev->grid_input()) return std::nullopt;

    // Step only over what this pass has not passed yet: from where the
    // evaluator stopped (not from lo, so no sample is skipped either).
    const bool behind = !ps.started || (ps.advanced_to && (!hi || *hi > *ps.advanced_to));
    if (behind) {
        // With margin 2, block [0, 10) asks a calculated input off the grid for [-2, 12) and
        // leaves it advanced to 12. Block [10, 20) then asks for [8, 22): the input steps from 12
        // to 22, and 8 to 12 comes from its kept outputs.
        const std::optional<double> from = ps.started ? ps.advanced_to : lo;
        std::optional<Series> stepped = step_static(*ev, call, from, hi, path);
        ps.started = true;
        // Set even when the step gave nothing, so a window that failed is not tried again in this
        // pass. No value here, once started, means the pass ran to the open end.
        ps.advanced_to = hi;
        if (stepped) ps.kept.push_back(Segment{stepped->t, stepped->v});
    }

    // The answer: the kept outputs inside [lo, hi); one segment that lies
    // wholly inside is handed on without a copy.
    const Segment* only = nullptr;
    size_t count = 0;
    size_t contributing = 0;
    bool only_whole = false;
    for (const Segment& seg : ps.kept) {
        size_t inside = 0;
        for (double t : *seg.t) inside += in_range(t, lo, hi);
        if (inside == 0) continue;
        ++contributing;
        count += inside;
        only = &seg;
        only_whole = inside == seg.t->size();
    }
    if (count == 0) return std::nullopt;
    if (contributing == 1 && only_whole) return Series{only->t, only->v};
    // Segments with times 1, 2, 3 and 4, 5 asked for [2, 5) are joined to 2, 3, 4.
    std::vector<double> t, v;
    t.reserve(count);
    v.reserve(count);
    for (const Segment& seg : ps.kept) {
        for (size_t i = 0; i < seg.t->size(); ++i) {
            if (!in_range((*seg.t)[i], lo, hi)) continue;
            t.push_back((*seg.t)[i]);
            v.push_back((*seg.v)[i]);
        }
    }
    return Series{make_shared_array(std::move(t)), make_shared_array(std::move(v))};
}

std::optional<Series> CalcEngine::step_static(CalcEvaluator& ev, StaticCall& call, std::optional<double> lo,
                                              std::optional<double> hi, std::vector<std::string>& path) {
    PathGuard guard(path, ev.channel_id());
    const size_t grid = *ev.grid_input();
    const auto& ids = ev.input_ids();
    const auto& constants = ev.constants();

    std::vector<Series> series;
    std::vector<size_t> series_pos;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (constants[i]) continue;
        const ChannelPtr* ch = channels_.find(ids[i]);
        if (!ch) return std::nullopt;
        std::optional<double> in_lo = lo;
        std::optional<double> in_hi = hi;
        // The grid input is read for the exact window; the others also get the margin on both
        // sides, which gives align_series samples beyond the borders. An open bound stays open.
        if (i != grid && call.margin != 0.0) {
            if (in_lo) *in_lo -= call.margin;
            if (in_hi) *in_hi += call.margin;
        }
        std::optional<Series> s = (*ch)->is_calculated() ? static_window(ids[i], call, in_lo, in_hi, path)
                                                         : call.provider(**ch, in_lo, in_hi);
        if (!s) return std::nullopt;
        series.push_back(std::move(*s));
        series_pos.push_back(i);
    }

    std::optional<Alignment> aligned = align_series(series, lo, hi);
    if (!aligned) return std::nullopt;
    const std::span<const double> t = aligned->grid.t;

    // Owns the columns of the constants. values only points into these and into aligned, so both
    // must live until run returns.
    std::vector<std::vector<double>> laid;
    laid.reserve(ids.size());
    std::vector<std::span<const double>> values(ids.size());
    for (size_t k = 0; k < series_pos.size(); ++k) values[series_pos[k]] = aligned->values[k];
    for (size_t i = 0; i < ids.size(); ++i) {
        if (!constants[i]) continue;
        laid.emplace_back(t.size(), *constants[i]);
        values[i] = laid.back();
    }

    std::pair<std::vector<double>, std::vector<double>> out;
    try {
        out = ev.run(t, values);
    } catch (const std::exception& e) {
        static_log().error("Calc '{}' static eval failed: {}", ev.name(), describe_error_chain(e));
        return std::nullopt;
    }
    if (out.second.empty()) return std::nullopt;
    return Series{make_shared_array(std::move(out.first)), make_shared_array(std::move(out.second))};
}

// Drops whole segments from the front, up to the first with a sample at or after the floor. Later
// blocks may still ask for outputs before their start: with t_start 100, margin 2 and a reach of 3
// the floor is 94.
void CalcEngine::trim_kept(std::optional<double> t_start, double margin) {
    if (!t_start) return;
    for (auto& [id, ps] : pass_) {
        const double floor = *t_start - reach_[id] * std::abs(margin);
        auto& kept = ps.kept;
        auto keep_from = std::find_if(kept.begin(), kept.end(), [&](const Segment& seg) {
            return std::any_of(seg.t->begin(), seg.t->end(), [&](double t) { return t >= floor; });
        });
        kept.erase(kept.begin(), keep_from);
    }
}

}  // namespace kelvara::pipeline
