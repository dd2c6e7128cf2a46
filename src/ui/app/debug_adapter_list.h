#pragma once
// The debug adapters the probe picker offers besides the USB probes: the
// ones the user keeps in the settings (edited in Preferences), and the ones
// given on the command line with --debug-adapter FILE, listed for this run
// only and never stored.
#include "shared/target/debug_adapter.h"

#include <QStringList>

#include <string>
#include <vector>

namespace kelvara::ui {

inline constexpr const char* DEBUG_ADAPTER_OPTION = "--debug-adapter";

struct CommandLineAdapters {
    std::vector<DebugAdapter> adapters;
    // One sentence per option that gave nothing usable (a missing or
    // malformed file, an id given twice, an option without a file).
    std::vector<std::string> problems;
};

// Reads the file of every "--debug-adapter FILE" and "--debug-adapter=FILE"
// in the arguments (read_debug_adapter_file); other arguments are ignored.
CommandLineAdapters read_command_line_adapters(const QStringList& arguments);

// The adapters listed for this run only (main thread).
void set_session_debug_adapters(std::vector<DebugAdapter> adapters);
const std::vector<DebugAdapter>& session_debug_adapters();

// The stored adapters in the user's order, then the session-only ones. A
// session-only adapter with the id of a stored one takes its place for this
// run (the command line says what this run is to use).
std::vector<DebugAdapter> effective_debug_adapters();

}  // namespace kelvara::ui
