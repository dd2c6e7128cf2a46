#pragma once
// What the Variable menu offers for the variables selected in the Variables
// dock: which selection-dependent commands are enabled and how the two
// commands that change their words read.
#include <QString>

#include <utility>
#include <vector>

namespace kelvara::ui {

// One selected variable as the menu sees it.
struct SelectedVariable {
    bool calculated = false;
    bool constant = false;
    bool user_defined = false;  // described by address and type
    bool hidden = false;
};

struct VariableMenuState {
    // Enabled state of the selection-dependent commands, by id.
    std::vector<std::pair<QString, bool>> enabled;
    QString hide_text;         // "Hide" or "Unhide"
    QString source_edit_text;  // "Change Symbol…" or "Edit Address and Type…"
    bool add_to_instrument = false;
};

VariableMenuState variable_menu_state(const std::vector<SelectedVariable>& selection);

}  // namespace kelvara::ui
