// The emulator drivers' waveforms, the pending-operation mailbox as drivers
// drain it, and the factory's source-id rules.
#include "acquisition/drivers/emulator.h"
#include "acquisition/drivers/factory.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <thread>

namespace kelvara::acquisition::drivers {
namespace {

using namespace std::chrono_literals;
using kelvara::testing::LogCapture;
using log::Level;

// Builds drivers, mostly through the factory, from a small configuration and steps them one read
// cycle at a time against a stop event. Expected waveforms are computed here with the same
// floating-point steps, so words can be compared bit for bit. Writes and resets travel through a
// mailbox that the driver drains during a read; their results come back through the notify sink
// and the captured log. Mailbox and sink therefore have to be attached before the cycle that
// should handle the operations.
ipc::CmdConfigure config(int rate, std::vector<std::uint32_t> addresses, bool throttle = false) {
    ipc::CmdConfigure c;
    c.sample_rate = rate;
    c.throttle = throttle;
    c.cores.push_back(ipc::CoreConfig{0, std::move(addresses)});
    return c;
}

// Narrows to float first and then takes the bit pattern, so comparing words is exact, with no
// tolerance; even 0.0 and -0.0 would differ.
std::uint32_t float_word(double value) { return std::bit_cast<std::uint32_t>(static_cast<float>(value)); }

struct FactoryCase {
    std::string source_id;
    std::string class_name;  // empty: refused
    std::string error;
};

TEST(DriverFactory, BuildsByExactSourceId) {
    const std::vector<FactoryCase> cases = {
        {"emulator:sine", "SineEmulatorDriver", ""},
        {"emulator:swd", "SWDEmulatorDriver", ""},
        {"emulator:stress", "StressEmulatorDriver", ""},
        {"Emulator:sine", "", "Unknown source_id: Emulator:sine"},
        {"emulator:sine ", "", "Unknown source_id: emulator:sine "},
        {"SWD:0669FF", "", "Unknown source_id: SWD:0669FF"},
        {"", "", "Unknown source_id: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source_id);
        if (c.class_name.empty()) {
            try {
                build_driver_and_parser(c.source_id, config(100, {0x100}));
                // Without this an id accepted by mistake would pass unnoticed, since the check on
                // the text only runs in the handler.
                ADD_FAILURE() << "no error";
            } catch (const ValueError& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
            continue;
        }
        // 250 and throttled differ from the stress emulator's defaults of 50000 and unthrottled,
        // so the checks below can tell applied values from defaults.
        auto driver = build_driver_and_parser(c.source_id, config(250, {0x100}, true));
        EXPECT_EQ(driver->class_name(), c.class_name);
        EXPECT_FALSE(driver->is_open());
        // Configured from the record, the stress emulator's own defaults included.
        auto* emulator = dynamic_cast<EmulatorDriver*>(driver.get());
        // Fatal on purpose, because the lines below dereference the pointer.
        ASSERT_NE(emulator, nullptr);
        EXPECT_EQ(emulator->rate(), 250);
        EXPECT_TRUE(emulator->throttle());
        EXPECT_EQ(emulator->cores().size(), 1u);
    }
}

// Which probe a source id names. An id that names no probe is refused, never
// read as "any probe": the session's target operations show this text, and
// callers that take other sources too (the driver factory, the probe
// manager's link repair) ask is_probe_source first.
TEST(SourceIds, NameOneProbeAnyProbeOrAreRefused) {
    struct Case {
        std::string source_id;
        bool is_probe;
        // For a probe source, nullopt means any probe will do; for a refused id it is a
        // placeholder that is not compared.
        std::optional<std::string> unique_id;
        std::string refusal;  // empty: accepted
    };
    // Only the first "swd:" is a prefix, so "swd:swd:1" names the probe "swd:1". Matching is
    // case-sensitive, and an empty id appears as "no source" in the refusal.
    const std::vector<Case> cases{
        {"swd:0669FF", true, "0669FF", ""},
        {"swd:", true, std::nullopt, ""},
        {"swd:swd:1", true, "swd:1", ""},
        {"emulator:swd", false, std::nullopt, "emulator:swd is not a debug probe"},
        {"emulator:sine", false, std::nullopt, "emulator:sine is not a debug probe"},
        {"SWD:0669FF", false, std::nullopt, "SWD:0669FF is not a debug probe"},
        {"0669FF", false, std::nullopt, "0669FF is not a debug probe"},
        {"", false, std::nullopt, "no source is not a debug probe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source_id);
        EXPECT_EQ(is_probe_source(c.source_id), c.is_probe);
        if (c.refusal.empty()) {
            EXPECT_EQ(probe_unique_id(c.source_id), c.unique_id);
            continue;
        }
        try {
            probe_unique_id(c.source_id);
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.refusal);
        }
    }
}

TEST(DriverFactory, ProbeSourcesBuildTheProbeDriver) {
    const auto driver = build_driver_and_parser("swd:0669FF", config(100, {0x100}));
    EXPECT_EQ(driver->class_name(), "SWDProbeDriver");
    EXPECT_FALSE(driver->is_open());
}

TEST(StressEmulator, StartsUnthrottledAtFiftyThousand) {
    // Constructed directly because the factory would apply a configuration over the defaults.
    StressEmulatorDriver d;
    EXPECT_EQ(d.rate(), 50000);
    EXPECT_FALSE(d.throttle());
}

// Simulated time advances by exactly 1 / rate per cycle; the expected word of
// cycle n is computed with the same accumulation.
TEST(Emulators, WordsAreFloat32SinesBySampleIndex) {
    struct Case {
        std::string source_id;
        std::uint32_t address;
        double frequency;
    };
    // For the sine emulator the frequency is 1 + 0.1 times the low byte of the address: 0xFF gives
    // 1 + 25.5 = 26.5, 0x10A gives 1 + 1.0 = 2.0, and 0x200 gives 1.0. The swd row expects 1.0
    // although its low byte is 0xFF.
    const std::vector<Case> cases = {
        {"emulator:sine", 0x100, 1.0},  {"emulator:sine", 0x200, 1.0},   {"emulator:sine", 0xFF, 26.5},
        {"emulator:sine", 0x1FF, 26.5}, {"emulator:sine", 0x10A, 2.0},   {"emulator:swd", 0x1FF, 1.0},
        {"emulator:stress", 0x100, 100.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source_id + " " + std::to_string(c.address));
        auto driver = build_driver_and_parser(c.source_id, config(1000, {c.address}));
        driver->open();
        StopEvent stop;
        // The first cycle must be sampled at time zero, so the driver may advance its time only
        // after computing the words.
        double t = 0.0;
        // 1200 cycles at 1000 per second cover 1.2 s, more than a full period of the slowest wave
        // here, 1 Hz.
        for (int n = 0; n < 1200; ++n) {
            const auto result = driver->read_chunk(stop);
            ASSERT_EQ(result.size(), 1u);
            const auto& reading = result.at(0);
            ASSERT_EQ(reading.words.size(), 1u);
            ASSERT_EQ(reading.words[0], float_word(std::sin(2.0 * std::numbers::pi * c.frequency * t)))
                << "cycle " << n;
            // Added up step by step, not computed as n / 1000: 0.001 has no exact binary form, so
            // the two can drift apart in the last bits and change a word.
            t += 1.0 / 1000;
        }
    }
}

// One core reading many addresses: addresses that share a low byte share a
// waveform, the others keep their own, in the order configured.
TEST(Emulators, ManySineAddressesEachGetTheirOwnWaveform) {
    // Low byte 0x00 gives 1.0 Hz, 0xFF gives 26.5, 0x0A gives 2.0 and 0x04 gives 1.4. The repeated
    // 0x100 still gets a word of its own, so the result has eight words.
    const std::vector<std::uint32_t> addresses = {0x100, 0x1FF, 0x200, 0x10A, 0x2FF, 0x300A, 0x104, 0x100};
    auto driver = build_driver_and_parser("emulator:sine", config(1000, addresses));
    StopEvent stop;
    double t = 0.0;
    for (int n = 0; n < 50; ++n) {
        const auto result = driver->read_chunk(stop);
        ASSERT_EQ(result.at(0).words.size(), addresses.size());
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const double f = 1.0 + static_cast<double>(addresses[i] % 256) * 0.1;
            ASSERT_EQ(result.at(0).words[i], float_word(std::sin(2.0 * std::numbers::pi * f * t)))
                << "cycle " << n << ", address " << addresses[i];
        }
        t += 1.0 / 1000;
    }
}

TEST(Emulators, EveryCoreSharesTheCycleTimestamp) {
    ipc::CmdConfigure c = config(1000, {0x100, 0x104});
    c.cores.push_back(ipc::CoreConfig{1, {0x2000}});
    auto driver = build_driver_and_parser("emulator:sine", c);
    StopEvent stop;
    // Read from the steady clock in seconds since its epoch, the scale the driver's timestamps
    // must share for the comparison below to mean anything.
    const double before = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const auto result = driver->read_chunk(stop);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result.at(0).timestamp, result.at(1).timestamp);
    EXPECT_GE(result.at(0).timestamp, before);
    EXPECT_EQ(result.at(0).words.size(), 2u);
    EXPECT_EQ(result.at(1).words.size(), 1u);
}

// The read loop keeps one result from cycle to cycle: refilled in place it
// holds what a fresh read holds, also after the cores changed and after a
// stopped cycle emptied it.
TEST(Emulators, AKeptResultIsRefilledLikeAFreshOne) {
    auto kept_driver = build_driver_and_parser("emulator:sine", config(1000, {0x100, 0x104}));
    auto fresh_driver = build_driver_and_parser("emulator:sine", config(1000, {0x100, 0x104}));
    StopEvent stop;
    ReadResult kept;
    // Both drivers advance their simulated time with each read, so they must be read equally often
    // and reconfigured together. A failed ASSERT leaves only this lambda, and the later steps
    // still run.
    const auto same_as_fresh = [&](const char* what) {
        SCOPED_TRACE(what);
        kept_driver->read_chunk_into(stop, kept);
        const auto fresh = fresh_driver->read_chunk(stop);
        ASSERT_EQ(kept.size(), fresh.size());
        // Timestamps are left out of the comparison because the two reads happen at different
        // moments.
        for (const auto& [core, reading] : fresh) {
            ASSERT_TRUE(kept.contains(core)) << "core " << core;
            EXPECT_EQ(kept.at(core).words, reading.words) << "core " << core;
        }
    };
    same_as_fresh("first cycle");
    same_as_fresh("second cycle");
    // Core 0 shrinks from two words to one while core 1 appears with three, so leftover words or a
    // core that was not added would show.
    ipc::CmdConfigure two_cores = config(1000, {0x108});
    two_cores.cores.push_back(ipc::CoreConfig{1, {0x2000, 0x2004, 0x2008}});
    kept_driver->configure(two_cores);
    fresh_driver->configure(two_cores);
    same_as_fresh("a second core, fewer words on the first");
    // Core 1 has to disappear from the kept result; the size comparison catches it if it stays.
    kept_driver->configure(config(1000, {0x10C}, true));
    fresh_driver->configure(config(1000, {0x10C}, true));
    same_as_fresh("back to one core, throttled");
    stop.set();
    // The kept result still holds core 0 from the previous step, so an empty one proves that the
    // stopped cycle cleared it.
    kept_driver->read_chunk_into(stop, kept);
    EXPECT_TRUE(kept.empty()) << "a stopped cycle reads nothing";
}

TEST(Emulators, PacingSleepsAboutOneIntervalInSlicesOfTenMs) {
    struct Case {
        int rate;
        int steps;
        double slice;
    };
    // Steps times slice equals one interval in every row: at rate 50 the 20 ms split into 2 slices
    // of 10 ms, at rate 1 the full second into 100. At rate 1000 the interval of 1 ms is already
    // below the limit and stays whole.
    for (const auto& c : std::vector<Case>{{1000, 1, 0.001}, {50, 2, 0.01}, {10, 10, 0.01}, {1, 100, 0.01}}) {
        const auto p = EmulatorDriver::pacing_for(c.rate);
        EXPECT_EQ(p.steps, c.steps) << c.rate;
        EXPECT_NEAR(p.slice_s, c.slice, 1e-12) << c.rate;
    }
}

// Sleeps shorter than the scheduler's granularity overshoot; the schedule
// absorbs that, so a high rate is still met, never exceeded, and a long stall
// restarts the schedule instead of bursting to catch up.
TEST(Emulators, ThrottledRateFollowsASchedule) {
    using Clock = std::chrono::steady_clock;
    // One interval is 0.2 ms, so a window of 300 ms has room for about 1500 cycles, and the 0.7
    // asked for below is about 1050.
    const int rate = 5000;
    auto driver = build_driver_and_parser("emulator:sine", config(rate, {0x100}, true));
    StopEvent stop;
    // A busy machine can take the thread away for a while: the best of a few
    // windows shows what the schedule achieves; none may exceed the rate.
    double best = 0.0;
    for (int window = 0; window < 4 && best < 0.7; ++window) {
        const auto start = Clock::now();
        int cycles = 0;
        while (Clock::now() - start < 300ms) cycles += driver->read_chunk(stop).empty() ? 0 : 1;
        // Measured again after the loop, since the last cycle can end later than 300 ms and must
        // be counted against the time it really took.
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // The extra one allows for a cycle that is due right at the start of the window, before
        // any interval has passed.
        EXPECT_LE(cycles, elapsed * rate + 1);
        best = std::max(best, cycles / (elapsed * rate));
    }
    EXPECT_GE(best, 0.7) << "a cycle per sleep would give far fewer";

    // Idles 200 ms past the allowed lag, so the schedule has to restart and the missed cycles are
    // given up.
    std::this_thread::sleep_for(std::chrono::duration<double>(EmulatorDriver::MAX_LAG_S) + 200ms);
    const auto resumed = Clock::now();
    for (int i = 0; i < 20; ++i) driver->read_chunk(stop);
    // Twenty cycles have 19 intervals between them, 19 / 5000 = 3.8 ms; catching up in a burst
    // would finish sooner.
    EXPECT_GE(Clock::now() - resumed, std::chrono::duration<double>(19.0 / rate)) << "no burst after a stall";
}

TEST(Emulators, StopDuringPacingReturnsNothingAndKeepsTime) {
    auto driver = build_driver_and_parser("emulator:sine", config(1, {0x100}, true));  // one cycle = 1 s
    StopEvent stop;
    // Sets the event about 30 ms into the one-second wait, while read_chunk is still pacing.
    std::thread stopper([&] {
        std::this_thread::sleep_for(30ms);
        stop.set();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto result = driver->read_chunk(stop);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Joined before the checks, because destroying a thread that is still joinable terminates the
    // program.
    stopper.join();
    EXPECT_TRUE(result.empty());
    // Well under the full interval of 1 s, so it holds only if the wait was cut short, yet leaves
    // room for a slow machine.
    EXPECT_LT(waited, 800ms);
    // The stopped cycle produced no sample, so it must not advance the time either, or the
    // waveform would skip a step.
    EXPECT_EQ(dynamic_cast<EmulatorDriver&>(*driver).simulated_time(), 0.0);
}

// A driver whose writes and resets can be told to fail.
class ScriptedDriver final : public HwDriver {
public:
    std::string_view class_name() const override { return "ScriptedDriver"; }
    void open() override { set_opened(true); }
    // Does nothing but drain the mailbox, so one call handles all that is pending and the log
    // holds no traces of sampling.
    ReadResult read_chunk(StopEvent&) override {
        drain_pending_operations();
        return {};
    }
    void write_memory(int, std::uint32_t address, std::string_view bytes) override {
        if (address == 0xBAD) throw std::runtime_error("bus fault");
        writes.push_back({address, std::string(bytes)});
    }
    void reset_target(int core_id) override {
        // The empty text makes the log fall back to the exception's type name, which the test on
        // failures expects.
        if (core_id == 1) throw TargetResetError("");
        resets.push_back(core_id);
    }
    // Filled only after the failure check, so writes and resets list just the operations that
    // succeeded.
    std::vector<std::pair<std::uint32_t, std::string>> writes;
    std::vector<int> resets;
};

TEST(PendingOperations, EmulatorRefusesWritesAndAnswersResetsInArrivalOrder) {
    LogCapture logs;
    auto driver = build_driver_and_parser("emulator:sine", config(1000, {0x100}));
    auto mailbox = std::make_shared<OperationMailbox>();
    std::vector<ipc::DataRecord> notices;
    driver->set_write_queue(mailbox);
    driver->set_notify_sink([&](const ipc::DataRecord& r) { notices.push_back(r); });
    mailbox->put_drop_oldest(ipc::CmdWriteMemory{0, 0x20000010, "\x01\x02"});
    mailbox->put_drop_oldest(ipc::CmdWriteMemory{0, 0xABCDEF, "\x03"});
    // a bit field's write, which keeps the bits outside its mask
    mailbox->put_drop_oldest(ipc::CmdWriteMemory{0, 0x20000014, "\x05", "\x0F"});
    mailbox->put_drop_oldest(ipc::CmdResetTarget{0});
    StopEvent stop;
    // The one entry is core 0's reading: refused operations in the same cycle must not cost the
    // sample.
    EXPECT_EQ(driver->read_chunk(stop).size(), 1u) << "reading goes on";
    EXPECT_EQ(mailbox->size(), 0u);

    const auto base = logs.records_of("acquisition.drivers.base");
    ASSERT_EQ(base.size(), 4u);
    EXPECT_EQ(base[0].level, Level::Warning);
    EXPECT_EQ(base[0].message, "SineEmulatorDriver does not support write_memory \u2014 ignoring write to 0x20000010");
    // Addresses are padded to eight hex digits, so 0xABCDEF is logged as 0x00ABCDEF.
    EXPECT_EQ(base[1].message, "SineEmulatorDriver does not support write_memory \u2014 ignoring write to 0x00ABCDEF");
    EXPECT_EQ(base[2].level, Level::Warning);
    EXPECT_EQ(base[2].message, "SineEmulatorDriver does not support write_memory \u2014 ignoring write to 0x20000014");
    EXPECT_EQ(base[3].level, Level::Error);
    EXPECT_EQ(base[3].message, "Target reset failed on core 0: SineEmulatorDriver has no target to reset");
    // Four operations give four log records but a single notice, the one for the reset.
    ASSERT_EQ(notices.size(), 1u) << "writes are never answered";
    EXPECT_EQ(std::get<ipc::TargetReset>(notices[0]),
              (ipc::TargetReset{0, 0, false, "SineEmulatorDriver has no target to reset"}));
}

TEST(PendingOperations, FailuresAreLoggedAndNeverStopTheDrain) {
    LogCapture logs;
    ScriptedDriver driver;
    auto mailbox = std::make_shared<OperationMailbox>();
    driver.set_write_queue(mailbox);
    // Throws only for a successful reset, so the failed answer for core 1 gets through and the one
    // for core 2 cannot be posted.
    driver.set_notify_sink([](const ipc::DataRecord& r) {
        if (std::holds_alternative<ipc::TargetReset>(r) && std::get<ipc::TargetReset>(r).ok)
            throw std::runtime_error("queue broken");
    });
    mailbox->put_drop_oldest(ipc::CmdWriteMemory{0, 0xBAD, "\x01"});
    mailbox->put_drop_oldest(ipc::CmdResetTarget{1});
    // A command that is neither a write nor a reset is logged as unknown and skipped, and the two
    // operations behind it still run.
    mailbox->put_drop_oldest(ipc::CmdShutdown{});
    mailbox->put_drop_oldest(ipc::CmdResetTarget{2});
    mailbox->put_drop_oldest(ipc::CmdWriteMemory{0, 0x100, "\x07"});
    StopEvent stop;
    driver.read_chunk(stop);

    // Core 2 was reset even though posting its answer failed afterwards; the failure concerns the
    // notice, not the reset.
    EXPECT_EQ(driver.resets, std::vector<int>{2});
    ASSERT_EQ(driver.writes.size(), 1u);
    EXPECT_EQ(driver.writes[0].first, 0x100u);
    const auto messages = logs.records_of("acquisition.drivers.base");
    // Five operations leave four records, in arrival order: the bad write, the failed reset, the
    // unknown command and the unposted answer. The final write succeeds without a record.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].message, "Write error on core 0 addr=0x00000BAD: bus fault");
    EXPECT_EQ(messages[1].message,
              "Target reset failed on core 1: kelvara::acquisition::drivers::TargetResetError");
    EXPECT_EQ(messages[2].level, Level::Warning);
    EXPECT_EQ(messages[2].message, "Unknown pending operation: CmdShutdown()");
    EXPECT_EQ(messages[3].level, Level::Warning);
    EXPECT_EQ(messages[3].message, "Could not post TargetReset: queue broken");
}

TEST(PendingOperations, CloseClearsTheOpenedFlagAndLogsTheClass) {
    LogCapture logs;
    auto driver = build_driver_and_parser("emulator:swd", config(200, {0x100}));
    driver->open();
    EXPECT_TRUE(driver->is_open());
    driver->close();
    EXPECT_FALSE(driver->is_open());
    // The record comes from the base driver's logger, yet has to name the concrete class.
    EXPECT_TRUE(logs.contains("acquisition.drivers.base", Level::Info, "SWDEmulatorDriver closed"));
}

}  // namespace
}  // namespace kelvara::acquisition::drivers
