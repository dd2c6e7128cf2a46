// The window's session interface over a real back-end session: probe lists
// converted from the scan's records, a Start's choices mapped onto the
// session's options, target operations with their callbacks and records, and
// a headless run through the adapter that delivers decoded batches on its bus.
#include "ui/main_window/acquisition/session_adapter.h"

#include "acquisition/drivers/swd_probe.h"
#include "logging_setup/rotating_file_sink.h"
#include "shared/threading/event_bus.h"
#include "support/event_pump.h"
#include "support/temp_dir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace kelvara::ui {
namespace {

using namespace std::chrono_literals;
using DriverProbe = acquisition::drivers::ProbeInfo;

using kelvara::testing::pump_until;

// Gives each test a session adapter over its own event bus, with a log file in its own temporary
// directory. A test passes in just the target operations it needs; with the default argument none
// is set, which is how the cases for absent services are made.
struct AdapterRig {
    explicit AdapterRig(services::TargetServices target = {})
        : adapter(AppConfig(), std::make_shared<logging_setup::RotatingFileSink>(dir.path() / "kelvara.log"),
                  services::SessionOptions{&bus, {}, std::move(target)}) {}
    // Member order matters: the adapter's initializer uses the directory's path and the bus's
    // address, so both have to be constructed first. Destruction runs the other way, so the
    // adapter goes before the bus and the directory it was given.
    testing::TempDir dir;
    EventBus bus;
    SessionAdapter adapter;
};

TEST(SessionAdapter, ProbeScanResultsConvert) {
    // The records are filled by position (id, description, vendor, product, accessible), so
    // reordering the fields of the driver's struct would change what these literals mean.
    const std::vector<DriverProbe> probes = {{"0669FF", "ST-Link V2-1", "STMicro", "STLINK", true},
                                             {"E6614", "", "Raspberry Pi", "Debugprobe", false}};
    const auto converted = probe_infos_from(probes);
    ASSERT_EQ(converted.size(), 2u);
    EXPECT_EQ(converted[0].unique_id, "0669FF");
    EXPECT_EQ(converted[0].description, "ST-Link V2-1");
    EXPECT_EQ(converted[0].vendor_name, "STMicro");
    EXPECT_EQ(converted[0].product_name, "STLINK");
    EXPECT_TRUE(converted[0].accessible);
    EXPECT_FALSE(converted[1].accessible);
    // The source id is the probe id behind "swd:", and a probe that is not accessible gets "busy"
    // in its label.
    EXPECT_EQ(converted[1].source_id(), "swd:E6614");
    EXPECT_EQ(converted[1].label(), QStringLiteral("Debugprobe (E6614) — busy"));
    EXPECT_TRUE(probe_infos_from({}).empty());
}

// A scan result of another kind cannot reach the conversion, nor options of
// another kind the flash: compile-time facts of the typed port.
static_assert(!std::is_invocable_v<decltype(&probe_infos_from), std::string>);
// is_invocable_v counts implicit conversions too, so a converting constructor that let strings
// pass as probe records would stop the build here.
static_assert(!std::is_invocable_v<decltype(&probe_infos_from), std::vector<std::string>>);
static_assert(!std::is_invocable_v<decltype(&flash_request_from), std::string, TargetProgress>);

// An absent service and a throwing one both give an empty list. The third block, with a working
// service, shows that the empty lists come from those failures and not from an adapter that finds
// nothing at all.
TEST(SessionAdapter, ListProbesNeverThrows) {
    {
        AdapterRig rig;  // no discovery service
        EXPECT_TRUE(rig.adapter.list_probes().empty());
    }
    {
        services::TargetServices target;
        // The return type is spelled out because a lambda whose body only throws would deduce
        // void, which cannot stand in for a function returning a list.
        target.discover_probes = []() -> std::vector<DriverProbe> { throw std::runtime_error("USB enumeration failed"); };
        AdapterRig rig(target);
        EXPECT_TRUE(rig.adapter.list_probes().empty());
    }
    {
        services::TargetServices target;
        target.discover_probes = [] { return std::vector<DriverProbe>{{"A1", "Probe", "", "", true}}; };
        AdapterRig rig(target);
        const auto probes = rig.adapter.list_probes();
        ASSERT_EQ(probes.size(), 1u);
        EXPECT_EQ(probes[0].source_id(), "swd:A1");
    }
}

TEST(SessionAdapter, StartChoicesMapOntoTheSessionOptions) {
    AcquisitionStart start;
    start.core_id = 1;
    start.workspace_json = "{\"version\": 1}";
    start.addresses = {0x20000000, 0x20000004};
    start.capture_dir = std::filesystem::path("/tmp/captures");
    const services::StartOptions options = start_options_from(start);
    EXPECT_EQ(options.core_id, 1);
    EXPECT_EQ(options.workspace_json, start.workspace_json);
    // The option holds an optional, so its presence is asserted before the next line dereferences
    // it.
    ASSERT_TRUE(options.addresses);
    EXPECT_EQ(*options.addresses, start.addresses);
    EXPECT_EQ(options.capture_dir, start.capture_dir);
    // The sample count is compared with a default-constructed StartOptions instead of a literal,
    // so the test still holds if that default changes.
    EXPECT_EQ(options.n_samples, services::StartOptions{}.n_samples);

    EXPECT_FALSE(start_options_from(AcquisitionStart{}).capture_dir);
}

TEST(SessionAdapter, TargetOperationsCarryTheirCallbacksAndChoices) {
    // The fakes below capture these by reference to record what reached them, so they are declared
    // ahead of the rig that receives the fakes.
    std::string flashed_source, flashed_elf;
    services::TargetServices target;
    target.flash_target = [&](const std::string& source, const std::string& elf, const services::FlashRequest& call) {
        flashed_source = source;
        flashed_elf = elf;
        // Progress arrives here as a fraction and leaves the adapter in percent: 0.25 is reported
        // as 25.0. The callback is tested first because calling an empty std::function throws.
        if (call.progress) call.progress(0.25, "Programming");
        flash::FlashResult result;
        // Both choices are joined into the one string the result carries back, so "chip" and
        // "stm32f4x" come out as "chip+stm32f4x", and a choice lost on the way would show.
        result.target_type = call.erase_mode + "+" + call.target_type;
        return result;
    };
    target.compare_target = [&](const std::string&, const std::string& elf, const flash::StageProgress& progress,
                                const flash::StopQuery& stop) {
        flash::FlashComparison c;
        c.path = elf;
        if (progress) progress(0.5, "Reading");
        // Without a stop test the short circuit leaves cancelled false; with one, its answer is
        // taken as it is.
        c.cancelled = stop && stop();
        return c;
    };
    target.read_target_info = [](const std::string& source) {
        target::TargetInfo info;
        info.target_type = source;
        return info;
    };
    target.available_targets = [] { return std::vector<std::string>{"stm32f405rg"}; };
    std::vector<std::string> reset_ids;
    // A missing id is recorded as "<any>", which keeps it distinct from an empty string.
    target.reset_probe_target = [&](const std::optional<std::string>& id) { reset_ids.push_back(id.value_or("<any>")); };
    AdapterRig rig(target);

    std::vector<std::pair<double, QString>> reports;
    const TargetProgress progress = [&](double percent, const QString& stage) { reports.emplace_back(percent, stage); };
    services::FlashRequest choices;
    choices.erase_mode = "chip";
    choices.target_type = "stm32f4x";
    const auto flashed = rig.adapter.flash_target("swd:A1", "/fw/ü.elf", choices, progress);
    EXPECT_EQ(flashed.target_type, "chip+stm32f4x");
    EXPECT_EQ(flashed_source, "swd:A1");
    EXPECT_EQ(flashed_elf, "/fw/ü.elf");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::make_pair(25.0, QStringLiteral("Programming")));
    // Default choices give two empty strings around the "+", which also shows that nothing of the
    // previous call's choices is kept.
    EXPECT_EQ(rig.adapter.flash_target("swd:A1", "fw.elf", {}, progress).target_type, "+");

    // The comparison reports in percent and hands the stop test on.
    const auto stopped = rig.adapter.compare_target("swd:A1", "fw.elf", progress, [] { return true; });
    EXPECT_TRUE(stopped.cancelled);
    // The last report is checked, not the count, because the second flash above has added its own
    // 25.0 to the list.
    EXPECT_EQ(reports.back(), std::make_pair(50.0, QStringLiteral("Reading")));
    EXPECT_FALSE(rig.adapter.compare_target("swd:A1", "fw.elf", progress, {}).cancelled) << "no stop test";

    EXPECT_EQ(rig.adapter.read_target_info("swd:A1").target_type, "swd:A1");
    EXPECT_EQ(rig.adapter.available_targets(), std::vector<std::string>{"stm32f405rg"});
    rig.adapter.reset_unattached_target("swd:B2");
    // Nothing follows the prefix, so the service gets no id at all, not an empty one.
    rig.adapter.reset_unattached_target("swd:");
    EXPECT_EQ(reset_ids, (std::vector<std::string>{"B2", "<any>"}));
}

TEST(SessionAdapter, FailuresOfTheSessionReachTheCallerAsReadableErrors) {
    AdapterRig rig;
    try {
        rig.adapter.read_target_info("swd:A1");
        // Reached only when the call returns without throwing; otherwise a missing exception would
        // let the test pass.
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "target information is not available");
    }
    // The registry exists but holds no channel, so the start is refused for want of active
    // channels.
    rig.adapter.ensure_registry();
    try {
        rig.adapter.start_acquisition("emulator:sine", 200, AcquisitionStart{});
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("No active channels")) << e.what();
    }
    // A refused start leaves no capture path behind.
    EXPECT_FALSE(rig.adapter.last_capture_path());
}

TEST(SessionAdapter, EmulatedRunDeliversBatchesOnTheAdaptersBus) {
    AdapterRig rig;
    EXPECT_EQ(&rig.adapter.bus(), &rig.bus);
    const auto registry = rig.adapter.ensure_registry();
    // Asking again, with or without the index 0, gives the same registry object, so channels added
    // through one pointer are seen through the other.
    EXPECT_EQ(registry, rig.adapter.ensure_registry(0));
    DetachedChannelSpec word;
    word.qualified_name = "word";
    word.address = 0x20000010;
    word.size_bytes = 4;
    word.type = SymbolType::UINT32;
    word.channel_id = "w";
    registry->add_channel_detached(word);

    std::vector<ChunkBatchPtr> batches;
    // With the bus as context object, the connection ends with the bus and the lambda runs in the
    // bus's thread. A batch emitted from another thread is therefore queued until pump_until runs
    // the event loop.
    QObject::connect(&rig.adapter.bus(), &EventBus::chunk_batch, &rig.bus,
                     [&](ChunkBatchPtr batch) { batches.push_back(std::move(batch)); });
    AcquisitionStart start;
    // The Start names the address of the channel registered above, 0x20000010, and the first batch
    // is later expected to carry that channel's name.
    start.addresses = {word.address};
    start.capture_dir = rig.dir.path() / "captures";
    const int probe = rig.adapter.start_acquisition("emulator:sine", 200, start);
    const auto capture = rig.adapter.last_capture_path();
    ASSERT_TRUE(capture);
    EXPECT_TRUE(capture->startsWith(QString::fromStdString(start.capture_dir->string()))) << capture->toStdString();

    EXPECT_TRUE(pump_until([&] { return !batches.empty(); }, 30s));
    // Asserted, not expected, because the following lines call front(), which is undefined on an
    // empty container.
    ASSERT_FALSE(batches.empty());
    ASSERT_FALSE(batches.front()->empty());
    EXPECT_EQ(batches.front()->front().name, "word");
    EXPECT_GT(batches.front()->front().values->size(), 0u);

    rig.adapter.stop_acquisition(probe);
    // Stopping has to release the probe as well as end the stream.
    EXPECT_FALSE(rig.adapter.session().probe_manager().any_attached());
    rig.adapter.shutdown();
    rig.adapter.shutdown();  // a second call does nothing
    EXPECT_TRUE(rig.adapter.list_probes().empty());
}

}  // namespace
}  // namespace kelvara::ui
