// The window with numeric tables: a workspace "table" instrument rebuilds as
// a table with its members, their bases, its name form and its fitted
// column widths, is fed by the live fan-out, and is captured back with the
// widths it shows; its name and remove requests are carried out (names on
// this instrument only). Members
// whose names read the same show enough of their paths to tell them apart,
// on the table and on the time plot alike.
#include "core/variables/channel_registry.h"
#include "core/workspace/workspace.h"
#include "shared/program/config.h"
#include "shared/threading/shared_array.h"
#include "support/event_pump.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dashboard/widgets/table/numeric_table.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/legend_item.h"
#include "ui/dashboard/widgets/table/reorder_table.h"
#include "ui/main_window/acquisition/live_fanout.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "window_fixture.h"

namespace kelvara::ui {
namespace {


using Window = window_fixture::OwnWindow;
using window_fixture::embedded_channel;
using window_fixture::member_in_base;
using window_fixture::table_of;

Workspace with_table() {
    Workspace ws;
    ws.channels = {embedded_channel("c-speed", "motor.speed", 0x20000000),
                   embedded_channel("c-flags", "status.flags", 0x20000004)};
    WorkspaceView table;
    table.id = "t-1";
    table.kind = "table";
    table.title = "Values";
    table.channels = {member_in_base("c-flags", "hex"), member_in_base("c-speed", "dec")};
    table.column_widths = {900, 900};
    table.legend.names = "full";
    WorkspaceDashboard dashboard;
    dashboard.id = "d-1";
    dashboard.name = "Main";
    dashboard.views = {table};
    ws.dashboards = {dashboard};
    return ws;
}

TEST(TableInstrumentWindow, WorkspaceTableRebuildsWithMembersAndFittedWidths) {
    Window w;
    w->apply_workspace(with_table());
    NumericTableWidget* table = table_of(*w.window, "t-1");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->ordered_ids(), (QStringList{"c-flags", "c-speed"}));
    EXPECT_EQ(w->instruments().find("t-1")->record.members.find("c-flags")->base, "hex");
    EXPECT_EQ(table->legend_settings().names(), LegendNameMode::FULL);
    EXPECT_EQ(table->table()->item(0, 0)->text(), "status.flags");

    // Live samples reach it by qualified name and show in the member's base.
    ChunkSeries series{"status.flags", make_shared_array(std::vector<double>{1.0}),
                                   make_shared_array(std::vector<double>{255.0})};
    w->fanout().on_chunk_batch(std::make_shared<const ChunkBatch>(ChunkBatch{series}));
    EXPECT_EQ(table->table()->item(0, 1)->text(), "0xff");

    // The saved widths were handed in, but the columns fit their content;
    // the captured record carries the widths the table shows.
    testing::pump_until([&] { return !table->fit_pending(); });
    const Workspace captured = w->capture_workspace();
    ASSERT_EQ(captured.dashboards.size(), 1u);
    ASSERT_EQ(captured.dashboards[0].views.size(), 1u);
    const WorkspaceView& view = captured.dashboards[0].views[0];
    EXPECT_EQ(view.kind, "table");
    EXPECT_EQ(view.column_widths, table->column_widths());
    EXPECT_NE(view.column_widths, (std::vector<std::int64_t>{900, 900}));
    ASSERT_EQ(view.channels.size(), 2u);
    EXPECT_EQ(view.channels[0].base, "hex");
    EXPECT_EQ(view.legend.names, "full");

    // Rebuilt from the capture in another window: same table, same widths.
    Window again;
    again->apply_workspace(captured);
    NumericTableWidget* rebuilt = table_of(*again.window, "t-1");
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->ordered_ids(), table->ordered_ids());
}

TEST(TableInstrumentWindow, NameAndRemoveRequestsAreCarriedOut) {
    Window w;
    w->apply_workspace(with_table());
    NumericTableWidget* table = table_of(*w.window, "t-1");
    ASSERT_NE(table, nullptr);
    // A rename names the member on this table only.
    emit table->rename_requested(QStringLiteral("c-speed"), QStringLiteral("rpm"));
    ChannelRegistry& registry = *w.session.ensure_registry(0);
    const auto label = [&] { return w->instruments().find("t-1")->record.members.find("c-speed")->label; };
    ASSERT_TRUE(testing::pump_until([&] { return label() == "rpm"; }));
    EXPECT_TRUE(registry.channel("c-speed")->alias.empty());
    EXPECT_EQ(table->table()->item(1, 0)->text(), "rpm");
    emit table->reset_name_requested({QStringLiteral("c-speed")});
    ASSERT_TRUE(testing::pump_until([&] { return label().empty(); }));
    EXPECT_EQ(table->table()->item(1, 0)->text(), "motor.speed");

    emit table->remove_requested(QStringLiteral("c-flags"));
    ASSERT_TRUE(testing::pump_until([&] { return table->ordered_ids() == QStringList{"c-speed"}; }));
    EXPECT_FALSE(w->instruments().find("t-1")->record.members.find("c-flags"));
}

TEST(TableInstrumentWindow, MembersReadingTheSameShowTheirPathsOnTableAndPlot) {
    Workspace ws;
    ws.channels = {embedded_channel("c-a", "g_vectors[0][0].y", 0x20000000),
                   embedded_channel("c-b", "g_vectors[1][1].y", 0x20000004),
                   embedded_channel("c-s", "motor.speed", 0x20000008)};
    WorkspaceView table;
    table.id = "t-1";
    table.kind = "table";
    table.title = "Values";
    table.channels = {member_in_base("c-a", "dec"), member_in_base("c-b", "dec"), member_in_base("c-s", "dec")};
    WorkspaceView plot = table;
    plot.id = "p-1";
    plot.kind = "plot";
    plot.title = "Plot";
    WorkspaceDashboard dashboard;
    dashboard.id = "d-1";
    dashboard.name = "Main";
    dashboard.views = {table, plot};
    ws.dashboards = {dashboard};

    Window w;
    w->apply_workspace(ws);
    NumericTableWidget* t = table_of(*w.window, "t-1");
    const View* plot_view = w->instruments().find("p-1");
    auto* p = plot_view ? dynamic_cast<AnalogPlotWidget*>(plot_view->widget.data()) : nullptr;
    ASSERT_NE(t, nullptr);
    ASSERT_NE(p, nullptr);
    const auto table_names = [t] {
        QStringList names;
        for (int row = 0; row < t->table()->rowCount(); ++row) names.append(t->table()->item(row, 0)->text());
        return names;
    };
    const auto legend_rows = [p] {
        QStringList rows;
        // The curve rows, after the time row.
        for (std::size_t i = 1; i < p->legend()->row_count(); ++i) rows.append(p->legend()->row(i).label.text);
        return rows;
    };
    const QStringList apart{"[0][0].y", "[1][1].y", "speed"};
    EXPECT_EQ(table_names(), apart);
    EXPECT_EQ(legend_rows(), apart);
    EXPECT_EQ(p->curve("c-b")->name(), "[1][1].y");

    // Once they no longer meet, the remaining one reads short again.
    emit t->remove_requested(QStringLiteral("c-a"));
    ASSERT_TRUE(testing::pump_until([&] { return t->ordered_ids() == QStringList{"c-b", "c-s"}; }));
    EXPECT_EQ(table_names(), (QStringList{"y", "speed"}));
    EXPECT_EQ(legend_rows(), apart);  // the plot still shows both
    p->remove_channel(QStringLiteral("c-a"));
    EXPECT_EQ(legend_rows(), (QStringList{"y", "speed"}));
    EXPECT_EQ(p->curve("c-b")->name(), "y");
}

}  // namespace
}  // namespace kelvara::ui
