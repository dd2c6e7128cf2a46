/*
 * Turns an expression tree into a list of element operations and runs it over arrays in short
 * tiles. The constructor rewrites sample delays, marks the nodes the root needs and gives each
 * distinct variable and delay a slot, to which the caller binds an array or a scalar. On
 * evaluation type_nodes settles which nodes are arrays and computes the scalar ones, compile_steps
 * turns the array nodes into kernel calls with reusable tiles, and run_tiles carries them out. The
 * scratch keeps typing and steps between calls, so calls running at the same time need one each.
 */
#include "processing/pipeline/expression_program.h"

#include "core/expr/errors.h"
#include "processing/pipeline/expression_math.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace kelvara::pipeline {
namespace {

// Elements handled per pass through the steps. A working tile takes at most 512 * 8 = 4096 bytes,
// however long the recording is.
constexpr size_t kTile = 512;

struct Function {
    const char* name;
    int arity;
};

// The position in this table is the function's number, and code further down tests it: 0 abs, 1
// sqrt, 8 atan2, 14 clip, 15 minimum, 16 maximum, with where as what remains. An entry put in the
// middle would shift the cases of apply_unary_function, compile_steps, general_ternary and
// type_nodes.
constexpr std::array<Function, 18> kFunctions{{
    {"abs", 1}, {"sqrt", 1}, {"sin", 1}, {"cos", 1}, {"tan", 1}, {"asin", 1}, {"acos", 1},
    {"atan", 1}, {"atan2", 2}, {"degrees", 1}, {"radians", 1}, {"exp", 1}, {"log", 1},
    {"log10", 1}, {"clip", 3}, {"minimum", 2}, {"maximum", 2}, {"where", 3},
}};

int function_index(const std::string& name) {
    for (size_t i = 0; i < kFunctions.size(); ++i) {
        if (name == kFunctions[i].name) return static_cast<int>(i);
    }
    return -1;
}

// fn is a position in kFunctions; 8 has no case because atan2 takes two operands. Arguments
// outside a function's domain do not throw: sqrt(-1) and log(-1) give NaN.
double apply_unary_function(int fn, double x) {
    switch (fn) {
        case 0: return std::fabs(x);
        case 1: return std::sqrt(x);
        case 2: return std::sin(x);
        case 3: return std::cos(x);
        case 4: return std::tan(x);
        case 5: return std::asin(x);
        case 6: return std::acos(x);
        case 7: return std::atan(x);
        case 9: return math::degrees(x);
        case 10: return math::radians(x);
        case 11: return std::exp(x);
        case 12: return std::log(x);
        case 13: return std::log10(x);
        default: return std::numeric_limits<double>::quiet_NaN();
    }
}

// Used for scalar nodes by type_nodes and for arrays by general_binary, so both follow the same
// rules. Comparisons give 1.0 or 0.0; with a NaN operand != gives 1.0 and the others 0.0.
double apply_binary(Op op, double a, double b) {
    switch (op) {
        case Op::Add: return a + b;
        case Op::Sub: return a - b;
        case Op::Mul: return a * b;
        case Op::Div: return a / b;
        case Op::FloorDiv: return math::floor_div(a, b);
        case Op::Mod: return math::remainder(a, b);
        case Op::Pow: return std::pow(a, b);
        case Op::BitAnd: return math::truth(a != 0.0 && b != 0.0);
        case Op::BitOr: return math::truth(a != 0.0 || b != 0.0);
        case Op::BitXor: return math::truth((a != 0.0) != (b != 0.0));
        case Op::Lt: return math::truth(a < b);
        case Op::Le: return math::truth(a <= b);
        case Op::Gt: return math::truth(a > b);
        case Op::Ge: return math::truth(a >= b);
        case Op::Eq: return math::truth(a == b);
        case Op::Ne: return math::truth(a != b);
        default: return std::numeric_limits<double>::quiet_NaN();
    }
}

const char* op_text(Op op) {
    switch (op) {
        case Op::BitAnd:
            return "&";
        case Op::BitOr:
            return "|";
        case Op::BitXor:
            return "^";
        default:
            return "?";
    }
}

// Tile kernels are built for AVX2 as well as the baseline and the loader
// picks the best the processor offers. ThreadSanitizer's runtime is not
// ready when those choices are resolved at load time, so its builds keep
// the baseline only. A step that folds in its operand's operation must give
// the same bits as the two operations done apart: neither build has FMA, so
// a product and a sum round apart; a build for processors with FMA may
// contract them, so there a product is never folded into a sum.
#if defined(__SANITIZE_THREAD__)
#define KELVARA_TILE_KERNEL
#else
#define KELVARA_TILE_KERNEL __attribute__((target_clones("avx2", "default")))
#endif
#if defined(__FMA__)
constexpr bool kMayContract = true;
#else
constexpr bool kMayContract = false;
#endif

// The element operations with a kernel of their own.
struct AddOp {
    static double apply(double x, double y) { return x + y; }
};
struct SubOp {
    static double apply(double x, double y) { return x - y; }
};
struct MulOp {
    static double apply(double x, double y) { return x * y; }
};
struct DivOp {
    static double apply(double x, double y) { return x / y; }
};
struct LtOp {
    static double apply(double x, double y) { return math::truth(x < y); }
};
struct LeOp {
    static double apply(double x, double y) { return math::truth(x <= y); }
};
struct GtOp {
    static double apply(double x, double y) { return math::truth(x > y); }
};
struct GeOp {
    static double apply(double x, double y) { return math::truth(x >= y); }
};
struct EqOp {
    static double apply(double x, double y) { return math::truth(x == y); }
};
struct NeOp {
    static double apply(double x, double y) { return math::truth(x != y); }
};
struct MinOp {
    static double apply(double x, double y) { return math::minimum(x, y); }
};
struct MaxOp {
    static double apply(double x, double y) { return math::maximum(x, y); }
};
struct Atan2Op {
    static double apply(double y, double x) { return std::atan2(y, x); }
};
struct NegOp {
    static double apply(double x) { return -x; }
};
// Turns 1 into 0 and 0 into 1. Other numbers do not get here, since type_nodes accepts '~' on
// truth values only.
struct InvertOp {
    static double apply(double x) { return 1.0 - x; }
};
struct AbsOp {
    static double apply(double x) { return std::fabs(x); }
};
struct SqrtOp {
    static double apply(double x) { return std::sqrt(x); }
};

// Operand k of a step at position i: its array's value, or its scalar.
template <bool Array>
[[gnu::always_inline]] inline double operand(const double* p, double s, size_t i) {
    // Decided at compile time. The kernels fetch a register pointer for a scalar operand too, but
    // it is not read through, so it may be null or belong to something else.
    if constexpr (Array) {
        return p[i];
    } else {
        return s;
    }
}

// Operands are an array or a scalar as bit k of `Arrays` says; the loops
// carry no branch, so that they vectorise.
template <typename F, unsigned Arrays>
KELVARA_TILE_KERNEL void binary_kernel(const TileStep& st, const double* const* regs, double* __restrict out,
                                       size_t n) {
    const double* a = regs[st.in[0]];
    const double* b = regs[st.in[1]];
    const double as = st.scalar[0], bs = st.scalar[1];
    for (size_t i = 0; i < n; ++i) {
        out[i] = F::apply(operand<(Arrays & 1) != 0>(a, as, i), operand<(Arrays & 2) != 0>(b, bs, i));
    }
}

// A op1 (B op2 C), or (B op2 C) op1 A when the folded operation is the left
// operand: A is operand 0, B and C operands 1 and 2.
template <typename Outer, typename Inner, bool InnerLeft, unsigned Arrays>
KELVARA_TILE_KERNEL void folded_kernel(const TileStep& st, const double* const* regs, double* __restrict out,
                                       size_t n) {
    const double* a = regs[st.in[0]];
    const double* b = regs[st.in[1]];
    const double* c = regs[st.in[2]];
    const double as = st.scalar[0], bs = st.scalar[1], cs = st.scalar[2];
    // For (x - 3) / z with arrays x and z, A is z, B is x and C is 3. Arrays is then 1 + 2 = 3,
    // and InnerLeft is true because the order matters for division: the result is (x - 3) / z, not
    // z / (x - 3).
    for (size_t i = 0; i < n; ++i) {
        const double inner = Inner::apply(operand<(Arrays & 2) != 0>(b, bs, i), operand<(Arrays & 4) != 0>(c, cs, i));
        const double other = operand<(Arrays & 1) != 0>(a, as, i);
        out[i] = InnerLeft ? Outer::apply(inner, other) : Outer::apply(other, inner);
    }
}

template <typename F>
KELVARA_TILE_KERNEL void unary_kernel(const TileStep& st, const double* const* regs, double* __restrict out, size_t n) {
    const double* a = regs[st.in[0]];
    for (size_t i = 0; i < n; ++i) out[i] = F::apply(a[i]);
}

// The operators and functions without a kernel of their own, element by
// element (st.code names them).
void general_unary(const TileStep& st, const double* const* regs, double* out, size_t n) {
    const double* a = regs[st.in[0]];
    for (size_t i = 0; i < n; ++i) out[i] = apply_unary_function(st.code, a[i]);
}

template <unsigned Arrays>
void general_binary(const TileStep& st, const double* const* regs, double* out, size_t n) {
    const double* a = regs[st.in[0]];
    const double* b = regs[st.in[1]];
    const double as = st.scalar[0], bs = st.scalar[1];
    const Op op = static_cast<Op>(st.code);
    for (size_t i = 0; i < n; ++i) {
        out[i] = apply_binary(op, operand<(Arrays & 1) != 0>(a, as, i), operand<(Arrays & 2) != 0>(b, bs, i));
    }
}

// clip(x, lo, hi) (st.code 14) and where(c, a, b).
void general_ternary(const TileStep& st, const double* const* regs, double* out, size_t n) {
    const auto at = [&](int k, size_t j) { return st.arrays & (1u << k) ? regs[st.in[k]][j] : st.scalar[k]; };
    for (size_t j = 0; j < n; ++j) {
        // clip applies the lower bound first, so the upper one wins when they cross: clip(1, 4, 2)
        // is min(max(1, 4), 2) = 2. where takes its second argument for any condition other than
        // 0, NaN included.
        const double x = at(0, j);
        out[j] = st.code == 14 ? math::minimum(math::maximum(x, at(1, j)), at(2, j)) : (x != 0.0 ? at(1, j) : at(2, j));
    }
}

KELVARA_TILE_KERNEL void tile_shift(const double* src, double minus, double* __restrict out, size_t n) {
    for (size_t j = 0; j < n; ++j) out[j] = src[j] - minus;
}

// The kernel of F for two operands with these arrays (1: the first, 2: the
// second, 3: both).
template <typename F>
TileKernel binary_for(unsigned arrays) {
    // 0 does not occur, because a step is compiled only for a node with an array operand; the
    // default is therefore 3.
    switch (arrays) {
        case 1:
            return &binary_kernel<F, 1>;
        case 2:
            return &binary_kernel<F, 2>;
        default:
            return &binary_kernel<F, 3>;
    }
}

// Bit value 1 stands for the other operand, 2 and 4 for the two of the folded operation.
// compile_steps folds only operands that are arrays themselves, so 2 or 4 is set and the patterns
// run from 2 to 7.
template <typename Outer, typename Inner, bool InnerLeft>
TileKernel folded_for(unsigned arrays) {
    switch (arrays) {
        case 2:
            return &folded_kernel<Outer, Inner, InnerLeft, 2>;
        case 3:
            return &folded_kernel<Outer, Inner, InnerLeft, 3>;
        case 4:
            return &folded_kernel<Outer, Inner, InnerLeft, 4>;
        case 5:
            return &folded_kernel<Outer, Inner, InnerLeft, 5>;
        case 6:
            return &folded_kernel<Outer, Inner, InnerLeft, 6>;
        default:
            return &folded_kernel<Outer, Inner, InnerLeft, 7>;
    }
}

// Whether an operator's steps can fold in an operand's operation (and be
// folded in): the four arithmetic operators.
bool foldable(Op op) { return op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div; }

// Whether a step of `outer` may fold in an operand computed by `inner`.
bool folds_into(Op outer, Op inner) {
    // With FMA x + y * z stays two steps, while x * (y + z) still folds.
    return !(kMayContract && inner == Op::Mul && (outer == Op::Add || outer == Op::Sub));
}

// Calls `fn` with the element operation of one of the four arithmetic operators.
template <typename Fn>
TileKernel with_arithmetic(Op op, Fn&& fn) {
    switch (op) {
        case Op::Add:
            return fn(AddOp{});
        case Op::Sub:
            return fn(SubOp{});
        case Op::Mul:
            return fn(MulOp{});
        default:
            return fn(DivOp{});
    }
}

// Chosen once when the steps are compiled, so that the loop over tiles need not look at operators.
// Floor division, remainder, power and the truth operators end in general_binary, which reads the
// operator from st.code; the caller must set that.
TileKernel binary_kernel_for(Op op, unsigned arrays) {
    if (foldable(op)) return with_arithmetic(op, [&](auto f) { return binary_for<decltype(f)>(arrays); });
    switch (op) {
        case Op::Lt:
            return binary_for<LtOp>(arrays);
        case Op::Le:
            return binary_for<LeOp>(arrays);
        case Op::Gt:
            return binary_for<GtOp>(arrays);
        case Op::Ge:
            return binary_for<GeOp>(arrays);
        case Op::Eq:
            return binary_for<EqOp>(arrays);
        case Op::Ne:
            return binary_for<NeOp>(arrays);
        default:
            switch (arrays) {
                case 1:
                    return &general_binary<1>;
                case 2:
                    return &general_binary<2>;
                default:
                    return &general_binary<3>;
            }
    }
}

// Two nested choices turn operators known at run time into template arguments. This instantiates 4
// outer * 4 inner * 2 sides * 6 operand patterns = 192 kernels; a fifth foldable operator would
// make it 300.
TileKernel folded_kernel_for(Op outer, Op inner, bool inner_left, unsigned arrays) {
    return with_arithmetic(outer, [&](auto o) {
        return with_arithmetic(inner, [&](auto i) {
            using O = decltype(o);
            using I = decltype(i);
            return inner_left ? folded_for<O, I, true>(arrays) : folded_for<O, I, false>(arrays);
        });
    });
}

}  // namespace

void shift_values(std::span<const double> src, double minus, double* out) {
    tile_shift(src.data(), minus, out, src.size());
}

// nodes_ is filled from tree_, so tree_ must be declared before it in the class. The root's
// position still comes from tree_, which is why nodes are rewritten in place and none is removed.
ExpressionProgram::ExpressionProgram(ExpressionTreePtr tree) : tree_(std::move(tree)), nodes_(tree_->nodes) {
    // Sample delays, innermost first (children precede their parents).
    for (auto& node : nodes_) {
        if (node.kind != NodeKind::Subscript) continue;
        const Node& target = nodes_[static_cast<size_t>(node.children[0])];
        const Node& index = nodes_[static_cast<size_t>(node.children[1])];
        // As inner nodes are rewritten first, the target of x[-1][-1] is already a Delay here and
        // is refused as well.
        if (target.kind != NodeKind::Name) {
            throw DefinitionError("Only a variable can be indexed, as a sample delay: x[-1]");
        }
        const std::string& name = target.name;
        // The index of x[-2] is a negation node over the literal 2, so the sign is matched as a
        // node and the number below it is positive.
        const bool negated_literal = index.kind == NodeKind::Unary && index.op == Op::Neg &&
                                     nodes_[static_cast<size_t>(index.children[0])].kind == NodeKind::Number &&
                                     nodes_[static_cast<size_t>(index.children[0])].integer_literal;
        if (!negated_literal) {
            throw DefinitionError("'" + name + "[...]' is not a sample delay \u2014 write a negative constant, e.g. " +
                                  name + "[-1] for the previous sample");
        }
        const double n = nodes_[static_cast<size_t>(index.children[0])].number;
        // x[-0] has the accepted form but stops here with n = 0. Both range tests come before the
        // cast to long long, which is then exact.
        if (n < 1) throw DefinitionError("Sample delay must be at least 1 (" + name + "[-1] is the previous sample)");
        if (n > static_cast<double>(MAX_SAMPLE_DELAY)) {
            throw DefinitionError("Sample delay must be at most " + std::to_string(MAX_SAMPLE_DELAY) + " samples");
        }
        node.kind = NodeKind::Delay;
        node.name = name;
        node.delay = static_cast<long long>(n);
        // Makes the node a leaf, so the plain x and the index are no longer reached through it. An
        // expression of x[-1] alone asks for no binding of the undelayed x.
        node.children.clear();
        max_delay_ = std::max(max_delay_, node.delay);
    }
    // Only nodes the root depends on are evaluated.
    reachable_.assign(nodes_.size(), false);
    std::vector<int> stack{tree_->root};
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        if (reachable_[static_cast<size_t>(i)]) continue;
        reachable_[static_cast<size_t>(i)] = true;
        for (int c : nodes_[static_cast<size_t>(i)].children) stack.push_back(c);
    }
    collect_slots();
}

// Slots are numbered by first use in nodes_, and the bindings given to evaluate must follow that
// order. x - x[-1] + x has two slots, x with delay 0 and x with delay 1, and both plain x nodes
// share the first. Nodes that read no variable keep -1.
void ExpressionProgram::collect_slots() {
    node_slot_.assign(nodes_.size(), -1);
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const Node& n = nodes_[i];
        if (!reachable_[i]) continue;
        if (n.kind != NodeKind::Name && n.kind != NodeKind::Delay) continue;
        const long long delay = n.kind == NodeKind::Delay ? n.delay : 0;
        int slot = slot_of(n.name, delay);
        if (slot < 0) {
            slots_.push_back(Slot{n.name, delay});
            slot = static_cast<int>(slots_.size() - 1);
        }
        node_slot_[i] = slot;
    }
}

int ExpressionProgram::slot_of(const std::string& name, long long delay) const {
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].name == name && slots_[i].delay == delay) return static_cast<int>(i);
    }
    return -1;
}

// Also true when the name is read only with a delay, but not when it occurs only in nodes the root
// does not need.
bool ExpressionProgram::reads(const std::string& name) const {
    return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.name == name; });
}

// Starts with an empty scratch and so types the nodes anew on each call; the other overload can
// reuse that work.
std::vector<double> ExpressionProgram::evaluate(const std::vector<SlotBinding>& bindings, size_t length) const {
    std::vector<double> out(length);
    EvaluationScratch scratch;
    evaluate(bindings, out, scratch);
    return out;
}

// Each bound array must hold at least out.size() values, since nothing else limits the reads. out
// must not overlap a bound array, because the kernels declare their output __restrict.
void ExpressionProgram::evaluate(const std::vector<SlotBinding>& bindings, std::span<double> out,
                                 EvaluationScratch& scratch) const {
    const size_t length = out.size();
    const size_t root = static_cast<size_t>(tree_->root);

    // The typing depends only on which slots are arrays and on the scalars'
    // values (to the bit: -0 is not 0): a stream of windows with bindings of
    // one shape types and compiles once.
    auto shape_of = [](const SlotBinding& b) -> char { return b.data == nullptr ? 0 : b.minus == 0.0 ? 1 : 2; };
    auto same_value = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    // The size tests guard the unchecked indexing in the loop below. Too few bindings count as
    // untyped and end in the at() of type_nodes, which throws.
    bool typed = scratch.typed_for == this && scratch.shape.size() == slots_.size() && bindings.size() >= slots_.size();
    for (size_t s = 0; typed && s < slots_.size(); ++s) {
        // 0 is a scalar, 1 an array read in place, 2 an array shifted by minus. Scalars are
        // compared by value because compile_steps copies them into the steps; the amount of a
        // shift is not, because run_tiles reads it from the bindings each time.
        const char code = shape_of(bindings[s]);
        typed = code == scratch.shape[s] && (code != 0 || same_value(bindings[s].scalar, scratch.shape_scalar[s]));
    }
    if (!typed) {
        // Set again only at the end: if type_nodes throws, the next call must not take the
        // half-filled scratch for a finished one.
        scratch.typed_for = nullptr;
        type_nodes(bindings, scratch);
        scratch.shape.resize(slots_.size());
        scratch.shape_scalar.resize(slots_.size());
        for (size_t s = 0; s < slots_.size(); ++s) {
            const SlotBinding& b = bindings.at(s);
            scratch.shape[s] = shape_of(b);
            scratch.shape_scalar[s] = b.scalar;
        }
        if (scratch.series[root]) compile_steps(scratch);
        // The new steps have no addresses yet. 0 differs from the tile length of any non-empty
        // output and so forces the layout below.
        scratch.tile = 0;
        scratch.typed_for = this;
    }

    if (!scratch.series[root]) {
        std::fill(out.begin(), out.end(), scratch.scalar[root]);
        return;
    }

    // The working tiles, laid out for the tile length.
    const size_t tile = std::min(kTile, length);
    // The registers hold addresses into tiles, so they are set again for new steps or another tile
    // length, and only after the resize, which may move the storage. Outputs of 1200 and then 100
    // values change the tile from 512 to 100.
    if (scratch.tile != tile) {
        if (scratch.tiles.size() < scratch.tile_count * tile) scratch.tiles.resize(scratch.tile_count * tile);
        const size_t slots = slots_.size();
        for (size_t k = 0; k < scratch.steps.size(); ++k) {
            const TileStep& st = scratch.steps[k];
            scratch.regs[slots + k] = st.result ? nullptr : scratch.tiles.data() + st.tile * tile;
        }
        scratch.tile = tile;
    }
    run_tiles(bindings, out, scratch);
}

// Needs series, scalar and function from type_nodes and shape from evaluate. Scalar nodes get no
// step: in 2 * 3 + x the product is already 6 and becomes the scalar operand of one addition.
void ExpressionProgram::compile_steps(EvaluationScratch& scratch) const {
    const size_t count = nodes_.size();
    const size_t slots = slots_.size();
    const auto& series = scratch.series;
    const auto& scalar = scratch.scalar;
    auto child = [&](size_t i, size_t k) { return static_cast<size_t>(nodes_[i].children[k]); };
    auto arithmetic = [&](size_t i) {
        return reachable_[i] && series[i] && nodes_[i].kind == NodeKind::Binary && foldable(nodes_[i].op);
    };

    // Which operation each arithmetic step folds in: one of its operands'
    // when that operand is itself a plain arithmetic operation read only
    // there (the right one first, the term of a sum).
    std::vector<int> readers(count, 0);
    for (size_t i = 0; i < count; ++i) {
        if (!reachable_[i]) continue;
        for (int c : nodes_[i].children) ++readers[static_cast<size_t>(c)];
    }
    std::vector<int> folds(count, -1);
    std::vector<char> folded(count, 0);
    for (size_t i = 0; i < count; ++i) {
        if (!arithmetic(i)) continue;
        for (size_t k : {size_t{1}, size_t{0}}) {
            const size_t c = child(i, k);
            // An operand with a second reader must keep its own step, as that reader needs its
            // register. folds[c] < 0 limits a step to one folded operation: in a + b + c + d the
            // second sum folds in the first, and the third stays a step of its own that reads the
            // second.
            if (arithmetic(c) && readers[c] == 1 && folds[c] < 0 && folds_into(nodes_[i].op, nodes_[c].op)) {
                folds[i] = static_cast<int>(k);
                folded[c] = 1;
                break;
            }
        }
    }

    // One register per slot, then one per step; a unary plus reads its
    // operand's register.
    scratch.steps.clear();
    std::vector<unsigned> reg(count, 0);
    auto use = [&](TileStep& st, int k, size_t node) {
        if (series[node]) {
            st.in[k] = reg[node];
            st.arrays |= 1u << k;
        } else {
            st.scalar[k] = scalar[node];
        }
    };
    // Children come before their parents in nodes_, so an operand's register is known when it is
    // needed and the steps are listed in an order in which they can run.
    for (size_t i = 0; i < count; ++i) {
        if (!reachable_[i] || !series[i]) continue;
        const Node& node = nodes_[i];
        if (node.kind == NodeKind::Name || node.kind == NodeKind::Delay) {
            reg[i] = static_cast<unsigned>(node_slot_[i]);
            continue;
        }
        if (node.kind == NodeKind::Unary && node.op != Op::Neg && node.op != Op::Invert) {
            reg[i] = reg[child(i, 0)];
            continue;
        }
        // Gets neither step nor register: its only reader takes its two operands directly.
        if (folded[i]) continue;
        TileStep st;
        switch (node.kind) {
            case NodeKind::Unary:
                use(st, 0, child(i, 0));
                st.kernel = node.op == Op::Neg ? &unary_kernel<NegOp> : &unary_kernel<InvertOp>;
                break;
            case NodeKind::Binary:
            case NodeKind::Compare:
                if (folds[i] >= 0) {
                    // k is the side of the folded operand. For x + y * z it is 1 and the operands
                    // become x, y, z; for (x - y) / z it is 0 and they become z, x, y. The kernel
                    // is picked last because it depends on the bits that use sets in st.arrays.
                    const size_t k = static_cast<size_t>(folds[i]);
                    const size_t inner = child(i, k);
                    use(st, 0, child(i, 1 - k));
                    use(st, 1, child(inner, 0));
                    use(st, 2, child(inner, 1));
                    st.kernel = folded_kernel_for(node.op, nodes_[inner].op, k == 0, st.arrays);
                } else {
                    // type_nodes has already refused chained comparisons, so the first operator is
                    // the only one.
                    const Op op = node.kind == NodeKind::Compare ? node.compare_ops[0] : node.op;
                    use(st, 0, child(i, 0));
                    use(st, 1, child(i, 1));
                    st.code = static_cast<int>(op);
                    st.kernel = binary_kernel_for(op, st.arrays);
                }
                break;
            case NodeKind::Call: {
                const int fn = scratch.function[i];
                st.code = fn;
                for (size_t k = 0; k < node.children.size(); ++k) use(st, static_cast<int>(k), child(i, k));
                const int arity = kFunctions[static_cast<size_t>(fn)].arity;
                if (arity == 1) {
                    st.kernel = fn == 0 ? &unary_kernel<AbsOp> : fn == 1 ? &unary_kernel<SqrtOp> : &general_unary;
                } else if (arity == 2) {
                    st.kernel = fn == 8    ? binary_for<Atan2Op>(st.arrays)
                                : fn == 15 ? binary_for<MinOp>(st.arrays)
                                           : binary_for<MaxOp>(st.arrays);
                } else {
                    st.kernel = &general_ternary;
                }
                break;
            }
            default:
                break;
        }
        reg[i] = static_cast<unsigned>(slots + scratch.steps.size());
        scratch.steps.push_back(st);
    }

    // The result: written by the last step, or copied from a slot's array.
    const size_t root = static_cast<size_t>(tree_->root);
    scratch.result_reg = reg[root];
    // A root whose register is a slot is a bare variable or delay, perhaps under a unary plus. No
    // step writes the output then, and run_tiles copies it.
    scratch.result_copied = reg[root] < slots;
    if (!scratch.result_copied) scratch.steps[reg[root] - slots].result = true;

    // Working tiles: a step's tile is free again after its last reader, and
    // never one its own step reads. Shifted slots keep a tile each.
    std::vector<size_t> last_read(scratch.steps.size(), 0);
    // Goes through the steps in running order, so the last assignment leaves the latest reader.
    // Registers below slots belong to bindings and take no part.
    for (size_t k = 0; k < scratch.steps.size(); ++k) {
        for (int j = 0; j < 3; ++j) {
            if ((scratch.steps[k].arrays >> j & 1u) && scratch.steps[k].in[j] >= slots) {
                last_read[scratch.steps[k].in[j] - slots] = k;
            }
        }
    }
    std::vector<size_t> free_tiles;
    size_t tiles = 0;
    for (size_t k = 0; k < scratch.steps.size(); ++k) {
        TileStep& st = scratch.steps[k];
        // The output tile is taken before the operands' tiles are given back, as a kernel's output
        // must not overlap its inputs. In exp(sin(sqrt(abs(x)))) abs gets tile 0, sqrt gets 1 and
        // frees 0, sin takes 0 and frees 1, and exp writes to the output: two tiles are enough.
        if (!st.result) {
            if (free_tiles.empty()) {
                st.tile = tiles++;
            } else {
                st.tile = free_tiles.back();
                free_tiles.pop_back();
            }
        }
        for (int j = 0; j < 3; ++j) {
            if (!(st.arrays >> j & 1u) || st.in[j] < slots) continue;
            const size_t producer = st.in[j] - slots;
            if (last_read[producer] == k) {
                free_tiles.push_back(scratch.steps[producer].tile);
                last_read[producer] = SIZE_MAX;  // read twice by this step: freed once
            }
        }
    }
    scratch.shifted.clear();
    scratch.shift_tile.assign(slots, 0);
    for (size_t s = 0; s < slots; ++s) {
        // Numbered after the tiles of the steps and not reused, because run_tiles fills them
        // before the first step and a step anywhere in the list may read them.
        if (scratch.shape[s] != 2) continue;
        scratch.shifted.push_back(static_cast<unsigned>(s));
        scratch.shift_tile[s] = tiles++;
    }
    scratch.tile_count = tiles;
    scratch.regs.assign(slots + scratch.steps.size(), nullptr);
}

// Settles for each needed node whether it is an array, whether it is a truth value, its value if
// scalar and its function number. Wrong operand types, unknown functions and wrong argument counts
// are therefore reported at evaluation, and only for nodes the root depends on.
void ExpressionProgram::type_nodes(const std::vector<SlotBinding>& bindings, EvaluationScratch& scratch) const {
    const size_t count = nodes_.size();
    auto& series = scratch.series;
    auto& is_truth = scratch.truth;
    auto& scalar = scratch.scalar;
    auto& fn_of = scratch.function;
    series.assign(count, 0);
    is_truth.assign(count, 0);
    scalar.assign(count, 0.0);
    fn_of.assign(count, -1);

    // Types and scalar values, children before parents.
    for (size_t i = 0; i < count; ++i) {
        if (!reachable_[i]) continue;
        const Node& n = nodes_[i];
        auto child = [&](size_t k) { return static_cast<size_t>(n.children[k]); };
        switch (n.kind) {
            case NodeKind::Number: scalar[i] = n.number; break;
            case NodeKind::Name:
            case NodeKind::Delay: {
                // at() throws when fewer values are bound than there are slots. A variable counts
                // as a number even if it holds only 0 and 1, since its truth mark stays 0.
                const SlotBinding& b = bindings.at(static_cast<size_t>(node_slot_[i]));
                series[i] = b.data != nullptr;
                scalar[i] = b.scalar;
                break;
            }
            case NodeKind::Subscript: throw EvaluationError("Only a variable can be indexed, as a sample delay: x[-1]");
            case NodeKind::Unary: {
                const size_t a = child(0);
                if (n.op == Op::Invert && !is_truth[a]) {
                    throw EvaluationError("'~' applies to truth values (comparisons) only, not to numbers");
                }
                series[i] = series[a];
                // A unary plus or minus yields a number, so ~(+(a < b)) is refused although ~(a <
                // b) is accepted.
                is_truth[i] = n.op == Op::Invert;
                if (!series[i]) {
                    scalar[i] = n.op == Op::Neg ? -scalar[a] : n.op == Op::Invert ? 1.0 - scalar[a] : scalar[a];
                }
                break;
            }
            case NodeKind::Binary: {
                const size_t a = child(0), b = child(1);
                const bool logic = n.op == Op::BitAnd || n.op == Op::BitOr || n.op == Op::BitXor;
                if (logic && !(is_truth[a] && is_truth[b])) {
                    throw EvaluationError(std::string("'") + op_text(n.op) +
                                          "' combines truth values (comparisons) only, not numbers");
                }
                // Arithmetic on truth values yields a number: (a < b) + (c < d) cannot be combined
                // with & afterwards.
                is_truth[i] = logic;
                series[i] = series[a] || series[b];
                if (!series[i]) scalar[i] = apply_binary(n.op, scalar[a], scalar[b]);
                break;
            }
            case NodeKind::Compare: {
                if (n.compare_ops.size() > 1) {
                    throw EvaluationError("Comparisons cannot be chained: write (a < b) & (b < c)");
                }
                const size_t a = child(0), b = child(1);
                is_truth[i] = 1;
                series[i] = series[a] || series[b];
                if (!series[i]) scalar[i] = apply_binary(n.compare_ops[0], scalar[a], scalar[b]);
                break;
            }
            case NodeKind::Call: {
                const int fn = function_index(n.name);
                if (fn < 0) throw EvaluationError("'" + n.name + "' is not a function");
                const int arity = kFunctions[static_cast<size_t>(fn)].arity;
                if (static_cast<int>(n.children.size()) != arity) {
                    throw EvaluationError(n.name + "() takes " + std::to_string(arity) + " argument" +
                                          (arity == 1 ? "" : "s") + " (" + std::to_string(n.children.size()) +
                                          " given)");
                }
                fn_of[i] = fn;
                bool any_series = false;
                for (int c : n.children) any_series = any_series || series[static_cast<size_t>(c)];
                series[i] = any_series;
                // Without an array argument the value is computed here by the same rules as in the
                // kernels, and the call never becomes a step.
                if (!any_series) {
                    const double x = scalar[child(0)];
                    if (arity == 1) {
                        scalar[i] = apply_unary_function(fn, x);
                    } else if (fn == 8) {
                        scalar[i] = std::atan2(x, scalar[child(1)]);
                    } else if (fn == 15) {
                        scalar[i] = math::minimum(x, scalar[child(1)]);
                    } else if (fn == 16) {
                        scalar[i] = math::maximum(x, scalar[child(1)]);
                    } else if (fn == 14) {
                        scalar[i] = math::minimum(math::maximum(x, scalar[child(1)]), scalar[child(2)]);
                    } else {
                        scalar[i] = x != 0.0 ? scalar[child(1)] : scalar[child(2)];
                    }
                }
                break;
            }
        }
    }

}

// Runs the whole list of steps for one tile before going on to the next. evaluate must have set
// the registers for scratch.tile; with an empty output that is 0, but the loop is not entered.
void ExpressionProgram::run_tiles(const std::vector<SlotBinding>& bindings, std::span<double> out,
                                  EvaluationScratch& scratch) const {
    const size_t length = out.size();
    const size_t tile = scratch.tile;
    const size_t slots = slots_.size();
    const std::vector<char>& shape = scratch.shape;
    const std::vector<TileStep>& steps = scratch.steps;
    const double** regs = scratch.regs.data();
    double* tiles = scratch.tiles.data();
    for (size_t start = 0; start < length; start += tile) {
        // 1200 values with a tile of 512 make passes of 512, 512 and 176. Working tiles stay a
        // full tile apart in the short last pass too.
        const size_t n = std::min(tile, length - start);
        // Slots read their bound arrays in place, or shifted into a tile.
        for (size_t s = 0; s < slots; ++s) {
            // Set anew for each pass, as it moves along the bound array, while the registers of
            // the steps keep their addresses.
            if (shape[s] == 1) regs[s] = bindings[s].data + start;
        }
        for (const unsigned s : scratch.shifted) {
            double* o = tiles + scratch.shift_tile[s] * tile;
            // minus comes from the current bindings, so it may change between calls without new
            // steps as long as it stays non-zero.
            tile_shift(bindings[s].data + start, bindings[s].minus, o, n);
            regs[s] = o;
        }
        double* result = out.data() + start;
        // Later steps read what earlier ones left in their tiles, so the order of the list must be
        // kept; only the result step writes to the output itself.
        for (const TileStep& st : steps) st.kernel(st, regs, st.result ? result : tiles + st.tile * tile, n);
        if (scratch.result_copied) std::copy(regs[scratch.result_reg], regs[scratch.result_reg] + n, result);
    }
}

}  // namespace kelvara::pipeline

#undef KELVARA_TILE_KERNEL
