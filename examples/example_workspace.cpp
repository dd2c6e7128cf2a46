/*
 * Holds the example dashboards as one table and turns it into a workspace. The same table yields
 * the list of variables to watch, so the registry handed to example_workspace needs a channel for
 * every name in it. Identifiers are computed from names and titles alone, which lets one view
 * refer to another without looking it up.
 */
#include "example_workspace.h"

#include "core/workspace/workspace_restore.h"
#include "example_recording.h"

#include <QUuid>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace kelvara::examples {

// The first dashboard is the one that opens focused. Titles must differ across all dashboards,
// because a view's identifier depends on its title only, and a source plot must be spelled exactly
// like the title it refers to.
const std::vector<ExampleDashboard>& example_dashboards() {
    static const std::vector<ExampleDashboard> dashboards = {
        {"Dashboard 1",
         {{"plot", "Plot 1", "The wave follows the set-point: type a new set-point into the table while it runs",
           {"demo.wave", "demo.setpoint", "demo.slow_sine", "demo.fast_sine"},
           "",
           {"demo.setpoint"}},
          {"table", "Table 1", "Type a set-point from 0 to 4 into its Value cell while acquiring",
           {"demo.setpoint", "demo.amplitude", "demo.state", "demo.uptime_ms", "demo.sensor.temperature",
            "demo.status.level"},
           ""},
          {"digital", "Digital 1", "The state machine and the status bits",
           {"demo.state", "demo.status.heartbeat", "demo.status.pwm", "demo.status.overload", "demo.status.quadrant"},
           ""}}},
        {"Analysis",
         {{"plot", "Plot 2", "A mix of 7 Hz and 31 Hz with noise, and a noisy temperature",
           {"demo.mixed", "demo.sensor.temperature"}, ""},
          {"fft", "FFT 1", "The two tones of the mix", {"demo.mixed"}, "Plot 2"},
          {"histogram", "Histogram 1", "How the temperature spreads", {"demo.sensor.temperature"}, "Plot 2"}}},
    };
    return dashboards;
}

// Built once, on the first call. The linear search keeps the order of first use, which a sorted
// set would lose: demo.setpoint sits in both the plot and the table but is listed once, and
// demo.amplitude follows as the fifth name.
const std::vector<std::string>& example_variables() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& dashboard : example_dashboards())
            for (const auto& instrument : dashboard.instruments)
                for (const auto& member : instrument.members)
                    if (std::find(out.begin(), out.end(), member) == out.end()) out.push_back(member);
        return out;
    }();
    return names;
}

std::string example_id(const std::string& name) {
    // A version 5 UUID is a hash of this namespace and the name, so changing the namespace changes
    // every identifier in the workspace.
    static const QUuid space(QStringLiteral("6f1c2b7e-5d4a-4e39-9a51-3c8e0b2f7d16"));
    return QUuid::createUuidV5(space, QString::fromStdString(name)).toString(QUuid::WithoutBraces).toStdString();
}

Workspace example_workspace(const ChannelRegistry& registry, const std::filesystem::path& elf) {
    std::map<std::string, ChannelPtr> by_name;
    Workspace ws;
    ws.elf_path = elf.string();
    ws.source = EXAMPLE_SOURCE;
    ws.sample_rate = EXAMPLE_SAMPLE_RATE;
    // Every registry channel enters the workspace, whether or not an instrument shows it; the map
    // serves only the lookups by name below.
    for (const auto& channel : registry.channels()) {
        by_name[channel->qualified_name] = channel;
        ws.channels.push_back(to_workspace_channel(*channel));
    }
    // The prefix keeps a view and a dashboard with the same name from getting the same identifier.
    const auto view_id = [](const std::string& title) { return example_id("view:" + title); };
    bool first = true;
    for (const auto& d : example_dashboards()) {
        WorkspaceDashboard dashboard;
        dashboard.id = example_id("dashboard:" + d.name);
        dashboard.name = d.name;
        dashboard.focused = first;
        first = false;
        for (const auto& i : d.instruments) {
            WorkspaceView view;
            view.id = view_id(i.title);
            view.kind = i.kind;
            view.title = i.title;
            view.description = i.description;
            for (const auto& name : i.members) {
                const auto found = by_name.find(name);
                // A name without a channel stops the build of the workspace instead of leaving a
                // gap in the instrument.
                if (found == by_name.end()) throw std::runtime_error(fmt::format("no channel for {}", name));
                WorkspaceViewChannel member;
                member.channel_id = found->second->id;
                member.color = found->second->color;
                member.width = 2;
                if (std::find(i.dashed.begin(), i.dashed.end(), name) != i.dashed.end()) member.line_style = "dash";
                view.channels.push_back(member);
            }
            // Plots, tables and digital views leave source_plot empty and skip this. Any kind
            // other than "fft" that names a plot has its settings stored under histogram.
            if (!i.source_plot.empty()) {
                // Measures the whole acquisition the named time plot holds.
                JsonValue::Object scope;
                // Hashing the title gives the same identifier the plot's own view receives above,
                // so the plot need not come earlier in the table.
                scope.insert_or_assign("source_instrument", JsonValue(view_id(i.source_plot)));
                scope.insert_or_assign("scope", JsonValue("full"));
                (i.kind == "fft" ? view.fft : view.histogram) = std::move(scope);
            }
            dashboard.views.push_back(std::move(view));
        }
        ws.dashboards.push_back(std::move(dashboard));
    }
    return ws;
}

}  // namespace kelvara::examples
