#pragma once
// The typed form of a calculated variable's expression: what the user
// writes, with variables named by their display names (bare, "@name" or
// quoted, each optionally followed by a sample delay such as "[-1]"), and
// its translation into the stored form the expression stage evaluates (the
// same text with every variable replaced by an identifier, plus the
// identifiers in the order of their first use), and back.
//
// Everything here is a pure function of its arguments and never evaluates
// anything; the compiled text is checked by parse_expression() alone.
#include "core/expr/expression_ast.h"
#include "shared/json/ordered_map.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvara::pipeline {

// Display name -> channel id, as the typed form reaches variables. When two
// channels share a display name the first one added keeps it.
class NameMap {
public:
    void add(const std::string& display_name, const std::string& channel_id);
    const std::string* find(const std::string& display_name) const { return ids_.find(display_name); }
    const OrderedMap<std::string, std::string>& entries() const { return ids_; }
    bool empty() const { return ids_.empty(); }

private:
    OrderedMap<std::string, std::string> ids_;
};

// One reference found in the typed text.
struct TypedReference {
    enum class Form { Bare, At, Quoted };
    Form form = Form::Bare;
    std::string name;                // the name it carries (no quotes, no "@", no delay)
    std::string text;                // the whole match as typed, delay suffix included
    std::optional<std::string> delay_digits;  // the digits of "[-n]", as typed
    char quote = 0;                  // ' or " for a quoted reference
};

// The typed text cut into references and the text between them.
struct TypedSegment {
    bool is_reference = false;
    bool is_number = false;
    std::string text;           // the text as typed
    TypedReference reference;   // when is_reference
};
std::vector<TypedSegment> scan_typed(std::string_view folded);

// Folds the text onto one line: every run of whitespace outside a quoted
// run becomes one blank; blanks at both ends go.
std::string collapse_whitespace(std::string_view text);

struct Translation {
    std::string compiled;
    std::vector<std::string> input_ids;    // first-use order
    std::vector<std::string> identifiers;  // aligned with input_ids
    std::vector<std::string> unknown;      // in scan order, repeats included
};
// `folded` is the output of collapse_whitespace().
Translation translate_expression(std::string_view folded, const NameMap& names);

// The first problem with a sample delay, or empty text.
std::string delay_problem(std::string_view folded, const NameMap& names);

// The largest sample delay the typed text uses (saturating), 0 without any.
long long max_delay(std::string_view folded);

// A name as a reference: quoted, bare when that carries it, else "@name".
std::string quoted_ref(const std::string& name);
std::string pretty_ref(const std::string& name);

// The typed form of a stored expression: each identifier found in
// `ident_to_name` becomes pretty_ref() of its name; all else stays.
std::string reconstruct_expression(std::string_view compiled,
                                   const std::unordered_map<std::string, std::string>& ident_to_name);

// Whether the name can stand in the stored form as it is (an identifier the
// parser and the typed form both read whole), and whether it is a dotted or
// indexed name that "@" carries.
bool is_plain_identifier(std::string_view name);
bool is_at_name(std::string_view name);
// One of the language's own names (functions, pi, e, t).
bool is_expr_name(std::string_view name);

// A "/", "//" or "%" whose right operand is the literal zero.
bool has_literal_division_by_zero(const ExpressionTree& tree);

}  // namespace kelvara::pipeline
