// The whole probe path against a running Cortex-M target: an acquisition
// process reads the live firmware through the probe driver and a real
// OpenOCD, and the samples come back through the ring. gdb-multiarch,
// attached to the same QEMU, is the independent reader the samples are
// compared with.
#include "acquisition/probe/default_backend.h"
#include "acquisition/process.h"
#include "core/elf/parser.h"
#include "processing/type_interpreter.h"
#include "logging_setup/rotating_file_sink.h"
#include "services/probe_manager.h"
#include "services/session.h"
#include "shared/ipc/child_process.h"
#include "support/live_target.h"

#include "support/command_output.h"
#include "support/core_reader.h"
#include "support/event_pump.h"
#include "support/temp_dir.h"
#include "support/test_child.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <signal.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <future>
#include <numbers>
#include <sstream>
#include <thread>

namespace kelvara::acquisition {
namespace {

using namespace std::chrono_literals;
using kelvara::testing::command_output;
using kelvara::testing::CoreReader;
using kelvara::testing::LiveTarget;
using namespace kelvara::testing;

constexpr const char* SIM_PROBE_ID = "SIMDP1";
const std::filesystem::path GDB = "/usr/bin/gdb-multiarch";
// The firmware's SysTick period and the sine's advance per tick.
constexpr double TICK_S = 0.001;
constexpr double SINE_STEP = 0.0062831853;

// The acquisition process, with the default probe backend reaching the
// simulated debug port whose port comes first.
KELVARA_TEST_CHILD(sim_probe_acquisition) {
    auto backend = std::make_shared<probe::OpenOcdBackend>();
    backend->set_scan_usb(false);
    probe::ProbeDescriptor d;
    d.unique_id = SIM_PROBE_ID;
    d.description = "Simulated JTAG debug port";
    backend->add_configured_probe(d, LiveTarget::openocd_config_for(static_cast<std::uint16_t>(std::stoi(args.at(0)))));
    probe::set_default_probe_backend(backend);
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    const auto decoded = decode_process_arguments(rest);
    arm_parent_death_signal(decoded.parent_pid);
    acquisition_process_main(decoded);
}

double monotonic_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

float as_float(std::uint32_t w) { return std::bit_cast<float>(w); }

// What gdb read while it held the guest: the values at the start and at
// the end of the hold, and the monotonic times just after the first read
// and just before the second.
struct OracleReading {
    double t_first = 0, t_last = 0;
    std::uint32_t counter = 0, counter_last = 0;
    float sine = 0, sine_last = 0;
    std::uint32_t setpoint = 0, echo = 0;
};

class LiveAcquisition : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
        if (!std::filesystem::exists(GDB)) GTEST_SKIP() << GDB.string() << " is not installed";
        target_ = std::make_unique<LiveTarget>(LiveTarget::default_firmware(), true);
        services::ProbeManagerOptions options;
        options.child_selector = {std::string(TEST_CHILD_ARGUMENT), "sim_probe_acquisition",
                                  std::to_string(target_->simulator_port())};
        manager_ = std::make_unique<services::ProbeManager>(nullptr, nullptr, options);
    }

    void TearDown() override {
        drain_logs();
        if (HasFailure()) {
            for (const auto& line : log_lines_) std::cerr << "acquisition: " << line << "\n";
        }
        log_queue_.reset();  // before the manager lets go of the queue
        if (manager_) manager_->shutdown_all();
    }

    // Keeps the log queue from filling while the test waits; the lines are
    // shown when the test fails.
    void drain_logs() {
        while (log_queue_) {
            auto e = log_queue_->get(0ms);
            if (!e) break;
            log_lines_.push_back(e->message);
            if (log_lines_.size() > 4000) log_lines_.erase(log_lines_.begin(), log_lines_.begin() + 2000);
        }
    }

    // Attaches "swd:<sim probe>" reading the given words (by default the
    // counter, the sine and the echo).
    CoreReader attach(std::vector<std::uint32_t> addresses = {LIVE_COUNTER, LIVE_SINE, LIVE_ECHO}) {
        ipc::CmdConfigure config;
        config.sample_rate = 200;
        config.cores = {ipc::CoreConfig{0, std::move(addresses), 10}};
        id_ = manager_->attach_probe(fmt::format("swd:{}", SIM_PROBE_ID), config);
        const auto handle = manager_->handle(id_);
        log_queue_ = std::make_unique<ipc::LogQueue>(*handle->log_transport);
        return CoreReader(handle->cores.at(0));
    }

    bool read_until(CoreReader& core, const std::function<bool()>& pred, std::chrono::milliseconds limit = 30s) {
        return core.read_until([&] {
            drain_logs();
            return pred();
        }, limit);
    }

    // Attaches gdb to QEMU, reads the watched block by symbol twice with a
    // hold in between, and detaches (the guest runs on).
    OracleReading gdb_oracle(double hold_s) {
        const auto script = dir_.write("oracle.py", fmt::format(R"(import gdb, time
def block():
    v = gdb.parse_and_eval("g_live")
    return int(v["counter"]), float(v["sine"]), int(v["setpoint"]), int(v["echo"])
a = block()
t1 = time.monotonic()
time.sleep({})
t2 = time.monotonic()
b = block()
print("ORACLE %.6f %.6f %d %.9g %d %.9g %d %d" % (t1, t2, a[0], a[1], b[0], b[1], a[2], a[3]))
)", hold_s));
        const auto out = command_output(fmt::format(
            "timeout 60 {} -batch -nx {} -ex 'set pagination off' -ex 'target remote 127.0.0.1:{}' -x {} "
            "-ex detach 2>&1",
            GDB.string(), target_->firmware().string(), target_->gdb_port(), script.string()));
        const auto at = out.find("ORACLE ");
        if (at == std::string::npos) throw std::runtime_error("gdb gave no reading:\n" + out);
        std::istringstream in(out.substr(at + 7));
        OracleReading r;
        in >> r.t_first >> r.t_last >> r.counter >> r.sine >> r.counter_last >> r.sine_last >> r.setpoint >> r.echo;
        if (!in) throw std::runtime_error("gdb's reading is unreadable:\n" + out);
        return r;
    }

    TempDir dir_;
    std::unique_ptr<LiveTarget> target_;
    std::unique_ptr<services::ProbeManager> manager_;
    std::unique_ptr<ipc::LogQueue> log_queue_;
    std::vector<std::string> log_lines_;
    int id_ = -1;
};

TEST_F(LiveAcquisition, StreamedValuesMatchWhatGdbReadsFromTheSameRunningTarget) {
    auto core = attach();
    ASSERT_TRUE(read_until(core, [&] { return core.rows.size() >= 40; })) << "no samples through the ring";
    EXPECT_LT(std::abs(core.timestamps.back() - monotonic_now()), 30.0) << "timestamps on the monotonic clock";

    // A byte written through the driver reaches the firmware, which echoes it.
    manager_->write_memory(id_, 0, LIVE_SETPOINT + 1, std::string("\x5a", 1));
    ASSERT_TRUE(read_until(core, [&] { return core.rows.back()[2] == 0x5A00u; })) << "the echo never changed";
    EXPECT_EQ(target_->ram_word(LIVE_SETPOINT), 0x5A00u);

    std::size_t compared = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(fmt::format("round {}", round));
        auto oracle = std::async(std::launch::async, [&] { return gdb_oracle(0.4); });
        ASSERT_TRUE(read_until(core, [&] { return oracle.wait_for(0ms) == std::future_status::ready; }, 90s));
        const auto r = oracle.get();
        // The guest stood still while gdb held it.
        EXPECT_EQ(r.counter_last, r.counter);
        EXPECT_EQ(r.setpoint, 0x5A00u);
        EXPECT_EQ(r.echo, 0x5A00u);
        // The firmware runs on once gdb has detached.
        ASSERT_TRUE(read_until(core, [&] { return core.rows.back()[0] > r.counter + 10; }))
            << "the counter stands still after gdb detached";

        // Every cycle that read entirely within the hold (it started after
        // gdb's first read and the next cycle started before its second)
        // saw what gdb saw, within one SysTick period.
        for (std::size_t i = 0; i + 1 < core.rows.size(); ++i) {
            if (core.timestamps[i] < r.t_first || core.timestamps[i + 1] > r.t_last) continue;
            ++compared;
            EXPECT_LE(std::abs(static_cast<double>(core.rows[i][0]) - r.counter), 1.0) << "sample " << i;
            EXPECT_LE(std::abs(as_float(core.rows[i][1]) - r.sine), SINE_STEP * 1.01) << "sample " << i;
        }
    }
    EXPECT_GT(compared, 0u) << "no read cycle fell inside gdb's hold";
    std::cout << fmt::format("{} read cycles fell inside gdb's holds and matched its readings\n", compared);

    // The whole stream: the counter never goes back, and the sine is on the
    // sine of the millisecond count. A cycle reads the counter first and the
    // sine after it, and a busy machine may run the firmware on for a few
    // ticks in between: the sine belongs to a tick from this cycle's count
    // to the next cycle's (one more when the handler was caught between its
    // two stores).
    for (std::size_t i = 0; i + 1 < core.rows.size(); ++i) {
        const auto counter = core.rows[i][0];
        const auto next = core.rows[i + 1][0];
        ASSERT_GE(next, counter) << "sample " << i + 1;
        const double sine = as_float(core.rows[i][1]);
        double nearest = 2.0;
        for (auto tick = counter; tick <= next + 1; ++tick) {
            nearest = std::min(nearest, std::abs(sine - std::sin(2.0 * std::numbers::pi * tick * TICK_S)));
        }
        ASSERT_LT(nearest, 0.003) << "sample " << i << ": sine " << sine << " off the sine of ticks " << counter
                                  << " to " << next + 1;
    }
    EXPECT_TRUE(core.losses.empty()) << core.losses.front().reason;
}

// The firmware's signed bit fields, read live through the probe and decoded
// from the debug information's layout, read as gdb reads them on the same
// running target (and as the firmware set them).
TEST_F(LiveAcquisition, SignedBitFieldsDecodeAsGdbReadsThem) {
    const elf::SymbolMap symbols = elf::ElfParser(target_->firmware().string()).parse();
    const std::vector<std::pair<std::string, double>> fields{
        {"g_live.bits.trim", -7},  {"g_live.bits.gap", 0x5A5A5},           {"g_live.bits.crossing", -100},
        {"g_live.bits.rest", 5},   {"g_live.wide.low", -5},                {"g_live.wide.big", -123456789012.0},
    };
    std::vector<ChannelSource> sources;
    std::vector<std::uint32_t> addresses;
    for (const auto& [name, expected] : fields) {
        const ElfSymbol* symbol = symbols.find(name);
        ASSERT_NE(symbol, nullptr) << name;
        ASSERT_TRUE(symbol->bitfield) << name;
        sources.emplace_back(*symbol);
        for (const auto word : read_words(symbol->address, symbol->size_bytes)) {
            if (std::find(addresses.begin(), addresses.end(), word) == addresses.end())
                addresses.push_back(static_cast<std::uint32_t>(word));
        }
    }
    auto core = attach(addresses);
    ASSERT_TRUE(read_until(core, [&] { return core.rows.size() >= 5; })) << "no samples through the ring";
    const auto& row = core.rows.back();
    const auto word_of = [&](std::uint64_t address) {
        return row[static_cast<std::size_t>(std::find(addresses.begin(), addresses.end(), address) - addresses.begin())];
    };

    const auto script = dir_.write("signed.py", R"(import gdb
for name in ("trim", "gap", "crossing", "rest"):
    print("FIELD g_live.bits.%s %d" % (name, int(gdb.parse_and_eval("g_live.bits." + name))))
for name in ("low", "big"):
    print("FIELD g_live.wide.%s %d" % (name, int(gdb.parse_and_eval("g_live.wide." + name))))
)");
    const auto out = command_output(fmt::format(
        "timeout 60 {} -batch -nx {} -ex 'set pagination off' -ex 'target remote 127.0.0.1:{}' -x {} -ex detach 2>&1",
        GDB.string(), target_->firmware().string(), target_->gdb_port(), script.string()));
    std::map<std::string, double> gdb_values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string tag, name;
        long long value = 0;
        if (in >> tag >> name >> value && tag == "FIELD") gdb_values[name] = static_cast<double>(value);
    }

    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& [name, expected] = fields[i];
        SCOPED_TRACE(name);
        std::uint64_t raw = 0;
        const auto words = read_words(sources[i].read_address, sources[i].read_size);
        for (std::size_t k = 0; k < words.size(); ++k) raw |= static_cast<std::uint64_t>(word_of(words[k])) << (32 * k);
        const double decoded = processing::TypeInterpreter::interpret(raw, sources[i]);
        ASSERT_TRUE(gdb_values.contains(name)) << out;
        EXPECT_EQ(decoded, gdb_values[name]);
        EXPECT_EQ(decoded, expected);
    }
    EXPECT_TRUE(core.losses.empty()) << core.losses.front().reason;
}

// Two bit fields of the firmware's set-point word, typed back to back
// through the session before the next sample: both reach the running
// target's memory, the second write leaving the first field as written.
TEST(LiveSession, BitFieldsOfOneWordWrittenBackToBackBothLand) {
    if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
    LiveTarget target;
    TempDir dir;
    EventBus bus;
    services::SessionOptions options;
    options.bus = &bus;
    options.probe_manager.child_selector = {std::string(TEST_CHILD_ARGUMENT), "sim_probe_acquisition",
                                            std::to_string(target.simulator_port())};
    services::Session session(AppConfig(), std::make_shared<logging_setup::RotatingFileSink>(dir.path() / "kelvara.log"),
                              options);
    const auto registry = session.ensure_registry();
    // Bits 0..3 and 4..11 of the set-point: they share its first byte.
    for (const auto& [id, offset, width] : {std::tuple{"lo", 0, 4}, std::tuple{"mid", 4, 8}}) {
        DetachedChannelSpec spec;
        spec.qualified_name = std::string("setpoint.") + id;
        spec.address = LIVE_SETPOINT;
        spec.size_bytes = (offset + width + 7) / 8;
        spec.type = SymbolType::BITFIELD;
        spec.bitfield = BitfieldInfo(offset, width);
        spec.channel_id = id;
        registry->add_channel_detached(spec);
    }
    services::StartOptions start;
    start.capture_dir = dir.path() / "captures";
    const int probe = session.start_acquisition(fmt::format("swd:{}", SIM_PROBE_ID), 200, start);
    ASSERT_TRUE(pump_until([&] { return session.processing_thread().get_last_raw(probe, 0, LIVE_SETPOINT).has_value(); },
                           30s))
        << "no sample of the set-point";
    ASSERT_EQ(target.ram_word(LIVE_SETPOINT), 0u);

    session.write_channel_value(probe, *registry->channel("lo"), "9");
    session.write_channel_value(probe, *registry->channel("mid"), "0xA5");
    // Writes land in the order they were queued: once the second shows, the
    // first has been applied before it.
    EXPECT_TRUE(pump_until([&] { return ((target.ram_word(LIVE_SETPOINT) >> 4) & 0xFF) == 0xA5; }, 30s))
        << fmt::format("set-point 0x{:08X}", target.ram_word(LIVE_SETPOINT));
    EXPECT_EQ(target.ram_word(LIVE_SETPOINT), 0xA59u) << "the second write undid the first";
    // The firmware's echo, sampled through the probe, shows the same word.
    EXPECT_TRUE(pump_until([&] { return target.ram_word(LIVE_ECHO) == 0xA59u; }, 30s));
    session.stop_acquisition(probe);
    session.shutdown();
}

// OpenOCD's process among the acquisition process's children.
std::optional<pid_t> openocd_child_of(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // "pid (comm) state ppid ...": the command name may hold blanks.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && stat.substr(open + 1, close - open - 1) == "openocd") return std::stoi(name);
    }
    return std::nullopt;
}

TEST_F(LiveAcquisition, KillingOpenOcdMidRunIsReportedAsProbeLostWithinAboutASecond) {
    auto core = attach();
    ASSERT_TRUE(read_until(core, [&] { return core.rows.size() >= 20; })) << "no samples through the ring";
    const auto openocd = openocd_child_of(manager_->handle(id_)->proc.pid());
    ASSERT_TRUE(openocd.has_value()) << "no OpenOCD under the acquisition process";
    ASSERT_EQ(::kill(*openocd, SIGKILL), 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(read_until(core, [&] { return !core.losses.empty(); }, 20s)) << "no ProbeLost";
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << fmt::format("ProbeLost {:.3f} s after OpenOCD was killed\n", took);
    EXPECT_GE(took, 0.9) << "the driver gives a failing probe its second first";
    EXPECT_LT(took, 2.5);
    EXPECT_EQ(core.losses[0].core_id, 0);
    EXPECT_NE(core.losses[0].reason.find("OpenOCD"), std::string::npos) << core.losses[0].reason;
}

}  // namespace
}  // namespace kelvara::acquisition
