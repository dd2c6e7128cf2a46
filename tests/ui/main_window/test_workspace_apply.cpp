// The window as a workspace document and back: a captured window survives
// JSON and a rebuild with its ids, members, styles and dock layout; older and
// damaged files fall back without aborting; a missing ELF keeps the embedded
// variables at their saved addresses; applying never marks the workspace
// modified; the shipped example workspace plots its variables, routed live.
#include "core/elf/firmware_fixtures.h"
#include "core/variables/channel_registry.h"
#include "core/workspace/workspace_restore.h"
#include "shared/json/json_convert.h"
#include "shared/program/config.h"
#include "shared/threading/shared_array.h"
#include "support/event_pump.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/panels/variables/channel_browser.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <chrono>
#include <filesystem>
#include <map>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "window_fixture.h"

namespace kelvara::ui {
namespace {

using testing::LogCapture;

// Tests compare the complete list of warnings logged under this name, in order, so a warning that
// is added, repeated or moved within the window's code makes them fail even when the window itself
// ends up right.
const std::string LOGGER = "ui.main_window";

using Window = window_fixture::OwnWindow;
using window_fixture::embedded_channel;

// An empty colour means the document names none. The window then takes the variable's own colour,
// and failing that one from the plot's palette. The other style fields keep the defaults of
// WorkspaceViewChannel.
WorkspaceViewChannel member(const std::string& channel_id, const std::string& color = {}) {
    WorkspaceViewChannel m;
    m.channel_id = channel_id;
    m.color = color;
    return m;
}

// The kind is left at its default, which the window builds as an AnalogPlotWidget; tests that want
// another kind overwrite it on the returned view.
WorkspaceView plot(const std::string& id, const std::string& title, std::vector<WorkspaceViewChannel> members = {}) {
    WorkspaceView view;
    view.id = id;
    view.title = title;
    view.channels = std::move(members);
    return view;
}

// Neither focused nor active is set here, so a document made only of these leaves the choice of
// the raised dashboard to the window's fallback.
WorkspaceDashboard dashboard(const std::string& id, const std::string& name, std::vector<WorkspaceView> views = {}) {
    WorkspaceDashboard d;
    d.id = id;
    d.name = name;
    d.views = std::move(views);
    return d;
}

// Two dashboards, three plots, members with their own styles (one hidden,
// one relabelled), a constant and a calculated variable over it.
Workspace two_dashboards() {
    Workspace ws;
    ws.source = "swd:ABC123";
    ws.sample_rate = 750;
    ws.channels = {embedded_channel("c-speed", "motor.speed", 0x20000000, "#ff0000"),
                   embedded_channel("c-temp", "board.temp", 0x20000004),
                   embedded_channel("c-flags", "status.flags", 0x20000008)};
    // A bit field needs both numbers: offset 3 with width 2 covers bits 3 and 4. An offset alone
    // is restored as a plain variable, as the missing ELF test shows.
    ws.channels[2].bit_offset = 3;
    ws.channels[2].bit_width = 2;
    ws.channels[1].hidden = true;
    WorkspaceChannel constant;
    constant.id = "c-limit";
    // A constant and a calculated variable have no symbol, so their qualified name is a prefix
    // plus their id. The fanout routes them under exactly this name.
    constant.qualified_name = "const:c-limit";
    constant.alias = "limit";
    constant.kind = std::string(KIND_CONSTANT);
    constant.constant_value = 2.5;
    WorkspaceChannel calc;
    calc.id = "c-sum";
    calc.qualified_name = "calc:c-sum";
    calc.alias = "sum";
    calc.kind = std::string(KIND_CALCULATED);
    // Inputs are given by channel id, not by name: one embedded variable and the constant above.
    calc.calc_inputs = {"c-speed", "c-limit"};
    calc.value_aliases.insert_or_assign(1, "one");
    calc.active = false;
    ws.channels.push_back(constant);
    ws.channels.push_back(calc);

    // The styles are set to distinct values so that the checks after a capture can tell which one
    // was lost or swapped with another.
    WorkspaceViewChannel styled = member("c-speed", "#00ff00");
    styled.width = 3;
    styled.line_style = "dash";
    styled.offset = 1.5;
    styled.scale = 2.0;
    styled.label = "rpm";
    WorkspaceViewChannel hidden = member("c-temp", "#0000ff");
    hidden.visible = false;
    // "c-temp" is hidden and blue here but visible with another colour in "i-2": looks belong to
    // the member of one plot, not to the variable, and a capture must keep the two apart.
    WorkspaceView first = plot("i-1", "Speed", {styled, hidden, member("c-limit", "#123456")});
    first.description = "the motor";
    first.legend.names = "full";
    first.legend.cursor = "time";
    WorkspaceView second = plot("i-2", "Temperature", {member("c-temp", "#abcdef")});
    second.active = false;
    WorkspaceView third = plot("i-3", "Flags", {member("c-flags", "#fedcba"), member("c-sum", "#010203")});
    third.time_sync = true;

    WorkspaceDashboard main = dashboard("d-1", "Main", {first, second});
    main.description = "overview";
    WorkspaceDashboard other = dashboard("d-2", "Other", {third});
    other.active = false;
    // "d-2" is inactive, its only plot is suspended, and yet it is the focused dashboard. The
    // flags are independent, and the document sets all of them to prove that none is derived from
    // another.
    other.suspended_instruments = {"i-3"};
    other.focused = true;
    ws.dashboards = {main, other};
    return ws;
}

// The document without its layout blobs, which the toolkit may write
// differently after a restore.
Workspace without_blobs(Workspace ws) {
    // The argument is a copy, so the caller's document keeps its blobs and can still be applied
    // afterwards. The blob of every dashboard has to go too, not just the three at the top level.
    ws.geometry.clear();
    ws.window_state.clear();
    ws.view_area_state.clear();
    for (WorkspaceDashboard& d : ws.dashboards) d.instrument_area_state.clear();
    return ws;
}

// Titles come in the iteration order of the window's instruments. The tests compare them with the
// order in the document, so this also checks that a rebuild keeps the order.
std::vector<std::string> instrument_titles(const MainWindow& window) {
    std::vector<std::string> titles;
    for (const auto& [id, view] : window.instruments()) titles.push_back(view.record.title);
    return titles;
}

std::vector<std::string> dashboard_names(const MainWindow& window) {
    std::vector<std::string> names;
    for (const auto& [id, d] : window.dashboards()) names.push_back(d.name);
    return names;
}

// Places the second plot of dashboard "d-1" beside the first instead of
// tabbed behind it.
void split_main_dashboard(MainWindow& window) {
    // Google Test's ASSERT macros return from the function they stand in, which must return void.
    // A failure here is recorded but does not stop the calling test.
    DashboardArea* area = window.view_area()->dashboard_area(QStringLiteral("d-1"));
    ASSERT_NE(area, nullptr);
    // Adding a dock that the area already holds moves it. Below the first plot it leaves the tab
    // group, an arrangement the default layout does not produce, so finding it again proves that a
    // saved layout was restored.
    area->addDockWidget(Qt::BottomDockWidgetArea, area->dock(QStringLiteral("i-2")));
    ASSERT_TRUE(area->tabifiedDockWidgets(area->dock(QStringLiteral("i-1"))).isEmpty());
}

// Looks the docks up by id each time, because a rebuild replaces the dock objects. A missing area
// or dock gives false rather than a crash, so a failed rebuild shows as a failed expectation.
bool split_in(const MainWindow& window) {
    DashboardArea* area = window.view_area()->dashboard_area(QStringLiteral("d-1"));
    return area && area->dock(QStringLiteral("i-1")) && area->dock(QStringLiteral("i-2")) &&
           area->tabifiedDockWidgets(area->dock(QStringLiteral("i-1"))).isEmpty();
}

// Every dashboard's current dock is laid out and no removed one came back.
bool dashboards_laid_out(const MainWindow& window) {
    // Two checks work together: the loop below wants a dock that is not hidden for each current
    // dashboard, and the count rules out extra ones. With two dashboards and one old dock still
    // showing, shown is 3 and the result is false.
    int shown = 0;
    for (QDockWidget* dock : window.view_area()->outer_docks()) {
        // isHidden() reports only an explicit hide, so it also works in windows that were never
        // shown, where isVisible() would be false for every dock.
        if (qobject_cast<DashboardDock*>(dock) && !dock->isHidden()) ++shown;
    }
    for (const auto& [id, d] : window.dashboards()) {
        const DashboardDock* dock = window.view_area()->dashboard_dock(QString::fromStdString(id));
        if (!dock || dock->isHidden()) return false;
    }
    return shown == static_cast<int>(window.dashboards().size());
}

// The document is applied, the layout is changed by hand, and the result is captured, sent through
// JSON and applied to two windows. Each step is compared with the capture rather than with the
// starting document, since only the capture holds the changed layout.
TEST(WorkspaceApply, CaptureSurvivesJsonAndRebuildWithIdsStylesAndLayout) {
    Window a;
    a->apply_workspace(two_dashboards());
    EXPECT_EQ(dashboard_names(*a.window), (std::vector<std::string>{"Main", "Other"}));
    EXPECT_EQ(instrument_titles(*a.window), (std::vector<std::string>{"Speed", "Temperature", "Flags"}));
    // The focused flag decides here, although "d-2" is marked inactive.
    EXPECT_EQ(a->active_dashboard_id(), "d-2");
    split_main_dashboard(*a.window);

    const Workspace captured = a->capture_workspace();
    EXPECT_EQ(captured.version, 5);
    EXPECT_EQ(captured.source, "swd:ABC123");
    EXPECT_EQ(captured.sample_rate, 750);
    // Version 5 keeps plots inside their dashboards. The top-level views and plotted lists serve
    // older files and stay empty in a capture, or the same plots would be described twice.
    EXPECT_TRUE(captured.views.empty());
    EXPECT_TRUE(captured.plotted.empty());
    ASSERT_EQ(captured.dashboards.size(), 2u);
    EXPECT_FALSE(captured.dashboards[0].focused);
    EXPECT_TRUE(captured.dashboards[1].focused);
    EXPECT_EQ(captured.dashboards[1].suspended_instruments, std::vector<std::string>{"i-3"});
    const WorkspaceView& speed = captured.dashboards[0].views.at(0);
    EXPECT_EQ(speed.description, "the motor");
    EXPECT_EQ(speed.legend.names, "full");
    EXPECT_EQ(speed.legend.cursor, "time");
    ASSERT_EQ(speed.channels.size(), 3u);
    EXPECT_EQ(speed.channels[0].label, "rpm");
    EXPECT_EQ(speed.channels[0].line_style, "dash");
    EXPECT_EQ(speed.channels[0].width, 3);
    EXPECT_DOUBLE_EQ(speed.channels[0].offset, 1.5);
    EXPECT_FALSE(speed.channels[1].visible);
    EXPECT_TRUE(speed.channels[2].visible);
    EXPECT_FALSE(captured.dashboards[0].views.at(1).active);
    EXPECT_TRUE(captured.dashboards[1].views.at(0).time_sync);
    // Three embedded variables, then the constant, then the calculated one. The indices below rely
    // on the capture keeping this order.
    ASSERT_EQ(captured.channels.size(), 5u);
    EXPECT_EQ(captured.channels[2].bit_offset, 3);
    EXPECT_TRUE(captured.channels[1].hidden);
    EXPECT_FALSE(captured.channels[4].active);
    EXPECT_EQ(captured.channels[4].calc_inputs, (std::vector<std::string>{"c-speed", "c-limit"}));
    // The later comparisons leave the blobs out, so their presence is checked here. Without them
    // the split could not come back in a fresh window.
    EXPECT_FALSE(captured.dashboards[0].instrument_area_state.empty());
    EXPECT_FALSE(captured.view_area_state.empty());

    // This comparison includes the layout blobs: JSON must carry them unchanged, whereas a toolkit
    // restore need not reproduce the same bytes.
    const Workspace reread = Workspace::from_json(captured.to_json());
    EXPECT_EQ(reread, captured);

    // Into a fresh window, and back into the window it came from (the
    // rebuilt docks reuse the ids of docks still awaiting deletion).
    Window b;
    b->apply_workspace(reread);
    EXPECT_EQ(without_blobs(b->capture_workspace()), without_blobs(captured));
    EXPECT_TRUE(split_in(*b.window));
    a->apply_workspace(reread);
    EXPECT_EQ(without_blobs(a->capture_workspace()), without_blobs(captured));
    EXPECT_TRUE(split_in(*a.window));
    EXPECT_TRUE(dashboards_laid_out(*a.window));
    // The second application one turn later keeps the layout.
    QCoreApplication::processEvents();
    EXPECT_TRUE(split_in(*a.window));
    EXPECT_TRUE(split_in(*b.window));
    EXPECT_TRUE(dashboards_laid_out(*a.window));
    EXPECT_TRUE(dashboards_laid_out(*b.window));
}

// Follows the members along both of their paths: into the widget, which holds visibility and
// label, and into the fanout's route, which decides where incoming samples go.
TEST(WorkspaceApply, HiddenMemberIsHiddenOnThePlotAndMembersAreRouted) {
    Window w;
    w->apply_workspace(two_dashboards());
    const View* speed = w->instruments().find("i-1");
    ASSERT_NE(speed, nullptr);
    auto* widget = dynamic_cast<AnalogPlotWidget*>(speed->widget.data());
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->is_channel_visible(QStringLiteral("c-speed")));
    EXPECT_FALSE(widget->is_channel_visible(QStringLiteral("c-temp")));
    EXPECT_EQ(widget->channel_label(QStringLiteral("c-speed")), "rpm");

    const Route& route = w->fanout().route();
    // The route maps a qualified name to pairs of instrument id and channel id. It follows
    // membership alone: hidden "c-temp" in "i-1", the inactive plot "i-2" and the suspended "i-3"
    // all have entries. One name may feed several plots, as "board.temp" does.
    const Route expected{
        {"motor.speed", {{"i-1", "c-speed"}}},
        {"board.temp", {{"i-1", "c-temp"}, {"i-2", "c-temp"}}},
        {"const:c-limit", {{"i-1", "c-limit"}}},
        {"status.flags", {{"i-3", "c-flags"}}},
        {"calc:c-sum", {{"i-3", "c-sum"}}},
    };
    EXPECT_EQ(route, expected);

    // A batch under the routed name reaches the active plot showing it.
    ChunkSeries series{"motor.speed", make_shared_array(std::vector<double>{1.0, 2.0}),
                                   make_shared_array(std::vector<double>{10.0, 20.0})};
    // The batch is handed straight to the fanout, with no acquisition running. Two samples go in
    // under "motor.speed", and the plot must hold two values under "c-speed", which shows the step
    // from name to id.
    w->fanout().on_chunk_batch(std::make_shared<const ChunkBatch>(ChunkBatch{series}));
    const auto history = widget->channel_history(QStringLiteral("c-speed"));
    ASSERT_TRUE(history);
    ASSERT_TRUE(history->values);
    EXPECT_EQ(history->values->size(), 2u);
}

// Kinds this build shows as placeholders, with their looks and overlays,
// are saved again exactly as they were read: a save never drops them. The
// Digital Plot's record comes back from its widget.
TEST(WorkspaceApply, SettingsNoWidgetTakesAreSavedAgainUnchanged) {
    Workspace ws;
    ws.channels = {embedded_channel("c-a", "a", 0x20000000)};
    WorkspaceView spectrum = plot("i-spec", "Spectrum", {member("c-a")});
    spectrum.kind = "digital";
    // The settings are keyed by channel id, so they stay meaningful only if the ids survive the
    // round trip as well.
    spectrum.digital = parse_json(R"({"c-a": {"representation": "state", "row_height": 30}})").as_object();
    WorkspaceView xy = plot("i-xy", "Phase");
    xy.kind = "xy";
    xy.x_channel = "c-a";
    xy.render_mode = "lines";
    xy.equal_scale = true;
    WorkspaceView look = plot("i-hist", "Look", {member("c-a")});
    look.kind = "spectrogram";
    look.theme.background = "#ffffff";
    look.theme.y_scale = "log";
    look.follows_app_theme = false;
    look.overlays = parse_json(R"({"mean": true})").as_object();
    ws.dashboards = {dashboard("d-1", "One", {spectrum, xy, look})};

    Window w;
    w->apply_workspace(ws);
    // Going through JSON as well means that a setting lost in the window's records and one lost in
    // serialisation both show up below.
    const Workspace again = Workspace::from_json(w->capture_workspace().to_json());
    ASSERT_EQ(again.dashboards.size(), 1u);
    const auto& views = again.dashboards[0].views;
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0].digital, spectrum.digital);
    // The XY plot takes its record; a render mode this build lacks reads "scatter".
    EXPECT_EQ(views[1].x_channel, "c-a");
    EXPECT_EQ(views[1].render_mode, "scatter");
    EXPECT_TRUE(views[1].equal_scale);
    EXPECT_EQ(views[2].theme, look.theme);
    EXPECT_FALSE(views[2].follows_app_theme);
    EXPECT_EQ(views[2].overlays, look.overlays);
}

// A window that has loaded nothing must still give a complete document, with one focused dashboard
// holding one plot, so that saving straight away writes a file that can be opened again.
TEST(WorkspaceApply, FreshWindowCapturesOneEmptyPlot) {
    Window w;
    const Workspace ws = w->capture_workspace();
    EXPECT_EQ(ws.version, 5);
    EXPECT_TRUE(ws.channels.empty());
    EXPECT_TRUE(ws.views.empty());
    EXPECT_TRUE(ws.plotted.empty());
    // This is the window's own starting rate. It differs from the 1000 of a default Workspace, so
    // a capture must read the rate box and not leave the document's default in place.
    EXPECT_EQ(ws.sample_rate, 200);
    ASSERT_EQ(ws.dashboards.size(), 1u);
    EXPECT_EQ(ws.dashboards[0].name, "Dashboard 1");
    EXPECT_TRUE(ws.dashboards[0].focused);
    ASSERT_EQ(ws.dashboards[0].views.size(), 1u);
    EXPECT_EQ(ws.dashboards[0].views[0].title, "Plot 1");
    EXPECT_TRUE(ws.dashboards[0].views[0].channels.empty());
}

// Applying replaces what is there and does not merge. After a full document, an empty one must
// leave no variables and no routes, and the window then supplies the same default dashboard and
// plot that it starts with.
TEST(WorkspaceApply, ApplyingReplacesTheRegistryAndInstruments) {
    Window w;
    w->apply_workspace(two_dashboards());
    w->apply_workspace(Workspace{});
    EXPECT_TRUE(w.registry().channels().empty());
    EXPECT_TRUE(w->fanout().route().empty());
    EXPECT_EQ(dashboard_names(*w.window), std::vector<std::string>{"Dashboard 1"});
    EXPECT_EQ(instrument_titles(*w.window), std::vector<std::string>{"Plot 1"});
    // An empty document carries 1000 Hz; a file above the box's range is clamped.
    EXPECT_EQ(w->rate_box()->value(), 1000);
    Workspace fast;
    fast.sample_rate = 90000;
    w->apply_workspace(fast);
    EXPECT_EQ(w->rate_box()->value(), 5000);
}

// A file without a saved arrangement (written by a tool or by hand) gets the
// default layout, tabs of dashboards and of instruments: the dashboard it
// marks as focused is the raised one in a shown window, and in every
// dashboard its first instrument (building each one in turn used to leave
// the last dashboard and the last instrument raised).
TEST(WorkspaceApply, AFileWithoutALayoutRaisesItsFocusedDashboardAndFirstInstruments) {
    struct Case {
        const char* what;
        int focused;  // index of the dashboard marked focused, -1: none
        std::string raised;
    };
    const std::vector<Case> cases{
        {"the first of three focused", 0, "One"},
        {"the middle one focused", 1, "Two"},
        {"none focused: the last active", -1, "Three"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        ws.dashboards = {dashboard("d-1", "One", {plot("i-1", "P1"), plot("i-1b", "P1b")}),
                         dashboard("d-2", "Two", {plot("i-2", "P2"), plot("i-2b", "P2b")}),
                         dashboard("d-3", "Three", {plot("i-3", "P3"), plot("i-3b", "P3b")})};
        // With -1 no flag is set and the window has to choose by itself. The cast is needed
        // because the index is signed to allow that -1.
        if (c.focused >= 0) ws.dashboards[static_cast<std::size_t>(c.focused)].focused = true;
        Window w;
        // The window needs a size and must be shown, because visibleRegion() is empty for anything
        // that is not on screen and every check of the raised tab below would then read the same.
        w->resize(1200, 800);
        w->show();
        w->apply_workspace(ws);
        QCoreApplication::processEvents();
        ASSERT_TRUE(w->active_dashboard_id());
        EXPECT_EQ(w->dashboards().find(*w->active_dashboard_id())->name, c.raised);
        for (const auto& saved : ws.dashboards) {
            SCOPED_TRACE(saved.name);
            const QString id = QString::fromStdString(saved.id);
            const auto* dock = w->view_area()->dashboard_dock(id);
            ASSERT_NE(dock, nullptr);
            // Tabs lying behind another are not hidden explicitly, so the visible region is what
            // tells them from the raised one. Exactly the dashboard named by the case may have a
            // region that is not empty.
            EXPECT_EQ(!dock->visibleRegion().isEmpty(), saved.name == c.raised);
            const auto* area = w->view_area()->dashboard_area(id);
            ASSERT_NE(area, nullptr);
            // The area's own notion of its active instrument is checked for every dashboard,
            // raised or not. Visible regions of instruments can only be compared in the raised
            // dashboard, hence the early continue below.
            EXPECT_EQ(area->active_instrument_id().value_or(QString()).toStdString(), saved.views[0].id);
            if (saved.name != c.raised) continue;
            EXPECT_EQ(w->active_instrument_id(), saved.views[0].id);
            EXPECT_FALSE(area->dock(QString::fromStdString(saved.views[0].id))->visibleRegion().isEmpty());
            EXPECT_TRUE(area->dock(QString::fromStdString(saved.views[1].id))->visibleRegion().isEmpty());
        }
    }
}

// Each case pairs a document with the dashboards, instruments, focus and exact warnings expected
// from it. A damaged part may cost its own setting and a warning, but the rest of the document
// must still be built.
TEST(WorkspaceApply, OlderAndDamagedFilesFallBackWithoutAborting) {
    struct Case {
        const char* what;
        std::function<Workspace()> make;
        std::vector<std::string> dashboards;
        std::vector<std::string> instruments;
        std::string focused;  // name of the active dashboard, empty: any
        std::vector<std::string> warnings;
    };
    const auto channels = [] {
        return std::vector<WorkspaceChannel>{embedded_channel("c-a", "a", 0x20000000, "#112233"),
                                             embedded_channel("c-b", "b", 0x20000004)};
    };
    const std::vector<Case> cases{
        {"dashboards without instruments get Plot 1 in the last one",
         [] {
             Workspace ws;
             // The names are kept although neither dashboard has a view. The window adds a single
             // plot in total, not one for each dashboard.
             ws.dashboards = {dashboard("d-1", "One"), dashboard("d-2", "Two")};
             return ws;
         },
         {"One", "Two"}, {"Plot 1"}, "", {}},
        {"a version 2 file's top-level views land in Dashboard 1",
         [] {
             Workspace ws;
             ws.version = 2;
             // With no dashboards in the document, these views need a home, so the window creates
             // one under its default name and keeps their order and titles.
             ws.views = {plot("i-1", "Old A"), plot("i-2", "Old B")};
             return ws;
         },
         {"Dashboard 1"}, {"Old A", "Old B"}, "Dashboard 1", {}},
        {"without focused flags the last active dashboard is focused",
         [] {
             Workspace ws;
             ws.dashboards = {dashboard("d-1", "One", {plot("i-1", "P1")}), dashboard("d-2", "Two", {plot("i-2", "P2")}),
                              dashboard("d-3", "Three", {plot("i-3", "P3")})};
             // "Three" comes last but is inactive, so the search for the last active dashboard
             // ends at "Two". A fallback that simply took the last one would fail here.
             ws.dashboards[2].active = false;
             return ws;
         },
         {"One", "Two", "Three"}, {"P1", "P2", "P3"}, "Two", {}},
        {"invalid Base64 layouts are reported and the rest is built",
         [] {
             Workspace ws;
             ws.dashboards = {dashboard("d-1", "One", {plot("i-1", "P1"), plot("i-2", "P2")})};
             // The characters used in these three layouts lie outside the Base64 alphabet, so
             // decoding fails before the toolkit sees any bytes. Each layout is reported once, in
             // the order instrument, window, view.
             ws.dashboards[0].instrument_area_state = "%%% not base64 %%%";
             ws.view_area_state = "@@@";
             ws.window_state = "!!";
             return ws;
         },
         {"One"}, {"P1", "P2"}, "One",
         {"Could not restore instrument layout: the saved layout is not valid Base64",
          "Could not restore window layout: the saved layout is not valid Base64",
          "Could not restore view layout: the saved layout is not valid Base64"}},
        {"layout bytes the view area cannot read are reported",
         [] {
             Workspace ws;
             // These four bytes are encoded correctly, so they pass the decoding step and are
             // refused by the view area itself. That is a different path from the case above, with
             // a different message.
             ws.view_area_state = QByteArray("KVV1").toBase64().toStdString();
             return ws;
         },
         {"Dashboard 1"}, {"Plot 1"}, "Dashboard 1", {"Could not restore view layout: "}},
        {"members of variables that are gone are dropped silently",
         [channels] {
             Workspace ws;
             ws.channels = channels();
             // The unknown member comes first on purpose: dropping it must not end the loading of
             // the members after it or remove the plot.
             ws.dashboards = {dashboard("d-1", "One", {plot("i-1", "P1", {member("gone"), member("c-a")})})};
             return ws;
         },
         {"One"}, {"P1"}, "One", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Capture and window are new for each case, so no warning or dashboard of one case can
        // reach the next. The capture exists before the window and so covers its construction too.
        LogCapture logs;
        Window w;
        w->apply_workspace(c.make());
        // Lets the second application of the layout run before anything is checked. A warning that
        // it repeated would then break the exact list below, and a change of focus would show.
        QCoreApplication::processEvents();
        EXPECT_EQ(dashboard_names(*w.window), c.dashboards);
        EXPECT_EQ(instrument_titles(*w.window), c.instruments);
        if (!c.focused.empty()) {
            ASSERT_TRUE(w->active_dashboard_id());
            EXPECT_EQ(w->dashboards().find(*w->active_dashboard_id())->name, c.focused);
        }
        std::vector<std::string> warnings = logs.messages(LOGGER, log::Level::Warning);
        // The toolkit's own error text follows the prefix.
        for (std::string& text : warnings) {
            // The Base64 message shares this prefix but is the window's own text, so it is left
            // whole and compared in full. Only the message that ends in the toolkit's words is cut
            // back to the prefix.
            if (text.starts_with("Could not restore view layout: ") && text.find("Base64") == std::string::npos) {
                text = "Could not restore view layout: ";
            }
        }
        EXPECT_EQ(warnings, c.warnings);
    }
}

// None of the three members names a colour, so each shows one step of the fallback: "c-a" takes
// the registry's "#112233", "c-b" has none there and takes the palette's, and "gone" has no
// variable and is dropped.
TEST(WorkspaceApply, MemberColourFallsBackToTheRegistryThenThePalette) {
    Workspace ws;
    ws.channels = {embedded_channel("c-a", "a", 0x20000000, "#112233"), embedded_channel("c-b", "b", 0x20000004)};
    ws.dashboards = {dashboard("d-1", "One", {plot("i-1", "P1", {member("c-a"), member("c-b"), member("gone")})})};
    Window w;
    w->apply_workspace(ws);
    const View* view = w->instruments().find("i-1");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->record.members.keys(), (std::vector<std::string>{"c-a", "c-b"}));
    EXPECT_EQ(view->record.members.find("c-a")->color, "#112233");
    // No colour anywhere: the plot's palette colour is what the record keeps.
    const std::string palette = view->record.members.find("c-b")->color;
    EXPECT_FALSE(palette.empty());
    auto* widget = dynamic_cast<AnalogPlotWidget*>(view->widget.data());
    ASSERT_NE(widget, nullptr);
    // Record and widget must agree. The record is what gets saved, so a palette colour known only
    // to the widget could come out differently after reopening.
    EXPECT_EQ(widget->member_style(QStringLiteral("c-b"))->color, palette);
}

// Five variables stand for the kinds of embedded data: a plain one, one with gaps that can be
// filled, a bit field, one with no data at all and one with an impossible address. The first three
// must be restored and the others reported and left out.
TEST(WorkspaceApply, MissingElfKeepsEmbeddedVariablesAtTheirSavedAddresses) {
    Workspace ws;
    ws.elf_path = "/nonexistent/firmware.elf";
    ws.channels = {embedded_channel("c-a", "counter", 0x20000010), embedded_channel("c-f", "flags.ready", 0x20000020)};
    ws.channels[1].sym_type = "FLOAT32";
    // With the size missing it has to come from the type: FLOAT32 gives the read size of 4
    // expected below.
    ws.channels[1].size_bytes.reset();
    ws.channels[1].bit_offset = 5;  // without a width: no bit field
    WorkspaceChannel bits = embedded_channel("c-b", "flags.mode", 0x20000024);
    // Offset 2 with width 3 covers bits 2 to 4. Both values must reach the restored bit field
    // unchanged.
    bits.bit_offset = 2;
    bits.bit_width = 3;
    bits.user_defined = true;
    ws.channels.push_back(bits);
    WorkspaceChannel bare;
    bare.id = "c-x";
    bare.qualified_name = "lost.var";
    ws.channels.push_back(bare);
    ws.channels.push_back(embedded_channel("c-bad", "bad.addr", -4));

    LogCapture logs;
    Window w;
    w->apply_workspace(ws);
    // The variables are reported first, in document order, and the missing ELF last. The list is
    // compared whole, so the three usable variables must cause no warning.
    EXPECT_EQ(logs.messages(LOGGER, log::Level::Warning),
              (std::vector<std::string>{
                  "Workspace channel has no embedded info: lost.var",
                  "Workspace channel has unusable embedded info: Variable bad.addr: address -4 is outside the "
                  "target's address space",
                  "Workspace ELF not found; using embedded symbol info: /nonexistent/firmware.elf"}));
    ChannelRegistry& registry = w.registry();
    ASSERT_EQ(registry.channels().size(), 3u);
    const ChannelPtr a = registry.channel("c-a");
    ASSERT_TRUE(a && a->source);
    EXPECT_EQ(a->source->read_address, 0x20000010u);
    const ChannelPtr f = registry.channel("c-f");
    ASSERT_TRUE(f && f->source);
    EXPECT_EQ(f->source->read_size, 4);
    EXPECT_EQ(f->source->symbol.type, SymbolType::FLOAT32);
    EXPECT_FALSE(f->source->bitfield);
    const ChannelPtr b = registry.channel("c-b");
    ASSERT_TRUE(b && b->source && b->source->bitfield);
    EXPECT_EQ(b->source->bitfield->bit_offset(), 2);
    EXPECT_EQ(b->source->bitfield->bit_width(), 3);
    EXPECT_TRUE(b->user_defined);

    EXPECT_EQ(w->elf_loading().elf_path(), "/nonexistent/firmware.elf");
    EXPECT_EQ(w->symbol_panel()->elf_label()->text(), "firmware.elf  (not found)");
    // There is no file to read again, so the action is disabled, even though the path is kept and
    // shown in the label. Tests whose ELF exists expect the same action to be enabled.
    EXPECT_FALSE(w->actions().action(QStringLiteral("file.reload_elf"))->isEnabled());
    // The workspace writes back what it read.
    EXPECT_EQ(w->capture_workspace().elf_path, ws.elf_path);
}

// A FIFO exists on disk, so a plain check for existence would accept it, but opening one for
// reading waits until something opens it for writing. Nothing does so here, so the window must see
// that it is no regular file before it opens it.
TEST(WorkspaceApply, ElfPathNamingAFifoCountsAsMissingInsteadOfBlocking) {
    testing::TempDir dir;
    const std::string fifo = dir.file("firmware.elf").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Workspace ws;
    ws.elf_path = fifo;
    ws.channels = {embedded_channel("c-a", "counter", 0x20000010)};
    LogCapture logs;
    Window w;
    w->apply_workspace(ws);
    EXPECT_EQ(logs.messages(LOGGER, log::Level::Warning),
              std::vector<std::string>{"Workspace ELF not found; using embedded symbol info: " + fifo});
    EXPECT_TRUE(w.registry().channel("c-a"));
}

// The named variable has only an id and a name, which cannot be resolved without the ELF or a
// saved address. The constant carries its whole value in the document and needs neither.
TEST(WorkspaceApply, WithoutEmbeddedInfoAMissingElfRestoresOnlyDerivedVariables) {
    Workspace ws;
    ws.version = 2;
    ws.elf_path = "/nonexistent/old.elf";
    WorkspaceChannel named;
    named.id = "c-a";
    named.qualified_name = "counter";
    WorkspaceChannel constant;
    constant.id = "c-k";
    constant.qualified_name = "const:c-k";
    constant.kind = std::string(KIND_CONSTANT);
    constant.constant_value = 4.0;
    ws.channels = {named, constant};
    LogCapture logs;
    Window w;
    w->apply_workspace(ws);
    // The message lacks the part about using embedded symbol info, because this document has none
    // to use. The one line covers the lost variable too; it gets no warning of its own.
    EXPECT_EQ(logs.messages(LOGGER, log::Level::Warning),
              std::vector<std::string>{"Workspace ELF not found: /nonexistent/old.elf"});
    ASSERT_EQ(w.registry().channels().size(), 1u);
    const ChannelPtr k = w.registry().channel("c-k");
    ASSERT_TRUE(k);
    // Without an alias the constant is named by its stored qualified name.
    EXPECT_EQ(k->alias, "const:c-k");
    EXPECT_DOUBLE_EQ(k->constant_value, 4.0);
}

// A version 1 document has neither dashboards nor embedded data. Its variables are found in the
// ELF by qualified name, and its plotted list of channel ids becomes the members of a default
// plot.
TEST(WorkspaceApply, OldFileWithItsElfOnDiskAddsItsVariablesByName) {
    Workspace ws;
    ws.version = 1;
    ws.elf_path = testing::firmware_path("fw_dwarf5_O0.elf");
    WorkspaceChannel known;
    known.id = "c-f32";
    known.qualified_name = "g_f32";
    known.alias = "float";
    known.hidden = true;
    WorkspaceChannel unknown;
    unknown.id = "c-ghost";
    unknown.qualified_name = "no_such_symbol";
    ws.channels = {known, unknown};
    // The second id belongs to a variable that the ELF lacks. It is reported once as a variable
    // and then left out of the plot without a further warning.
    ws.plotted = {"c-f32", "c-ghost"};
    LogCapture logs;
    Window w;
    w->apply_workspace(ws);
    EXPECT_EQ(logs.messages(LOGGER, log::Level::Warning),
              std::vector<std::string>{"Workspace channel not in ELF: no_such_symbol"});
    const ChannelPtr f32 = w.registry().channel("c-f32");
    ASSERT_TRUE(f32 && f32->source);
    EXPECT_EQ(f32->alias, "float");
    EXPECT_TRUE(f32->hidden);
    EXPECT_EQ(dashboard_names(*w.window), std::vector<std::string>{"Dashboard 1"});
    EXPECT_EQ(instrument_titles(*w.window), std::vector<std::string>{"Plot 1"});
    // The document names no plot, so the window makes up the id. It is read back here because the
    // expected route below needs it.
    const auto& [plot_id, view] = *w->instruments().begin();
    EXPECT_EQ(view.record.members.keys(), std::vector<std::string>{"c-f32"});
    EXPECT_EQ(w->fanout().route(), (Route{{"g_f32", {{plot_id, "c-f32"}}}}));
    EXPECT_NE(w->symbol_panel()->node("g_f32"), nullptr);
    EXPECT_TRUE(w->actions().action(QStringLiteral("file.reload_elf"))->isEnabled());
}

// Removal without a rebuild of the route afterwards: the re-read at Start
// whose address update the user declines still removes vanished variables.
TEST(WorkspaceApply, VariableRemovedAtTheStartReReadLeavesInstrumentAndRoute) {
    testing::TempDir dir;
    const std::filesystem::path elf = dir.file("fw.elf");
    // The test changes the file's modification time later on, so it works on a copy and leaves the
    // shared firmware file as it was.
    std::filesystem::copy_file(testing::firmware_path("fw_dwarf5_O0.elf"), elf);
    Workspace ws;
    ws.elf_path = elf.string();
    // One variable of each kind the re-read has to handle: "g_f32" is in the ELF but saved at
    // another address, which leads to the offer of an update, while "no_such_symbol" is not in it
    // and is offered for removal.
    ws.channels = {embedded_channel("c-moved", "g_f32", 0x1), embedded_channel("c-ghost", "no_such_symbol", 0x20000100)};
    ws.dashboards = {dashboard("d-1", "One", {plot("i-1", "P1", {member("c-moved"), member("c-ghost")}),
                                              plot("i-2", "P2", {member("c-ghost")})})};
    Window w;
    w->apply_workspace(ws);
    // Both names are routed at this point. Embedded data is enough to restore a variable when a
    // workspace is applied, even if the ELF does not contain it; only the re-read below questions
    // that.
    ASSERT_EQ(w->fanout().route().size(), 2u);
    // The contents stay the same. Moving the time on by ten seconds is enough for the file to
    // count as updated, which reconcile_if_updated() requires before it does anything.
    std::filesystem::last_write_time(elf, std::filesystem::last_write_time(elf) + std::chrono::seconds(10));
    // The address update is declined (closed), the vanished variable removed.
    ScopedModalHooks hooks{ModalHooks{[](QDialog& dialog) {
                                          // The hook answers each dialog in place of a user. A
                                          // message box with a "Remove" button gets it clicked;
                                          // any other dialog only gets the result 0, which
                                          // declines the address update.
                                          if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                                              for (QAbstractButton* b : box->buttons()) {
                                                  if (b->text() == "Remove") b->click();
                                              }
                                          }
                                          return 0;
                                      },
                                      {}, {}, {}, {}}};
    // The spy is connected before the operation starts, so the finishing signal cannot be missed.
    // The wait allows 60 seconds and returns as soon as the signal arrives.
    QSignalSpy done(&w->elf_loading(), &ElfLoading::operation_finished);
    w->elf_loading().reconcile_if_updated({});
    ASSERT_TRUE(done.wait(60000));
    EXPECT_FALSE(w.registry().channel("c-ghost"));
    // The key of the removed variable must be gone, not merely left with no targets, since the
    // maps are compared exactly. It had two targets, "i-1" and "i-2", and both have to go.
    EXPECT_EQ(w->fanout().route(), (Route{{"g_f32", {{"i-1", "c-moved"}}}}));
    EXPECT_EQ(w->instruments().find("i-1")->record.members.keys(), std::vector<std::string>{"c-moved"});
    // The plot remains although it has lost its only member. The record is checked here and the
    // widget below, because the removal has to reach both.
    EXPECT_TRUE(w->instruments().find("i-2")->record.members.empty());
    auto* widget = dynamic_cast<AnalogPlotWidget*>(w->instruments().find("i-2")->widget.data());
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->channel_ids().isEmpty());
}

TEST(WorkspaceApply, LoadingAnElfRebuildsTheRouteFromTheMembers) {
    Workspace ws;
    ws.channels = {embedded_channel("c-a", "g_f32", 0x20000000)};
    ws.dashboards = {dashboard("d-1", "One", {plot("i-1", "P1", {member("c-a")})})};
    Window w;
    w->apply_workspace(ws);
    // A route that no member stands behind is planted by hand. If loading only added or updated
    // entries it would survive, so the exact comparison at the end proves that the route is
    // rebuilt from the members.
    w->fanout().route()["stale.name"].emplace("i-1", "c-a");
    QSignalSpy done(&w->elf_loading(), &ElfLoading::operation_finished);
    w->elf_loading().load_elf_path(QString::fromStdString(testing::firmware_path("fw_dwarf5_O0.elf")));
    ASSERT_TRUE(done.wait(60000));
    EXPECT_EQ(w->fanout().route(), (Route{{"g_f32", {{"i-1", "c-a"}}}}));
}

// Building docks and restoring layouts change the window much as a user would. Those changes must
// not count as edits, either during the application or in the delayed step after it.
TEST(WorkspaceApply, ApplyingNeverMarksTheWorkspaceModified) {
    Window w;
    ASSERT_FALSE(w->isWindowModified());
    Workspace ws = two_dashboards();
    {
        // two_dashboards() has no layout blobs, so a document captured from a real window is used
        // to make the restore path run. The scope destroys that window before the other one
        // applies the result.
        Window source;
        source->apply_workspace(ws);
        ws = source->capture_workspace();  // with real layout blobs
    }
    w->apply_workspace(ws);
    EXPECT_FALSE(w->isWindowModified());
    // Nor does the layout's second application a turn later.
    testing::pump_until([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_FALSE(w->isWindowModified());
    // The window is not stuck in loading: a later edit does mark it.
    w->mark_dirty();
    EXPECT_TRUE(w->isWindowModified());
}

// Three calls are made and only the first may have an effect. An unknown variable and an unknown
// instrument are ignored, leaving no record, no route and no line on the plot.
TEST(WorkspaceApply, LiveAddRecordsTheMemberAndRoutesItByQualifiedName) {
    Workspace ws;
    ws.channels = {embedded_channel("c-a", "motor.speed", 0x20000000)};
    Window w;
    w->apply_workspace(ws);
    ASSERT_EQ(w->instruments().size(), 1u);
    // The document has no dashboards, so this is the default plot and its id is known only to the
    // window.
    const std::string plot_id = w->instruments().begin()->first;
    ViewStyle style;
    style.color = "#aabbcc";
    w->add_to_instrument(plot_id, "c-a", style);
    w->add_to_instrument(plot_id, "unknown", style);
    w->add_to_instrument("no-such-instrument", "c-a", style);
    const View* view = w->instruments().find(plot_id);
    EXPECT_EQ(view->record.members.keys(), std::vector<std::string>{"c-a"});
    EXPECT_EQ(view->record.members.find("c-a")->color, "#aabbcc");
    EXPECT_EQ(w->fanout().route(), (Route{{"motor.speed", {{plot_id, "c-a"}}}}));
    auto* widget = dynamic_cast<AnalogPlotWidget*>(view->widget.data());
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->channel_ids(), QStringList{QStringLiteral("c-a")});
    // The display name is the part after the last "/" of the qualified name.
    EXPECT_EQ(widget->channel_label(QStringLiteral("c-a")), "motor.speed");
}

// Adds a symbol through the panel's signal, as a user would, where the symbol already has a
// variable. That variable "c-a" is reused with its "#112233", and no second one is created for the
// same name.
TEST(WorkspaceApply, SymbolsAddedToAPlotStartInTheVariablesColour) {
    Workspace ws;
    ws.elf_path = testing::firmware_path("fw_dwarf5_O0.elf");
    ws.channels = {embedded_channel("c-a", "g_f32", 0x20000000, "#112233")};
    ws.dashboards = {dashboard("d-1", "One", {plot("i-1", "P1")})};
    Window w;
    w->apply_workspace(ws);
    emit w->symbol_panel()->add_to_instrument_requested({QStringLiteral("g_f32")}, QStringLiteral("i-1"));
    const View* view = w->instruments().find("i-1");
    ASSERT_EQ(view->record.members.keys(), std::vector<std::string>{"c-a"});
    EXPECT_EQ(view->record.members.find("c-a")->color, "#112233");
    EXPECT_EQ(w->fanout().route(), (Route{{"g_f32", {{"i-1", "c-a"}}}}));
    // Unlike applying a document, adding a symbol is an edit, so the workspace now has something
    // to save.
    EXPECT_TRUE(w->isWindowModified());
}

// Checks a real file against itself: the expected route is worked out from the loaded document and
// compared with the one the window built.
TEST(WorkspaceApply, ShippedExampleWorkspacePlotsItsVariablesRoutedByName) {
    const QString path = QString::fromStdString((kelvara::testing::binary_dir() / "examples/workspaces/kelvara_example.kvws").string());
    if (!QFileInfo::exists(path)) GTEST_SKIP() << "the examples are not built";
    const Workspace ws = Workspace::load(path.toStdString());
    LogCapture logs;
    Window w;
    w->apply_workspace(ws);
    EXPECT_TRUE(logs.messages(LOGGER, log::Level::Warning).empty());
    EXPECT_EQ(dashboard_names(*w.window), (std::vector<std::string>{"Dashboard 1", "Analysis"}));
    EXPECT_EQ(instrument_titles(*w.window),
              (std::vector<std::string>{"Plot 1", "Table 1", "Digital 1", "Plot 2", "FFT 1", "Histogram 1"}));
    // Every member of every instrument is routed to it by its variable's name.
    std::map<std::string, std::string> names;
    // Members refer to variables by id while the route is keyed by name, so this index joins the
    // two. A member whose id is not among the variables makes names.at() throw below, and the test
    // fails.
    for (const WorkspaceChannel& channel : ws.channels) names[channel.id] = channel.qualified_name;
    Route expected;
    for (const auto& dashboard : ws.dashboards) {
        for (const auto& saved : dashboard.views) {
            const View* view = w->instruments().find(saved.id);
            ASSERT_NE(view, nullptr) << saved.title;
            // Unknown members are dropped without a warning, so an empty log alone would not
            // reveal one. Comparing the counts does.
            EXPECT_EQ(view->record.members.size(), saved.channels.size()) << saved.title;
            for (const auto& member : saved.channels)
                expected[names.at(member.channel_id)].emplace(saved.id, member.channel_id);
        }
    }
    EXPECT_EQ(w->fanout().route(), expected);
    // The ELF beside it was read for browsing.
    EXPECT_EQ(w->elf_loading().elf_path().toStdString(), ws.elf_path);
    EXPECT_TRUE(w->actions().action(QStringLiteral("file.reload_elf"))->isEnabled());
    // Equality also shows that the file's rate lies within the range of the box; a rate above it
    // would have been clamped.
    EXPECT_EQ(w->rate_box()->value(), ws.sample_rate);
    EXPECT_FALSE(w->isWindowModified());
}

}  // namespace
}  // namespace kelvara::ui
