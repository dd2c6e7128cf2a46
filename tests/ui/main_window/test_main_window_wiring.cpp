// The window's connections: the bus's registry notices, the ELF Symbols and
// Variables docks' requests and the view area's notices reach the window's
// handlers, with the real panels in the side docks fed from the registry.
#include "ui/main_window/acquisition/detached_session.h"
#include "ui/main_window/main_window.h"

#include "core/elf/firmware_fixtures.h"
#include "shared/threading/event_bus.h"
#include "support/log_capture.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/panels/variables/channel_browser.h"
#include "ui/panels/variables/variable_registry.h"

#include <QDialog>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include "window_fixture.h"

namespace kelvara::ui {
namespace {

using window_fixture::BusSession;
using window_fixture::DialogRecorder;
using window_fixture::quiet_seams;

// Builds a four-byte unsigned channel that needs no ELF. The caller picks the id, so a test can
// find the row or the channel by it afterwards.
DetachedChannelSpec word(const std::string& name, std::uint64_t address, const std::string& id) {
    DetachedChannelSpec spec;
    spec.qualified_name = name;
    spec.address = address;
    spec.size_bytes = 4;
    spec.type = SymbolType::UINT32;
    spec.channel_id = id;
    return spec;
}

TEST(MainWindowWiring, RealPanelsSitInTheirDocksOverTheSessionsRegistry) {
    BusSession session;
    MainWindow w(session, nullptr, quiet_seams());
    ASSERT_NE(w.symbol_panel(), nullptr);
    ASSERT_NE(w.variables_panel(), nullptr);
    EXPECT_EQ(w.panels()[0], w.symbol_panel());
    EXPECT_EQ(w.panels()[2], w.variables_panel());
    EXPECT_EQ(w.symbol_panel()->objectName(), "elf_symbols_dock");
    EXPECT_EQ(w.variables_panel()->objectName(), "variables_dock");

    // The registry the docks show is the session's own.
    session.ensure_registry(0)->add_channel_detached(word("motor/speed", 0x20000000, "s"));
    // Adding a channel straight to the registry tells the docks nothing. The row is missing here
    // and present after the signal, which shows that the bus notice is what refreshes the panel.
    EXPECT_EQ(w.variables_panel()->row("s"), nullptr);
    emit session.bus().registry_changed(0);
    EXPECT_NE(w.variables_panel()->row("s"), nullptr);
    EXPECT_TRUE(w.isWindowModified());

    // Another core's change leaves the docks alone but still marks the workspace.
    w.setWindowModified(false);
    session.ensure_registry(0)->add_channel_detached(word("motor/torque", 0x20000004, "t"));
    // The channel goes into core 0's registry while the notice names core 1. A panel that
    // refreshed on whatever notice came in would show row "t" and fail the next check.
    emit session.bus().registry_changed(1);
    EXPECT_EQ(w.variables_panel()->row("t"), nullptr);
    EXPECT_TRUE(w.isWindowModified());

    // The first plot is a real time plot.
    ASSERT_EQ(w.instruments().size(), 1u);
    EXPECT_NE(qobject_cast<AnalogPlotWidget*>(w.instruments().begin()->second.widget), nullptr);
}

TEST(MainWindowWiring, SymbolsEnterTheRegistryOnlyWithAnElf) {
    BusSession session;
    MainWindow w(session, nullptr, quiet_seams());
    {
        DialogRecorder dialogs;
        emit w.symbol_panel()->add_to_registry({QStringLiteral("g_f32")});
        // The refusal has to be seen and has to change nothing: one dialog title, no channel, and
        // a workspace still unmarked.
        EXPECT_EQ(dialogs.titles, std::vector<QString>{QStringLiteral("No ELF loaded")});
        EXPECT_TRUE(session.ensure_registry(0)->channels().empty());
        EXPECT_FALSE(w.isWindowModified());
    }

    const std::string elf = testing::firmware_path("fw_dwarf5_O0.elf");
    KELVARA_REQUIRE_FIRMWARE(elf);
    const auto registry = session.ensure_registry(0);
    registry->load_elf(elf);
    // Symbol names are looked up in the registry's ELF, so it has to be loaded and applied before
    // the request below is sent.
    registry->apply_pending_elf({});
    testing::LogCapture logs;
    // A known and an unknown name travel in one request. The unknown one costs a warning and is
    // passed over, and the known one is still added.
    emit w.symbol_panel()->add_to_registry({QStringLiteral("g_f32"), QStringLiteral("no_such_symbol")});
    ASSERT_EQ(registry->channels().size(), 1u);
    EXPECT_EQ(registry->channels()[0]->qualified_name, "g_f32");
    EXPECT_TRUE(logs.contains("ui.main_window", log::Level::Warning, "Symbol not found in ELF: no_such_symbol"));
    EXPECT_TRUE(w.isWindowModified()) << "the registry change was announced";
    // The test did not choose this id, so the row is looked up through the channel that was just
    // added.
    EXPECT_NE(w.variables_panel()->row(QString::fromStdString(registry->channels()[0]->id)), nullptr);

    // Names already present are skipped and nothing is announced.
    w.setWindowModified(false);
    emit w.symbol_panel()->add_to_registry({QStringLiteral("g_f32")});
    EXPECT_EQ(registry->channels().size(), 1u);
    EXPECT_FALSE(w.isWindowModified());
    EXPECT_TRUE(logs.contains("ui.main_window", log::Level::Info,
                              "Added 0 variable(s) to the registry (1 already present)"));
}

TEST(MainWindowWiring, RenamesSetOrClearTheAlias) {
    BusSession session;
    MainWindow w(session, nullptr, quiet_seams());
    const auto registry = session.ensure_registry(0);
    registry->add_channel_detached(word("motor/speed", 0x20000000, "s"));
    struct Case {
        const char* text;
        const char* alias;
    };
    // The order matters because each case starts from the alias the previous one left. Outer
    // blanks are trimmed, so "  Fan speed " becomes "Fan speed". "speed" is the last part of
    // "motor/speed", so it clears the alias instead of storing the name twice. "Rpm" then gives
    // the final empty text something to clear.
    const Case cases[] = {{"  Fan speed ", "Fan speed"}, {"speed", ""}, {"Rpm", "Rpm"}, {"", ""}};
    for (const Case& c : cases) {
        // The mark is taken away before each case, so every rename, including the two that clear
        // the alias, has to set it again by itself.
        w.setWindowModified(false);
        emit w.variables_panel()->rename_requested(QStringLiteral("s"), QString::fromUtf8(c.text));
        EXPECT_EQ(registry->channel("s")->alias, c.alias) << c.text;
        EXPECT_TRUE(w.isWindowModified()) << c.text;
    }
    emit w.variables_panel()->rename_requested(QStringLiteral("s"), QStringLiteral("Rpm"));
    // The alias is set again first, because the last case left it empty. The unknown id in the
    // list must not keep the known one from being reset.
    emit w.variables_panel()->reset_name_requested({QStringLiteral("s"), QStringLiteral("unknown")});
    EXPECT_EQ(registry->channel("s")->alias, "");

    // An unknown id changes nothing.
    w.setWindowModified(false);
    emit w.variables_panel()->rename_requested(QStringLiteral("unknown"), QStringLiteral("x"));
    EXPECT_FALSE(w.isWindowModified());
}

TEST(MainWindowWiring, FoldsAndTabRaisesTouchTheWorkspaceState) {
    BusSession session;
    MainWindow w(session, nullptr, quiet_seams());
    emit w.symbol_panel()->fold_state_changed();
    EXPECT_TRUE(w.isWindowModified());

    // A tab raise re-arms the layout check; an unknown instrument is no selection.
    const auto selected = w.active_instrument_id();
    emit w.view_area()->tab_raised();
    // The id belongs to no instrument, so the selection remembered above has to survive the
    // request.
    emit w.view_area()->instrument_activated(QStringLiteral("no-such-instrument"));
    EXPECT_EQ(w.active_instrument_id(), selected);
}

TEST(MainWindowWiring, DefaultLayoutTabsTheBrowsingPanelsLeftAndHidesTheLog) {
    BusSession session;
    MainWindow w(session, nullptr, quiet_seams());
    w.show();
    // The checks below read real widths and visibility, which are settled only once the window is
    // on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.on_reset_layout();
    // Lets the pending layout work of the reset run before positions and widths are read.
    QCoreApplication::processEvents();
    ViewArea* area = w.view_area();
    for (int i : {0, 1, 2, 3}) EXPECT_EQ(area->dockWidgetArea(w.panels()[i]), Qt::LeftDockWidgetArea) << i;
    const auto tabbed = area->tabifiedDockWidgets(w.panels()[0]);
    // Qt leaves the dock that was asked about out of its own list of tab neighbours, so only the
    // other three are looked for.
    for (int i : {1, 2, 3}) EXPECT_TRUE(tabbed.contains(w.panels()[i])) << i;
    EXPECT_TRUE(w.panels()[0]->isVisible());
    EXPECT_FALSE(w.panels()[4]->isVisible());
    // Wide enough for the symbol columns and every panel tab's title whole,
    // leaving the dashboards the rest.
    EXPECT_GE(w.panels()[0]->width(), MainWindow::DEFAULT_LEFT_COLUMN - 8);
    // Both width limits allow 8 pixels of slack. The lower one protects the panel's contents and
    // the upper one the dashboards' share.
    EXPECT_LE(w.panels()[0]->width(), static_cast<int>(area->width() * MainWindow::LEFT_COLUMN_MAX_SHARE) + 8);
    const QTabBar* strip = nullptr;
    for (const QTabBar* bar : area->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The main window area keeps its dock tab bars as direct children and there may be
        // several, so the wanted one is known by being visible and holding the four panels.
        if (bar->isVisible() && bar->count() == 4) strip = bar;
    }
    ASSERT_NE(strip, nullptr);
    // The size hint is the width the tabs ask for with their full titles, so a narrower strip
    // would have to shorten or scroll them.
    EXPECT_GE(strip->width(), strip->sizeHint().width()) << "panel tab titles are cut short";
    const QString dash = QString::fromStdString(w.dashboards().begin()->first);
    EXPECT_EQ(area->dockWidgetArea(area->dashboard_dock(dash)), Qt::RightDockWidgetArea);
    EXPECT_GT(area->dashboard_dock(dash)->width(), 700);
}

}  // namespace
}  // namespace kelvara::ui
