/*
 * Turns numbers, and texts that hold numbers, into display text under one process-wide format.
 * That format lives in a single atomic word: the setters normalise and pack it, and the overloads
 * without a format argument unpack it on each call. Texts are first parsed to a double and come
 * back untouched if that fails. Doubles pass the special cases first (not finite, whole), then a
 * choice between plain and exponential digits made on the rounded text.
 */
#include "shared/text/number_format.h"

#include "shared/text/int_text.h"
#include "shared/text/number_text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <optional>

namespace kelvara {
namespace {

// The current format packed into one word (mode index * 16 + decimals), so a
// reader always sees a mode and a decimal count that were set together.
std::atomic<std::uint32_t> g_packed{0 * 16 + DEFAULT_DECIMALS};

// Needs a normalised format: an unknown mode would give index 3, which unpack cannot look up, and
// decimals above 15 would spill into the mode. "fixed" with 3 decimals packs to 1 * 16 + 3 = 19,
// which unpack splits back into 1 and 3.
std::uint32_t pack(const NumberFormat& f) {
    const auto it = std::find(MODES.begin(), MODES.end(), f.mode);
    const auto mode = static_cast<std::uint32_t>(it - MODES.begin());
    return mode * 16 + static_cast<std::uint32_t>(f.decimals);
}

NumberFormat unpack(std::uint32_t packed) {
    return NumberFormat{std::string(MODES[packed / 16]), static_cast<int>(packed % 16)};
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The sizes are compared first because std::equal gets only the start of b and would read past a
// shorter one.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A text as a floating number by the rules people type numbers with: blanks
// around, a sign, decimal digits (underscores allowed between digits), a point,
// an exponent, or inf/infinity/nan. Hexadecimal and anything else is not a number.
std::optional<double> parse_number_text(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::string_view body = text;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (iequals(body, "inf") || iequals(body, "infinity")) return negative ? -HUGE_VAL : HUGE_VAL;
    if (iequals(body, "nan")) return std::nan("");

    std::string clean;
    clean.reserve(text.size());
    if (negative) clean.push_back('-');
    bool digits_before = false, digits_after = false;
    std::size_t i = 0;
    auto digit_run = [&](bool& any) {
        // Digits with single underscores between them.
        while (i < body.size()) {
            const char c = body[i];
            if (std::isdigit(static_cast<unsigned char>(c))) {
                clean.push_back(c);
                any = true;
                ++i;
            } else if (c == '_' && any && i + 1 < body.size() &&
                       std::isdigit(static_cast<unsigned char>(body[i + 1]))) {
                // The underscore is skipped, not copied: "1_000" becomes "1000". In "1__0" or "1_"
                // no digit follows it, so the run stops there and the length check at the end
                // rejects the text.
                ++i;
            } else {
                break;
            }
        }
    };
    digit_run(digits_before);
    if (i < body.size() && body[i] == '.') {
        clean.push_back('.');
        ++i;
        digit_run(digits_after);
    }
    // "5." and ".5" pass with digits on one side; "." or a lone sign has none.
    if (!digits_before && !digits_after) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        clean.push_back('e');
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) clean.push_back(body[i++]);
        bool exp_digits = false;
        digit_run(exp_digits);
        if (!exp_digits) return std::nullopt;
    }
    // Anything left over, such as the x in "0x10", rejects the whole text.
    if (i != body.size()) return std::nullopt;
    return parse_float_text(clean);
}

// Removes trailing zeros after the point, then a point left at the end.
std::string trim_fraction(std::string s) {
    // Without a point the zeros carry value: "100" must not become "1".
    if (s.find('.') == std::string::npos) return s;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// True when rounding left nothing but zeros: 0.0000001 at 6 decimals gives "0.000000", and
// format_number then keeps the exponential form.
bool reads_as_zero(const std::string& plain) {
    return plain.find_first_not_of("-0.") == std::string::npos;
}

}  // namespace

NumberFormat NumberFormat::normalized() const {
    NumberFormat out = *this;
    if (std::find(MODES.begin(), MODES.end(), out.mode) == MODES.end()) out.mode = std::string(MODE_AUTO);
    out.decimals = std::clamp(out.decimals, 0, MAX_DECIMALS);
    return out;
}

NumberFormat make_number_format(std::string_view mode, const QVariant& decimals) {
    int count = DEFAULT_DECIMALS;
    switch (decimals.typeId()) {
        case QMetaType::Bool:
            count = decimals.toBool() ? 1 : 0;
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = decimals.toDouble();
            // Clamped before the cast, since converting a double beyond int's range is undefined.
            // The bounds lie outside 0..15, so normalized() still has the last word: 1e30 becomes
            // 100 and then 15. NaN and infinity leave the default.
            if (std::isfinite(d)) count = static_cast<int>(std::clamp(std::trunc(d), -1.0, 100.0));
            break;
        }
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            // An integer text, as typed or stored: blanks around, a sign, digits.
            bool ok = false;
            const long long v = decimals.toString().trimmed().toLongLong(&ok);
            // The text "3.5" fails the integer conversion and keeps the default of 6, while the
            // double 3.5 above gives 3.
            if (ok) count = static_cast<int>(std::clamp<long long>(v, -1, 100));
            break;
        }
        default:
            break;
    }
    return NumberFormat{std::string(mode), count}.normalized();
}

NumberFormat number_format() { return unpack(g_packed.load(std::memory_order_acquire)); }

void set_number_format(const NumberFormat& format) {
    g_packed.store(pack(format.normalized()), std::memory_order_release);
}

void set_number_format(std::string_view mode, int decimals) {
    set_number_format(NumberFormat{std::string(mode), decimals});
}

std::string format_number(bool value) { return value ? "1" : "0"; }

std::string format_number(double value, const NumberFormat& format) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // NaN and infinity have already returned, and the limit keeps the cast within long long.
    if (value == std::trunc(value) && std::fabs(value) <= EXACT_INTEGER_LIMIT) {
        return std::to_string(static_cast<long long>(value));  // -0.0 gives "0"
    }
    const NumberFormat f = format.normalized();
    const std::string exponential = exponential_text(value, f.decimals);
    if (f.mode == MODE_SCIENTIFIC) return exponential;

    std::string chosen = exponential;
    bool plain = false;
    // At 1e16 and above, or when the rounded decimals show only zeros, chosen keeps the
    // exponential form, even in "fixed" mode.
    if (std::fabs(value) < AUTO_EXPONENTIAL_LIMIT) {
        std::string fixed = fixed_text(value, f.decimals);
        if (!reads_as_zero(fixed)) {
            chosen = std::move(fixed);
            plain = true;
        }
    }
    if (f.mode == MODE_FIXED) return chosen;
    if (plain) return trim_fraction(std::move(chosen));
    const auto e = chosen.find('e');
    // Only the part before the exponent is trimmed: "1.500000e+20" gives "1.5" plus "e+20".
    // Trimming the whole text would eat the last zero of the exponent.
    return trim_fraction(chosen.substr(0, e)) + chosen.substr(e);
}

std::string format_number(double value) { return format_number(value, number_format()); }

std::string format_number(std::string_view text, const NumberFormat& format) {
    const auto number = parse_number_text(text);
    if (!number) return std::string(text);
    return format_number(*number, format);
}

std::string format_number(std::string_view text) { return format_number(text, number_format()); }

}  // namespace kelvara
