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

// Working memory of evaluations, kept by the caller between windows so that
// a stream of short windows allocates nothing.
struct EvaluationScratch {
    std::vector<char> series, truth;
    std::vector<double> scalar;
    std::vector<int> function;
    std::vector<double> tiles;
    std::vector<const double*> ptr;
    std::vector<size_t> offset;
    // The typing of the last evaluation, kept while the bindings keep their
    // shape: per slot 0 for a scalar (with its value), 1 for an array read in
    // place, 2 for a shifted array; and the series nodes in evaluation order.
    const void* typed_for = nullptr;
    std::vector<char> shape;
    std::vector<double> shape_scalar;
    std::vector<unsigned> order;
    size_t tile = 0;
};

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

    // Evaluates with one binding per slot over `length` output samples.
    // A result that is one number is repeated to the length; a truth value
    // becomes 1.0 or 0.0. Throws EvaluationError.
    void evaluate(const std::vector<SlotBinding>& bindings, std::span<double> out, EvaluationScratch& scratch) const;
    std::vector<double> evaluate(const std::vector<SlotBinding>& bindings, size_t length) const;

private:
    void collect_slots();
    // Types every reachable node and computes the scalar ones; throws EvaluationError.
    void type_nodes(const std::vector<SlotBinding>& bindings, EvaluationScratch& scratch) const;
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
