// The session end to end without a window: a registry from the fixture
// firmware, an emulated probe, live batches on the bus, a capture read back
// by an independent reader; and the session's refusals.
#include "services/session.h"
#include "services/review/export_source.h"
#include "services/review/recorded_reads.h"
#include "core/storage/factory.h"
#include "shared/records/bitfield_codec.h"

#include "acquisition/drivers/emulator.h"
#include "core/elf/firmware_fixtures.h"
#include "logging_setup/rotating_file_sink.h"
#include "shared/program/error_chain.h"
#include "support/command_output.h"
#include "support/live_target.h"
#include "support/event_pump.h"
#include "support/log_capture.h"
#include "support/other_thread.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <bit>
#include <chrono>
#include <functional>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace kelvara::services {
namespace {

using namespace std::chrono_literals;
using kelvara::testing::command_output;
using kelvara::testing::TempDir;

// As the context object of the connection, this QObject makes Qt run the lambda in the thread it
// lives in. A batch emitted from another thread therefore waits until the test pumps its event
// loop, and the vector needs no lock.
struct Received : QObject {
    std::vector<ChunkBatchPtr> batches;
};

using kelvara::testing::pump_until;

// The declaration order of the members matters. The session is built last because its constructor
// arguments use the directory's path and the address of the bus, and it is destroyed first, while
// both still exist.
struct SessionRig {
    explicit SessionRig(TargetServices target = {})
        : session(AppConfig(), std::make_shared<logging_setup::RotatingFileSink>(dir.path() / "kelvara.log"),
                  SessionOptions{&bus, {}, std::move(target)}) {
        QObject::connect(&bus, &EventBus::chunk_batch, &received,
                         [this](ChunkBatchPtr b) { received.batches.push_back(b); });
    }
    TempDir dir;
    EventBus bus;
    Received received;
    Session session;
};

// The word the sine emulator produces for each address in cycle k.
std::vector<std::uint32_t> emulator_words(std::uint32_t address, int rate, std::size_t n) {
    acquisition::drivers::SineEmulatorDriver driver(rate);
    std::vector<std::uint32_t> out;
    // The callers compare with exact equality, so the time is built up by repeated addition, 0.005
    // s per cycle at 200 Hz. Computing k / rate instead would round differently in some cycles and
    // could change the last bits of a word.
    double t = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        out.push_back(driver.word_at(address, t));
        t += 1.0 / rate;
    }
    return out;
}

// Follows the same samples through four outlets: the live batches, the capture as Python reads it,
// the capture as the review code reads it, and the CSV export. The live series is first checked
// against words computed by a separate driver instance, and then serves as the reference for the
// other three.
TEST(Session, HeadlessRunDecodesLiveAndRecordsACaptureAnIndependentReaderReads) {
    const std::string elf = testing::firmware_path("fw_dwarf5_O0.elf");
    KELVARA_REQUIRE_FIRMWARE(elf);
    SessionRig rig;
    rig.session.load_elf(elf);
    const auto reg = rig.session.registry();
    ASSERT_NE(reg, nullptr);
    reg->add_channel("g_f32", "", std::string("f"));
    reg->add_channel("g_i16", "", std::string("i"));
    reg->add_channel("g_status.error", "", std::string("e"));
    reg->add_channel("g_signed.trim", "", std::string("t"));
    reg->add_channel("g_wide_signed.big", "", std::string("w"));
    CalcChannelSpec calc;
    calc.name = "twice";
    // The input is named by channel id, "f", not by the qualified name g_f32. The expression's
    // variable carries the same name.
    calc.inputs = {"f"};
    calc.stages = {ProcessorConfig{"expression", {}}};
    calc.stages[0].params.insert_or_assign("expr", JsonValue("f * 2"));
    calc.stages[0].params.insert_or_assign("vars", JsonValue(JsonValue::Array{JsonValue("f")}));
    // The id turns up again in the batches as the series name "calc:C".
    calc.channel_id = "C";
    reg->add_calc_channel(calc);

    StartOptions start;
    start.n_samples = 10;
    start.capture_dir = rig.dir.path() / "captures";
    const int probe = rig.session.start_acquisition("emulator:sine", 200, start);
    EXPECT_EQ(probe, 0);
    // Keyed by the name in the batch: the qualified name for acquired channels, "calc:" and the id
    // for the calculated one.
    std::map<std::string, std::vector<double>> series;
    std::vector<std::string> first_names;
    std::size_t seen = 0;
    // Serves as the polling predicate and is called once more after the stop. The index seen lives
    // outside the lambda, so each call takes up just the batches that came since the last one and
    // no sample is added twice.
    auto collect = [&] {
        for (; seen < rig.received.batches.size(); ++seen) {
            const auto& b = *rig.received.batches[seen];
            // The names come from the first batch that holds any series, and show the order in
            // which the channels are published.
            if (first_names.empty())
                for (const auto& s : b) first_names.push_back(s.name);
            for (const auto& s : b) series[s.name].insert(series[s.name].end(), s.values->begin(), s.values->end());
        }
        // At 200 Hz, 300 samples take about 1.5 seconds, so the 30 second limit leaves ample room
        // for a slow machine.
        return series["g_f32"].size() >= 300;
    };
    EXPECT_TRUE(pump_until(collect, 30s));
    rig.session.stop_acquisition(probe);
    // The predicate stays false on purpose: the call runs the event loop for the full 200 ms so
    // that batches still queued at the stop are delivered. The result carries no meaning and is
    // dropped.
    pump_until([] { return false; }, 200ms);
    collect();

    const std::vector<std::string> acquired{"g_f32", "g_i16", "g_status.error", "g_signed.trim", "g_wide_signed.big"};
    // Acquired channels are expected in the order they were added to the registry, with the
    // calculated one after them.
    std::vector<std::string> expected_names = acquired;
    expected_names.push_back("calc:C");
    EXPECT_EQ(first_names, expected_names);
    const auto source_of = [&](const std::string& id) { return *reg->channel(id)->source; };
    // The length is taken after the last collect, so it covers the samples delivered late. The
    // other series must have exactly this length, which the loop below relies on when it indexes
    // them with k.
    const std::size_t n = series["g_f32"].size();
    ASSERT_GE(n, 300u);
    // Both sides start at cycle 0. If the stream lost its first cycle, or any later one, the
    // values after it would be shifted and the exact comparisons would fail.
    const auto f_words = emulator_words(static_cast<std::uint32_t>(source_of("f").read_address), 200, n);
    const auto i_words = emulator_words(static_cast<std::uint32_t>(source_of("i").read_address), 200, n);
    const auto e_words = emulator_words(static_cast<std::uint32_t>(source_of("e").read_address), 200, n);
    const BitfieldInfo bits = *source_of("e").bitfield;
    // The signed fields: trim in one word, big over two.
    const auto t_words = emulator_words(static_cast<std::uint32_t>(source_of("t").read_address), 200, n);
    const auto w_low = emulator_words(static_cast<std::uint32_t>(source_of("w").read_address), 200, n);
    // The field reaches into a second word, four bytes above the first, which supplies bits 32 to
    // 63 of the combined value.
    const auto w_high = emulator_words(static_cast<std::uint32_t>(source_of("w").read_address + 4), 200, n);
    const BitfieldInfo trim = *source_of("t").bitfield;
    const BitfieldInfo big = *source_of("w").bitfield;
    for (const auto& name : acquired) ASSERT_EQ(series[name].size(), n) << name;
    ASSERT_EQ(series["calc:C"].size(), n);
    std::size_t negative_trim = 0, negative_big = 0;
    for (std::size_t k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        const double f = static_cast<double>(std::bit_cast<float>(f_words[k]));
        ASSERT_EQ(series["g_f32"][k], f);
        // The 16-bit value is the low half of the word, reinterpreted as signed: a word of
        // 0x0001FFFE gives 0xFFFE, which is -2.
        ASSERT_EQ(series["g_i16"][k], static_cast<double>(static_cast<std::int16_t>(i_words[k])));
        ASSERT_EQ(series["g_status.error"][k], static_cast<double>(extract_bitfield(e_words[k], bits)));
        // The third argument asks for sign extension. The cast to a signed type must come before
        // the one to double: a -1 held as 64 unsigned bits would otherwise become about 1.8e19.
        ASSERT_EQ(series["g_signed.trim"][k], static_cast<double>(static_cast<std::int64_t>(
                                                   extract_bitfield(t_words[k], trim, true))));
        // The high word is widened to 64 bits before the shift, since shifting a 32-bit value by
        // 32 is undefined in C++.
        const std::uint64_t w_raw = w_low[k] | static_cast<std::uint64_t>(w_high[k]) << 32;
        ASSERT_EQ(series["g_wide_signed.big"][k],
                  static_cast<double>(static_cast<std::int64_t>(extract_bitfield(w_raw, big, true))));
        ASSERT_EQ(series["calc:C"][k], 2 * f);
        // The comparison yields 0 or 1, so this counts the cycles with a negative value.
        negative_trim += series["g_signed.trim"][k] < 0;
        negative_big += series["g_wide_signed.big"][k] < 0;
    }
    // Guards the test itself: had the sine given no negative value in these fields, the
    // comparisons above would pass even with sign extension broken.
    EXPECT_GT(negative_trim, 0u);
    EXPECT_GT(negative_big, 0u);

    // The capture, read by h5py: the acquired series only, the same samples,
    // ascending timestamps.
    const auto path = rig.session.last_capture_path();
    ASSERT_TRUE(path);
    rig.session.shutdown();
    rig.session.shutdown();  // harmless
    // Prints one line per channel: name, declared type, stored type, two lengths, whether the
    // timestamps strictly ascend, then up to 400 values. Python's repr of a float has enough
    // digits to give back the same double, which is what permits the exact comparison further
    // down.
    const std::string script = R"PY(
import sys, h5py, numpy as np
with h5py.File(sys.argv[1], "r") as f:
    core = f["probe0/core0"]
    for key in sorted(core):
        g = core[key]
        t = g["timestamps"][:]
        v = g["samples"][:]
        asc = bool(np.all(np.diff(t) > 0))
        print(g.attrs["name"], g.attrs["dtype"], v.dtype, len(t), len(v), asc, " ".join(repr(float(x)) for x in v[:400]))
)PY";
    const auto script_path = rig.dir.path() / "read.py";
    {
        std::FILE* out = std::fopen(script_path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(script.c_str(), out);
        std::fclose(out);
    }
    // Standard error is folded into the output, so a Python traceback appears in the failure
    // message instead of being lost.
    const std::string output =
        command_output("/usr/bin/python3 '" + script_path.string() + "' '" + path->string() + "' 2>&1");
    std::istringstream lines(output);
    std::map<std::string, std::vector<double>> stored;
    std::map<std::string, std::string> stored_types;
    std::string line;
    while (std::getline(lines, line)) {
        // Splitting at blanks works because the channel names contain none. The declared type is
        // read merely to step past it.
        std::istringstream in(line);
        std::string name, dtype, stored_type, asc;
        std::size_t nt = 0, nv = 0;
        in >> name >> dtype >> stored_type >> nt >> nv >> asc;
        stored_types[name] = stored_type;
        SCOPED_TRACE(line.substr(0, 200));
        EXPECT_EQ(nt, nv);
        EXPECT_EQ(asc, "True");
        // This length counts the whole dataset, while the values that follow are cut at 400. The
        // file may hold more samples than reached the test, but not fewer.
        EXPECT_GE(nt, n);
        double x = 0;
        while (in >> x) stored[name].push_back(x);
    }
    // A calculated series in the file would make this count six instead of five.
    ASSERT_EQ(stored.size(), acquired.size()) << output;
    for (const auto& name : acquired) {
        SCOPED_TRACE(name);
        const auto& live = series[name];
        const std::size_t m = std::min<std::size_t>(stored[name].size(), 400);
        ASSERT_LE(m, live.size());
        for (std::size_t k = 0; k < m; ++k) ASSERT_EQ(stored[name][k], live[k]) << k;
    }
    // Signed fields are stored as signed numbers of their declared kind.
    EXPECT_EQ(stored_types["g_signed.trim"], "int32");
    EXPECT_EQ(stored_types["g_wide_signed.big"], "int64");

    // Review and CSV export read the stored signed values back as they were
    // decoded live.
    auto source = review::capture_export_source(QString::fromStdString(path->string()), reg.get(), QString());
    std::vector<storage::ExportVariable> columns;
    for (const char* id : {"t", "w"}) {
        const Channel& channel = *reg->channel(id);
        SCOPED_TRACE(channel.qualified_name);
        const auto read = source.read(channel, {}, {});
        ASSERT_TRUE(read);
        // The doubles serve the comparison alone. The export column below takes the values in the
        // type they were read in, so that integers are written as integers.
        const auto values = review::samples_as_doubles(read->values);
        const auto& live = series[channel.qualified_name];
        ASSERT_GE(values->size(), n);
        for (std::size_t k = 0; k < n; ++k) ASSERT_EQ((*values)[k], live[k]) << k;
        storage::ExportVariable column = review::export_variable_facts(channel);
        column.times = read->times;
        column.values = read->values;
        columns.push_back(std::move(column));
    }
    source.close();
    const auto csv = rig.dir.path() / "signed.csv";
    storage::CSVExporter::write(csv, columns, std::nullopt, ',', false, false);
    std::ifstream in(csv);
    std::string header;
    // Steps over the header line, so that row 0 is the first sample.
    std::getline(in, header);
    std::size_t row = 0;
    // The row limit is tested before the next line is read, so the loop ends after n rows even
    // when the capture, and with it the CSV, is longer.
    for (std::string text; row < n && std::getline(in, text); ++row) {
        SCOPED_TRACE(text);
        std::vector<std::string> cells;
        std::stringstream cells_in(text);
        for (std::string cell; std::getline(cells_in, cell, ',');) cells.push_back(cell);
        // One time column comes first, followed by the two channels in the order their columns
        // were added: trim in cell 1, big in cell 2.
        ASSERT_EQ(cells.size(), 3u);
        // The text itself is compared, so a value of -7 has to appear as "-7"; "-7.0" would fail.
        EXPECT_EQ(cells[1], fmt::format("{}", static_cast<std::int64_t>(series["g_signed.trim"][row])));
        EXPECT_EQ(cells[2], fmt::format("{}", static_cast<std::int64_t>(series["g_wide_signed.big"][row])));
    }
    EXPECT_EQ(row, n);
}

// HDF5 keeps a capture locked until its writer closes it: when Stop returns,
// the file opens at once and holds every sample published before the Stop.
TEST(Session, StopReturnsWithTheCaptureClosedAndComplete) {
    const std::string elf = testing::firmware_path("fw_dwarf5_O0.elf");
    KELVARA_REQUIRE_FIRMWARE(elf);
    SessionRig rig;
    rig.session.load_elf(elf);
    rig.session.registry()->add_channel("g_f32", "", std::string("f"));
    StartOptions start;
    start.n_samples = 10;
    start.capture_dir = rig.dir.path() / "captures";
    const int probe = rig.session.start_acquisition("emulator:sine", 200, start);
    // Waits for three batches so that the stop interrupts a stream that is already flowing and the
    // count below is not zero.
    ASSERT_TRUE(pump_until([&] { return rig.received.batches.size() >= 3; }, 30s));
    rig.session.stop_acquisition(probe);
    pump_until([] { return false; }, 50ms);  // deliver what was published before the Stop
    std::size_t live = 0;
    for (const auto& batch : rig.received.batches)
        for (const auto& s : *batch)
            if (s.name == "g_f32") live += s.values->size();

    const auto path = rig.session.last_capture_path();
    ASSERT_TRUE(path);
    std::unique_ptr<storage::AbstractReader> reader;
    // A file still locked by its writer would fail to open here, and there is no retry that could
    // hide it.
    ASSERT_NO_THROW(reader = storage::open_capture(*path));
    // Equality works both ways: the file may neither lack a sample that was published nor hold one
    // that was not.
    EXPECT_EQ(reader->read_channel("g_f32").size(), live);
}

// A start whose acquisition process never opens its source fails at the
// Start, naming the source, with the process's reason as its cause; no
// process stays attached, no capture file is made and the last run's
// capture stays the last one. A debug adapter whose server is gone (a
// simulated target that ended) is such a source.
TEST(Session, AStartThatNeverConnectsFailsAndLeavesNoCaptureBehind) {
    SessionRig rig;
    DetachedChannelSpec word;
    word.qualified_name = "word";
    word.address = 0x100;
    word.size_bytes = 4;
    word.type = SymbolType::UINT32;
    word.channel_id = "w";
    // A detached channel gives its address and type directly, so the test needs no firmware file.
    // The registry has to be created explicitly, because no load_elf call has made one.
    rig.session.ensure_registry()->add_channel_detached(word);
    StartOptions start;
    start.capture_dir = rig.dir.path() / "captures";
    // The directory iterator throws if the directory does not exist, so this may be called only
    // after a start has created it. The first use follows a completed run.
    const auto capture_files = [&] {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(*start.capture_dir))
            n += entry.is_regular_file() ? 1 : 0;
        return n;
    };
    // A run that succeeds comes first, to give the failing starts something to leave untouched:
    // one capture file and a known last path.
    const int first = rig.session.start_acquisition("emulator:sine", 200, start);
    ASSERT_TRUE(pump_until([&] { return !rig.received.batches.empty(); }, 30s));
    rig.session.stop_acquisition(first);
    const auto last_run = rig.session.last_capture_path();
    ASSERT_TRUE(last_run);
    ASSERT_EQ(capture_files(), 1u);

    const DebugAdapter gone = kelvara::testing::LiveTarget::unreachable_adapter("gone-target", "Gone");
    rig.session.set_debug_adapters({gone});
    struct Case {
        std::string source;
        std::string reason;  // found in the reason
        bool needs_openocd;
    };
    const std::vector<Case> cases = {
        {"emulator:nothing", "Could not build a driver for emulator:nothing: Unknown source_id: emulator:nothing", false},
        {gone.source_id(), "Failed to open swd:gone-target: OpenOCD could not connect: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Without OpenOCD installed the adapter case is passed over, while the emulator case still
        // runs.
        if (c.needs_openocd && !std::filesystem::exists("/usr/bin/openocd")) continue;
        // Written out as try and catch because the content of the exception is checked. An
        // exception of another type is not caught here and fails the test.
        try {
            rig.session.start_acquisition(c.source, 200, start);
            ADD_FAILURE() << "the start did not fail";
        } catch (const ProbeConnectError& e) {
            EXPECT_EQ(std::string(e.what()), "Could not connect to " + c.source);
            EXPECT_EQ(e.source_id(), c.source);
            EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
            // The reason has to be reachable by walking the chain of nested errors too, not just
            // through the exception's own accessor.
            EXPECT_NE(describe_error_chain(e).find(c.reason), std::string::npos) << describe_error_chain(e);
        }
        EXPECT_FALSE(rig.session.probe_manager().any_attached());
        EXPECT_EQ(capture_files(), 1u) << "no capture of a start that never ran";
        EXPECT_EQ(rig.session.last_capture_path(), last_run);
    }

    // The next start that connects records as before.
    pump_until([] { return false; }, 100ms);
    const std::size_t before = rig.received.batches.size();
    const int again = rig.session.start_acquisition("emulator:sine", 200, start);
    ASSERT_TRUE(pump_until([&] { return rig.received.batches.size() > before; }, 30s));
    rig.session.stop_acquisition(again);
    // One file from the first run and one from this run; the failed starts in between added none.
    EXPECT_EQ(capture_files(), 2u);
    EXPECT_NE(rig.session.last_capture_path(), last_run);
}

// The second start happens while the first probe is still attached, so both run at once and must
// not share a probe number or a capture file.
TEST(Session, TwoStartsGiveTwoProbesAndCapturesAndABitFieldWriteQueuesOnlyItsStorage) {
    kelvara::testing::LogCapture logs;
    SessionRig rig;
    const auto reg = rig.session.ensure_registry();
    DetachedChannelSpec bits;
    bits.qualified_name = "bits";
    bits.address = 0x100;
    bits.size_bytes = 1;
    bits.type = SymbolType::BITFIELD;
    // Offset 4 and width 3: the field occupies bits 4 to 6 of its byte, and the other five bits
    // must be taken from memory when it is written.
    bits.bitfield = BitfieldInfo(4, 3);
    bits.channel_id = "b";
    reg->add_channel_detached(bits);
    StartOptions start;
    start.capture_dir = rig.dir.path() / "captures";
    const int first = rig.session.start_acquisition("emulator:sine", 200, start);
    const auto first_path = rig.session.last_capture_path();
    const int second = rig.session.start_acquisition("emulator:sine", 200, start);
    const auto second_path = rig.session.last_capture_path();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    ASSERT_TRUE(first_path && second_path);
    EXPECT_NE(*first_path, *second_path);
    EXPECT_TRUE(std::filesystem::exists(*first_path));
    EXPECT_TRUE(std::filesystem::exists(*second_path));

    // Writing a bit field needs a recent raw sample of its storage and is refused without one, so
    // the test waits until probe 1, core 0 has delivered the word at 0x100.
    ASSERT_TRUE(pump_until([&] { return rig.session.processing_thread().get_last_raw(1, 0, 0x100).has_value(); },
                           30s));
    rig.session.write_channel_value(1, *reg->channel("b"), "5");
    const auto wrote = logs.messages("core.session", log::Level::Info);
    const auto it = std::find_if(wrote.begin(), wrote.end(), [](const std::string& m) { return m.starts_with("Wrote "); });
    ASSERT_NE(it, wrote.end());
    // one byte of storage: exactly two hexadecimal digits, the field holding 5
    ASSERT_EQ(it->size(), std::string("Wrote bits = '5' (xx) to 0x00000100").size()) << *it;
    EXPECT_TRUE(it->starts_with("Wrote bits = '5' (")) << *it;
    EXPECT_TRUE(it->ends_with(") to 0x00000100")) << *it;
    // The prefix "Wrote bits = '5' (" is 18 characters long, so the two digits start at index 18.
    // If the last sample's byte was 0x8F, writing 5 gives 0xDF; shifted right by 4 and masked with
    // 7, that is 5 again.
    const auto byte = std::stoul(it->substr(18, 2), nullptr, 16);
    EXPECT_EQ((byte >> 4) & 0x7u, 5u);
    Channel plain;
    ElfSymbol byte_sym;
    byte_sym.qualified_name = "byte";
    byte_sym.address = 0x100;
    byte_sym.size_bytes = 1;
    // A plain byte, unlike a bit field, can be written without an earlier sample, so what is
    // refused here is the unknown probe number 7.
    byte_sym.type = SymbolType::UINT8;
    plain.source = ChannelSource(byte_sym);
    EXPECT_THROW(rig.session.write_channel_value(7, plain, "5"), LookupError);

    // a probe is attached: idle-only operations refuse
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { rig.session.read_target_info("swd:"); },
             [&] { rig.session.flash_target("swd:", "x.elf"); },
             [&] { rig.session.compare_target("swd:", "x.elf"); }}) {
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "a probe is attached \xE2\x80\x94 stop acquisition first");
        }
    }
    // Reset has a message of its own, because an attached probe offers another way to do it.
    try {
        rig.session.reset_unattached_target("swd:");
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "a probe is attached \xE2\x80\x94 reset through it instead");
    }

    // shutdown with probes attached detaches them
    rig.session.shutdown();
    EXPECT_FALSE(rig.session.probe_manager().any_attached());
}

// Each case expects the exact message of one refusal, and the checks at the end make sure that
// none of the attempts left a capture path or a probe behind.
TEST(Session, RefusalsBeforeAnythingStarts) {
    SessionRig rig;
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // The order counts, since the cases share one session: the first expects that no registry
    // exists yet, and the second creates one.
    const std::vector<Case> cases = {
        {[&] { rig.session.start_acquisition("emulator:sine", 200); },
         "load_elf() must be called for core 0 before start_acquisition()"},
        {[&] {
             rig.session.ensure_registry();
             StartOptions o;
             // Makes the optional hold an empty list, which differs from leaving it unset.
             o.addresses.emplace();
             rig.session.start_acquisition("emulator:sine", 200, o);
         },
         "No active channels in the registry \xE2\x80\x94 add at least one healthy channel before starting acquisition"},
        {[&] { rig.session.reset_unattached_target("emulator:sine"); }, "emulator:sine is not a debug probe"},
        {[&] { rig.session.reset_unattached_target(""); }, "no source is not a debug probe"},
        {[&] { rig.session.write_channel_value(0, Channel{}, "1"); }, "channel has no resolved source to write"},
        {[&] {
             // The channel has a resolved source, so it gets past the refusal tested just above
             // and reaches the one about the missing sample.
             Channel ch;
             ElfSymbol sym;
             sym.qualified_name = "bits";
             sym.address = 0x100;
             sym.size_bytes = 1;
             sym.type = SymbolType::BITFIELD;
             sym.bitfield = BitfieldInfo(4, 3);
             ch.source = ChannelSource(sym);
             rig.session.write_channel_value(0, ch, "5");
         },
         "no recent sample for this bitfield yet \xE2\x80\x94 start acquisition and wait for a value before editing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.call();
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_FALSE(rig.session.last_capture_path());
    // No start has succeeded, so no probe number is valid; 4 is an arbitrary one.
    EXPECT_THROW(rig.session.stop_acquisition(4), LookupError);
    EXPECT_THROW(rig.session.reset_target(4), LookupError);
}

// While no probe is attached the target operations reach the target services
// with the caller's own option records and hand back the services' records;
// a reset names the probe by the unique id in its source id.
TEST(Session, TargetOperationsForwardTheirRecords) {
    namespace drivers = acquisition::drivers;
    std::vector<std::optional<std::string>> reset_ids;
    std::vector<std::pair<double, std::string>> progress;
    TargetServices target;
    target.discover_probes = [] { return std::vector<drivers::ProbeInfo>{{"A1", "Probe", "", "", false}}; };
    target.reset_probe_target = [&](const std::optional<std::string>& id) { reset_ids.push_back(id); };
    target.read_target_info = [](const std::string& source) {
        target::TargetInfo info;
        info.target_type = "read " + source;
        return info;
    };
    target.flash_target = [](const std::string& source, const std::string& elf, const FlashRequest& r) {
        // Calls the callback inside the request record, which shows that the session hands over
        // the caller's callback along with the plain options.
        r.progress(0.5, "Programming");
        flash::FlashResult result;
        result.target_type = source + "|" + elf + "|" + r.target_type + "|" + r.erase_mode;
        result.reset = r.reset_after;
        return result;
    };
    target.compare_target = [](const std::string& source, const std::string& elf, const flash::StageProgress& p,
                               const flash::StopQuery& stop) {
        p(0.25, "Reading");
        flash::FlashComparison c;
        c.path = elf;
        c.target_type = source;
        // The stop query's answer goes straight into the result, so the caller's lambda returning
        // true must come back as cancelled.
        c.cancelled = stop();
        return c;
    };
    target.available_targets = [] { return std::vector<std::string>{"stm32f405rg"}; };
    SessionRig rig(target);

    const auto probes = rig.session.list_probes();
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].source_id(), "swd:A1");
    EXPECT_FALSE(probes[0].accessible);

    rig.session.reset_unattached_target("swd:B2");
    // With nothing after the prefix, the service must receive an empty optional, not an empty
    // string: "swd:B2" gives "B2", "swd:" gives nullopt.
    rig.session.reset_unattached_target("swd:");
    EXPECT_EQ(reset_ids, (std::vector<std::optional<std::string>>{"B2", std::nullopt}));

    EXPECT_EQ(rig.session.read_target_info("swd:A1").target_type, "read swd:A1");

    FlashRequest flash;
    flash.target_type = "stm32f4x";
    flash.erase_mode = "chip";
    // Set to false so that the value seen in the result can be traced to this record.
    flash.reset_after = false;
    flash.progress = [&](double f, const std::string& stage) { progress.emplace_back(f, stage); };
    const auto programmed = rig.session.flash_target("swd:A1", "/fw/app.elf", flash);
    EXPECT_EQ(programmed.target_type, "swd:A1|/fw/app.elf|stm32f4x|chip");
    EXPECT_FALSE(programmed.reset);

    const auto compared = rig.session.compare_target(
        "swd:A1", "/fw/app.elf", [&](double f, const std::string& stage) { progress.emplace_back(f, stage); },
        [] { return true; });
    EXPECT_EQ(compared.target_type, "swd:A1");
    EXPECT_TRUE(compared.cancelled);
    // Both callbacks append to the same list, so this also checks the order: the flash step first,
    // then the comparison.
    EXPECT_EQ(progress, (std::vector<std::pair<double, std::string>>{{0.5, "Programming"}, {0.25, "Reading"}}));
    EXPECT_EQ(rig.session.available_targets(), std::vector<std::string>{"stm32f405rg"});
}

TEST(Session, ShutdownRunsOnceAndLogsInOrder) {
    // Created before the session so that it catches the message logged during construction, and
    // kept outside the inner block so that it can still be read after the session is destroyed.
    kelvara::testing::LogCapture logs;
    {
        SessionRig rig;
        EXPECT_TRUE(logs.contains("core.session", log::Level::Info, "Session initialised"));
        EXPECT_TRUE(rig.session.processing_thread().is_running());
        rig.session.shutdown();
        rig.session.shutdown();
        EXPECT_FALSE(rig.session.processing_thread().is_running());
    }  // the destructor does not shut down again
    // Counted after two explicit shutdowns and the destructor, so a repeat from either would show
    // as 2 or more.
    EXPECT_EQ(logs.count("core.session", log::Level::Info, "Session shutting down"), 1u);
    EXPECT_EQ(logs.count("processing.thread", log::Level::Info, "Processing thread stopped"), 1u);
}

// The calls the window runs on worker threads answer there (here with their
// refusals); a call that changes the session does not run off the
// user-interface thread.
TEST(SessionDeathTest, WorkerCallsRunOnWorkersAndTheRestOnlyOnTheUserInterfaceThread) {
    KELVARA_REQUIRE_THREAD_CHECKS();
    SessionRig rig;
    // Arguments are chosen so that each call ends in an exception, such as stopping probe 4, which
    // was not started. No hardware is needed.
    const std::vector<std::pair<const char*, std::function<void()>>> worker_calls = {
        {"list_probes", [&] { (void)rig.session.list_probes(); }},
        {"stop_acquisition", [&] { rig.session.stop_acquisition(4); }},
        {"reset_unattached_target", [&] { rig.session.reset_unattached_target("swd:X"); }},
        {"read_target_info", [&] { (void)rig.session.read_target_info("swd:X"); }},
        {"flash_target", [&] { (void)rig.session.flash_target("swd:X", "fw.elf"); }},
        {"compare_target", [&] { (void)rig.session.compare_target("swd:X", "fw.elf"); }},
    };
    for (const auto& [name, call] : worker_calls) {
        SCOPED_TRACE(name);
        // An exception that arrives back here shows that the call got past any thread check,
        // because a broken thread contract ends the process instead of throwing.
        EXPECT_ANY_THROW(kelvara::testing::run_on_thread("Worker", call));
    }

    const std::string ui_only = "runs on the user-interface thread only";
    // The death test runs the statement in a child process, so the session in this process
    // survives for the next check. The pattern requires the contract's text, the function's name
    // and the thread's name in the child's error output.
    EXPECT_DEATH(kelvara::testing::run_on_thread("Worker", [&] { rig.session.start_acquisition("emulator:sine", 200); }),
                 kelvara::testing::broken_contract_pattern(ui_only, "start_acquisition", "Worker"));
    EXPECT_DEATH(kelvara::testing::run_on_thread("Worker", [&] { rig.session.ensure_registry(1); }),
                 kelvara::testing::broken_contract_pattern(ui_only, "ensure_registry", "Worker"));
}

}  // namespace
}  // namespace kelvara::services
