#pragma once
// Evaluates the calculated variables of one channel registry, live chunk by
// chunk on the processing thread and over recorded series for review.
//
// Built on one thread and then used by one thread at a time: evaluators
// carry running state, so an engine is never evaluated from two threads at
// once. The registry is read once, when the engine is built (a consistent
// snapshot of its channels); later edits take effect through a rebuild.
//
// Block passes over a recording. A review of a long recording calls
// evaluate_static_window once per block, blocks consecutive and in time
// order, the first call of a pass with `reset` set. Every evaluator keeps,
// per pass, how far it has been stepped (`advanced_to`: each of its grid
// samples before that time has been run through its stages exactly once) and
// the outputs it produced there. A request for [lo, hi) steps the evaluator
// only over [advanced_to, hi) and answers the part before advanced_to from
// the outputs it kept, so an evaluator that is asked for directly and also
// read by others, or read with margins by several, never steps a sample
// twice. Kept outputs are dropped once they lie before what any later block
// can ask: at the start of each top-level call without reset, everything
// before t_start - reach x margin, where the reach of an evaluator is the
// largest number of margin-widened reads on a path from a reader down to it.
// The blocks of a pass must move forward; a block that asks for a range
// already dropped is answered with what is left of it.
#include "core/expr/errors.h"
#include "core/variables/channel_registry.h"
#include "processing/pipeline/calc_evaluator.h"
#include "processing/pipeline/series_alignment.h"
#include "shared/json/ordered_map.h"

#include <cstdint>
#include <functional>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvara::pipeline {

// One series of a chunk's batch: its routing name and samples.
struct NamedSeries {
    std::string name;
    SharedArray<double> t;
    SharedArray<double> v;
};

// Routing name to (timestamps, values) of one chunk.
using LiveInputs = OrderedMap<std::string, Series>;

// An acquired input's whole recording, or absent.
using InputProvider = std::function<std::optional<Series>(const Channel& channel)>;
// An acquired input's samples over [lo, hi) (absent bounds are open), or absent.
using WindowProvider = std::function<std::optional<Series>(const Channel& channel, std::optional<double> lo,
                                                           std::optional<double> hi)>;

class CalcEngine {
public:
    // An empty engine without a registry. With `previous`, every calculated
    // variable whose fingerprint is unchanged keeps the previous engine's
    // evaluator and its state. Throws CalcCycleError.
    explicit CalcEngine(const ChannelRegistry* registry = nullptr, const CalcEngine* previous = nullptr);
    // The same over a snapshot of channels (as a registry's channel_map()).
    explicit CalcEngine(const ChannelMap& channels, const CalcEngine* previous = nullptr);
    // Evaluators carry state: an engine is handed on, never copied.
    CalcEngine(const CalcEngine&) = delete;
    CalcEngine& operator=(const CalcEngine&) = delete;
    CalcEngine(CalcEngine&&) = default;
    CalcEngine& operator=(CalcEngine&&) = default;

    // Calculated variables with an evaluator, in evaluation order.
    std::vector<std::string> evaluation_order() const;
    // The evaluator of a calculated variable, or null.
    CalcEvaluatorPtr evaluator(const std::string& channel_id) const;

    // One chunk: the constants laid on the chunk's timestamps, then every
    // calculated variable whose inputs arrived, in evaluation order.
    std::vector<NamedSeries> evaluate_live(const LiveInputs& available);
    // The same, written over `produced`: its entries are overwritten in place
    // (their names keep their room) and the surplus dropped. Every array
    // produced comes from the shared pool of sample arrays and is never
    // written again once handed out, so in steady state a chunk allocates
    // nothing.
    void evaluate_live(const LiveInputs& available, std::vector<NamedSeries>& produced);
    // Whether evaluate_live can produce anything (a constant or a calculated
    // variable exists); a chunk needs no inputs gathered otherwise.
    bool has_live_work() const { return !order_.empty() || !constants_.empty(); }

    // One calculated variable over whole recordings, from a fresh state.
    std::optional<Series> evaluate_static(const std::string& channel_id, const InputProvider& input_provider);
    // One calculated variable over [t_start, t_end); see the block pass above.
    // Throws CalcCycleError for a cycle met while recursing.
    std::optional<Series> evaluate_static_window(const std::string& channel_id, const WindowProvider& window_provider,
                                                 std::optional<double> t_start = std::nullopt,
                                                 std::optional<double> t_end = std::nullopt, double margin = 0.0,
                                                 bool reset = true);

    // Whether the variable, or a calculated variable it reads, keeps state.
    bool is_stateful(const std::string& channel_id) const;

private:
    struct Segment {
        SharedArray<double> t;
        SharedArray<double> v;
    };
    // Progress of one evaluator through the current static pass.
    struct PassState {
        bool started = false;
        std::optional<double> advanced_to;  // absent once started: stepped to the end
        std::vector<Segment> kept;          // outputs in time order
        unsigned reset_call = 0;            // the top-level call that last reset it
    };
    struct StaticCall;

    void build(const ChannelMap& channels, const CalcEngine* previous);
    std::optional<Series> static_window(const std::string& id, StaticCall& call, std::optional<double> lo,
                                        std::optional<double> hi, std::vector<std::string>& path);
    std::optional<Series> step_static(CalcEvaluator& ev, StaticCall& call, std::optional<double> lo,
                                      std::optional<double> hi, std::vector<std::string>& path);
    void trim_kept(std::optional<double> t_start, double margin);

    const ChannelRegistry* registry_ = nullptr;
    ChannelMap channels_;
    std::vector<CalcEvaluatorPtr> order_;
    std::unordered_map<std::string, CalcEvaluatorPtr> by_id_;
    // Per evaluator (evaluation order): the routing name of each input, or
    // absent when the input has neither an evaluator nor a channel.
    std::vector<std::vector<std::optional<std::string>>> input_routes_;
    std::vector<std::pair<std::string, double>> constants_;
    std::unordered_map<std::string, PassState> pass_;
    std::unordered_map<std::string, int> reach_;
    unsigned call_counter_ = 0;

    // Scratch of evaluate_live, kept from chunk to chunk for its room: the
    // chunk's series by routing name (an entry counts only for the chunk
    // that set it; it points at the chunk's own series, or at a series this
    // chunk produced, held in `own`) and one variable's inputs.
    struct LiveEntry {
        const Series* series = nullptr;
        Series own;
        std::uint64_t chunk = 0;
    };
    std::unordered_map<std::string, LiveEntry> live_pool_;
    std::uint64_t live_chunk_ = 0;
    std::vector<const Series*> live_inputs_;
    std::vector<std::span<const double>> live_values_;
};

}  // namespace kelvara::pipeline
