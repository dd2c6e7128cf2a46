/*
 * Turns the dock's selection into the menu's state using nothing but the argument, so it can run
 * again after each change of selection.
 */
#include "ui/main_window/elf_variables/variable_menu_state.h"

#include "ui/main_window/command_ids.h"

#include <algorithm>

namespace kelvara::ui {

VariableMenuState variable_menu_state(const std::vector<SelectedVariable>& selection) {
    const bool any = !selection.empty();
    const bool single = selection.size() == 1;
    // Null unless exactly one variable is selected, so each editor below tests it before reading a
    // flag. Two selected constants therefore leave the constant editor disabled.
    const SelectedVariable* only = single ? &selection.front() : nullptr;
    // std::all_of is true for an empty range, so `any` keeps the text at "Hide" with nothing
    // selected. A mixed selection also reads "Hide".
    const bool all_hidden =
        any && std::all_of(selection.begin(), selection.end(), [](const SelectedVariable& v) { return v.hidden; });

    VariableMenuState state;
    state.enabled = {
        {QLatin1String(cmd::VAR_EDIT_SOURCE), only && !only->calculated && !only->constant},
        {QLatin1String(cmd::VAR_EDIT_CALC), only && only->calculated},
        {QLatin1String(cmd::VAR_EDIT_CONSTANT), only && only->constant},
        {QLatin1String(cmd::VAR_EDIT_VALUE_ALIASES), single},
        {QLatin1String(cmd::VAR_DEPENDENCIES), single},
        {QLatin1String(cmd::VAR_HIDE), any},
        {QLatin1String(cmd::VAR_RESET_NAME), any},
        {QLatin1String(cmd::VAR_DELETE), any},
    };
    state.hide_text = all_hidden ? QStringLiteral("Unhide") : QStringLiteral("Hide");
    state.source_edit_text = only && only->user_defined ? QStringLiteral("Edit Address and Type…")
                                                        : QStringLiteral("Change Symbol…");
    state.add_to_instrument = any;
    return state;
}

}  // namespace kelvara::ui
