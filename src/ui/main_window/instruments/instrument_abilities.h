#pragma once
// Which instrument commands the selection allows. A command is enabled by
// what the instrument's widget can do (the capabilities it offers), never by
// the instrument's kind.
#include <QString>

#include <utility>
#include <vector>

namespace kelvara::ui {

class InstrumentWidget;

// What the selected instrument's widget offers; all false without a selection.
struct InstrumentAbilities {
    bool selected = false;
    bool theme = false;   // takes a plot theme (Style…)
    bool zoom = false;    // frames its content (Zoom to Fit)
    bool series = false;  // hands out its variables' series (Export Data…)
};

InstrumentAbilities abilities_of(const InstrumentWidget* selected);

// The enabled state of each instrument command, by id, in menu order.
// `any_image` says whether any instrument can save an image: the export goes
// to the instrument under the pointer, which need not be the selected one.
std::vector<std::pair<QString, bool>> instrument_command_states(const InstrumentAbilities& selected, bool any_image);

}  // namespace kelvara::ui
