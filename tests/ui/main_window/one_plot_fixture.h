#pragma once
// A workspace of one time plot showing one embedded variable, for the window
// tests of a plot's look and analysis.
#include "core/workspace/workspace.h"

#include <string>

#include "window_fixture.h"

namespace kelvara::ui::window_fixture {

// The ids the tests give the one plot and its variable.
inline constexpr const char* PLOT_ID = "i-plot";
inline constexpr const char* MEMBER = "c-a";

// One time plot (id `plot_id`, title "Speed") on dashboard "Main", showing
// one embedded variable `member` ("motor.speed").
inline Workspace one_plot_workspace(const std::string& plot_id, const std::string& member) {
    Workspace ws;
    ws.channels = {embedded_channel(member, "motor.speed", 0x20000000, "#ff0000")};
    WorkspaceViewChannel view_member;
    view_member.channel_id = member;
    WorkspaceView view;
    view.id = plot_id;
    view.title = "Speed";
    view.channels = {view_member};
    WorkspaceDashboard dashboard;
    dashboard.id = "d-1";
    dashboard.name = "Main";
    dashboard.views = {view};
    ws.dashboards = {dashboard};
    return ws;
}

}  // namespace kelvara::ui::window_fixture
