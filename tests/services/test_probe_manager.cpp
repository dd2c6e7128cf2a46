// The probe manager with real acquisition processes (this test binary started
// again as the acquisition process): samples through the rings, commands and
// log entries through the queues, detach by command or by force, and losses
// that reach the data queue as ProbeLost.
#include "acquisition/process.h"
#include "logging_setup/rotating_file_sink.h"
#include "processing/chunk_reader.h"
#include "services/log_router.h"
#include "services/probe_manager.h"
#include "shared/ipc/shared_segment.h"
#include "shared/program/errors.h"
#include "shared/threading/event_bus.h"
#include "support/core_reader.h"
#include "support/file_contents.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_child.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <thread>

namespace kelvara::services {
namespace {

using namespace std::chrono_literals;
using kelvara::testing::CoreReader;
using kelvara::testing::file_contents;
using kelvara::testing::LogCapture;
using kelvara::testing::TempDir;
using log::Level;

// Stands in for an acquisition process that never reads its commands.
KELVARA_TEST_CHILD(ignore_shutdown) {
    // No command and no closed queue ends this loop, so the child can only go by a signal; the
    // forced detach cases rely on that.
    for (;;) std::this_thread::sleep_for(1s);
}
// Stands in for an acquisition process that has already ended.
KELVARA_TEST_CHILD(exit_at_once) { return 0; }

// A driver whose last cycle blocks past the stop and whose release hangs.
class StuckDriver final : public acquisition::drivers::HwDriver {
public:
    std::string_view class_name() const override { return "StuckDriver"; }
    void open() override { set_opened(true); }
    acquisition::drivers::ReadResult read_chunk(StopEvent& stop) override {
        // The 1 ms wait paces the normal cycles and turns true once a stop is asked for. The 4 s
        // sleep then outlasts the 1.0 s the process gives its read thread.
        if (stop.wait_for(1ms)) std::this_thread::sleep_for(4s);  // a transfer that ignores the stop
        return {};
    }
    // Far longer than the 6 s the test allows for the whole detach, so the test can only pass if
    // the process gives up on this call instead of waiting for it.
    void close() override { std::this_thread::sleep_for(30s); }
};

// The acquisition process with the stuck driver.
KELVARA_TEST_CHILD(stuck_acquisition) {
    const auto decoded = acquisition::decode_process_arguments(args);
    arm_parent_death_signal(decoded.parent_pid);
    // The factory ignores the source id and the configuration, so the "emulator:sine" named by the
    // test still ends up with the stuck driver.
    acquisition::run_acquisition_process(decoded, [](const std::string&, const ipc::CmdConfigure&) {
        return std::make_unique<StuckDriver>();
    });
}

// Builds a configuration with one core, index 0. The default of 1000 samples per second is what
// the sine checks count on when they step time by 1/1000 s.
ipc::CmdConfigure sine_config(std::vector<std::uint32_t> addresses, int rate = 1000) {
    ipc::CmdConfigure c;
    c.sample_rate = rate;
    c.cores.push_back(ipc::CoreConfig{0, std::move(addresses)});
    return c;
}

std::string process_name(pid_t pid) {
    // The kernel ends comm with a newline, which has to go before the name can be compared. It
    // also keeps at most 15 characters, so "acq-probe1" comes back whole.
    auto name = file_contents(fmt::format("/proc/{}/comm", pid));
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// The bus's entries and signals, delivered directly.
struct BusSpy {
    // Direct connections run these slots in the thread that emits. Entries may come from another
    // thread and are guarded by the mutex; the id lists are not locked, and the tests read them
    // straight after an attach or detach returns, without running the event loop.
    explicit BusSpy(EventBus& bus) {
        QObject::connect(&bus, &EventBus::entry_received, &bus,
                         [this](LogEntryPtr e) {
                             std::lock_guard lock(mutex);
                             entries.push_back(*e);
                         }, Qt::DirectConnection);
        QObject::connect(&bus, &EventBus::probe_attached, &bus,
                         [this](int id) { attached.push_back(id); }, Qt::DirectConnection);
        QObject::connect(&bus, &EventBus::probe_detached, &bus,
                         [this](int id) { detached.push_back(id); }, Qt::DirectConnection);
    }
    // Polls for up to 20 s and returns a copy of the first entry that matches, or nothing on
    // timeout. Each pass starts at the beginning, so an entry that came before the call is found
    // too. The predicate runs with the mutex held and must not call back into the spy.
    std::optional<LogEntry> wait_for_entry(const std::function<bool(const LogEntry&)>& pred) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            {
                // The lock is dropped before the sleep below, so that a thread delivering an entry
                // is not held up for the whole pause.
                std::lock_guard lock(mutex);
                for (const auto& e : entries)
                    if (pred(e)) return e;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
    std::mutex mutex;
    std::vector<LogEntry> entries;
    std::vector<int> attached;
    std::vector<int> detached;
};

// Members are built in the order they are declared, not in the order of the initialiser list: the
// bus and the file must exist before the router, and the router before the manager, which both
// keep using them. Destruction runs the other way, so the manager goes first and the directory
// last.
struct Rig {
    explicit Rig(ProbeManagerOptions options = {})
        : file(std::make_shared<logging_setup::RotatingFileSink>(dir.path() / "kelvara.log")),
          router(&bus, file),
          spy(bus),
          manager(&bus, &router, std::move(options)) {
        // The router runs before a test can attach a probe, so the log entries of the first
        // process already have someone to forward them.
        router.start();
    }
    TempDir dir;
    EventBus bus;
    std::shared_ptr<logging_setup::RotatingFileSink> file;
    LogRouter router;
    BusSpy spy;
    ProbeManager manager;
};

// Shared-memory objects (segments and queues) of the manager's instance.
std::vector<std::string> instance_objects(const ProbeManager& manager) {
    // On Linux, POSIX shared-memory objects show up as files in /dev/shm. The underscore after the
    // prefix matters: without it, an instance whose prefix ends in 12 would also claim the objects
    // of one ending in 123.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm")) {
        const auto name = e.path().filename().string();
        if (name.starts_with(manager.name_prefix() + "_")) names.push_back(name);
    }
    return names;
}

// Samples travel as raw 32-bit words, so the expected value is worked out in double, narrowed to
// float and taken as its bit pattern. For 1.0 Hz at t = 0.25 the sine is 1.0 and the word is
// 0x3F800000; at t = 0 it is 0.
std::uint32_t sine_word(double frequency, double t) {
    return std::bit_cast<std::uint32_t>(static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * t)));
}

TEST(ProbeManager, SineRunDeliversSamplesCommandsAndLogsThenDetachesCleanly) {
    LogCapture logs;
    Rig rig;
    // Two addresses give two values in each row: 0x100 is checked below against 1.0 Hz, 0x1FF
    // against 26.5 Hz.
    const int id = rig.manager.attach_probe("emulator:sine", sine_config({0x100, 0x1FF}));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(rig.spy.attached, std::vector<int>{0});
    EXPECT_TRUE(logs.contains("core.probe_manager", Level::Info, "Probe 0 attached (source=emulator:sine)"));
    const auto handle = rig.manager.handle(id);
    ASSERT_NE(handle, nullptr);
    const auto segment = rig.manager.segment_name(0, 0);
    EXPECT_EQ(segment, fmt::format("kelvara_{}_p0_c0", ::getpid()));
    EXPECT_TRUE(ipc::SharedSegment::exists(segment));

    // Samples match the 1.0 Hz and 26.5 Hz sines by sample index.
    CoreReader core(handle->cores.at(0));
    // At 1000 samples per second, 400 rows are about 0.4 s of signal.
    ASSERT_TRUE(core.read_until([&] { return core.rows.size() >= 400; }));
    double t = 0.0;
    // The words are compared bit for bit, so the time is summed step by step; n / 1000.0 could
    // round to a slightly different double. Starting at 0 also shows that no sample was lost
    // before the first row.
    for (std::size_t n = 0; n < core.rows.size(); ++n, t += 1.0 / 1000) {
        ASSERT_EQ(core.rows[n].size(), 2u);
        ASSERT_EQ(core.rows[n][0], sine_word(1.0, t)) << "sample " << n;
        ASSERT_EQ(core.rows[n][1], sine_word(26.5, t)) << "sample " << n;
        if (n > 0) {
            ASSERT_GT(core.timestamps[n], core.timestamps[n - 1]);
        }
    }

    // A write is refused by the emulator with a warning that reaches this
    // process's log with probe id 0; a reset is answered on the data queue.
    rig.manager.write_memory(id, 0, 0x100, std::string("\x01\x00\x00\x00", 4));
    // The manager only queues the write, and the answer comes later from the other process. The
    // length of 4 is given explicitly above because a string built from the bare literal would
    // stop at the first zero byte and hold one byte.
    EXPECT_TRUE(logs.contains("core.probe_manager", Level::Info,
                              "Probe 0 core 0: queued write of 4 byte(s) to 0x00000100"));
    const std::string refusal = "SineEmulatorDriver does not support write_memory \u2014 ignoring write to 0x00000100";
    const auto entry = rig.spy.wait_for_entry([&](const LogEntry& e) { return e.message == refusal; });
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->level, 30);
    // Probe id 0 must arrive as a value and not be taken for an entry without a probe.
    EXPECT_EQ(entry->probe_id, std::optional<int>(0));
    EXPECT_EQ(entry->component, "acquisition.drivers.base");
    rig.manager.reset_target(id);
    ASSERT_TRUE(core.read_until([&] { return !core.resets.empty(); }));
    EXPECT_EQ(core.resets[0], (ipc::TargetReset{0, 0, false, "SineEmulatorDriver has no target to reset"}));
    EXPECT_TRUE(core.losses.empty());

    // Detach: the process ends by itself well within 3 s and the names go.
    const auto start = std::chrono::steady_clock::now();
    rig.manager.detach_probe(id);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_FALSE(ipc::SharedSegment::exists(segment));
    EXPECT_EQ(instance_objects(rig.manager), std::vector<std::string>{}) << "queues removed too";
    EXPECT_FALSE(rig.manager.any_attached());
    EXPECT_EQ(rig.spy.detached, std::vector<int>{0});
    // The join time in the middle differs from run to run, so only the start and the end of the
    // line are compared.
    const auto detached = logs.messages("core.probe_manager", Level::Info).back();
    EXPECT_TRUE(detached.starts_with("Probe 0 detached  (proc.join ")) << detached;
    EXPECT_TRUE(detached.ends_with(" ms, killed=False)")) << detached;
    EXPECT_EQ(handle->proc.pid() > 0, true);
    // The handle taken before the detach still answers after it. A wait of 0 ms only asks: the
    // detach must already have collected the exit status.
    auto status = handle->proc.wait_for(0ms);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->ok()) << "exit " << status->code << " signal " << status->signal;

    // The acquisition process's lines are in this process's log file.
    rig.router.stop();
    // Read only after the router has stopped, since stopping it writes out the entries that were
    // still queued.
    const auto text = file_contents(rig.dir.path() / "kelvara.log");
    EXPECT_NE(text.find(fmt::format("  WARNING   {:<40}  {}", "acquisition.drivers.base", refusal)), std::string::npos);
    EXPECT_NE(text.find("Acquisition process exiting"), std::string::npos);
}

TEST(ProbeManager, IdsAreNeverReusedAndNameTheProcessAndRings) {
    Rig rig;
    const int first = rig.manager.attach_probe("emulator:swd", sine_config({0x100}, 200));
    rig.manager.detach_probe(first);
    const int second = rig.manager.attach_probe("emulator:swd", sine_config({0x100}, 200));
    EXPECT_EQ(second, 1);
    const auto handle = rig.manager.handle(second);
    ASSERT_NE(handle, nullptr);
    // The process renames itself once it runs.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Until the child has renamed itself, comm shows the name it was started under. On a timeout
    // the loop just ends, and the check below reports the name that was found.
    while (process_name(handle->proc.pid()) != "acq-probe1" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(process_name(handle->proc.pid()), "acq-probe1");
    EXPECT_TRUE(ipc::SharedSegment::exists(fmt::format("kelvara_{}_p1_c0", ::getpid())));
    EXPECT_FALSE(ipc::SharedSegment::exists(fmt::format("kelvara_{}_p0_c0", ::getpid())));
    rig.manager.detach_probe(second);
    // An id that was used and detached is as unknown as 7, which was never given out.
    EXPECT_THROW(rig.manager.detach_probe(second), UnknownProbeError);
    EXPECT_THROW(rig.manager.write_memory(7, 0, 0x100, "\x01"), UnknownProbeError);
    EXPECT_THROW(rig.manager.reset_target(7), UnknownProbeError);
}

TEST(ProbeManager, FailedAttachRemovesWhatItMadeAndUsesUpItsId) {
    ProbeManagerOptions options;
    // No such program exists, so the attach fails when it tries to start the process.
    options.executable = "/nonexistent/kelvara";
    Rig rig(options);
    EXPECT_THROW(rig.manager.attach_probe("emulator:sine", sine_config({0x100})), ProcessError);
    EXPECT_FALSE(ipc::SharedSegment::exists(rig.manager.segment_name(0, 0)));
    EXPECT_FALSE(rig.manager.any_attached());
    ipc::CmdConfigure twice = sine_config({0x100});
    // Two entries for core 0 would ask for two rings of the same name. The executable is still the
    // missing one, so getting ValueError and not ProcessError shows that the cores are checked
    // before a process is started.
    twice.cores.push_back(twice.cores.front());
    EXPECT_THROW(rig.manager.attach_probe("emulator:sine", twice), ValueError);
    // The failed attach above used up id 0, so this one would have named its ring with id 1.
    EXPECT_FALSE(ipc::SharedSegment::exists(rig.manager.segment_name(1, 0)));
    EXPECT_TRUE(rig.spy.attached.empty());
    EXPECT_EQ(instance_objects(rig.manager), std::vector<std::string>{}) << "no queue left behind";
}

// Waits (at most 10 s) until the child has ended and waits to be reaped: a
// busy machine can take far longer than a fixed pause to start it.
void wait_until_exited(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    const std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
    while (std::chrono::steady_clock::now() < deadline) {
        // The file vanishes when the child is reaped, possibly between the
        // open and the read (which then fails with ESRCH).
        std::string text;
        try {
            std::ifstream stat(stat_path);
            if (!stat) return;
            text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            return;
        }
        // The line reads "pid (name) state ...", and the name may itself hold a closing
        // parenthesis, so the last one is searched for. In "42 (a) b) Z 1" the state is the
        // character two places after it; Z marks a process that has ended but is not yet reaped.
        const auto paren = text.rfind(')');
        if (paren == std::string::npos || text.substr(paren + 2, 1) == "Z") return;
        std::this_thread::sleep_for(5ms);
    }
}

TEST(ProbeManager, ForcedDetachKillsAfterTheWaitAndRepairsProbeLinksOnly) {
    struct Case {
        std::string child;
        std::string source;
        bool killed;
        std::vector<std::optional<std::string>> repairs;
    };
    // The link is repaired only if a probe source had to be killed: with its serial if the source
    // names one, with no serial for a bare "swd:". A killed emulator has no link to repair, and a
    // process that ended by itself released its probe, so both expect none.
    const std::vector<Case> cases = {
        {"ignore_shutdown", "swd:0669FF", true, {std::optional<std::string>("0669FF")}},
        {"ignore_shutdown", "swd:", true, {std::nullopt}},
        {"ignore_shutdown", "emulator:sine", true, {}},
        {"exit_at_once", "swd:", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.child + " " + c.source);
        LogCapture logs;
        std::vector<std::optional<std::string>> repairs;
        ProbeManagerOptions options;
        // Makes the manager start this test binary as the named child instead of the real
        // acquisition process.
        options.child_selector = {std::string(testing::TEST_CHILD_ARGUMENT), c.child};
        // Records the call in place of a real repair. The list is declared before the rig, so it
        // outlives the manager that holds this reference.
        options.reset_probe_link = [&](const std::optional<std::string>& uid) { repairs.push_back(uid); };
        Rig rig(options);
        const int id = rig.manager.attach_probe(c.source, sine_config({0x100}));
        const auto pid = rig.manager.handle(id)->proc.pid();
        // Without this the detach could meet a child that is still starting, and the 2 s limit
        // below would measure the start-up. The wait does not reap the child, so that is left to
        // the detach.
        if (!c.killed) wait_until_exited(pid);
        const auto start = std::chrono::steady_clock::now();
        rig.manager.detach_probe(id);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(repairs, c.repairs);
        if (c.killed) {
            // The lower bound shows that the process was given its full 3 s to end before the
            // kill.
            EXPECT_GE(took, 3s);
            EXPECT_LT(took, 10s);
        } else {
            EXPECT_LT(took, 2s);
        }
        // Signal 0 sends nothing and only asks whether the process exists. One that has ended but
        // is not reaped still counts as existing, so a failure proves both.
        EXPECT_NE(::kill(pid, 0), 0) << "the process is gone and reaped";
        const auto line = logs.messages("core.probe_manager", Level::Info).back();
        EXPECT_TRUE(line.ends_with(c.killed ? "killed=True)" : "killed=False)")) << line;
        EXPECT_FALSE(ipc::SharedSegment::exists(rig.manager.segment_name(id, 0)));
    }
}

TEST(ProbeManager, AStuckReadAndAHangingReleaseStillEndTheProcessInTime) {
    LogCapture logs;
    ProbeManagerOptions options;
    options.child_selector = {std::string(testing::TEST_CHILD_ARGUMENT), "stuck_acquisition"};
    // Room beyond the process's own bound (1.0 s + 1.5 s after the command
    // is seen), so that a loaded machine cannot turn it into a kill.
    options.shutdown_wait = 10s;
    EventBus bus;
    ProbeManager manager(&bus, nullptr, options);  // no router: the log queue is read below
    const int id = manager.attach_probe("emulator:sine", sine_config({0x100}));
    const auto handle = manager.handle(id);
    // Reads the queue through the handle, which keeps it usable after the detach, when the last
    // messages are looked for.
    ipc::LogQueue log_queue(*handle->log_transport);
    std::vector<std::string> messages;
    // Keeps every message it reads and searches those first, so messages can be asked for in any
    // order, including ones passed over by an earlier call.
    auto read_until = [&](const std::string& message) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::find(messages.begin(), messages.end(), message) != messages.end()) return true;
            if (auto e = log_queue.get(100ms)) messages.push_back(e->message);
        }
        return false;
    };
    // The stop has to find the driver inside its read loop; a detach during start-up would not
    // exercise the stuck read.
    ASSERT_TRUE(read_until("Acquisition loop running"));

    const auto start = std::chrono::steady_clock::now();
    manager.detach_probe(id);
    const auto took = std::chrono::steady_clock::now() - start;
    // The two bounds add up to about 2.5 s. Waiting for the sleeps themselves would take 4 s for
    // the read and 30 s for the release, far over the 6 s limit.
    EXPECT_GE(took, 2s) << "the read thread and the release were each given their time";
    EXPECT_LT(took, 6s);
    const auto line = logs.messages("core.probe_manager", Level::Info).back();
    EXPECT_TRUE(line.ends_with("killed=False)")) << line;
    const auto status = handle->proc.wait_for(0ms);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->ok()) << "exit " << status->code << " signal " << status->signal;
    for (const auto* m : {"Acq thread did not stop within timeout",
                          "driver.close() stalled; hard-exiting to release the probe", "Acquisition process exiting"})
        EXPECT_TRUE(read_until(m)) << m;
}

TEST(ProbeManager, LossesBeforeAndDuringTheRunReachTheDataQueue) {
    struct Case {
        std::string source;
        bool kill_mid_run;
        std::string reason;
    };
    // The first process dies by a signal and cannot report anything itself. The second runs but
    // finds no driver for its source, so the attach succeeds and the failure arrives as a loss.
    const std::vector<Case> cases = {
        {"emulator:sine", true, "Acquisition process ended unexpectedly (killed by signal 9)"},
        {"emulator:nothing", false, "Could not build a driver for emulator:nothing: Unknown source_id: emulator:nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Rig rig;
        const int id = rig.manager.attach_probe(c.source, sine_config({0x100}));
        const auto handle = rig.manager.handle(id);
        CoreReader core(handle->cores.at(0));
        if (c.kill_mid_run) {
            // The first sample proves that the process is in the middle of its run when the signal
            // hits it.
            ASSERT_TRUE(core.read_until([&] { return !core.rows.empty(); }));
            ::kill(handle->proc.pid(), SIGKILL);
        }
        ASSERT_TRUE(core.read_until([&] { return !core.losses.empty(); }));
        EXPECT_EQ(core.losses[0], (ipc::ProbeLost{0, 0, c.reason}));
        // Gives a second notice time to arrive before the losses are counted.
        std::this_thread::sleep_for(300ms);
        core.read_until([] { return false; }, 0s);
        EXPECT_EQ(core.losses.size(), 1u) << "one notice per loss";
        // A lost probe stays attached until it is detached, and its id is still valid here.
        rig.manager.detach_probe(id);
    }
}

TEST(ProbeManager, LeftoversOfEarlierRunsNeverBlockAnAttach) {
    // A segment of the very name the next attach uses, full of junk.
    Rig rig;
    const auto name = rig.manager.segment_name(0, 0);
    {
        // Leaving the block drops only this mapping; the name stays behind in shared memory, as
        // after a crashed run.
        auto stale = ipc::SharedSegment::create(name, 64);
        std::memset(stale.data(), 0x5A, stale.size());
    }
    const int id = rig.manager.attach_probe("emulator:sine", sine_config({0x100}));
    CoreReader core(rig.manager.handle(id)->cores.at(0));
    ASSERT_TRUE(core.read_until([&] { return core.rows.size() >= 60; }));
    // The first sample is the sine at time 0, word 0, and not the 0x5A bytes left in the old
    // segment.
    EXPECT_EQ(core.rows[0][0], sine_word(1.0, 0.0));
    rig.manager.detach_probe(id);

    // Objects of an instance that no longer runs are removed; others stay.
    pid_t dead = 0;
    {
        // A child that has been started and reaped supplies a process id that belonged to a real
        // process and is no longer running.
        auto child = ChildProcess::start(testing::self_executable(),
                                         testing::child_argv("exit_at_once"));
        dead = child.pid();
        ASSERT_TRUE(child.wait_for(20s).has_value());
    }
    const auto dead_name = fmt::format("kelvara_{}_p0_c0", dead);
    // The parent of this test process is still running, so objects under its id must be left
    // alone.
    const auto live_name = fmt::format("kelvara_{}_p0_c0", ::getppid());
    // The same dead id, but after "test" and so outside the naming pattern of an instance; it must
    // stay as well.
    const auto other_name = fmt::format("kelvara_test{}_p0_c0", dead);
    for (const auto& n : {dead_name, live_name, other_name}) ipc::SharedSegment::create(n, 64);
    // Other dead instances on the machine may have left objects too, so the count can be higher
    // than the one made here.
    EXPECT_GE(ProbeManager::remove_stale_objects(), 1);
    EXPECT_FALSE(ipc::SharedSegment::exists(dead_name));
    EXPECT_TRUE(ipc::SharedSegment::exists(live_name));
    EXPECT_TRUE(ipc::SharedSegment::exists(other_name));
    // The cleanup rightly spared these two, so the test has to remove them or they would stay in
    // shared memory after it ends.
    ipc::SharedSegment::remove(live_name);
    ipc::SharedSegment::remove(other_name);
}

}  // namespace
}  // namespace kelvara::services
