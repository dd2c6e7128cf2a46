// Lexer and recursive-descent parser of the calculated-variable expression
// language. Precedence (loosest first): comparison, |, ^, &, + -, * / // %,
// unary + - ~, ** (right-associative, binding tighter than a unary operator on
// its left).
#include <QChar>
#include <QList>
#include <QString>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "core/expr/char_classes.h"
#include "core/expr/errors.h"
#include "core/expr/expression_ast.h"

namespace kelvara::pipeline {

// Turns the text of one expression into a tree stored as a flat vector of nodes.
// parse_expression() checks the length, lets the lexer cut the whole text into tokens, and then
// runs the parser over them. The parser has one method per precedence level, each calling the next
// tighter one, and they pass node indices to each other. Children are added before their parent,
// so a child's index is lower than its parent's and the root comes out last. A syntax error is
// thrown as an exception, and the half-built tree is dropped with it.
const std::array<std::string_view, 21> EXPR_NAMES{
    "abs",     "sqrt",    "sin", "cos",   "tan",     "asin",    "acos",  "atan", "atan2", "degrees", "radians",
    "exp",     "log",     "log10", "clip", "minimum", "maximum", "where", "pi",   "e",     "t",
};

namespace {

// Matched by exact case and after folding, so True is refused as a name while true is accepted.
constexpr std::array<std::string_view, 35> kReserved{
    "False", "None",   "True",  "and",   "as",       "assert", "async",  "await",    "break",
    "class", "continue", "def", "del",   "elif",     "else",   "except", "finally",  "for",
    "from",  "global", "if",    "import", "in",      "is",     "lambda", "nonlocal", "not",
    "or",    "pass",   "raise", "return", "try",     "while",  "with",   "yield",
};

enum class Tok { Number, Name, Op, LParen, RParen, LBrack, RBrack, Comma, End };

struct Token {
    // The default kind matters: next() returns an untouched token to signal the end of the text.
    Tok kind = Tok::End;
    std::string text;  // operator text or folded name
    double number = 0.0;
    bool integer_literal = false;
    size_t pos = 0;
};

[[noreturn]] void fail(const std::string& what, size_t pos) {
    // Positions are zero-based code point indices in the lexer and parser and become one-based
    // here.
    throw ExpressionSyntaxError("Invalid expression: " + what + " at position " + std::to_string(pos + 1));
}

bool is_name_start(char32_t c) {
    if (c == U'_') return true;
    return QChar::isLetter(c);
}

// Combining marks may continue a name but not start one, so an e followed by U+0301 stays one name
// and becomes a single letter when name() normalizes it.
bool is_name_part(char32_t c) {
    if (is_name_start(c)) return true;
    if (QChar::isDigit(c)) return true;
    const auto cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
           cat == QChar::Punctuation_Connector;
}

bool is_hex_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

class Lexer {
public:
    explicit Lexer(const std::string& text) {
        // Code points keep a character that needs two QChar units as one entry, and let error
        // positions count characters rather than bytes.
        const auto ucs4 = QString::fromStdString(text).toUcs4();
        for (auto c : ucs4) chars_.push_back(static_cast<char32_t>(c));
    }

    std::vector<Token> run() {
        std::vector<Token> out;
        while (true) {
            skip_blanks();
            Token t = next();
            out.push_back(t);
            // End is pushed before the loop stops, so the list is never empty and the parser has a
            // token to stop on.
            if (t.kind == Tok::End) break;
        }
        return out;
    }

private:
    char32_t peek(size_t off = 0) const { return i_ + off < chars_.size() ? chars_[i_ + off] : U'\0'; }

    void skip_blanks() {
        while (i_ < chars_.size()) {
            const char32_t c = chars_[i_];
            if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f') {
                ++i_;
            } else {
                break;
            }
        }
    }

    Token next() {
        Token t;
        t.pos = i_;
        // The position is already set, so an error at the end of the text points one past its last
        // character.
        if (i_ >= chars_.size()) return t;
        const char32_t c = peek();
        if (is_ascii_digit(c) || (c == U'.' && is_ascii_digit(peek(1)))) return number();
        if (is_name_start(c)) return name();
        auto single = [&](Tok kind) {
            t.kind = kind;
            t.text = std::string(1, static_cast<char>(c));
            ++i_;
            return t;
        };
        switch (c) {
            case U'(': return single(Tok::LParen);
            case U')': return single(Tok::RParen);
            case U'[': return single(Tok::LBrack);
            case U']': return single(Tok::RBrack);
            case U',': return single(Tok::Comma);
            default: break;
        }
        // Pairs are tried before single operators, otherwise ** would come out as two
        // multiplications.
        static constexpr std::array<std::string_view, 6> two{"**", "//", "<=", ">=", "==", "!="};
        for (auto op : two) {
            if (static_cast<char32_t>(op[0]) == c && static_cast<char32_t>(op[1]) == peek(1)) {
                t.kind = Tok::Op;
                t.text = std::string(op);
                i_ += 2;
                return t;
            }
        }
        static constexpr std::string_view one = "+-*/%&|^~<>";
        // The range test must come before the cast: U+012B cut to one byte is 0x2B and would pass
        // for a plus sign.
        if (c < 128 && one.find(static_cast<char>(c)) != std::string_view::npos) {
            t.kind = Tok::Op;
            t.text = std::string(1, static_cast<char>(c));
            ++i_;
            return t;
        }
        fail("unexpected character '" + QString::fromUcs4(&c, 1).toStdString() + "'", i_);
    }

    Token name() {
        Token t;
        t.pos = i_;
        t.kind = Tok::Name;
        const size_t start = i_;
        while (i_ < chars_.size() && is_name_part(chars_[i_])) ++i_;
        const QString raw = QString::fromUcs4(chars_.data() + start, static_cast<qsizetype>(i_ - start));
        // Folding makes a name typed in full-width letters equal to its ASCII spelling in later
        // comparisons.
        t.text = raw.normalized(QString::NormalizationForm_KC).toStdString();
        return t;
    }

    Token number() {
        Token t;
        t.pos = i_;
        t.kind = Tok::Number;
        std::string digits;
        if (peek() == U'0' && (peek(1) == U'x' || peek(1) == U'X')) {
            i_ += 2;
            // An underscore is accepted if a hex digit follows, even right after the prefix: 0x_FF
            // and 0xF_F both give the digits FF.
            while (is_hex_digit(peek()) || (peek() == U'_' && is_hex_digit(peek(1)))) {
                if (peek() != U'_') digits += static_cast<char>(peek());
                ++i_;
            }
            if (digits.empty()) fail("invalid hexadecimal literal", t.pos);
            t.integer_literal = true;
            // from_chars takes hex digits without the 0x prefix, so the prefix is not put in the
            // buffer.
            auto res = std::from_chars(digits.data(), digits.data() + digits.size(), t.number,
                                       std::chars_format::hex);
            if (res.ec != std::errc() && res.ec != std::errc::result_out_of_range) {
                fail("invalid hexadecimal literal", t.pos);
            }
            // With no fraction or exponent in a hex literal, out of range can only mean too large.
            if (res.ec == std::errc::result_out_of_range) t.number = HUGE_VAL;
        } else {
            auto take_digits = [&] {
                size_t n = 0;
                // An underscore must stand between two digits: 1_000 gives 1000, while in 1__0 the
                // scan stops at the first underscore and the check at the end of number() rejects
                // the literal.
                while (is_ascii_digit(peek()) || (peek() == U'_' && is_ascii_digit(peek(1)) && n > 0)) {
                    if (peek() != U'_') digits += static_cast<char>(peek());
                    ++i_;
                    ++n;
                }
                return n;
            };
            const size_t int_digits = take_digits();
            bool fraction = false, exponent = false;
            if (peek() == U'.') {
                fraction = true;
                digits += '.';
                ++i_;
                take_digits();
            }
            // The e is taken only if digits follow it, with or without a sign. In 1e+ it stays
            // unread and the final check rejects the literal.
            if ((peek() == U'e' || peek() == U'E') &&
                (is_ascii_digit(peek(1)) || ((peek(1) == U'+' || peek(1) == U'-') && is_ascii_digit(peek(2))))) {
                exponent = true;
                digits += 'e';
                ++i_;
                if (peek() == U'+' || peek() == U'-') {
                    digits += static_cast<char>(peek());
                    ++i_;
                }
                take_digits();
            }
            t.integer_literal = !fraction && !exponent;
            // 007 is refused, but 0, 00 and 007.5 pass: a run of zeros is allowed, and a fraction
            // or exponent means the literal is no integer.
            if (t.integer_literal && int_digits > 1 && digits[0] == '0' &&
                digits.find_first_not_of('0') != std::string::npos) {
                fail("leading zeros in a decimal integer", t.pos);
            }
            // from_chars ignores the locale, so the dot is the decimal separator whatever the
            // user's settings.
            auto res = std::from_chars(digits.data(), digits.data() + digits.size(), t.number);
            if (res.ec == std::errc::result_out_of_range) {
                // Overflow reads as an infinity, underflow as zero.
                t.number = digits.find('e') != std::string::npos && digits.find("e-") != std::string::npos
                               ? 0.0
                               : HUGE_VAL;
            } else if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) {
                fail("invalid number", t.pos);
            }
        }
        // A number must not touch a name or another dot. This stops 2x, 1.2.3 and 0x1G from
        // splitting into two tokens.
        if (is_name_part(peek()) || peek() == U'.') fail("invalid number literal", t.pos);
        return t;
    }

    std::vector<char32_t> chars_;
    size_t i_ = 0;
};

// Each parsing method starts at the current token, consumes what belongs to its construct and
// returns the index of the resulting node. The tree belongs to the caller and must outlive the
// parser.
class Parser {
public:
    Parser(std::vector<Token> tokens, ExpressionTree& tree) : toks_(std::move(tokens)), tree_(tree) {}

    void run() {
        if (toks_.front().kind == Tok::End) fail("empty expression", 0);
        tree_.root = expression();
        // A complete expression may be followed by leftovers, as in "a b" or "1)", and they are
        // rejected here.
        if (cur().kind != Tok::End) fail("unexpected '" + describe(cur()) + "'", cur().pos);
    }

private:
    // Counts the active expression() and factor() calls. A plain number uses two levels and each
    // pair of parentheses two more, so 49 nested pairs just reach the limit of 100 and a 50th
    // fails.
    struct DepthGuard {
        explicit DepthGuard(Parser& p) : parser(p) {
            if (++parser.depth_ > MAX_EXPRESSION_DEPTH) fail("expression nested too deeply", parser.cur().pos);
        }
        ~DepthGuard() { --parser.depth_; }
        Parser& parser;
    };

    static std::string describe(const Token& t) {
        switch (t.kind) {
            case Tok::End: return "end of expression";
            case Tok::Number: return "number";
            default: return t.text;
        }
    }

    // pos_ moves only past a token matched as something other than End, so the index stays inside
    // the list.
    const Token& cur() const { return toks_[pos_]; }
    bool is_op(const char* op) const { return cur().kind == Tok::Op && cur().text == op; }

    // The push may reallocate the vector: a Node reference taken earlier is then invalid, while
    // indices stay good.
    int add(Node node) {
        if (tree_.nodes.size() >= MAX_EXPRESSION_NODES) fail("expression too long", cur().pos);
        tree_.nodes.push_back(std::move(node));
        return static_cast<int>(tree_.nodes.size() - 1);
    }

    int binary(Op op, int lhs, int rhs) {
        Node n;
        n.kind = NodeKind::Binary;
        n.op = op;
        n.children = {lhs, rhs};
        return add(std::move(n));
    }

    int expression() {
        DepthGuard guard(*this);
        return comparison();
    }

    // a < b < c becomes one node with three children and two operators, so compare_ops is one
    // shorter than children. Without an operator the operand is returned as it is.
    int comparison() {
        int first = bit_or();
        Node n;
        n.kind = NodeKind::Compare;
        n.children.push_back(first);
        static const std::array<std::pair<const char*, Op>, 6> ops{{
            {"<", Op::Lt}, {"<=", Op::Le}, {">", Op::Gt}, {">=", Op::Ge}, {"==", Op::Eq}, {"!=", Op::Ne},
        }};
        while (cur().kind == Tok::Op) {
            Op found = Op::None;
            for (const auto& [text, op] : ops) {
                if (cur().text == text) found = op;
            }
            // Another operator, such as a stray ~, is left unread and reported as unexpected
            // further up.
            if (found == Op::None) break;
            ++pos_;
            n.compare_ops.push_back(found);
            n.children.push_back(bit_or());
        }
        if (n.compare_ops.empty()) return first;
        return add(std::move(n));
    }

    int bit_or() {
        int lhs = bit_xor();
        while (is_op("|")) {
            ++pos_;
            lhs = binary(Op::BitOr, lhs, bit_xor());
        }
        return lhs;
    }

    int bit_xor() {
        int lhs = bit_and();
        while (is_op("^")) {
            ++pos_;
            lhs = binary(Op::BitXor, lhs, bit_and());
        }
        return lhs;
    }

    int bit_and() {
        int lhs = sum();
        while (is_op("&")) {
            ++pos_;
            lhs = binary(Op::BitAnd, lhs, sum());
        }
        return lhs;
    }

    int sum() {
        int lhs = term();
        while (is_op("+") || is_op("-")) {
            const Op op = cur().text == "+" ? Op::Add : Op::Sub;
            ++pos_;
            // Feeding the result back in as the left operand makes the level left-associative: a -
            // b - c is (a - b) - c. The other binary loops work the same way.
            lhs = binary(op, lhs, term());
        }
        return lhs;
    }

    int term() {
        int lhs = factor();
        while (true) {
            Op op = Op::None;
            if (is_op("*")) op = Op::Mul;
            else if (is_op("/")) op = Op::Div;
            else if (is_op("//")) op = Op::FloorDiv;
            else if (is_op("%")) op = Op::Mod;
            if (op == Op::None) break;
            ++pos_;
            lhs = binary(op, lhs, factor());
        }
        return lhs;
    }

    int factor() {
        DepthGuard guard(*this);
        Op op = Op::None;
        if (is_op("+")) op = Op::Plus;
        else if (is_op("-")) op = Op::Neg;
        else if (is_op("~")) op = Op::Invert;
        if (op != Op::None) {
            ++pos_;
            Node n;
            n.kind = NodeKind::Unary;
            n.op = op;
            // The recursion allows stacked signs such as --x. Because power() is reached below the
            // sign, -x**2 is the negation of x**2.
            n.children = {factor()};
            return add(std::move(n));
        }
        return power();
    }

    int power() {
        int base = primary();
        if (is_op("**")) {
            ++pos_;
            // The exponent goes through factor(), which accepts a sign and leads back to power():
            // 2**-1 parses, and 2**3**2 is 2**(3**2), or 512.
            return binary(Op::Pow, base, factor());
        }
        return base;
    }

    // Suffixes are applied in a loop, each result becoming the operand of the next, so f(x)[1]
    // subscripts the call.
    int primary() {
        int node = atom();
        while (true) {
            if (cur().kind == Tok::LParen) {
                const Token& open = cur();
                const Node& callee = tree_.at(node);
                // f(x)(y) fails here, since the operand is by then a Call. Whether the name is a
                // known function is not checked.
                if (callee.kind != NodeKind::Name) fail("only a function name can be called", open.pos);
                ++pos_;
                Node call;
                call.kind = NodeKind::Call;
                // Copied before the arguments are parsed, because expression() adds nodes and can
                // leave callee dangling. The Name node stays in the arena without a parent.
                call.name = callee.name;
                // f() and f(x,) are both accepted; a comma with no argument before it fails in
                // atom().
                while (cur().kind != Tok::RParen) {
                    call.children.push_back(expression());
                    if (cur().kind == Tok::Comma) {
                        ++pos_;
                    } else if (cur().kind != Tok::RParen) {
                        fail("expected ',' or ')' but found '" + describe(cur()) + "'", cur().pos);
                    }
                }
                ++pos_;
                node = add(std::move(call));
            } else if (cur().kind == Tok::LBrack) {
                ++pos_;
                Node sub;
                sub.kind = NodeKind::Subscript;
                // The index may be any expression at this stage; its form is not checked and no
                // Delay node is made.
                sub.children = {node, expression()};
                if (cur().kind != Tok::RBrack) fail("expected ']' but found '" + describe(cur()) + "'", cur().pos);
                ++pos_;
                node = add(std::move(sub));
            } else {
                return node;
            }
        }
    }

    int atom() {
        // Unlike a Node reference, this one stays valid after later calls, because the token list
        // does not change during parsing.
        const Token& t = cur();
        switch (t.kind) {
            case Tok::Number: {
                ++pos_;
                Node n;
                n.kind = NodeKind::Number;
                n.number = t.number;
                n.integer_literal = t.integer_literal;
                return add(std::move(n));
            }
            case Tok::Name: {
                // Built-in names such as sin and t pass this test and become ordinary Name nodes.
                if (is_reserved_word(t.text)) fail("'" + t.text + "' is a reserved word", t.pos);
                ++pos_;
                Node n;
                n.kind = NodeKind::Name;
                n.name = t.text;
                return add(std::move(n));
            }
            case Tok::LParen: {
                ++pos_;
                int inner = expression();
                if (cur().kind != Tok::RParen) fail("expected ')' but found '" + describe(cur()) + "'", cur().pos);
                ++pos_;
                // Parentheses leave no node of their own; the inner index stands for the whole
                // group.
                return inner;
            }
            default: fail("unexpected '" + describe(t) + "'", t.pos);
        }
    }

    std::vector<Token> toks_;
    ExpressionTree& tree_;
    size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

bool is_reserved_word(const std::string& word) {
    for (auto r : kReserved) {
        if (r == word) return true;
    }
    return false;
}

ExpressionTreePtr parse_expression(const std::string& text) {
    // Tested before lexing, so an overlong text is refused before it is converted or cut into
    // tokens.
    if (text.size() > MAX_EXPRESSION_LENGTH) {
        throw ExpressionSyntaxError("Invalid expression: longer than " + std::to_string(MAX_EXPRESSION_LENGTH) +
                                    " characters");
    }
    auto tree = std::make_shared<ExpressionTree>();
    tree->text = text;
    Lexer lexer(text);
    Parser parser(lexer.run(), *tree);
    parser.run();
    // The caller gets a pointer to a const tree, which can be shared but not altered through it.
    return tree;
}

}  // namespace kelvara::pipeline
