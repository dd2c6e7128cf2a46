#pragma once
// A parsed expression turned into something that evaluates whole arrays:
// sample delays checked and bound, every reference resolved to a slot, and a
// flat node order evaluated tile by tile (never per sample), so temporaries
// stay in cache whatever the window length.
#include "core/expr/expression_ast.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvara::pipeline {

// What one name or delayed name reads during an evaluation.
struct SlotBinding {
    const double* data = nullptr;  // output position j reads data[j] - minus; null for a scalar
    double minus = 0.0;
    double scalar = 0.0;
};

struct TileStep;
// Computes one step over `n` samples of a tile into `out`; `regs` holds the
// tile's array of every register.
using TileKernel = void (*)(const TileStep& step, const double* const* regs, double* out, size_t n);

// One pass of a compiled evaluation over a tile: an operation, or an
// operation with the operation of one of its operands folded in, so that the
// intermediate never goes through memory.
struct TileStep {
    TileKernel kernel = nullptr;
    unsigned in[3] = {0, 0, 0};          // the registers read (unused for a scalar operand)
    double scalar[3] = {0.0, 0.0, 0.0};  // the scalar operands
    int code = 0;                        // the operator or function of a general kernel
    unsigned arrays = 0;                 // bit k: operand k is an array (general kernels)
    size_t tile = 0;                     // the working tile written (unless the result)
    bool result = false;                 // writes the evaluation's result
};

// Working memory of evaluations, kept by the caller between windows so that
// a stream of short windows allocates nothing.
struct EvaluationScratch {
    std::vector<char> series, truth;
    std::vector<double> scalar;
    std::vector<int> function;
    std::vector<double> tiles;
    // The typing of the last evaluation, kept while the bindings keep their
    // shape: per slot 0 for a scalar (with its value), 1 for an array read in
    // place, 2 for a shifted array.
    const void* typed_for = nullptr;
    std::vector<char> shape;
    std::vector<double> shape_scalar;
    // The compiled evaluation of that typing: the steps in order, one
    // register per slot and one per step, the working tiles they use and
    // the register holding the result when no step writes it.
    std::vector<TileStep> steps;
    std::vector<const double*> regs;
    std::vector<unsigned> shifted;   // slots read through a shifted tile
    std::vector<size_t> shift_tile;  // per slot: its shifted tile
    size_t tile_count = 0;
    unsigned result_reg = 0;
    bool result_copied = false;
    size_t tile = 0;
};

// Writes src[j] - minus to out[j]: the values a binding with that `minus`
// reads. `out` overlaps no part of `src`.
void shift_values(std::span<const double> src, double minus, double* out);

class ExpressionProgram {
public:
    // One distinct (name, delay) the expression reads; delay 0 is the name itself.
    struct Slot {
        std::string name;
        long long delay = 0;
    };

    // Checks every sample delay (innermost first) and throws DefinitionError
    // on the first bad one.
    explicit ExpressionProgram(ExpressionTreePtr tree);

    const std::string& text() const { return tree_->text; }
    const std::vector<Slot>& slot_list() const { return slots_; }
    // The largest delay used, 0 without delays.
    long long max_delay() const { return max_delay_; }
    // Whether the name is read (plainly or delayed) outside a call position.
    bool reads(const std::string& name) const;

    // Evaluates with one binding per slot over `length` output samples
    // (`out` overlaps no bound array). A result that is one number is
    // repeated to the length; a truth value becomes 1.0 or 0.0. Throws
    // EvaluationError.
    void evaluate(const std::vector<SlotBinding>& bindings, std::span<double> out, EvaluationScratch& scratch) const;
    std::vector<double> evaluate(const std::vector<SlotBinding>& bindings, size_t length) const;

private:
    void collect_slots();
    // Types every reachable node and computes the scalar ones; throws EvaluationError.
    void type_nodes(const std::vector<SlotBinding>& bindings, EvaluationScratch& scratch) const;
    // Turns the typed series nodes into steps and assigns their working tiles.
    void compile_steps(EvaluationScratch& scratch) const;
    void run_tiles(const std::vector<SlotBinding>& bindings, std::span<double> out, EvaluationScratch& scratch) const;
    int slot_of(const std::string& name, long long delay) const;

    ExpressionTreePtr tree_;
    std::vector<Node> nodes_;      // the tree with sample delays resolved
    std::vector<bool> reachable_;  // nodes the root depends on
    std::vector<int> node_slot_;   // per Name/Delay node: its slot
    std::vector<Slot> slots_;
    long long max_delay_ = 0;
};

}  // namespace kelvara::pipeline
