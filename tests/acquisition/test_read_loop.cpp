// The read loop never ends silently: a lost probe, a full ring or any other
// failure of a cycle reaches every core's data queue as ProbeLost.
#include "acquisition/read_loop.h"
#include "shared/threading/named_thread.h"
#include "support/log_capture.h"
#include "support/ring_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

namespace kelvara::acquisition {
namespace {

using kelvara::testing::LogCapture;
using kelvara::testing::RingFixture;
using log::Level;

// Produces rows for cores 0 and 1, then does what the script says.
class ScriptedDriver final : public drivers::HwDriver {
public:
    // Runs on the loop's thread at the start of each read, with cycles counted from 0. It may
    // throw or set the stop event; an empty function leaves the driver producing rows without end.
    std::function<void(int cycle, StopEvent& stop)> on_cycle;
    int cycles = 0;

    std::string_view class_name() const override { return "ScriptedDriver"; }
    void open() override {}
    drivers::ReadResult read_chunk(StopEvent& stop) override {
        if (on_cycle) on_cycle(cycles, stop);
        const double t = 100.0 + cycles * 0.001;
        // The count rises only after the script has run, so a script that throws in cycle 2 leaves
        // it at 2 and that cycle yields no rows.
        ++cycles;
        return {{0, {t, {1u}}}, {1, {t, {2u}}}};
    }
};

struct TwoCores {
    // Core 0 gets a ring of 4 and core 1 one of 64, so with no reader core 0 fills first while
    // core 1 still has room for its notice.
    RingFixture core0{ipc::CoreConfig{0, {0x100}, 1}, 4};
    RingFixture core1{ipc::CoreConfig{1, {0x200}, 1}, 64};
    // The writers use the rings, queues and configurations above, so they have to be declared
    // after them.
    ipc::ChunkWriter writer0{core0.ring, core0.queue, core0.config};
    ipc::ChunkWriter writer1{core1.ring, core1.queue, core1.config};
    // The entries point into this object, so it must stay alive and in place while a loop uses
    // them.
    std::vector<LoopCore> cores() { return {{0, &writer0, &core0.queue}, {1, &writer1, &core1.queue}}; }

    // The ProbeLost notices waiting on a core's queue (after its announcements).
    static std::vector<ipc::ProbeLost> lost(RingFixture& f) {
        std::vector<ipc::ProbeLost> out;
        // A timeout of zero takes what is already there and stops at the first empty answer. This
        // empties the queue and drops other records, so it can give the notices only once.
        while (auto r = f.queue.get(std::chrono::milliseconds(0)))
            if (auto* p = std::get_if<ipc::ProbeLost>(&*r)) out.push_back(*p);
        return out;
    }
};

TEST(ReadLoop, EndsOfReadingReachEveryCoreAsProbeLost) {
    struct Case {
        std::string name;
        std::function<void(int, StopEvent&)> script;
        std::string reason;
        bool rethrown;
    };
    const std::vector<Case> cases = {
        {"probe disconnected",
         [](int cycle, StopEvent&) {
             // Throwing in cycle 2 leaves two rows in core 0's ring, one below its limit of three,
             // so the reason cannot be a full ring.
             if (cycle == 2) throw drivers::ProbeDisconnectedError("Read error on core 0: USB gone");
         },
         "Read error on core 0: USB gone", false},
        // Core 0's ring holds three unread slots of one row each.
        {"ring full", nullptr, "Ring buffer full \u2014 reader too slow", false},
        {"unexpected error",
         [](int cycle, StopEvent&) {
             if (cycle == 1) throw std::logic_error("bad state");
         },
         "Acquisition loop failed: bad state", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        TwoCores f;
        StopEvent stop;
        ScriptedDriver driver;
        driver.on_cycle = c.script;
        ReadLoop loop(driver, stop, f.cores());
        // An unexpected error is thrown again out of run. NamedThread catches and logs it under
        // the thread's name, where it would otherwise end the test program.
        NamedThread thread("AcqLoop", [&] { loop.run(); });
        // The queues and the stop event are examined only after the loop has ended, so no notice
        // can still be on its way.
        thread.join();
        EXPECT_TRUE(stop.is_set());
        const auto lost0 = TwoCores::lost(f.core0);
        const auto lost1 = TwoCores::lost(f.core1);
        // Exactly one notice per core is expected: core 1 has to hear of a failure that only core
        // 0 had, and neither may be told twice.
        ASSERT_EQ(lost0.size(), 1u);
        ASSERT_EQ(lost1.size(), 1u);
        EXPECT_EQ(lost0[0], (ipc::ProbeLost{0, 0, c.reason}));
        EXPECT_EQ(lost1[0], (ipc::ProbeLost{0, 1, c.reason}));
        EXPECT_EQ(logs.count("thread.AcqLoop", Level::Critical, "Unhandled exception in thread 'AcqLoop'"),
                  c.rethrown ? 1u : 0u);
        EXPECT_EQ(logs.messages("acquisition.process", Level::Info).front(), "Acquisition loop running");
    }
}

TEST(ReadLoop, CycleFinishedAfterStopIsNotPushed) {
    TwoCores f;
    StopEvent stop;
    ScriptedDriver driver;
    driver.on_cycle = [](int cycle, StopEvent& s) {
        // The stop comes during the third read, which still returns its rows. That gives 3 cycles
        // but only 2 announcements.
        if (cycle == 2) s.set();
    };
    ReadLoop loop(driver, stop, f.cores());
    loop.run();
    EXPECT_EQ(driver.cycles, 3);
    EXPECT_EQ(f.core1.announcements().size(), 2u) << "only the two cycles before the stop";
}

// A source with no real pace: one row per cycle on core 0, its timestamp the
// cycle's number; it stops the run at cycle `last`.
class PatientDriver final : public drivers::HwDriver {
public:
    // The default is far beyond what a test reaches, so unless a test lowers it, the run ends only
    // by an outside stop.
    int last = 1000000;
    int cycles = 0;
    std::string_view class_name() const override { return "PatientDriver"; }
    void open() override {}
    // This answer makes the loop wait for a free slot when the ring is full. Without it, a slow
    // reader would end the run as a lost probe.
    bool waits_for_reader() const override { return true; }
    drivers::ReadResult read_chunk(StopEvent& stop) override {
        // The row of this cycle is finished after the stop and therefore not pushed. With last at
        // 40, the reader gets exactly the rows 0 to 39.
        if (cycles == last) stop.set();
        return {{0, {static_cast<double>(cycles++), {7u}}}};
    }
};

TEST(ReadLoop, SourceWithoutPaceWaitsForASlowReaderAndLosesNothing) {
    LogCapture logs;
    RingFixture core{ipc::CoreConfig{0, {0x100}, 1}, 4};  // three slots of one row
    ipc::ChunkWriter writer{core.ring, core.queue, core.config};
    StopEvent stop;
    PatientDriver driver;
    driver.last = 40;
    ReadLoop loop(driver, stop, {{0, &writer, &core.queue}});
    NamedThread thread("AcqLoop", [&] { loop.run(); });

    std::vector<double> seen;
    while (seen.size() < 40) {
        // The timeout turns a stalled loop into a failed assertion instead of a test that hangs.
        const auto record = core.queue.get(std::chrono::milliseconds(2000));
        ASSERT_TRUE(record) << "after " << seen.size() << " rows";
        const auto& ready = std::get<ipc::ChunkReady>(*record);
        // The announcement carries only an offset; the row itself lies in the shared memory, with
        // its timestamp right after the slot header.
        const auto* slot = reinterpret_cast<const std::uint8_t*>(core.memory.data()) + ready.offset;
        double t = 0;
        // Copying the bytes avoids reading a double through a pointer that may not be aligned for
        // it.
        std::memcpy(&t, slot + ipc::SLOT_HEADER_SIZE, sizeof t);
        seen.push_back(t);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a slow reader
        // The slot is given back only after its row was copied, since the writer may reuse it from
        // then on. The index wraps at the number of slots.
        core.ring.set_read_ptr((core.ring.read_ptr() + 1) % core.ring.n_slots());
    }
    thread.join();
    // Equal numbers at every index show that no row was lost, repeated or out of order while the
    // ring kept filling up.
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<double>(i));
    EXPECT_TRUE(logs.messages("acquisition.process", Level::Error).empty());
}

TEST(ReadLoop, StopEndsAWaitForTheReader) {
    RingFixture core{ipc::CoreConfig{0, {0x100}, 1}, 4};
    ipc::ChunkWriter writer{core.ring, core.queue, core.config};
    StopEvent stop;
    PatientDriver driver;
    ReadLoop loop(driver, stop, {{0, &writer, &core.queue}});
    NamedThread thread("AcqLoop", [&] { loop.run(); });
    // Nobody reads: the ring fills and the loop waits for a free slot.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Three announcements mean that the three usable slots are taken. The deadline keeps a loop
    // that never fills them from blocking the test.
    while (core.transport.size() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    stop.set();
    // The loop has to notice the stop while it waits for a slot, since no reader will ever free
    // one here.
    EXPECT_TRUE(thread.join_for(std::chrono::milliseconds(1000)));
    std::size_t lost = 0, ready = 0;
    while (auto r = core.queue.get(std::chrono::milliseconds(0))) {
        lost += std::holds_alternative<ipc::ProbeLost>(*r);
        ready += std::holds_alternative<ipc::ChunkReady>(*r);
    }
    // A requested stop is not a loss, so no ProbeLost may be sent even though the ring was full at
    // that moment.
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(ready, 3u);
}

}  // namespace
}  // namespace kelvara::acquisition
