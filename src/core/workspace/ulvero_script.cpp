// The earlier tool's script identifiers: how it mangled variable names, and
// the translation of its scripts into expressions over calculated-variable
// inputs.
#include "core/workspace/ulvero_import.h"

#include "core/expr/expression_ast.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <set>

namespace kelvara {
namespace {

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_hex_digit(char32_t c) { return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }

bool is_word_char(char32_t c) { return c == U'_' || QChar::isLetterOrNumber(c); }

std::u32string to_u32(std::string_view s) {
    const auto ucs4 = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

std::string to_utf8(const char32_t* p, std::size_t n) {
    return QString::fromUcs4(p, static_cast<qsizetype>(n)).toStdString();
}

// End of the numeric literal starting at `i`, read as the expression
// language reads one: "0x" and hexadecimal digits, or digits, a fraction and
// an exponent, with "_" between digits. Letters glued to it stay with it, so
// no name is read out of "1e5" or "0x1F".
std::size_t literal_end(const std::u32string& s, std::size_t i) {
    auto at = [&](std::size_t k) { return k < s.size() ? s[k] : U'\0'; };
    if (at(i) == U'0' && (at(i + 1) == U'x' || at(i + 1) == U'X')) {
        i += 2;
        while (is_hex_digit(at(i)) || at(i) == U'_') ++i;
    } else {
        while (is_ascii_digit(at(i)) || at(i) == U'_') ++i;
        if (at(i) == U'.') {
            ++i;
            while (is_ascii_digit(at(i)) || at(i) == U'_') ++i;
        }
        if ((at(i) == U'e' || at(i) == U'E') &&
            (is_ascii_digit(at(i + 1)) || ((at(i + 1) == U'+' || at(i + 1) == U'-') && is_ascii_digit(at(i + 2))))) {
            i += 2;
            while (is_ascii_digit(at(i)) || at(i) == U'_') ++i;
        }
    }
    while (i < s.size() && is_word_char(s[i])) ++i;
    return i;
}

bool is_builtin(const std::string& name) {
    const auto& names = pipeline::EXPR_NAMES;
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string mangle_name(std::string_view name) {
    const std::u32string s = to_u32(name);
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        if (c == U'[' || c == U']') {
            out += "___";
        } else if (is_word_char(c)) {
            out += to_utf8(&c, 1);
        } else {
            out += '_';
        }
    }
    return out;
}

TranslatedScript translate_script(std::string_view script, const OrderedMap<std::string, std::string>& variables) {
    const std::u32string s = to_u32(script);
    TranslatedScript out;
    OrderedMap<std::string, std::string> identifier_of;  // channel id -> identifier
    std::set<std::string> unresolved;
    std::size_t i = 0;
    while (i < s.size()) {
        const char32_t c = s[i];
        if (is_ascii_digit(c) || (c == U'.' && i + 1 < s.size() && is_ascii_digit(s[i + 1]))) {
            const std::size_t end = literal_end(s, i);
            out.expr += to_utf8(s.data() + i, end - i);
            i = end;
        } else if (is_word_char(c)) {
            // A word: a letter (any script, so a Greek variable name is found
            // too) or "_", then letters, digits and "_".
            std::size_t end = i + 1;
            while (end < s.size() && is_word_char(s[end])) ++end;
            const std::string token = to_utf8(s.data() + i, end - i);
            i = end;
            if (const std::string* channel_id = variables.find(token)) {
                if (!identifier_of.contains(*channel_id)) {
                    const std::string identifier = "_calc_v" + std::to_string(identifier_of.size());
                    identifier_of.insert_or_assign(*channel_id, identifier);
                    out.inputs.push_back(*channel_id);
                    out.identifiers.push_back(identifier);
                }
                out.expr += *identifier_of.find(*channel_id);
            } else {
                if (!is_builtin(token)) unresolved.insert(token);
                out.expr += token;
            }
        } else {
            out.expr += to_utf8(&c, 1);
            ++i;
        }
    }
    out.unresolved.assign(unresolved.begin(), unresolved.end());
    return out;
}

}  // namespace kelvara
