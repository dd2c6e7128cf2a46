#pragma once
// The stages a calculated variable is computed through: the expression stage
// and the transforms after it, the factory that builds a stage from its
// stored form, the routine that runs a chain of stages over a window, and the
// rule that turns a display name into an expression identifier.
#include "core/expr/errors.h"
#include "processing/integrator.h"
#include "processing/pipeline/expression_program.h"
#include "shared/records/channel.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvara::pipeline {


// One input of a calculated variable over the current window.
struct InputSeries {
    std::string identifier;
    std::span<const double> values;
};
using InputArrays = std::vector<InputSeries>;

class Processor {
public:
    virtual ~Processor() = default;
    virtual std::string_view type() const = 0;
    // Keeps memory across calls, so a window of its output cannot be
    // computed on its own.
    virtual bool stateful() const { return false; }
    virtual void reset() {}
    // The new value series; may be shorter than its input, always by
    // dropping samples from the front.
    std::vector<double> apply(std::span<const double> t, std::span<const double> v, const InputArrays& inputs) {
        std::vector<double> out;
        apply_into(t, v, inputs, out);
        return out;
    }
    // The same, written over `out` (its capacity reused). `out` never
    // aliases `t`, `v` or an input.
    virtual void apply_into(std::span<const double> t, std::span<const double> v, const InputArrays& inputs,
                            std::vector<double>& out) = 0;
};

using ProcessorPtr = std::unique_ptr<Processor>;

class ExpressionProcessor : public Processor {
public:
    // Throws ExpressionSyntaxError or DefinitionError.
    explicit ExpressionProcessor(const std::string& expr);

    std::string_view type() const override { return "expression"; }
    bool stateful() const override { return program_.max_delay() > 0 || uses_t_; }
    void reset() override;
    void apply_into(std::span<const double> t, std::span<const double> v, const InputArrays& inputs,
                    std::vector<double>& out) override;
    // The same values as apply(), in the stage's own result array, valid until
    // the next call: once its arrays have grown to the window length, a stream
    // of windows allocates nothing.
    std::span<const double> compute(std::span<const double> t, const InputArrays& inputs);

    const ExpressionProgram& program() const { return program_; }

private:
    struct Source {
        std::span<const double> values;
        double minus = 0.0;
        bool bound = false;
    };
    struct History {
        std::string name;
        size_t first_slot = 0;        // the first slot reading the name
        std::vector<double> samples;  // at most max_delay, oldest first
    };
    void evaluate_into(std::span<const double> t, const InputArrays& inputs, std::vector<double>& out);
    // Finds the input each slot reads, unless the inputs carry the same
    // identifiers as at the last call.
    void resolve_inputs(const InputArrays& inputs);

    ExpressionProgram program_;
    bool uses_t_ = false;
    std::optional<double> origin_;
    std::vector<History> history_;   // one per distinct name read
    std::vector<size_t> slot_history_;  // per slot: its entry in history_
    std::vector<char> slot_is_t_;       // per slot: reads the name t
    // The identifiers of the inputs last seen, and what they resolved to:
    // per slot the position of its input (-1 for none), and whether an
    // input shadows t.
    std::vector<std::string> input_names_;
    std::vector<int> slot_input_;
    bool t_shadowed_ = false;
    bool resolved_ = false;
    size_t held_ = 0;
    // Working memory kept between windows.
    EvaluationScratch scratch_;
    EvaluationScratch head_scratch_;  // the outputs that read history: bound otherwise
    std::vector<Source> sources_;
    std::vector<SlotBinding> bindings_, head_;
    std::vector<std::vector<double>> joined_;  // per name: history then window
    std::vector<double> out_;
};

class ScaleProcessor : public Processor {
public:
    explicit ScaleProcessor(double gain = 1.0) : gain_(gain) {}
    std::string_view type() const override { return "scale"; }
    void apply_into(std::span<const double>, std::span<const double> v, const InputArrays&,
                    std::vector<double>& out) override;

private:
    double gain_;
};

class OffsetProcessor : public Processor {
public:
    explicit OffsetProcessor(double offset = 0.0) : offset_(offset) {}
    std::string_view type() const override { return "offset"; }
    void apply_into(std::span<const double>, std::span<const double> v, const InputArrays&,
                    std::vector<double>& out) override;

private:
    double offset_;
};

class AbsProcessor : public Processor {
public:
    std::string_view type() const override { return "abs"; }
    void apply_into(std::span<const double>, std::span<const double> v, const InputArrays&,
                    std::vector<double>& out) override;
};

// The value as if stored in a variable of the given kind and read back.
// Integer kinds truncate toward zero and wrap modulo their width (NaN stores
// as 0, infinities saturate); FLOAT32 rounds to single precision.
class ConvertProcessor : public Processor {
public:
    explicit ConvertProcessor(std::string sym_type = "FLOAT32") : sym_type_(std::move(sym_type)) {}
    std::string_view type() const override { return "convert"; }
    void apply_into(std::span<const double>, std::span<const double> v, const InputArrays&,
                    std::vector<double>& out) override;

private:
    std::string sym_type_;
};

// First-order low-pass, RC = 1 / (2 pi cutoff_hz); a cutoff of 0 or below
// passes its input through.
class LowPassProcessor : public Processor {
public:
    explicit LowPassProcessor(double cutoff_hz = 1.0);
    std::string_view type() const override { return "lowpass"; }
    bool stateful() const override { return true; }
    void reset() override;
    void apply_into(std::span<const double> t, std::span<const double> v, const InputArrays&,
                    std::vector<double>& out) override;

private:
    double rc_;
    std::optional<double> last_y_;
    double last_t_ = 0.0;
};

class IntegrateProcessor : public Processor {
public:
    std::string_view type() const override { return "integrate"; }
    bool stateful() const override { return true; }
    void reset() override { integrator_.reset(); }
    void apply_into(std::span<const double> t, std::span<const double> v, const InputArrays&,
                    std::vector<double>& out) override;

private:
    TrapezoidIntegrator integrator_;
};

// Converts a value as the conversion of a stored stage parameter to a
// number does; throws DefinitionError with the conversion's message.
double parameter_to_double(const JsonValue& value);

// Builds the stage of one stored record. Throws DefinitionError for an
// unknown type or a parameter that is not a number, ExpressionSyntaxError or
// DefinitionError for a bad expression.
ProcessorPtr make_processor(const ProcessorConfig& config);

// Runs the stages in order over one window. When a stage drops k samples
// from the front, the timestamps and every input lose their first k too.
std::pair<std::vector<double>, std::vector<double>> run_chain(const std::vector<Processor*>& stages,
                                                              std::span<const double> t, InputArrays inputs,
                                                              std::span<const double> seed);

// Working arrays of run_chain_into, kept between windows for their room.
struct ChainScratch {
    std::array<std::vector<double>, 2> values;
};

// The same over kept memory: the last stage writes over `out`, the stages
// before it into `scratch`; `inputs` loses the samples the stages drop.
// Returns how many samples were dropped from the front of `t`.
size_t run_chain_into(std::span<Processor* const> stages, std::span<const double> t, InputArrays& inputs,
                      std::span<const double> seed, ChainScratch& scratch, std::vector<double>& out);

// The expression identifier for an input named `name` at position `index`,
// avoiding `taken` and the built-in names.
std::string sanitize_identifier(const std::string& name, const std::vector<std::string>& taken, size_t index);

}  // namespace kelvara::pipeline
