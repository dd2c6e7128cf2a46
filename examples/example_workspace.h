#pragma once
// What the example workspace shows: its dashboards, their instruments and
// the example firmware's variables each one watches.
#include "core/variables/channel_registry.h"
#include "core/workspace/workspace.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kelvara::examples {

struct ExampleInstrument {
    std::string kind;   // "plot", "table", "fft", "histogram", "digital"
    std::string title;
    std::string description;
    std::vector<std::string> members;  // qualified names, in order
    std::string source_plot;           // fft and histogram: the title of the time plot they measure
    std::vector<std::string> dashed = {};  // members drawn with a dashed line
};

struct ExampleDashboard {
    std::string name;
    std::vector<ExampleInstrument> instruments;
};

const std::vector<ExampleDashboard>& example_dashboards();

// Every variable the instruments watch, once, in order of first use.
const std::vector<std::string>& example_variables();

// An identifier made from a name, the same on every build.
std::string example_id(const std::string& name);

// The workspace: the dashboards above over the registry's channels (one per
// example variable, looked up by qualified name), the ELF and the source.
Workspace example_workspace(const ChannelRegistry& registry, const std::filesystem::path& elf);

}  // namespace kelvara::examples
