/*
 * Derives the state of a variable menu from the selected variables: which entries are enabled and
 * what the hide and source entries say. It keeps nothing between calls, so the result holds only
 * for the selection passed in.
 */
#include "ui/main_window/variable_menu_state.h"

#include <algorithm>

namespace kelvara::ui {

VariableMenuState variable_menu_state(const std::vector<SelectedVariable>& selection) {
    const bool any = !selection.empty();
    const bool single = selection.size() == 1;
    const SelectedVariable* only = single ? &selection.front() : nullptr;
    // The check for any matters because all_of is true for an empty range, which would give Unhide
    // with nothing selected. Two hidden variables give Unhide; one hidden and one visible give
    // Hide.
    const bool all_hidden =
        any && std::all_of(selection.begin(), selection.end(), [](const SelectedVariable& v) { return v.hidden; });

    VariableMenuState state;
    state.enabled = {
        {QStringLiteral("var.edit_source"), only && !only->calculated && !only->constant},
        {QStringLiteral("var.edit_calc"), only && only->calculated},
        {QStringLiteral("var.edit_constant"), only && only->constant},
        {QStringLiteral("var.edit_value_aliases"), single},
        {QStringLiteral("var.dependencies"), single},
        {QStringLiteral("var.hide"), any},
        {QStringLiteral("var.reset_name"), any},
        {QStringLiteral("var.delete"), any},
    };
    state.hide_text = all_hidden ? QStringLiteral("Unhide") : QStringLiteral("Hide");
    state.source_edit_text = only && only->user_defined ? QStringLiteral("Edit Address and Type…")
                                                        : QStringLiteral("Change Symbol…");
    state.add_to_instrument = any;
    return state;
}

}  // namespace kelvara::ui
