// Scanner and translator of the typed expression form. Text is handled as
// code points; character classes come from Qt's Unicode tables.
#include "core/expr/typed_form.h"

#include <QChar>
#include <QList>
#include <QString>
#include <algorithm>
#include <unordered_set>

#include "core/expr/char_classes.h"

namespace kelvara::pipeline {
namespace {

using Text = std::u32string;

// Converts expressions between the typed form, where channels appear by name, and the compiled
// form, where they appear as identifiers. scan_typed() cuts typed text into number, reference and
// plain segments, and translate_expression(), delay_problem() and max_delay() each walk its
// result. reconstruct_expression() goes the other way and writes the names back through
// pretty_ref(). The length functions return how much matches at a position, with 0 for no match.
// Scanning works on code points, and results are returned as UTF-8.
Text to_u32(std::string_view s) {
    const auto ucs4 = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUcs4();
    return Text(reinterpret_cast<const char32_t*>(ucs4.constData()), static_cast<size_t>(ucs4.size()));
}

std::string to_utf8(const Text& s) {
    return QString::fromUcs4(s.data(), static_cast<qsizetype>(s.size())).toStdString();
}

// Letters and numbers of any script, and the underscore.
bool is_word(char32_t c) { return c == U'_' || QChar::isLetterOrNumber(c); }
// isDigit covers decimal digits alone, so a character like a superscript two can start a word
// here.
bool is_word_start(char32_t c) { return is_word(c) && !QChar::isDigit(c); }
bool is_line_break(char32_t c) { return c == U'\n' || c == U'\r'; }
bool is_quote(char32_t c) { return c == U'\'' || c == U'"'; }

// Keeps a reference to the text, which must outlive the cursor. A position saved from pos() lets a
// caller back out of a partial match with seek().
class Cursor {
public:
    Cursor(const Text& text, size_t pos) : s_(text), i_(pos) {}
    size_t pos() const { return i_; }
    char32_t peek(size_t off = 0) const { return i_ + off < s_.size() ? s_[i_ + off] : U'\0'; }
    bool at_end() const { return i_ >= s_.size(); }
    bool eat(char32_t c) {
        if (at_end() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    template <typename Pred>
    size_t eat_while(Pred p) {
        const size_t start = i_;
        while (!at_end() && p(s_[i_])) ++i_;
        return i_ - start;
    }
    void seek(size_t pos) { i_ = pos; }

private:
    const Text& s_;
    size_t i_;
};

// "[", blanks, "-", blanks, digits, blanks, "]"; the digits, or nothing (the
// cursor then stays where it was).
std::optional<Text> delay_suffix(Cursor& c, const Text& s) {
    const size_t start = c.pos();
    auto blanks = [&] { c.eat_while([](char32_t ch) { return ch == U' '; }); };
    // The bracket must be right at the cursor, so x [-1] with a blank before it has no suffix. [ -
    // 12 ] gives the digits 12, without the sign.
    if (c.eat(U'[')) {
        blanks();
        if (c.eat(U'-')) {
            blanks();
            const size_t d0 = c.pos();
            if (c.eat_while(is_ascii_digit) > 0) {
                const size_t d1 = c.pos();
                blanks();
                if (c.eat(U']')) return s.substr(d0, d1 - d0);
            }
        }
    }
    // A failed step at any point ends here, so [2], [-n] or [-1.5] is left whole for the caller to
    // scan.
    c.seek(start);
    return std::nullopt;
}

// Digits, optional fraction, optional exponent (the compiled form's number).
size_t number_length(const Text& s, size_t pos) {
    Cursor c(s, pos);
    const size_t int_digits = c.eat_while(is_ascii_digit);
    if (int_digits > 0) {
        if (c.eat(U'.')) c.eat_while(is_ascii_digit);
    } else {
        if (!(c.peek() == U'.' && is_ascii_digit(c.peek(1)))) return 0;
        c.eat(U'.');
        c.eat_while(is_ascii_digit);
    }
    const size_t mantissa_end = c.pos();
    if (c.eat(U'e') || c.eat(U'E')) {
        if (!c.eat(U'+')) c.eat(U'-');
        // An e without digits is not part of the number: 2e has length 1, and so has 3e-x, where
        // the sign is given back too.
        if (c.eat_while(is_ascii_digit) == 0) c.seek(mantissa_end);
    }
    return c.pos() - pos;
}

// The at-name starting at `pos` (a name start, word characters and dots,
// then groups of "[digits]" each followed by word characters and dots).
size_t at_name_length(const Text& s, size_t pos) {
    Cursor c(s, pos);
    if (!is_word_start(c.peek())) return 0;
    c.eat_while([](char32_t ch) { return is_word(ch) || ch == U'.'; });
    while (c.peek() == U'[') {
        const size_t before = c.pos();
        c.eat(U'[');
        if (c.eat_while(is_ascii_digit) == 0 || !c.eat(U']')) {
            // In a[2].b[-1] the group [2] belongs to the name, but [-1] is put back here so that
            // delay_suffix() can read it.
            c.seek(before);
            break;
        }
        c.eat_while([](char32_t ch) { return is_word(ch) || ch == U'.'; });
    }
    return c.pos() - pos;
}

// The quoted run starting at `pos` (at least one character inside), or 0.
size_t quoted_length(const Text& s, size_t pos) {
    const char32_t q = s[pos];
    size_t j = pos + 1;
    while (j < s.size() && s[j] != q && !is_line_break(s[j])) ++j;
    // An empty, unclosed or line-broken quote gives 0. Otherwise both quotes are counted: 'ab' has
    // length 4.
    if (j >= s.size() || s[j] != q || j == pos + 1) return 0;
    return j + 1 - pos;
}

long long saturated(const std::string& digits) {
    constexpr long long cap = 1'000'000'000'000LL;
    long long n = 0;
    for (char d : digits) {
        n = n * 10 + (d - '0');
        // Testing after each digit keeps n far from overflow for input of any length. The cap lies
        // well above MAX_SAMPLE_DELAY, so a capped value still fails the range check.
        if (n > cap) return cap;
    }
    return n;
}

// A channel's identifier must avoid these words: it would be taken for a built-in or be rejected
// by the parser.
bool is_reserved_for_stage(const std::string& word) { return is_expr_name(word) || is_reserved_word(word); }

}  // namespace

void NameMap::add(const std::string& display_name, const std::string& channel_id) {
    // The first channel added under a display name keeps it; a later one with the same name is
    // ignored.
    if (!ids_.contains(display_name)) ids_.insert_or_assign(display_name, channel_id);
}

bool is_expr_name(std::string_view name) {
    return std::find(EXPR_NAMES.begin(), EXPR_NAMES.end(), name) != EXPR_NAMES.end();
}

bool is_plain_identifier(std::string_view name) {
    const Text s = to_u32(name);
    // Stricter than is_word_start(), which also lets non-decimal number characters begin a word.
    // An empty name is refused.
    if (s.empty() || !(s[0] == U'_' || QChar::isLetter(s[0]))) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char32_t c) { return c == U'_' || QChar::isLetter(c) || QChar::isDigit(c); });
}

bool is_at_name(std::string_view name) {
    const Text s = to_u32(name);
    // The match must cover the whole name, so "Motor speed" fails at the blank.
    return !s.empty() && at_name_length(s, 0) == s.size();
}

std::string collapse_whitespace(std::string_view text) {
    const Text s = to_u32(text);
    Text out;
    size_t i = 0;
    bool pending_blank = false;
    while (i < s.size()) {
        const char32_t c = s[i];
        if (QChar::isSpace(c)) {
            pending_blank = true;
            ++i;
            continue;
        }
        // A blank is written only once a visible character follows, which drops leading and
        // trailing ones: "  a   + b " becomes "a + b".
        if (pending_blank && !out.empty()) out += U' ';
        pending_blank = false;
        if (is_quote(c)) {
            size_t j = i + 1;
            while (j < s.size() && s[j] != c && !is_line_break(s[j])) ++j;
            if (j < s.size() && s[j] == c) {
                // A closed quote is copied whole, because blanks inside it belong to the channel
                // name. Without a closing quote on the same line, the quote character is treated
                // as ordinary text.
                out.append(s, i, j + 1 - i);
                i = j + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return to_utf8(out);
}

// The segment texts joined in order give the input back. 2*'Motor speed'[-3] yields the number 2,
// the plain text *, and a reference named Motor speed with delay digits 3.
std::vector<TypedSegment> scan_typed(std::string_view folded) {
    const Text s = to_u32(folded);
    std::vector<TypedSegment> out;
    Text plain;
    auto flush = [&] {
        if (plain.empty()) return;
        TypedSegment seg;
        seg.text = to_utf8(plain);
        out.push_back(std::move(seg));
        plain.clear();
    };
    auto reference = [&](TypedReference::Form form, size_t begin, size_t name_begin, size_t name_len, size_t& i) {
        Cursor c(s, name_begin + name_len + (form == TypedReference::Form::Quoted ? 1 : 0));
        TypedReference ref;
        ref.form = form;
        ref.name = to_utf8(s.substr(name_begin, name_len));
        if (form == TypedReference::Form::Quoted) ref.quote = static_cast<char>(s[begin]);
        if (auto digits = delay_suffix(c, s)) ref.delay_digits = to_utf8(*digits);
        ref.text = to_utf8(s.substr(begin, c.pos() - begin));
        // Plain text gathered so far stands before this reference and must be pushed first to keep
        // the order.
        flush();
        TypedSegment seg;
        seg.is_reference = true;
        seg.text = ref.text;
        seg.reference = std::move(ref);
        out.push_back(std::move(seg));
        // i is the caller's scan position; moving it past the delay keeps the brackets from being
        // scanned again.
        i = c.pos();
    };
    size_t i = 0;
    while (i < s.size()) {
        const char32_t c = s[i];
        if (is_quote(c)) {
            if (const size_t n = quoted_length(s, i)) {
                // n counts both quotes, so the name starts one past i and is n - 2 long.
                reference(TypedReference::Form::Quoted, i, i + 1, n - 2, i);
                continue;
            }
        } else if (c == U'@') {
            if (const size_t n = at_name_length(s, i + 1)) {
                reference(TypedReference::Form::At, i, i + 1, n, i);
                continue;
            }
        } else if (const size_t n = number_length(s, i)) {
            flush();
            TypedSegment seg;
            seg.is_number = true;
            seg.text = to_utf8(s.substr(i, n));
            out.push_back(std::move(seg));
            i += n;
            continue;
        } else if (is_word_start(c)) {
            // A dot ends a bare name, so Motor.speed gives two references; the @ or quoted form
            // keeps it whole.
            size_t j = i + 1;
            while (j < s.size() && is_word(s[j])) ++j;
            reference(TypedReference::Form::Bare, i, i, j - i, i);
            continue;
        }
        // Operators, blanks and brackets arrive here, and so does a quote or @ that starts no
        // valid name.
        plain += c;
        ++i;
    }
    flush();
    return out;
}

Translation translate_expression(std::string_view folded, const NameMap& names) {
    Translation out;
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, std::string> ident_of;  // channel id -> identifier
    int counter = 0;
    auto identifier_for = [&](const std::string& channel_id, const std::string& display) {
        // Keyed by channel id, so two display names of one channel share the identifier from the
        // first use and the channel is listed once.
        if (const auto found = ident_of.find(channel_id); found != ident_of.end()) return found->second;
        std::string ident;
        const QString q = QString::fromStdString(display);
        // The display name is kept only if the parser would hand it back unchanged. The lexer
        // folds names to NFKC, so a name that folding alters gets a generated identifier instead.
        if (is_plain_identifier(display) && q.normalized(QString::NormalizationForm_KC) == q &&
            !is_reserved_for_stage(display) && !taken.contains(display)) {
            ident = display;
        } else {
            do {
                // A channel that is itself called _calc_v0 may hold that identifier already, so
                // the counter runs on to a free one.
                ident = "_calc_v" + std::to_string(counter++);
            } while (taken.contains(ident) || is_reserved_for_stage(ident));
        }
        taken.insert(ident);
        ident_of.emplace(channel_id, ident);
        // input_ids and identifiers grow together: the same index in both means the same channel.
        out.input_ids.push_back(channel_id);
        out.identifiers.push_back(ident);
        return ident;
    };
    // A replaced reference never runs into a neighbouring word: the two would
    // read as one identifier.
    auto append = [&](const std::string& piece, bool replaced, bool& last_replaced) {
        if (!piece.empty() && !out.compiled.empty()) {
            // Four bytes hold at least one whole UTF-8 character, so the first character of head
            // and the last of tail are intact even if a neighbour is cut.
            const Text head = to_u32(piece.substr(0, std::min<size_t>(piece.size(), 4)));
            const Text tail = to_u32(out.compiled.substr(out.compiled.size() - std::min<size_t>(out.compiled.size(), 4)));
            const bool glued = !head.empty() && !tail.empty() && (is_word(head.front()) || head.front() == U'.') &&
                               (is_word(tail.back()) || tail.back() == U'.');
            // 2'Motor speed' gives 2 _calc_v0, not 2_calc_v0. No blank is added between two pieces
            // that were both left as typed.
            if (glued && (replaced || last_replaced)) out.compiled += ' ';
        }
        out.compiled += piece;
        last_replaced = replaced;
    };
    bool last_replaced = false;
    for (const TypedSegment& seg : scan_typed(folded)) {
        if (!seg.is_reference) {
            append(seg.text, false, last_replaced);
            continue;
        }
        const TypedReference& ref = seg.reference;
        // A bare built-in wins over a channel of the same name; a channel called t is reached as
        // @t or 't'.
        if (ref.form == TypedReference::Form::Bare && is_expr_name(ref.name)) {
            append(seg.text, false, last_replaced);
            continue;
        }
        const std::string* id = names.find(ref.name);
        if (!id) {
            switch (ref.form) {
                case TypedReference::Form::Quoted: out.unknown.push_back(ref.quote + ref.name + ref.quote); break;
                case TypedReference::Form::At: out.unknown.push_back("@" + ref.name); break;
                case TypedReference::Form::Bare: out.unknown.push_back(ref.name); break;
            }
            // The unknown reference stays as typed and the loop goes on, so one pass collects all
            // unknown names, repeats included.
            append(seg.text, false, last_replaced);
            continue;
        }
        std::string piece = identifier_for(*id, ref.name);
        // The delay is written without blanks: [ - 3 ] becomes [-3].
        if (ref.delay_digits) piece += "[-" + *ref.delay_digits + "]";
        append(piece, true, last_replaced);
    }
    const auto first = out.compiled.find_first_not_of(' ');
    out.compiled = first == std::string::npos ? std::string() : out.compiled.substr(first, out.compiled.find_last_not_of(' ') + 1 - first);
    return out;
}

// Returns the first problem in reading order, or an empty string. The range is tested before the
// name, so foo[-0] gets the range message even if foo is unknown.
std::string delay_problem(std::string_view folded, const NameMap& names) {
    for (const TypedSegment& seg : scan_typed(folded)) {
        if (!seg.is_reference || !seg.reference.delay_digits) continue;
        const long long n = saturated(*seg.reference.delay_digits);
        if (n < 1) return "A sample delay must be at least 1 \u2014 x[-1] is the previous sample.";
        if (n > MAX_SAMPLE_DELAY) {
            return "A sample delay must be at most " + std::to_string(MAX_SAMPLE_DELAY) + " samples.";
        }
        const std::string& name = seg.reference.name;
        // The built-in t may be delayed without being a channel; pi[-1] is refused unless a
        // channel has that name.
        if (!names.find(name) && name != EXPR_SERIES) {
            return "A sample delay applies to a variable, and '" + name + "' is not one.";
        }
    }
    return {};
}

// Returns 0 if there is no delay. The result may exceed MAX_SAMPLE_DELAY, since that limit is
// tested in delay_problem() and not here.
long long max_delay(std::string_view folded) {
    long long most = 0;
    for (const TypedSegment& seg : scan_typed(folded)) {
        if (seg.is_reference && seg.reference.delay_digits) most = std::max(most, saturated(*seg.reference.delay_digits));
    }
    return most;
}

std::string quoted_ref(const std::string& name) {
    const bool single = name.find('\'') != std::string::npos;
    const bool dbl = name.find('"') != std::string::npos;
    // Double quotes serve a name such as driver's side, where the apostrophe would close a
    // single-quoted run early.
    return single && !dbl ? "\"" + name + "\"" : "'" + name + "'";
}

std::string pretty_ref(const std::string& name) {
    // A channel named t is not written bare, since it would be read back as the built-in; it
    // becomes @t. Motor.speed also gets the @, while "Motor speed" falls through to quotes.
    if (is_plain_identifier(name) && !is_expr_name(name)) return name;
    if (is_at_name(name)) return "@" + name;
    return quoted_ref(name);
}

std::string reconstruct_expression(std::string_view compiled,
                                   const std::unordered_map<std::string, std::string>& ident_to_name) {
    const Text s = to_u32(compiled);
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        if (size_t n = number_length(s, i)) {
            // A literal the stage reads in another base (0x1F) is one token.
            while (i + n < s.size() && (is_word(s[i + n]) || s[i + n] == U'.')) ++n;
            out += to_utf8(s.substr(i, n));
            i += n;
        } else if (is_word_start(s[i])) {
            size_t j = i + 1;
            while (j < s.size() && is_word(s[j])) ++j;
            const std::string ident = to_utf8(s.substr(i, j - i));
            const auto found = ident_to_name.find(ident);
            // Words without an entry, such as sin, are copied as they are. With _calc_v0 mapped to
            // Motor speed, _calc_v0[-1] + 2 becomes 'Motor speed'[-1] + 2.
            out += found == ident_to_name.end() ? ident : pretty_ref(found->second);
            i = j;
        } else {
            out += to_utf8(s.substr(i, 1));
            ++i;
        }
    }
    return out;
}

bool has_literal_division_by_zero(const ExpressionTree& tree) {
    for (const Node& node : tree.nodes) {
        if (node.kind != NodeKind::Binary || node.children.size() != 2) continue;
        if (node.op != Op::Div && node.op != Op::FloorDiv && node.op != Op::Mod) continue;
        const Node& divisor = tree.at(node.children[1]);
        // The divisor itself must be a literal. x / 0 and x % (0) match, as parentheses leave no
        // node, but x / -0 has a Unary node there and x / (1 - 1) a Binary one.
        if (divisor.kind == NodeKind::Number && divisor.number == 0.0) return true;
    }
    return false;
}

}  // namespace kelvara::pipeline
