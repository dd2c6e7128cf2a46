// The OpenOCD backend and the probe driver against a running Cortex-M target:
// QEMU runs the live firmware, a simulated debug port serves its RAM, and a
// real OpenOCD sits between them and this code.
#include "acquisition/drivers/probe_target_ops.h"
#include "acquisition/drivers/swd_probe.h"
#include "acquisition/probe/openocd_backend.h"
#include "acquisition/probe/openocd_session.h"
#include "support/live_target.h"

#include "shared/ipc/child_process.h"
#include "support/test_child.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include <algorithm>
#include <bit>
#include <chrono>
#include <csignal>
#include <thread>

namespace kelvara::acquisition {
namespace {

// Opens a session with the OpenOCD commands given after the pid file, writes
// OpenOCD's pid and waits to be killed.
KELVARA_TEST_CHILD(openocd_holder) {
    probe::OpenOcdBackend backend;
    backend.set_scan_usb(false);
    probe::OpenOcdConfig config;
    const auto split = std::find(args.begin(), args.end(), "--target");
    // The first argument is the file for the pid. Adapter steps follow up to "--target", and
    // target steps after it.
    config.adapter.assign(args.begin() + 1, split);
    // Without the marker split equals the end, and split + 1 would step past it; all steps then
    // belong to the adapter.
    if (split != args.end()) config.generic_target.assign(split + 1, args.end());
    probe::ProbeDescriptor d;
    d.unique_id = "HOLDER";
    backend.add_configured_probe(d, config);
    auto session = backend.open_session({std::nullopt, "cortex_m"});
    auto* s = dynamic_cast<probe::OpenOcdSession*>(session.get());
    // The temporary stream is destroyed at the end of this statement, so the pid is fully written
    // before the rename. The waiting test looks only for the final name and therefore cannot read
    // a half-written file.
    std::ofstream(args.at(0) + ".tmp") << s->pid();
    std::filesystem::rename(args.at(0) + ".tmp", args.at(0));
    // Never returning keeps the session open, and its destructor does not run; the process has to
    // be ended from outside.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

using namespace std::chrono_literals;
using kelvara::testing::LiveTarget;
using namespace kelvara::testing;
using probe::OpenOcdBackend;
using probe::ProbeError;
using probe::ProbeErrorKind;

class LiveOpenOcd : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests may use target_ and
        // backend_ without checking them.
        if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
        target_ = std::make_unique<LiveTarget>();
        backend_ = std::make_shared<OpenOcdBackend>();
        backend_->set_scan_usb(false);
        probe::ProbeDescriptor d;
        d.unique_id = "SIMDP1";
        d.description = "Simulated JTAG debug port";
        backend_->add_configured_probe(d, target_->openocd_config());
    }

    // Throws on a missing session because gtest's ASSERT macros work only in functions that return
    // void.
    std::unique_ptr<probe::ProbeSession> open() {
        auto s = backend_->open_session({std::string("SIMDP1"), "cortex_m"});
        if (!s) throw std::runtime_error("no session");
        return s;
    }

    // Declared before the backend and so destroyed after it: the simulated target outlives
    // whatever the backend still holds.
    std::unique_ptr<LiveTarget> target_;
    std::shared_ptr<OpenOcdBackend> backend_;
};

// Reinterprets the bits of a word read from target RAM; a normal conversion would change them.
float as_float(std::uint32_t w) { return std::bit_cast<float>(w); }

TEST_F(LiveOpenOcd, ReadsTheRunningFirmwareWritesAVariableAndResets) {
    auto s = open();
    // 0xC23 is the part number field of the CPUID, bits 4 to 15: 0x412FC231 shifted right by 4
    // ends in C23.
    EXPECT_EQ(s->core_type(0), cortex_m::CoreType(std::uint32_t{0xC23}));
    EXPECT_EQ(s->core_architecture(0), "ARMv7-M");
    EXPECT_EQ(s->wire_protocol(), "jtag");
    EXPECT_FALSE(s->is_halted(0));
    EXPECT_EQ(s->read_word32(0, LIVE_MAGIC), LIVE_MAGIC_VALUE);

    // Counter and sine advance while the core runs; both blocks in one batch.
    std::uint32_t last_counter = 0;
    const auto first_counter = s->read_word32(0, LIVE_COUNTER);
    // Both start values lie outside the range of a sine, on the wrong side, so the first sample
    // replaces them.
    float lo = 2.0f, hi = -2.0f;
    for (int i = 0; i < 12; ++i) {
        // The first block is read as three words in a row, the magic value, the counter and the
        // sine; the second is the echo alone.
        const auto blocks = s->read_blocks32(0, {{LIVE_MAGIC, 3}, {LIVE_ECHO, 1}});
        ASSERT_EQ(blocks.size(), 2u);
        ASSERT_EQ(blocks[0].size(), 3u);
        EXPECT_EQ(blocks[0][0], LIVE_MAGIC_VALUE);
        EXPECT_GE(blocks[0][1], last_counter);  // a loaded machine may stall the emulator briefly
        last_counter = blocks[0][1];
        const float sine = as_float(blocks[0][2]);
        EXPECT_LE(std::abs(sine), 1.01f);
        lo = std::min(lo, sine);
        hi = std::max(hi, sine);
        std::this_thread::sleep_for(40ms);
    }
    EXPECT_GT(last_counter, first_counter);
    // Eleven sleeps of 40 ms lie between the first and last sample, at least 440 ms. Even the
    // flattest such stretch of the sine, centred on a peak, spans about 0.8, so 0.3 leaves ample
    // room.
    EXPECT_GT(hi - lo, 0.3f);  // about half a second of a 1 Hz sine

    // A byte-wise write at an odd address; the firmware echoes the set-point.
    s->write_bytes(0, LIVE_SETPOINT + 1, {0x34, 0x12});
    // In little-endian order the byte at offset 1 adds 0x3400 and the one at offset 2 adds
    // 0x120000. The zeros at both ends show that the neighbouring bytes were left alone.
    EXPECT_EQ(target_->ram_word(LIVE_SETPOINT), 0x00123400u);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // The firmware copies the set-point in its own time, so the echo is polled up to a deadline
    // instead of being expected at once.
    while (s->read_word32(0, LIVE_ECHO) != 0x00123400u && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(s->read_word32(0, LIVE_ECHO), 0x00123400u);
    EXPECT_EQ(s->read_bytes(0, LIVE_SETPOINT + 1, 2), (std::vector<std::uint8_t>{0x34, 0x12}));

    // A system reset restarts the firmware: the counter starts again.
    const auto before = s->read_word32(0, LIVE_COUNTER);
    s->reset(0, probe::ResetKind::SystemResetRequest);
    // This holds only while the restarted counter is still below its old value, so the read has to
    // follow the reset directly. The sampling loop above has given the old value a good lead.
    EXPECT_LT(s->read_word32(0, LIVE_COUNTER), before);
    EXPECT_FALSE(s->is_halted(0));
    s->release();
}

// Streaming reads run with OpenOCD's polling of the target paused (it costs
// a short read's worth of round trips before every command); every other
// command finds it on again, and so sees the target's state as it is.
TEST_F(LiveOpenOcd, StreamingReadsPauseTargetPollingOnlyWhileTheyStream) {
    auto s = open();
    auto& session = dynamic_cast<probe::OpenOcdSession&>(*s);
    // Sends OpenOCD's poll command and looks for its report. It goes through the ordinary command
    // path, which is the one that has to find polling on again.
    const auto polling_on = [&] { return session.command("poll").find("background polling: on") != std::string::npos; };
    // Reads two words in the streaming way and returns the second, the counter.
    const auto counter = [&] { return s->read_blocks32(0, {{LIVE_MAGIC, 2}}).at(0).at(1); };
    EXPECT_TRUE(polling_on());
    for (int i = 0; i < 3; ++i) counter();
    EXPECT_TRUE(polling_on());

    // Halted and resumed between streaming reads: the state is seen each time
    // and the reads follow it.
    counter();
    // Comes directly after a streaming read, when polling may still be paused. The halt must be
    // noticed all the same.
    session.halt(0);
    EXPECT_TRUE(s->is_halted(0));
    const auto held = counter();
    std::this_thread::sleep_for(30ms);
    // An unchanged counter after 30 ms shows that the core really stands still, and that streaming
    // reads work on a halted core too.
    EXPECT_EQ(counter(), held);
    s->resume(0);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (counter() == held && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // Read once more after the loop, which also ends at its deadline and so proves nothing by
    // itself.
    EXPECT_NE(counter(), held);
    EXPECT_FALSE(s->is_halted(0));
    EXPECT_TRUE(polling_on());
    s->release();
}

TEST_F(LiveOpenOcd, DescribesTheTargetWithoutHaltingIt) {
    const auto facts = drivers::read_probe_target_facts(std::string("SIMDP1"), std::nullopt, {}, {}, backend_);
    ASSERT_TRUE(facts.probe);
    EXPECT_EQ(facts.probe->unique_id, "SIMDP1");
    EXPECT_EQ(facts.probe->wire_protocol, "jtag");
    EXPECT_EQ(facts.target_type, "cortex_m");
    ASSERT_EQ(facts.cores.size(), 1u);
    EXPECT_EQ(facts.cores[0].cpuid, std::optional<std::uint32_t>(0x412FC231));
    EXPECT_EQ(facts.cores[0].architecture, "ARMv7-M");
    EXPECT_EQ(facts.cores[0].state, "RUNNING");
    EXPECT_EQ(facts.cores[0].breakpoints, std::optional<int>(6));
    EXPECT_EQ(facts.cores[0].watchpoints, std::optional<int>(4));
    EXPECT_EQ(facts.components, (std::vector<std::string>{"SCS Cortex-M3 SCS", "DWT Cortex-M3 DWT",
                                                          "FPB Cortex-M3 FPB", "ITM Cortex-M3 ITM"}));
    for (const auto& note : facts.notes) EXPECT_FALSE(note.starts_with("ROM table")) << note;
    // The counter is fetched through the test target and not through a probe session, so that
    // nothing here can set the core running again.
    const auto before = target_->ram_word(LIVE_COUNTER);
    std::this_thread::sleep_for(50ms);
    EXPECT_GT(target_->ram_word(LIVE_COUNTER), before) << "the firmware still runs";
}

TEST_F(LiveOpenOcd, WalksTheRomTableAsOpenOcdItselfDoes) {
    auto s = open();
    std::vector<std::string> labels;
    s->walk_rom_table(0, labels);
    // OpenOCD's own walk ("Part is 0x000, Cortex-M3 SCS (System Control Space)")
    // names the same parts in the same order; the ROM table itself is no component.
    std::istringstream info(dynamic_cast<probe::OpenOcdSession&>(*s).command("sim.dap info"));
    std::vector<std::string> products;
    for (std::string line; std::getline(info, line);) {
        const auto at = line.find("Part is 0x");
        // Lines without a part number and the entry of the ROM table itself are passed over.
        if (at == std::string::npos || line.find("(ROM Table)") != std::string::npos) continue;
        // Takes the text between the comma after the part number and the next opening bracket:
        // "Part is 0x000, Cortex-M3 SCS (System Control Space)" gives "Cortex-M3 SCS".
        const auto start = line.find(", ", at) + 2;
        products.push_back(line.substr(start, line.find(" (", start) - start));
    }
    ASSERT_EQ(products.size(), 4u) << info.str();
    // Equal sizes have to be certain before the loop below uses one index for both lists.
    ASSERT_EQ(labels.size(), products.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // A label is a short type followed by the product name, so "SCS Cortex-M3 SCS" has to end
        // with " Cortex-M3 SCS". The leading space keeps a match from starting in the middle of a
        // word.
        EXPECT_TRUE(labels[i].ends_with(" " + products[i])) << labels[i] << " vs " << products[i];
    }
    EXPECT_EQ(labels.front(), "SCS Cortex-M3 SCS");
}

TEST_F(LiveOpenOcd, EveryOpenOcdTargetIsACoreOfTheSession) {
    // Two targets on the one access port: both cores see the same memory.
    auto config = target_->openocd_config();
    // Replaces the usual target steps altogether: one tap and one debug port, but two targets on
    // access port 0.
    config.generic_target = {"jtag newtap sim cpu -irlen 4 -expected-id 0x4ba00477",
                             "dap create sim.dap -chain-position sim.cpu",
                             "target create sim.cpu0 cortex_m -dap sim.dap -ap-num 0",
                             "target create sim.cpu1 cortex_m -dap sim.dap -ap-num 0"};
    probe::ProbeDescriptor d;
    d.unique_id = "SIMDUAL";
    backend_->add_configured_probe(d, config);
    drivers::SWDProbeDriver::Options o;
    o.backend = backend_;
    // The backend also holds SIMDP1 from SetUp, so the driver has to be told which probe to open.
    o.unique_id = "SIMDUAL";
    o.blocking = false;
    drivers::SWDProbeDriver driver(std::move(o));
    ipc::CmdConfigure c;
    c.sample_rate = 100;
    // The two cores list the same addresses in opposite order, so words handed to the wrong core
    // would show up in the checks.
    c.cores = {ipc::CoreConfig{0, {LIVE_MAGIC, LIVE_COUNTER}}, ipc::CoreConfig{1, {LIVE_COUNTER, LIVE_MAGIC}}};
    driver.configure(c);
    driver.open();
    auto* s = driver.session();
    ASSERT_EQ(s->core_count(), 2);
    for (int core = 0; core < 2; ++core) {
        EXPECT_EQ(cortex_m::core_name(s->core_type(core)), "Cortex-M3");
        EXPECT_FALSE(s->is_halted(core));
    }
    // Cores are numbered from 0, so with two of them index 2 is the first invalid one.
    EXPECT_THROW(s->read_word32(2, LIVE_MAGIC), ProbeError);
    StopEvent stop;
    const auto r = driver.read_chunk(stop);
    ASSERT_TRUE(r.contains(0) && r.contains(1));
    EXPECT_EQ(r.at(0).words[0], LIVE_MAGIC_VALUE);
    EXPECT_EQ(r.at(1).words[1], LIVE_MAGIC_VALUE);
    // Both words are the counter: index 0 in core 1's list, index 1 in core 0's.
    EXPECT_GE(r.at(1).words[0], r.at(0).words[1]) << "core 1 reads after core 0";
    // Written through one core and read back through the other, which works because both use the
    // same memory.
    s->write_bytes(1, LIVE_SETPOINT, {0x07});
    EXPECT_EQ(s->read_bytes(0, LIVE_SETPOINT, 1), std::vector<std::uint8_t>{0x07});
    driver.close();
}

TEST_F(LiveOpenOcd, AVanishedOpenOcdIsReportedAsGoneAtOnce) {
    auto s = open();
    // The pid belongs to the OpenOCD session and not to the general session interface, hence the
    // cast.
    auto* session = dynamic_cast<probe::OpenOcdSession*>(s.get());
    ASSERT_NE(session, nullptr);
    ::kill(session->pid(), SIGKILL);
    const auto start = std::chrono::steady_clock::now();
    try {
        s->read_word32(0, LIVE_COUNTER);
        ADD_FAILURE() << "read after OpenOCD died";
    } catch (const ProbeError& e) {
        EXPECT_EQ(e.kind(), ProbeErrorKind::Gone) << e.what();
    }
    // A lost connection has to be noticed as such; waiting for a reply time-out would take longer
    // than this.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

TEST_F(LiveOpenOcd, OpenOcdDoesNotOutliveAKilledOwner) {
    // Our own pid in the name keeps test runs at the same time from reading each other's file.
    const auto pid_file = std::filesystem::temp_directory_path() / fmt::format("kelvara-holder-{}", ::getpid());
    // The order has to match what openocd_holder expects: pid file, adapter steps, "--target",
    // target steps.
    std::vector<std::string> extra{pid_file.string()};
    const auto config = target_->openocd_config();
    for (const auto& step : config.adapter) extra.push_back(step.text);
    extra.push_back("--target");
    for (const auto& step : config.generic_target) extra.push_back(step.text);
    auto owner = ChildProcess::start(kelvara::testing::self_executable(),
                                     kelvara::testing::child_argv("openocd_holder", extra));
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // Also ends when the owner exits early, so a failed start does not cost the full 15 seconds.
    while (!std::filesystem::exists(pid_file) && std::chrono::steady_clock::now() < deadline && owner.running()) {
        std::this_thread::sleep_for(20ms);
    }
    pid_t openocd = 0;
    std::ifstream(pid_file) >> openocd;
    std::filesystem::remove(pid_file);
    // A missing or unreadable file leaves 0 here. That must stop the test, because kill with pid 0
    // addresses the caller's whole process group.
    ASSERT_GT(openocd, 0);
    // Signal 0 delivers nothing and only asks whether the process exists. Without this check an
    // OpenOCD that had already ended would pass the test.
    ASSERT_EQ(::kill(openocd, 0), 0);
    owner.kill();
    owner.wait_for(2s);
    const auto gone_by = std::chrono::steady_clock::now() + 2s;
    while (::kill(openocd, 0) == 0 && std::chrono::steady_clock::now() < gone_by) std::this_thread::sleep_for(20ms);
    // Reaped by init once it died; a zombie of ours it cannot be (not our child).
    EXPECT_NE(::kill(openocd, 0), 0) << "OpenOCD " << openocd << " outlived its owner";
}

TEST_F(LiveOpenOcd, TheProbeDriverStreamsTheCounterAndAppliesQueuedWrites) {
    drivers::SWDProbeDriver::Options o;
    o.backend = backend_;
    o.unique_id = "SIMDP1";
    o.blocking = false;
    drivers::SWDProbeDriver driver(std::move(o));
    ipc::CmdConfigure c;
    c.sample_rate = 100;
    c.cores = {ipc::CoreConfig{0, {LIVE_COUNTER, LIVE_SINE, LIVE_ECHO}}};
    driver.configure(c);
    auto mailbox = std::make_shared<drivers::OperationMailbox>();
    driver.set_write_queue(mailbox);
    driver.open();
    StopEvent stop;
    std::uint32_t first = 0, last = 0;
    bool echoed = false;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    // Runs at least 20 cycles, then goes on only while the echo is still missing and the 3 seconds
    // are not over.
    for (int i = 0; i < 20 || (!echoed && std::chrono::steady_clock::now() < deadline); ++i) {
        // The length is given because the text contains zero bytes, at the first of which a plain
        // C string would end. The four bytes are the little-endian word 0x2A, the 42 looked for
        // below.
        if (i == 5) mailbox->put_drop_oldest(ipc::CmdWriteMemory{0, LIVE_SETPOINT, std::string("\x2a\x00\x00\x00", 4)});
        const auto r = driver.read_chunk(stop);
        ASSERT_TRUE(r.contains(0));
        const auto& words = r.at(0).words;
        ASSERT_EQ(words.size(), 3u);
        EXPECT_GE(words[0], last);
        if (i == 0) first = words[0];
        last = words[0];
        EXPECT_LE(std::abs(as_float(words[1])), 1.01f);
        echoed = echoed || words[2] == 42u;
        // Cycles 0 to 5 must still show 0. Cycle 5 is included although the write is queued just
        // before its read: the echo may appear in cycle 6 at the earliest.
        EXPECT_TRUE(i > 5 || words[2] == 0u) << "echo before the write, cycle " << i;
    }
    EXPECT_GT(last, first);
    EXPECT_TRUE(echoed) << "the firmware never saw the written set-point";
    driver.close();
    EXPECT_FALSE(driver.is_open());
}

}  // namespace
}  // namespace kelvara::acquisition
