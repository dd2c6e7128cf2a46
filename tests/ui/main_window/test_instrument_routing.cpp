// Samples reach instruments through their membership: live samples from the
// real session with the sine emulator reach every active instrument showing
// a variable and skip an inactive one, also across renames; an ELF reload
// rebuilds the routes; and a variable dropped on an instrument while a
// capture is reviewed shows its recorded samples.
#include "core/elf/firmware_fixtures.h"
#include "core/storage/factory.h"
#include "core/variables/channel_registry.h"
#include "logging_setup/rotating_file_sink.h"
#include "support/event_pump.h"
#include "support/isolated_settings.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/app/app_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/main_window/acquisition/live_fanout.h"
#include "ui/main_window/acquisition/session_adapter.h"
#include "ui/main_window/capture/capture_review.h"
#include "ui/main_window/elf_variables/elf_loading.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/variables/variable_registry.h"

#include <QAction>
#include <QSignalSpy>
#include <QTableWidget>
#include <QSpinBox>

#include <gtest/gtest.h>

#include "emulated_probe_session.h"
#include "review_fixture.h"
#include "window_fixture.h"

namespace kelvara::ui {
namespace {

using kelvara::testing::pump_until;

// Returns 0 for a widget that is not an analog plot, for a channel without history and for a
// history without timestamps alike. A zero therefore says something only next to a plot known to
// be receiving samples.
std::size_t samples_in(const View& view, const std::string& channel_id) {
    auto* plot = qobject_cast<AnalogPlotWidget*>(view.widget.data());
    const auto history = plot ? plot->channel_history(QString::fromStdString(channel_id)) : std::nullopt;
    return history && history->timestamps ? history->timestamps->size() : 0;
}

TEST(InstrumentRouting, LiveSamplesReachEveryActiveInstrumentShowingTheVariableAcrossRenames) {
    // Declared before the window so that the session and the temporary directory outlive it.
    emulated::EmulatedRig rig;
    kelvara::testing::TempDir& dir = rig.dir;
    emulated::EmulatedProbeSession& session = rig.session;
    window_fixture::DialogRecorder dialogs;

    MainWindowSeams seams;
    seams.acquisition.capture_dir = [&dir] { return std::optional<std::filesystem::path>(dir.path() / "captures"); };
    MainWindow w(session, nullptr, std::move(seams));
    w.show();
    // Attached before the event loop is pumped, so that a scan finishing during the wait is
    // counted. Acquisition is started only once this scan is done.
    QSignalSpy scanned(&w, &MainWindow::probes_scanned);
    ASSERT_TRUE(pump_until([&] { return scanned.count() == 1; }, std::chrono::seconds(10)));

    // Three plots share the variable through the user's add; the third is switched off.
    const std::string one = w.instruments().begin()->first;
    const std::string two = w.new_instrument("plot", {}, {}).record.id;
    const std::string off = w.new_instrument("plot", {}, {}).record.id;
    for (const std::string& id : {one, two, off}) w.instrument_commands().on_add_to_instrument({"s1"}, QString::fromStdString(id));
    // Switched off after the variable was added, so the plot is a member and a count of zero can
    // only be put down to its inactive state.
    w.instrument_commands().on_set_instrument_active(QString::fromStdString(off), false);
    // Looks the instrument up by id on each call, so the counts keep working after the
    // instrument's title changes.
    const auto count = [&w](const std::string& id) { return samples_in(*w.instruments().find(id), "s1"); };

    w.rate_box()->setValue(200);
    w.actions().action(QStringLiteral("acq.start"))->trigger();
    ASSERT_TRUE(w.acquisition().running()) << (dialogs.titles.empty() ? "" : dialogs.titles.front().toStdString());
    // Both plots have to reach 100, since waiting for one would not show that the other is fed. It
    // also gives the zero below its meaning: samples were flowing while the inactive plot got
    // none.
    ASSERT_TRUE(pump_until([&] { return count(one) >= 100 && count(two) >= 100; }, std::chrono::seconds(30)));
    EXPECT_EQ(count(off), 0u) << "an inactive instrument receives nothing";

    // A variable renamed and an instrument renamed: delivery goes on.
    emit w.variables_panel()->rename_requested("s1", "wave");
    w.instrument_commands().rename_instrument(QString::fromStdString(one), "Wave");
    // Baselines are taken after both renames, with acquisition still running. Growth of 100 from
    // here, for example from 130 to 230, has to come from delivery that goes on under the new
    // names.
    const std::size_t one_before = count(one);
    const std::size_t two_before = count(two);
    EXPECT_TRUE(pump_until([&] { return count(one) >= one_before + 100 && count(two) >= two_before + 100; },
                           std::chrono::seconds(30)));
    EXPECT_EQ(count(off), 0u);

    w.actions().action(QStringLiteral("acq.stop"))->trigger();
    // Stopping finishes in the background, so the test pumps events until it is over and only then
    // closes the window.
    ASSERT_TRUE(pump_until([&] { return !w.acquisition().stopping(); }, std::chrono::seconds(15)));
    w.close();
}

TEST(InstrumentRouting, SymbolsDroppedOnPlotsAreRoutedAndAnElfReloadRebuildsTheRoutes) {
    const std::string elf = testing::firmware_path("fw_dwarf5_O0.elf");
    KELVARA_REQUIRE_FIRMWARE(elf);
    window_fixture::OwnWindow own;
    MainWindow& w = *own.window;
    window_fixture::DialogRecorder dialogs;
    {
        // The spy is created before loading starts. Its wait() reports only a signal that arrives
        // while it is waiting, so the test relies on the load finishing later, from the event
        // loop.
        QSignalSpy done(&w.elf_loading(), &ElfLoading::operation_finished);
        w.elf_loading().load_elf_path(QString::fromStdString(elf));
        ASSERT_TRUE(done.wait(60000));
    }
    const std::string one = w.instruments().begin()->first;
    const std::string two = w.new_instrument("plot", {}, {}).record.id;
    for (const std::string& id : {one, two}) {
        auto* plot = qobject_cast<AnalogPlotWidget*>(w.instruments().find(id)->widget.data());
        // The same symbol goes to both plots: the first drop enters it in the registry, and the
        // second has to reuse that entry instead of adding another.
        emit plot->symbols_dropped({QStringLiteral("g_f32")});
    }
    ASSERT_EQ(own.registry().channels().size(), 1u) << "entered once, shown twice";
    const std::string id = own.registry().channels()[0]->id;
    // Sends a batch of one sample, with t as both its time and its value, through the session's
    // bus as live data would arrive. The batch is keyed by the variable's name, while the plots
    // are asked for their samples by channel id.
    const auto deliver = [&own](double t) {
        ChunkBatch batch{{"g_f32", make_shared_array(std::vector<double>{t}), make_shared_array(std::vector<double>{t})}};
        emit own.session.bus().chunk_batch(std::make_shared<const ChunkBatch>(std::move(batch)));
    };
    deliver(1.0);
    // Read straight after the emit without pumping events, so the sample has to reach the plots
    // within the signal call itself.
    EXPECT_EQ(samples_in(*w.instruments().find(one), id), 1u);
    EXPECT_EQ(samples_in(*w.instruments().find(two), id), 1u);

    // Routes gone stale (as names changing under the members leave them) are
    // rebuilt by the reload.
    w.fanout().route().clear();
    {
        // The route map is empty at this point, so the counts can rise from 1 to 2 only if the
        // reload fills it again for both plots.
        QSignalSpy done(&w.elf_loading(), &ElfLoading::operation_finished);
        w.actions().action(QStringLiteral("file.reload_elf"))->trigger();
        ASSERT_TRUE(done.wait(60000));
    }
    deliver(2.0);
    EXPECT_EQ(samples_in(*w.instruments().find(one), id), 2u);
    EXPECT_EQ(samples_in(*w.instruments().find(two), id), 2u);
    EXPECT_TRUE(dialogs.titles.empty());
}

// A review probe that, like the XY and Digital plots, needs every sample.
class ExactProbe : public review_fixture::ReviewProbe, public InstrumentFlags {
public:
    // This answer is what separates the two probes: with it the review hands over the whole
    // recording, while a plain ReviewProbe is given a reduced one.
    bool needs_exact_review() const override { return true; }
};

TEST(InstrumentRouting, AVariableDroppedWhileReviewingShowsItsRecordedSamples) {
    kelvara::testing::TempDir dir;
    const std::filesystem::path file = dir.file("bench.hdf5");
    // More samples than a reduced read returns.
    review_fixture::write_test_capture(file, {{"speed", 250'000}}, 1'700'000'000.0);
    window_fixture::BusSession session;
    MainWindowSeams seams = window_fixture::quiet_seams();
    // Puts probes in place of the plot widgets so that the test can see what was drawn. Returning
    // nullptr leaves the window to create its own widget for that kind.
    seams.review.instrument_widget = [](const QString& kind) -> QWidget* {
        if (kind == QLatin1String("xy")) return new ExactProbe;
        if (kind == QLatin1String("table")) return nullptr;  // the real table
        return new review_fixture::ReviewProbe;
    };
    // Answers the file question with the prepared capture, so opening it needs no dialog. The path
    // is captured by reference and outlives the window.
    seams.review.ask_capture_files = [&file](QWidget*, const QString&, const QString&, const QString&) {
        return QStringList{QString::fromStdString(file.string())};
    };
    MainWindow w(session, nullptr, seams);
    int next = 0;
    const std::string speed = review_fixture::add_word_variable(*session.ensure_registry(0), "speed", next);
    // Registered like "speed" but not written to the capture, so it stands for a variable the
    // recording knows nothing about.
    const std::string absent = review_fixture::add_word_variable(*session.ensure_registry(0), "absent", next);
    const std::string plot = w.instruments().begin()->first;
    const std::string xy = w.new_instrument("xy", {}, {}).record.id;

    window_fixture::DialogRecorder dialogs;
    w.actions().action(QStringLiteral("capture.open"))->trigger();
    // The capture loads in the background, and the window counts as reviewing only after that.
    ASSERT_TRUE(pump_until([&w] { return !w.capture_review().loading(); }));
    ASSERT_TRUE(w.is_reviewing());
    // No instrument has a variable yet, so opening the capture leads to this notice.
    EXPECT_EQ(dialogs.titles, std::vector<QString>{"Nothing drawn yet"});

    kelvara::testing::LogCapture logs;
    auto* probe = dynamic_cast<review_fixture::ReviewProbe*>(w.instruments().find(plot)->widget.data());
    emit probe->channels_dropped({QString::fromStdString(speed), QString::fromStdString(absent)});
    // An assertion, because the checks below index drawn[0] and drawn[1]. The variable without a
    // recording is drawn too, in the order of the drop.
    ASSERT_EQ(probe->drawn_ids(), (QStringList{QString::fromStdString(speed), QString::fromStdString(absent)}));
    // A reduced read: many points, but not every sample.
    EXPECT_GT(probe->drawn[0].points, 1000u);
    EXPECT_LT(probe->drawn[0].points, 250'000u);
    // The origin is the start time the capture was written with.
    EXPECT_DOUBLE_EQ(*probe->origin, 1'700'000'000.0);
    EXPECT_EQ(probe->drawn[1].points, 0u) << "not recorded: an empty curve";
    // While reviewing, the dropped variables must reach the widget as recorded curves and not
    // through its live path. They still become members, as the next check shows.
    EXPECT_TRUE(probe->live_adds.isEmpty());
    EXPECT_EQ(w.instruments().find(plot)->record.members.keys(), (std::vector<std::string>{speed, absent}));
    bool said = false;
    for (const std::string& m : logs.messages("ui.main_window", log::Level::Info))
        said = said || m == "'absent' has no series in the reviewed capture — added as an empty curve.";
    EXPECT_TRUE(said);

    // A widget that needs exact samples gets every one of them.
    emit w.variables_panel()->add_to_instrument_requested({QString::fromStdString(speed)}, QString::fromStdString(xy));
    auto* exact = dynamic_cast<ExactProbe*>(w.instruments().find(xy)->widget.data());
    ASSERT_EQ(exact->drawn.size(), 1u);
    EXPECT_EQ(exact->drawn[0].points, 250'000u);

    // A table, which draws no recording, shows the last recorded value.
    const std::string table = w.new_instrument("table", {}, {}).record.id;
    emit w.variables_panel()->add_to_instrument_requested({QString::fromStdString(speed)},
                                                          QString::fromStdString(table));
    auto* cells = w.instruments().find(table)->widget->findChild<QTableWidget*>();
    ASSERT_NE(cells, nullptr);
    ASSERT_EQ(cells->rowCount(), 1);
    // The recorded values count up with the samples, so the last of 250,000 is 249,999. A table
    // filled from the first sample or left empty would not show that number.
    EXPECT_EQ(cells->item(0, 1)->text().toDouble(), 249'999.0) << cells->item(0, 1)->text().toStdString();
    w.close();
}

}  // namespace
}  // namespace kelvara::ui
