#pragma once
// Syntax tree of a calculated-variable expression: an immutable arena of
// nodes produced by parse_expression(). Nodes refer to their children by
// index; the root is the last node.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::pipeline {

enum class NodeKind : std::uint8_t {
    Number,     // literal; `integer_literal` when written without fraction or exponent
    Name,       // identifier (NFKC-folded)
    Subscript,  // children[0][children[1]], before sample-delay checking
    Delay,      // name[-delay]
    Unary,      // op in {'+', '-', '~'}
    Binary,     // arithmetic and logic operators
    Compare,    // one comparison, or a chain (more than two operands) that fails when evaluated
    Call,       // name(children...)
};

enum class Op : std::uint8_t {
    None,
    Add, Sub, Mul, Div, FloorDiv, Mod, Pow,
    BitAnd, BitOr, BitXor,
    Plus, Neg, Invert,
    Lt, Le, Gt, Ge, Eq, Ne,
};

struct Node {
    NodeKind kind = NodeKind::Number;
    Op op = Op::None;
    double number = 0.0;
    bool integer_literal = false;
    std::string name;         // Name, Delay, Call
    long long delay = 0;      // Delay
    std::vector<Op> compare_ops;  // Compare: one per operator
    std::vector<int> children;
};

struct ExpressionTree {
    std::string text;
    std::vector<Node> nodes;
    int root = -1;

    const Node& at(int i) const { return nodes[static_cast<size_t>(i)]; }
};

using ExpressionTreePtr = std::shared_ptr<const ExpressionTree>;

// Limits that keep a hostile expression (from a workspace file or an import)
// from exhausting the stack or memory; going past one is a syntax error.
inline constexpr size_t MAX_EXPRESSION_LENGTH = 10000;
inline constexpr int MAX_EXPRESSION_DEPTH = 100;
inline constexpr size_t MAX_EXPRESSION_NODES = 5000;
// The longest sample delay, x[-100000].
inline constexpr long long MAX_SAMPLE_DELAY = 100000;

// Built-in names of the expression language: the 18 functions, pi, e and t.
extern const std::array<std::string_view, 21> EXPR_NAMES;
inline constexpr std::string_view EXPR_SERIES = "t";

// Words the grammar keeps for itself: never names.
bool is_reserved_word(const std::string& word);

// Parses one expression; throws ExpressionSyntaxError.
ExpressionTreePtr parse_expression(const std::string& text);

}  // namespace kelvara::pipeline
