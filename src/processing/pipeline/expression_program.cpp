#include "processing/pipeline/expression_program.h"

#include "core/expr/errors.h"
#include "processing/pipeline/expression_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace kelvara::pipeline {
namespace {

constexpr size_t kTile = 512;

struct Function {
    const char* name;
    int arity;
};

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
        case Op::BitAnd: return "&";
        case Op::BitOr: return "|";
        case Op::BitXor: return "^";
        default: return "?";
    }
}

// One operand of a tile: a pointer to `n` values, or a scalar.
struct Operand {
    const double* p = nullptr;
    double s = 0.0;
};

// Runs f over a tile for every scalar/array combination, keeping the inner
// loops free of branches so that they vectorise.
template <typename F>
[[gnu::always_inline]] inline void run_binary(F f, Operand a, Operand b, double* out, size_t n) {
    if (a.p && b.p) {
        for (size_t i = 0; i < n; ++i) out[i] = f(a.p[i], b.p[i]);
    } else if (a.p) {
        const double bs = b.s;
        for (size_t i = 0; i < n; ++i) out[i] = f(a.p[i], bs);
    } else {
        const double as = a.s;
        for (size_t i = 0; i < n; ++i) out[i] = f(as, b.p[i]);
    }
}

// Tile kernels are built for AVX2 as well as the baseline and the loader
// picks the best the processor offers. ThreadSanitizer's runtime is not
// ready when those choices are resolved at load time, so its builds keep
// the baseline only.
#if defined(__SANITIZE_THREAD__)
#define KELVARA_TILE_KERNEL
#else
#define KELVARA_TILE_KERNEL __attribute__((target_clones("avx2", "default")))
#endif

template <typename F>
[[gnu::always_inline]] inline void run_unary(F f, const double* a, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = f(a[i]);
}

KELVARA_TILE_KERNEL void tile_shift(const double* src, double minus, double* out,
                                                                   size_t n) {
    for (size_t j = 0; j < n; ++j) out[j] = src[j] - minus;
}


KELVARA_TILE_KERNEL void tile_binary(Op op, Operand a, Operand b, double* out, size_t n) {
    switch (op) {
        case Op::Add: return run_binary([](double x, double y) { return x + y; }, a, b, out, n);
        case Op::Sub: return run_binary([](double x, double y) { return x - y; }, a, b, out, n);
        case Op::Mul: return run_binary([](double x, double y) { return x * y; }, a, b, out, n);
        case Op::Div: return run_binary([](double x, double y) { return x / y; }, a, b, out, n);
        case Op::Lt: return run_binary([](double x, double y) { return math::truth(x < y); }, a, b, out, n);
        case Op::Le: return run_binary([](double x, double y) { return math::truth(x <= y); }, a, b, out, n);
        case Op::Gt: return run_binary([](double x, double y) { return math::truth(x > y); }, a, b, out, n);
        case Op::Ge: return run_binary([](double x, double y) { return math::truth(x >= y); }, a, b, out, n);
        case Op::Eq: return run_binary([](double x, double y) { return math::truth(x == y); }, a, b, out, n);
        case Op::Ne: return run_binary([](double x, double y) { return math::truth(x != y); }, a, b, out, n);
        default: return run_binary([op](double x, double y) { return apply_binary(op, x, y); }, a, b, out, n);
    }
}

}  // namespace

ExpressionProgram::ExpressionProgram(ExpressionTreePtr tree) : tree_(std::move(tree)), nodes_(tree_->nodes) {
    // Sample delays, innermost first (children precede their parents).
    for (auto& node : nodes_) {
        if (node.kind != NodeKind::Subscript) continue;
        const Node& target = nodes_[static_cast<size_t>(node.children[0])];
        const Node& index = nodes_[static_cast<size_t>(node.children[1])];
        if (target.kind != NodeKind::Name) {
            throw DefinitionError("Only a variable can be indexed, as a sample delay: x[-1]");
        }
        const std::string& name = target.name;
        const bool negated_literal = index.kind == NodeKind::Unary && index.op == Op::Neg &&
                                     nodes_[static_cast<size_t>(index.children[0])].kind == NodeKind::Number &&
                                     nodes_[static_cast<size_t>(index.children[0])].integer_literal;
        if (!negated_literal) {
            throw DefinitionError("'" + name + "[...]' is not a sample delay \u2014 write a negative constant, e.g. " +
                                  name + "[-1] for the previous sample");
        }
        const double n = nodes_[static_cast<size_t>(index.children[0])].number;
        if (n < 1) throw DefinitionError("Sample delay must be at least 1 (" + name + "[-1] is the previous sample)");
        if (n > static_cast<double>(MAX_SAMPLE_DELAY)) {
            throw DefinitionError("Sample delay must be at most " + std::to_string(MAX_SAMPLE_DELAY) + " samples");
        }
        node.kind = NodeKind::Delay;
        node.name = name;
        node.delay = static_cast<long long>(n);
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

bool ExpressionProgram::reads(const std::string& name) const {
    return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.name == name; });
}

std::vector<double> ExpressionProgram::evaluate(const std::vector<SlotBinding>& bindings, size_t length) const {
    std::vector<double> out(length);
    EvaluationScratch scratch;
    evaluate(bindings, out, scratch);
    return out;
}

void ExpressionProgram::evaluate(const std::vector<SlotBinding>& bindings, std::span<double> out,
                                 EvaluationScratch& scratch) const {
    const size_t count = nodes_.size();
    const size_t length = out.size();
    const auto& series = scratch.series;
    const auto& scalar = scratch.scalar;
    const size_t root = static_cast<size_t>(tree_->root);

    // The typing depends only on which slots are arrays and on the scalars'
    // values: a stream of windows with bindings of one shape types once.
    auto shape_of = [](const SlotBinding& b) -> char { return b.data == nullptr ? 0 : b.minus == 0.0 ? 1 : 2; };
    bool typed = scratch.typed_for == this && scratch.shape.size() == slots_.size() && bindings.size() >= slots_.size();
    for (size_t s = 0; typed && s < slots_.size(); ++s) {
        const char code = shape_of(bindings[s]);
        typed = code == scratch.shape[s] && (code != 0 || bindings[s].scalar == scratch.shape_scalar[s]);
    }
    if (!typed) {
        scratch.typed_for = nullptr;
        type_nodes(bindings, scratch);
        scratch.shape.resize(slots_.size());
        scratch.shape_scalar.resize(slots_.size());
        for (size_t s = 0; s < slots_.size(); ++s) {
            const SlotBinding& b = bindings.at(s);
            scratch.shape[s] = shape_of(b);
            scratch.shape_scalar[s] = b.scalar;
        }
        scratch.order.clear();
        for (size_t i = 0; i < count; ++i) {
            if (reachable_[i] && series[i]) scratch.order.push_back(static_cast<unsigned>(i));
        }
        scratch.tile = 0;
        scratch.typed_for = this;
    }

    if (!series[root]) {
        std::fill(out.begin(), out.end(), scalar[root]);
        return;
    }

    // Series nodes, tile by tile. Leaves read their bound arrays in place
    // (the time series is shifted into a tile of its own).
    const size_t tile = std::min(kTile, length);
    auto& offset = scratch.offset;
    if (scratch.tile != tile) {
        offset.assign(count, 0);
        size_t used = 0;
        for (unsigned i : scratch.order) {
            const bool leaf = nodes_[i].kind == NodeKind::Name || nodes_[i].kind == NodeKind::Delay;
            if (leaf && scratch.shape[static_cast<size_t>(node_slot_[i])] == 1) continue;
            offset[i] = used;
            used += tile;
        }
        if (scratch.tiles.size() < used) scratch.tiles.resize(used);
        scratch.ptr.assign(count, nullptr);
        scratch.tile = tile;
    }
    run_tiles(bindings, out, scratch);
}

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

void ExpressionProgram::run_tiles(const std::vector<SlotBinding>& bindings, std::span<double> out,
                                  EvaluationScratch& scratch) const {
    const size_t length = out.size();
    const size_t root = static_cast<size_t>(tree_->root);
    const auto& series = scratch.series;
    const auto& scalar = scratch.scalar;
    const auto& fn_of = scratch.function;
    const auto& offset = scratch.offset;
    auto& ptr = scratch.ptr;
    for (size_t start = 0; start < length; start += kTile) {
        const size_t n = std::min(kTile, length - start);
        auto operand = [&](int c) {
            const size_t k = static_cast<size_t>(c);
            return series[k] ? Operand{ptr[k], 0.0} : Operand{nullptr, scalar[k]};
        };
        for (const unsigned i : scratch.order) {
            const Node& node = nodes_[i];
            if (node.kind == NodeKind::Name || node.kind == NodeKind::Delay) {
                const SlotBinding& b = bindings[static_cast<size_t>(node_slot_[i])];
                if (b.minus == 0.0) {
                    ptr[i] = b.data + start;
                } else {
                    double* o = scratch.tiles.data() + offset[i];
                    tile_shift(b.data + start, b.minus, o, n);
                    ptr[i] = o;
                }
                continue;
            }
            // The root writes straight into the result.
            double* o = i == root ? out.data() + start : scratch.tiles.data() + offset[i];
            ptr[i] = o;
            switch (node.kind) {
                case NodeKind::Unary: {
                    const double* a = ptr[static_cast<size_t>(node.children[0])];
                    if (node.op == Op::Neg) {
                        run_unary([](double x) { return -x; }, a, o, n);
                    } else if (node.op == Op::Invert) {
                        run_unary([](double x) { return 1.0 - x; }, a, o, n);
                    } else {
                        std::copy(a, a + n, o);
                    }
                    break;
                }
                case NodeKind::Binary:
                    tile_binary(node.op, operand(node.children[0]), operand(node.children[1]), o, n);
                    break;
                case NodeKind::Compare:
                    tile_binary(node.compare_ops[0], operand(node.children[0]), operand(node.children[1]), o, n);
                    break;
                case NodeKind::Call: {
                    const int fn = fn_of[i];
                    const int arity = kFunctions[static_cast<size_t>(fn)].arity;
                    if (arity == 1) {
                        const double* a = ptr[static_cast<size_t>(node.children[0])];
                        switch (fn) {
                            case 0: run_unary([](double x) { return std::fabs(x); }, a, o, n); break;
                            case 1: run_unary([](double x) { return std::sqrt(x); }, a, o, n); break;
                            default: run_unary([fn](double x) { return apply_unary_function(fn, x); }, a, o, n);
                        }
                    } else if (arity == 2) {
                        auto a = operand(node.children[0]), b = operand(node.children[1]);
                        if (fn == 8) run_binary([](double y, double x) { return std::atan2(y, x); }, a, b, o, n);
                        if (fn == 15) run_binary(math::minimum, a, b, o, n);
                        if (fn == 16) run_binary(math::maximum, a, b, o, n);
                    } else {
                        const Operand a = operand(node.children[0]), b = operand(node.children[1]),
                                      c = operand(node.children[2]);
                        auto at = [](const Operand& v, size_t j) { return v.p ? v.p[j] : v.s; };
                        for (size_t j = 0; j < n; ++j) {
                            const double x = at(a, j);
                            o[j] = fn == 14 ? math::minimum(math::maximum(x, at(b, j)), at(c, j))
                                            : (x != 0.0 ? at(b, j) : at(c, j));
                        }
                    }
                    break;
                }
                default: break;
            }
        }
        if (ptr[root] != out.data() + start) {
            std::copy(ptr[root], ptr[root] + n, out.begin() + static_cast<std::ptrdiff_t>(start));
        }
    }
}

}  // namespace kelvara::pipeline

#undef KELVARA_TILE_KERNEL
