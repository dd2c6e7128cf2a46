/*
 * Builds processing stages from stored records and runs them in order over windows of samples,
 * each stage handing its series to the next. The expression stage ignores that series and reads
 * named inputs instead, which is why timestamps and inputs travel along the chain and are trimmed
 * when a stage returns fewer samples. Expression delays, the low-pass and the integrator carry
 * state from one window to the next, so consecutive windows of a stream must arrive in order, with
 * a reset before an unrelated stream.
 */
#include "processing/pipeline/processors.h"

#include "processing/pipeline/stage_math.h"

#include <algorithm>
#include <cmath>

namespace kelvara::pipeline {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;
// Windows up to this length are evaluated over one joined copy.
constexpr size_t kJoinWhole = 4096;

// Depends on the order of EXPR_NAMES: the first 18 entries count as functions, so a function added
// to the table needs this bound changed with it.
bool is_function_name(const std::string& name) {
    for (size_t i = 0; i < 18; ++i) {
        if (EXPR_NAMES[i] == name) return true;
    }
    return false;
}

// The first match wins when identifiers repeat. The pointer is to an element of `inputs` itself,
// which lets resolve_inputs turn it into a position.
const InputSeries* find_input(const InputArrays& inputs, const std::string& name) {
    for (const auto& in : inputs) {
        if (in.identifier == name) return &in;
    }
    return nullptr;
}

}  // namespace

// program_ is declared before uses_t_, so it is ready when uses_t_ asks it about t. Slots that
// differ only in delay share one history: x and x[-2] are two slots but a single entry, joined and
// saved once per window.
ExpressionProcessor::ExpressionProcessor(const std::string& expr)
    : program_(parse_expression(expr)), uses_t_(program_.reads(std::string(EXPR_SERIES))) {
    const auto& slot_specs = program_.slot_list();
    slot_history_.resize(slot_specs.size());
    for (size_t s = 0; s < slot_specs.size(); ++s) {
        size_t k = 0;
        while (k < history_.size() && history_[k].name != slot_specs[s].name) ++k;
        // The slot recorded here stands for the name later on: binding goes by name, so the slots
        // of one name get the same source.
        if (k == history_.size()) history_.push_back(History{slot_specs[s].name, s, {}});
        slot_history_[s] = k;
    }
    slot_is_t_.resize(slot_specs.size());
    for (size_t s = 0; s < slot_specs.size(); ++s) slot_is_t_[s] = slot_specs[s].name == EXPR_SERIES;
    slot_input_.assign(slot_specs.size(), -1);
    sources_.resize(slot_specs.size());
    bindings_.resize(slot_specs.size());
    head_.resize(slot_specs.size());
    joined_.resize(history_.size());
}

// The next non-empty window sets a new zero for t, and delays have to fill their history again.
// The resolved inputs stay, since they depend on identifiers and not on samples.
void ExpressionProcessor::reset() {
    origin_.reset();
    for (auto& h : history_) h.samples.clear();
    held_ = 0;
}

// The previous stage's values are left unnamed because an expression reads its data from `inputs`.
void ExpressionProcessor::apply_into(std::span<const double> t, std::span<const double>, const InputArrays& inputs,
                                     std::vector<double>& out) {
    evaluate_into(t, inputs, out);
}

std::span<const double> ExpressionProcessor::compute(std::span<const double> t, const InputArrays& inputs) {
    evaluate_into(t, inputs, out_);
    return out_;
}

void ExpressionProcessor::resolve_inputs(const InputArrays& inputs) {
    bool same = resolved_ && input_names_.size() == inputs.size();
    // Compared position by position, because slot_input_ stores positions: the same names in
    // another order must be resolved again.
    for (size_t i = 0; same && i < inputs.size(); ++i) same = input_names_[i] == inputs[i].identifier;
    if (same) return;
    // Cleared before the names are overwritten, so an exception part way cannot leave half-updated
    // names that pass for resolved.
    resolved_ = false;
    input_names_.resize(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) input_names_[i] = inputs[i].identifier;
    const auto& slot_specs = program_.slot_list();
    for (size_t s = 0; s < slot_specs.size(); ++s) {
        const auto* in = find_input(inputs, slot_specs[s].name);
        slot_input_[s] = in ? static_cast<int>(in - inputs.data()) : -1;
    }
    t_shadowed_ = find_input(inputs, std::string(EXPR_SERIES)) != nullptr;
    resolved_ = true;
}

void ExpressionProcessor::evaluate_into(std::span<const double> t, const InputArrays& inputs,
                                        std::vector<double>& out) {
    const size_t n = t.size();
    resolve_inputs(inputs);

    // The built-in series t is the timestamps minus the first one seen,
    // unless an input of that name shadows it.
    const bool t_builtin = uses_t_ && !t_shadowed_;
    // Set once and kept across windows, so t keeps growing through a stream: windows starting at
    // 100 and then 110 give t from 0 and then from 10. An empty window leaves it unset.
    if (t_builtin && n > 0 && !origin_) origin_ = t[0];
    const double t_minus = origin_.value_or(0.0);

    // What every slot reads, before any state changes.
    const auto& slot_specs = program_.slot_list();
    auto& sources = sources_;
    auto& bindings = bindings_;
    for (size_t s = 0; s < slot_specs.size(); ++s) {
        const auto& slot = slot_specs[s];
        Source& source = sources[s];
        SlotBinding& binding = bindings[s];
        binding.data = nullptr;
        binding.minus = 0.0;
        binding.scalar = 0.0;
        // Inputs are tried before t and the constants, so an input named "pi" hides the built-in
        // value.
        if (slot_input_[s] >= 0) {
            const auto& in = inputs[static_cast<size_t>(slot_input_[s])];
            if (in.values.size() != n) {
                throw EvaluationError("input '" + slot.name + "' has " + std::to_string(in.values.size()) +
                                      " samples for " + std::to_string(n) + " timestamps");
            }
            source.values = in.values;
            source.minus = 0.0;
            source.bound = true;
            continue;
        }
        if (t_builtin && slot_is_t_[s]) {
            source.values = t;
            source.minus = t_minus;
            source.bound = true;
            continue;
        }
        source.values = {};
        source.minus = 0.0;
        source.bound = false;
        // Tested before the constants, because a name without samples has nothing a delay could
        // reach back to.
        if (slot.delay > 0) {
            throw EvaluationError("'" + slot.name + "' is not an input of this variable, so '" + slot.name + "[-" +
                                  std::to_string(slot.delay) + "]' has no earlier sample to read");
        }
        if (slot.name == "pi") {
            binding.scalar = kPi;
        } else if (slot.name == "e") {
            binding.scalar = kE;
        } else if (is_function_name(slot.name)) {
            throw EvaluationError("'" + slot.name + "' is a function: call it, as in " + slot.name + "(x)");
        } else {
            throw EvaluationError("name '" + slot.name + "' is not defined");
        }
    }

    const size_t d = static_cast<size_t>(program_.max_delay());
    // Without delays every bound slot reads the window in place, no history is kept, and the
    // output is as long as the window.
    if (d == 0) {
        for (size_t s = 0; s < slot_specs.size(); ++s) {
            if (!sources[s].bound) continue;
            bindings[s].data = sources[s].values.data();
            bindings[s].minus = sources[s].minus;
        }
        out.resize(n);
        program_.evaluate(bindings, out, scratch_);
        return;
    }

    // With sample delays, output j reads position d + j - k of the history
    // followed by the window. A short window is evaluated in one go over a
    // joined copy (history, then the window); a long one reads the window in
    // place and joins only the first few outputs, which read the history.
    const size_t h = held_;
    // Outputs whose largest delay would reach before the oldest held sample are left out. With d =
    // 3, h = 1 and n = 10, the first 2 are dropped and m = 8; of those, first = 1 still reads the
    // history.
    const size_t dropped = h < d ? d - h : 0;
    const size_t m = n > dropped ? n - dropped : 0;
    const size_t first = std::min(h, m);
    out.resize(m);
    const bool join_all = n <= kJoinWhole;

    if (m > 0 && (join_all || first > 0)) {
        // The last head output reads up to position d + first - 1, so the copy needs d + first
        // samples, h of which come from the history. With d = h = 3 and a long window, 3 window
        // samples are enough.
        const size_t window_part = join_all ? n : std::min(n, d + first - h);
        for (size_t k = 0; k < history_.size(); ++k) {
            const Source& src = sources[history_[k].first_slot];
            if (!src.bound) continue;
            const auto& hist = history_[k].samples;
            auto& ext = joined_[k];
            ext.resize(h + window_part);
            std::copy(hist.end() - static_cast<std::ptrdiff_t>(h), hist.end(), ext.begin());
            shift_values(src.values.first(window_part), src.minus, ext.data() + h);
        }
        // Copied whole to carry the scalar constants over. `minus` stays 0 here, since the joined
        // samples are already shifted.
        head_ = bindings;
        for (size_t s = 0; s < slot_specs.size(); ++s) {
            if (!sources[s].bound) continue;
            // Output 0 of a slot with delay k reads position d - k: with d = 3 and delay 1 it
            // starts at index 2.
            head_[s].data = joined_[slot_history_[s]].data() + (d - static_cast<size_t>(slot_specs[s].delay));
        }
        if (join_all) {
            program_.evaluate(head_, out, scratch_);
        } else {
            // Uses its own scratch because t has its shift already applied here but not in the
            // window part; sharing one could force the typing to be redone twice per window.
            program_.evaluate(head_, std::span<double>(out).first(first), head_scratch_);
        }
    }
    if (!join_all && m > first) {
        for (size_t s = 0; s < slot_specs.size(); ++s) {
            if (!sources[s].bound) continue;
            // m > first implies first == h, so the history length cancels out: output first + i
            // with delay k reads window index d + i - k, which is never negative.
            bindings[s].data = sources[s].values.data() + (d - static_cast<size_t>(slot_specs[s].delay));
            bindings[s].minus = sources[s].minus;
        }
        program_.evaluate(bindings, std::span<double>(out).subspan(first), scratch_);
    }

    // The new history: the last d samples of the history followed by the window.
    const size_t new_held = std::min(h + n, d);
    const size_t from_window = std::min(n, new_held);
    const size_t from_history = new_held - from_window;
    for (size_t k = 0; k < history_.size(); ++k) {
        auto& entry = history_[k];
        const Source& src = sources[entry.first_slot];
        if (!src.bound) continue;
        auto& hist = entry.samples;
        if (join_all && m > 0) {
            // The joined copy already holds the history followed by the
            // whole window, shifted.
            const auto& ext = joined_[k];
            hist.assign(ext.end() - static_cast<std::ptrdiff_t>(new_held), ext.end());
            continue;
        }
        // Keeps the newest samples of the history in front (in place), then
        // appends the window's.
        std::copy(hist.end() - static_cast<std::ptrdiff_t>(from_history), hist.end(), hist.begin());
        hist.resize(from_history);
        hist.reserve(new_held);
        // Stored after the shift, in the same form as the joined copy, so later windows can mix
        // history and new samples directly.
        for (size_t i = n - from_window; i < n; ++i) hist.push_back(src.values[i] - src.minus);
    }
    held_ = new_held;
}

void ScaleProcessor::apply_into(std::span<const double>, std::span<const double> v, const InputArrays&,
                                std::vector<double>& out) {
    out.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = v[i] * gain_;
}

void OffsetProcessor::apply_into(std::span<const double>, std::span<const double> v, const InputArrays&,
                                 std::vector<double>& out) {
    out.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = v[i] + offset_;
}

void AbsProcessor::apply_into(std::span<const double>, std::span<const double> v, const InputArrays&,
                              std::vector<double>& out) {
    out.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = std::fabs(v[i]);
}

void ConvertProcessor::apply_into(std::span<const double>, std::span<const double> v, const InputArrays&,
                                  std::vector<double>& out) {
    out.assign(v.begin(), v.end());
    convert_in_place(sym_type_, out);
}

// A cutoff that is not above 0, NaN included, gives exactly 0, the value apply_into tests to skip
// filtering. A cutoff of 1 gives about 0.159.
LowPassProcessor::LowPassProcessor(double cutoff_hz) : rc_(cutoff_hz > 0 ? 1.0 / (2.0 * kPi * cutoff_hz) : 0.0) {}

// Clearing last_y_ is what makes the next sample pass through unfiltered and restart the filter.
void LowPassProcessor::reset() {
    last_y_.reset();
    last_t_ = 0.0;
}

// Each output moves from the previous one toward the input by a share that depends on the elapsed
// time, so uneven sampling is handled. If the lengths differ, the shorter one sets the output
// length.
void LowPassProcessor::apply_into(std::span<const double> t, std::span<const double> v, const InputArrays&,
                                  std::vector<double>& out) {
    const size_t n = std::min(t.size(), v.size());
    out.resize(n);
    if (n == 0) return;
    // The state is carried in locals: writes to `out` cannot alias them.
    double* o = out.data();
    double last_t = last_t_;
    size_t i = 0;
    if (!last_y_ || rc_ == 0.0) {
        // Passes the input through while there is no previous output (the
        // first sample) or no filtering.
        const size_t through = rc_ == 0.0 ? n : 1;
        for (; i < through; ++i) o[i] = v[i];
        last_t = t[through - 1];
        last_y_ = o[through - 1];
    }
    double last_y = *last_y_;
    for (; i < n; ++i) {
        // For the first sample of a later window this measures from the last sample of the
        // previous one, so splitting a stream into windows does not change the result.
        const double dt = t[i] - last_t;
        // A repeated or backward timestamp holds the output, yet last_t still moves to it.
        if (dt > 0) {
            // With rc_ = 0.3 and dt = 0.1 alpha is 0.25, so an output of 2 and an input of 6 give
            // 3.
            const double alpha = dt / (rc_ + dt);
            last_y = last_y + alpha * (v[i] - last_y);
        }
        o[i] = last_y;
        last_t = t[i];
    }
    last_y_ = last_y;
    last_t_ = last_t;
}

void IntegrateProcessor::apply_into(std::span<const double> t, std::span<const double> v, const InputArrays&,
                                    std::vector<double>& out) {
    integrator_.process_into(t, v, out);
}

// A missing parameter takes the fallback given beside its stage. A null counts as missing for
// text, while a numeric one is passed on to parameter_to_double.
ProcessorPtr make_processor(const ProcessorConfig& config) {
    const auto& params = config.params;
    auto number = [&](const char* key, double fallback) {
        const JsonValue* value = params.find(key);
        return value ? parameter_to_double(*value) : fallback;
    };
    auto text = [&](const char* key, const char* fallback) {
        const JsonValue* value = params.find(key);
        if (!value || value->is_null()) return std::string(fallback);
        if (value->is_string()) return value->as_string();
        throw DefinitionError(std::string("Stage parameter '") + key + "' must be text");
    };
    const std::string& type = config.type;
    if (type == "expression") return std::make_unique<ExpressionProcessor>(text("expr", ""));
    if (type == "scale") return std::make_unique<ScaleProcessor>(number("gain", 1.0));
    if (type == "offset") return std::make_unique<OffsetProcessor>(number("offset", 0.0));
    if (type == "abs") return std::make_unique<AbsProcessor>();
    if (type == "convert") return std::make_unique<ConvertProcessor>(text("sym_type", "FLOAT32"));
    if (type == "lowpass") return std::make_unique<LowPassProcessor>(number("cutoff_hz", 1.0));
    if (type == "integrate") return std::make_unique<IntegrateProcessor>();
    throw DefinitionError("Unknown pipeline stage type: '" + type + "'");
}

// Takes `inputs` by value because the run trims them. The returned timestamps skip the dropped
// samples, so they line up with the values.
std::pair<std::vector<double>, std::vector<double>> run_chain(const std::vector<Processor*>& stages,
                                                              std::span<const double> t, InputArrays inputs,
                                                              std::span<const double> seed) {
    ChainScratch scratch;
    std::vector<double> values;
    const size_t dropped = run_chain_into(stages, t, inputs, seed, scratch, values);
    return {std::vector<double>(t.begin() + static_cast<std::ptrdiff_t>(dropped), t.end()), std::move(values)};
}

size_t run_chain_into(std::span<Processor* const> stages, std::span<const double> t, InputArrays& inputs,
                      std::span<const double> seed, ChainScratch& scratch, std::vector<double>& out) {
    // An empty chain returns the seed unchanged, with nothing dropped.
    if (stages.empty()) {
        out.assign(seed.begin(), seed.end());
        return 0;
    }
    const size_t length = t.size();
    std::span<const double> values = seed;
    for (size_t k = 0; k < stages.size(); ++k) {
        // Stages alternate between the two working arrays; the last writes
        // the result, so no stage reads the array it writes.
        std::vector<double>& next = k + 1 == stages.size() ? out : scratch.values[k % 2];
        stages[k]->apply_into(t, values, inputs, next);
        // A shorter result is taken as samples lost from the front: 100 timestamps and 97 values
        // move the start by 3. Later stages then see times and inputs that match the values.
        if (next.size() < t.size()) {
            const size_t dropped = t.size() - next.size();
            t = t.subspan(dropped);
            // The minimum keeps subspan within range: an input shorter than the drop becomes
            // empty.
            for (auto& in : inputs) in.values = in.values.subspan(std::min(dropped, in.values.size()));
        }
        // A view, not a copy; it stays valid through the next stage because that stage writes to
        // another array.
        values = next;
    }
    return length - t.size();
}

}  // namespace kelvara::pipeline
