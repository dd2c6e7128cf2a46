#pragma once
// What the Variables dock shows of each registry variable, read from the
// registry in one pass: names, kind, symbol texts, calculation error and
// formula. Kept apart from the dock so the dock never touches the registry's
// own types.
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvara {
class ChannelRegistry;
}

namespace kelvara::ui {

struct VariableRow {
    QString id;
    QString kind;  // "acquired", "calculated", "constant"
    QString qualified_name;
    QString display_name;
    bool has_alias = false;
    bool hidden = false;
    bool active = true;
    bool user_defined = false;
    // Symbol cells, empty without a symbol.
    QString address_text;
    QString type_text;
    QString size_text;
    std::optional<double> address_key;
    std::optional<double> size_key;
    // Calculated variables: the reason it cannot be evaluated, and its formula.
    QString calc_error;
    QString formula;
    // Constants: the value as the number format writes it.
    QString constant_text;
};

// Every variable of the registry in registry order (none without a registry).
std::vector<VariableRow> read_variable_rows(const ChannelRegistry* registry);

}  // namespace kelvara::ui
