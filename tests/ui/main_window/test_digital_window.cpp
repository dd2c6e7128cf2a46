// The Digital Plot in the running window: made from the dashboard menu,
// taking dropped variables with their starting rows and bus grouping, kept
// by the workspace across a save and reopen and copied by Duplicate, and
// holding exactly what the emulator streams for a bit field of the example
// firmware; restored with its variables' saved addresses, an enumeration
// keeps its names and its sign live.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSpinBox>
#include <chrono>
#include <cmath>
#include <functional>

#include "../../core/elf/firmware_fixtures.h"
#include "core/workspace/workspace_restore.h"
#include "emulated_window.h"
#include "instrument_fixture.h"
#include "one_plot_fixture.h"
#include "support/event_pump.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/elf_variables/elf_loading.h"
#include "ui/main_window/main_window.h"
#include "workspace_files_fixture.h"

namespace kelvara::ui {
namespace {

using kelvara::testing::pump_until;
using namespace instrument_fixture;

DigitalPlotWidget* digital_of(MainWindow& w, const std::string& id) {
    const View* view = w.instruments().find(id);
    return view ? qobject_cast<DigitalPlotWidget*>(view->widget.data()) : nullptr;
}

std::string bit_variable(InstrumentWindow& iw, const std::string& name, int offset) {
    DetachedChannelSpec spec;
    spec.qualified_name = name;
    spec.address = 0x20001000;
    spec.size_bytes = 1;
    spec.type = SymbolType::UINT8;
    spec.bitfield = BitfieldInfo(offset, 1);
    return iw.registry().add_channel_detached(spec)->id;
}

TEST(DigitalWindow, MadeFromTheMenuTakesDroppedVariablesWithStartingRowsAndBuses) {
    kelvara::testing::IsolatedSettings settings;
    InstrumentWindow iw;
    MainWindow& w = iw.w();
    const std::string word = iw.variable("g_counter");
    const std::string ready = bit_variable(iw, "flags._s.ready", 0);
    const std::string error = bit_variable(iw, "flags._s.error", 1);
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "New Instrument", "Digital Plot"})));
    const std::string id = iw.titled("Digital Plot 2");
    DigitalPlotWidget* d = digital_of(w, id);
    ASSERT_NE(d, nullptr);

    emit d->channels_dropped(
        {QString::fromStdString(word), QString::fromStdString(ready), QString::fromStdString(error)});
    EXPECT_EQ(d->channel_ids().size(), 3);
    EXPECT_EQ(d->digital_config_for(QString::fromStdString(word)).representation, DigitalRepresentation::NUMERIC);
    EXPECT_EQ(d->digital_config_for(QString::fromStdString(ready)).representation, DigitalRepresentation::BOOLEAN);
    ASSERT_TRUE(d->bus_groups().contains("flags._s"));
    EXPECT_EQ(d->bus_groups().at("flags._s").member_ids, (std::vector<std::string>{ready, error}));
    EXPECT_TRUE(d->bus_groups().at("flags._s").member_bits) << "two bits of one byte decode as one number";
    EXPECT_TRUE(w.instruments().find(id)->record.members.contains(error));

    // Remove from this instrument, from the rows' menu: the bus dissolves.
    const QSignalSpy removed(d, &DigitalPlotWidget::remove_requested);
    emit d->remove_requested(QString::fromStdString(error));
    pump_until([&] { return d->channel_ids().size() == 2; }, std::chrono::seconds(2));
    EXPECT_FALSE(w.instruments().find(id)->record.members.contains(error));
    EXPECT_TRUE(d->bus_groups().empty());
}

class DigitalWorkspace : public workspace_files::WindowTest {};

TEST_F(DigitalWorkspace, RowsSurviveSaveCloseAndReopenAndDuplicateCopiesThem) {
    w().apply_workspace(window_fixture::one_plot_workspace("i-plot", "c-a"));
    const View& made = w().new_instrument(QStringLiteral("digital"), QStringLiteral("Logic"), {}, "i-dig");
    w().refresh_dashboards_menu();
    w().add_to_instrument("i-dig", "c-a", {});
    DigitalPlotWidget* d = digital_of(w(), made.record.id);
    ASSERT_NE(d, nullptr);
    const DigitalMemberConfig config{DigitalRepresentation::STATE, DigitalDisplayMode::TEXT, 36};
    d->set_digital_config("c-a", config);
    PlotTheme theme;
    theme.time_format = "hms";
    d->apply_theme(theme);
    const JsonValue::Object record = d->digital_settings();
    ASSERT_FALSE(record.empty());

    const std::string copy =
        w().instrument_moves().duplicate_instrument_into("i-dig", made.record.dashboard_id, "Logic copy");
    DigitalPlotWidget* twin = digital_of(w(), copy);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->digital_settings(), record);
    EXPECT_EQ(twin->digital_config_for("c-a"), config);

    ASSERT_NO_FATAL_FAILURE(save_close_reopen("digital.kvws"));
    DigitalPlotWidget* again = digital_of(w(), "i-dig");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->digital_settings(), record);
    EXPECT_EQ(again->digital_config_for("c-a"), config);
    EXPECT_EQ(again->channel_ids(), QStringList{QStringLiteral("c-a")});
    EXPECT_EQ(again->time_format(), "hms");
    EXPECT_FALSE(w().isWindowModified());
}

// A row the user set back to the plain boolean line, though its variable
// starts as numbers, is saved as such and stays so when reopened, in its
// copy too.
TEST_F(DigitalWorkspace, ARowSetBackToThePlainDefaultStaysSoAcrossReopen) {
    w().apply_workspace(window_fixture::one_plot_workspace("i-plot", "c-a"));
    w().new_instrument(QStringLiteral("digital"), QStringLiteral("Logic"), {}, "i-dig");
    w().refresh_dashboards_menu();
    w().add_channels_to_instrument(QStringLiteral("i-dig"), {"c-a"});
    DigitalPlotWidget* d = digital_of(w(), "i-dig");
    ASSERT_NE(d, nullptr);
    const DigitalMemberConfig numbers{DigitalRepresentation::NUMERIC, DigitalDisplayMode::NUMERIC};
    ASSERT_EQ(d->digital_config_for("c-a"), numbers) << "32 bits start as numbers";

    d->set_digital_config("c-a", DigitalMemberConfig{});
    EXPECT_EQ(d->digital_settings(), (JsonValue::Object{{"c-a", JsonValue(JsonValue::Object{})}}));
    const std::string copy = w().instrument_moves().duplicate_instrument_into("i-dig", "d-1", "Logic copy");
    ASSERT_NO_FATAL_FAILURE(save_close_reopen("digital-default.kvws"));
    for (const std::string& id : {std::string("i-dig"), copy}) {
        DigitalPlotWidget* again = digital_of(w(), id);
        ASSERT_NE(again, nullptr) << id;
        EXPECT_EQ(again->digital_config_for("c-a"), DigitalMemberConfig{}) << id;
    }
}

// A shown window over the emulator rig with the fixture firmware at hand;
// every modal dialog is closed at once.
class DigitalLive : public ::testing::Test {
protected:
    void SetUp() override {
        KELVARA_REQUIRE_FIRMWARE(elf);
        w.resize(1280, 800);
        ASSERT_TRUE(emulated::show_and_scan(w));
    }
    void TearDown() override { w.close(); }

    // Acquires at 200 Hz until `enough` holds, then stops; the last batches land.
    void acquire_until(const std::function<bool()>& enough) {
        w.rate_box()->setValue(200);
        w.actions().action(QStringLiteral("acq.start"))->trigger();
        ASSERT_TRUE(w.acquisition().running());
        ASSERT_TRUE(pump_until(enough, std::chrono::seconds(30)));
        w.actions().action(QStringLiteral("acq.stop"))->trigger();
        ASSERT_TRUE(pump_until([&] { return !w.acquisition().stopping(); }, std::chrono::seconds(15)));
        pump_until([] { return false; }, std::chrono::milliseconds(300));
    }

    void load_elf() {
        QSignalSpy done(&w.elf_loading(), &ElfLoading::operation_finished);
        w.elf_loading().load_elf_path(QString::fromStdString(elf));
        ASSERT_TRUE(done.wait(60000));
    }

    const std::string elf = testing::firmware_path("fw_dwarf5_O0.elf");
    emulated::EmulatedRig rig;
    ScopedModalHooks scoped{ModalHooks{[](QDialog&) { return 0; }, {}, {}, {}, {}}};
    MainWindow w{rig.session, nullptr, emulated::rig_seams(rig)};
};

TEST_F(DigitalLive, HoldsExactlyWhatTheEmulatorStreamsForABitField) {
    ASSERT_NO_FATAL_FAILURE(load_elf());
    const auto& [plot_id, view] = *w.instruments().begin();
    auto* plot = dynamic_cast<AnalogPlotWidget*>(view.widget.data());
    ASSERT_NE(plot, nullptr);
    emit plot->symbols_dropped({QStringLiteral("g_status.error")});
    const View& made = w.new_instrument(QStringLiteral("digital"), QString(), {}, "i-dig");
    w.refresh_dashboards_menu();
    DigitalPlotWidget* d = digital_of(w, made.record.id);
    ASSERT_NE(d, nullptr);
    emit d->symbols_dropped({QStringLiteral("g_status.error"), QStringLiteral("g_status.ready")});
    ASSERT_EQ(d->channel_ids().size(), 2);
    const QString error = d->channel_ids().front();
    const QString ready = d->channel_ids().back();
    EXPECT_EQ(d->digital_config_for(error).representation, DigitalRepresentation::NUMERIC) << "three bits";
    EXPECT_EQ(d->digital_config_for(ready).representation, DigitalRepresentation::BOOLEAN) << "one bit";
    ASSERT_TRUE(d->bus_groups().contains("g_status"));
    EXPECT_TRUE(d->bus_groups().at("g_status").member_bits) << "the fields decode into one word";

    ASSERT_NO_FATAL_FAILURE(acquire_until([&] { return d->buffer(error)->received() >= 300; }));

    // The time plot drew every sample; the Digital Plot keeps every change of them.
    const auto drawn = plot->analysis_series(error);
    ASSERT_TRUE(drawn);
    DigitalRunBuffer expected;
    expected.append(std::span<const double>(drawn->first.data(), drawn->first.size()),
                    std::span<const double>(drawn->second.data(), drawn->second.size()));
    const DigitalRunBuffer& kept = *d->buffer(error);
    EXPECT_EQ(kept.received(), expected.received());
    ASSERT_EQ(kept.size(), expected.size());
    EXPECT_TRUE(std::equal(kept.values().begin(), kept.values().end(), expected.values().begin()));
    // The time plot counts from its own zero: the same instants, shifted.
    const double shift = kept.times()[0] - expected.times()[0];
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_NEAR(kept.times()[i] - expected.times()[i], shift, 1e-9) << i;
    }
    bool toggles = false;
    for (double v : kept.values()) {
        EXPECT_TRUE(v >= 0.0 && v < 8.0 && v == std::floor(v)) << v;
        toggles = toggles || v != kept.values().front();
    }
    EXPECT_TRUE(toggles) << "the emulated flag changes during the run";
    // The window paints it.
    d->tick();
    const QImage img = d->grab().toImage();
    EXPECT_FALSE(img.isNull());
}

// A workspace saved with its variables' addresses is restored from them
// (browse-only) with the ELF beside it: the fixture's signed mode_t (MODE_FAULT
// is -1) keeps its names, its rows start as named states, and what streams
// live decodes signed, as a fresh add of the symbol does.
TEST_F(DigitalLive, ARestoredEnumerationKeepsItsNamesAndItsSign) {
    Workspace ws;
    ws.elf_path = elf;
    WorkspaceView view;
    view.id = "i-dig";
    view.kind = "digital";
    view.title = "Digital 1";
    {
        ChannelRegistry bound{0};
        bound.load_elf(elf);
        bound.apply_pending_elf({});
        for (const char* name : {"g_mode", "g_wide_signed.mode", "g_status.error", "g_status.ready"}) {
            ws.channels.push_back(to_workspace_channel(*bound.add_channel(name, "", std::string(name))));
            WorkspaceViewChannel member;
            member.channel_id = name;
            view.channels.push_back(member);
        }
    }
    WorkspaceDashboard dashboard;
    dashboard.id = "d-1";
    dashboard.name = "Dashboard 1";
    dashboard.focused = true;
    dashboard.views.push_back(view);
    ws.dashboards.push_back(dashboard);
    ASSERT_TRUE(ws.channels.front().address) << "the variables carry their addresses";
    w.apply_workspace(ws);

    DigitalPlotWidget* d = digital_of(w, "i-dig");
    ASSERT_NE(d, nullptr);
    const DigitalMemberConfig states{DigitalRepresentation::STATE, DigitalDisplayMode::TEXT};
    EXPECT_EQ(d->digital_config_for("g_mode"), states);
    EXPECT_EQ(d->digital_config_for("g_wide_signed.mode"), states);
    EXPECT_EQ(d->digital_config_for("g_status.error"),
              (DigitalMemberConfig{DigitalRepresentation::NUMERIC, DigitalDisplayMode::NUMERIC}));
    EXPECT_EQ(d->digital_config_for("g_status.ready"), DigitalMemberConfig{});
    EXPECT_EQ(d->segment_text("g_mode", -1.0), "MODE_FAULT");
    EXPECT_EQ(d->segment_text("g_wide_signed.mode", 7.0), "MODE_SERVICE");

    // The emulator streams a sine's bits: the enumeration's byte takes every
    // value, which reads as a signed byte.
    ASSERT_NO_FATAL_FAILURE(acquire_until([&] { return d->buffer("g_mode")->received() >= 300; }));
    bool negative = false;
    for (const double v : d->buffer("g_mode")->values()) {
        EXPECT_TRUE(v >= -128.0 && v <= 127.0 && v == std::floor(v)) << v;
        negative = negative || v < 0.0;
    }
    EXPECT_TRUE(negative) << "a byte with its top bit set reads negative";
}

// Linked to a following time plot, the Digital Plot shows the same instants
// live: the plot counts seconds from its first sample, the Digital Plot
// draws on the acquisition clock, and the pushed range is translated between
// the two.
TEST_F(DigitalLive, LinkedToAFollowingTimePlotItShowsTheSameInstants) {
    ASSERT_NO_FATAL_FAILURE(load_elf());
    const std::string plot_id = w.instruments().begin()->first;
    auto* plot = dynamic_cast<AnalogPlotWidget*>(w.instruments().begin()->second.widget.data());
    ASSERT_NE(plot, nullptr);
    emit plot->symbols_dropped({QStringLiteral("g_status.ready")});
    const View& made = w.new_instrument(QStringLiteral("digital"), QString(), {}, "i-dig");
    w.refresh_dashboards_menu();
    DigitalPlotWidget* d = digital_of(w, made.record.id);
    ASSERT_NE(d, nullptr);
    emit d->symbols_dropped({QStringLiteral("g_status.ready")});
    ASSERT_EQ(d->channel_ids().size(), 1);
    const QString ready = d->channel_ids().front();
    w.instrument_commands().on_set_instrument_time_sync(QString::fromStdString(plot_id), true);
    w.instrument_commands().on_set_instrument_time_sync(QStringLiteral("i-dig"), true);
    ASSERT_TRUE(d->is_timeline_synced());

    w.rate_box()->setValue(200);
    w.actions().action(QStringLiteral("acq.start"))->trigger();
    ASSERT_TRUE(w.acquisition().running());
    ASSERT_TRUE(pump_until([&] { return d->buffer(ready)->received() >= 200 && plot->live_time_base(); },
                           std::chrono::seconds(30)));
    // The time plot follows; the Digital Plot is carried along on its own clock.
    pump_until([] { return false; }, std::chrono::milliseconds(200));
    const auto [plot_lo, plot_hi] = plot->x_range();
    const auto [lo, hi] = d->x_range();
    const double base = *plot->live_time_base();
    EXPECT_NEAR(lo, plot_lo + base, 1e-5);
    EXPECT_NEAR(hi, plot_hi + base, 1e-5);
    const double newest = d->buffer(ready)->times().back();
    EXPECT_GE(newest, lo);
    EXPECT_LE(newest, hi + 0.5);
    EXPECT_FALSE(d->visible_samples(ready).times.empty()) << "the Digital Plot shows its samples";
    w.actions().action(QStringLiteral("acq.stop"))->trigger();
    ASSERT_TRUE(pump_until([&] { return !w.acquisition().stopping(); }, std::chrono::seconds(15)));
}

}  // namespace
}  // namespace kelvara::ui
