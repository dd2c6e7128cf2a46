// The processing thread over in-process rings: decoding per source, naming,
// capture requests, calculated variables, loss and reset notices, removal.
#include "processing/thread.h"

#include "core/registry_fixtures.h"
#include "processing/pipeline/engine_fixtures.h"
#include "support/log_capture.h"
#include "support/ring_fixture.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kelvara::processing {
namespace {

using namespace std::chrono_literals;
using kelvara::testing::RingFixture;

// Records what the bus delivers: batches on the bus's thread (this one, while
// a wait pumps its events), notices directly on the emitting thread.
struct BusRecorder {
    explicit BusRecorder(EventBus& bus) {
        QObject::connect(&bus, &EventBus::chunk_batch, &bus, [this](ChunkBatchPtr b) { add([&] { batches.push_back(b); }); },
                         Qt::DirectConnection);
        QObject::connect(
            &bus, &EventBus::probe_lost, &bus,
            [this](int id, const QString& r) { add([&] { lost.emplace_back(id, r.toStdString()); }); },
            Qt::DirectConnection);
        QObject::connect(
            &bus, &EventBus::target_reset, &bus,
            [this](int id, bool ok, const QString& e) { add([&] { resets.emplace_back(id, ok, e.toStdString()); }); },
            Qt::DirectConnection);
    }
    template <typename F>
    void add(F f) {
        {
            std::lock_guard lock(mutex);
            f();
        }
        cv.notify_all();
    }
    template <typename P>
    bool wait(P pred, std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::unique_lock lock(mutex);
            if (pred()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            cv.wait_for(lock, 2ms);
        }
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<ChunkBatchPtr> batches;
    std::vector<std::pair<int, std::string>> lost;
    std::vector<std::tuple<int, bool, std::string>> resets;
};

// One core: a ring, its queue and a writer announcing slots of n rows.
// Held by shared pointer: the thread's reader keeps it alive until removed.
struct Core : std::enable_shared_from_this<Core> {
    explicit Core(std::vector<std::uint32_t> addresses, int n_samples = 2)
        : ring(ipc::CoreConfig{0, std::move(addresses), n_samples}), writer(ring.ring, ring.queue, ring.config) {}
    AttachedCore attached() { return AttachedCore{shared_from_this(), &ring.queue, ring.config, &ring.ring}; }
    // One slot of rows (timestamps 0, 0.001, ...), each row's words given.
    void write(const std::vector<std::vector<std::uint32_t>>& rows) {
        for (const auto& row : rows) writer.push_sample(0.001 * next_t++, row);
    }
    RingFixture ring;
    ipc::ChunkWriter writer;
    int next_t = 0;
};

struct Rig {
    Rig() : queue(std::make_shared<storage::CaptureQueue>()), thread(&bus, queue) {}
    std::vector<storage::WriteRequest> requests() {
        std::vector<storage::CaptureMessage> msgs;
        queue->get_many(msgs, 10000, 0ms);
        std::vector<storage::WriteRequest> out;
        // The thread sends each chunk as one batch: its recorded series in
        // order, as single requests would carry them.
        for (auto& m : msgs) {
            const auto& chunk = std::get<storage::WriteBatch>(m);
            for (std::size_t k = 0; k < chunk.recorded; ++k) {
                const ChunkSeries& s = chunk.batch->at(k);
                storage::WriteRequest r;
                r.probe_id = chunk.probe_id;
                r.core_id = chunk.core_id;
                r.name = s.name;
                r.timestamps = s.timestamps;
                r.values = s.values;
                out.push_back(std::move(r));
            }
        }
        return out;
    }
    EventBus bus;
    BusRecorder rec{bus};
    std::shared_ptr<storage::CaptureQueue> queue;
    ProcessingThread thread;
};

template <typename P>
bool eventually(P pred) {
    for (int i = 0; i < 1000; ++i) {
        if (pred()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Waits until a pass of the read loop that began after this call has ended,
// and hands the bus's thread what that pass published: whatever the thread
// was going to read, report or publish by then, it has. The loop passes only
// while a probe is attached.
bool after_a_whole_pass(const ProcessingThread& thread) {
    const auto from = thread.passes();
    // passes() counts a pass as it begins: the one counted as from + 1
    // began after this call and has ended once the next one begins.
    const bool passed = eventually([&] { return thread.passes() >= from + 2; });
    QCoreApplication::sendPostedEvents();
    return passed;
}

std::vector<std::string> names_of(const ChunkBatch& b) {
    std::vector<std::string> out;
    for (const auto& s : b) out.push_back(s.name);
    return out;
}

TEST(ProcessingThread, DecodesSourcesNamesSeriesAndFeedsTheCaptureWriter) {
    Rig rig;
    auto reg = std::make_shared<ChannelRegistry>(0);
    // a double spanning 0x100 and 0x104, two bit fields sharing 0x108, an int16 at 0x10C
    testing::restore_channel(*reg, "d", "dbl", 0x100, 8, SymbolType::FLOAT64);
    for (const auto& [name, offset] : {std::pair<std::string, int>{"flags.lo", 0}, {"flags.hi", 4}}) {
        DetachedChannelSpec spec;
        spec.qualified_name = name;
        spec.address = 0x108;
        spec.size_bytes = 1;
        spec.type = SymbolType::BITFIELD;
        spec.bitfield = BitfieldInfo(offset, 4);
        reg->add_channel_detached(spec);
    }
    testing::restore_channel(*reg, "s", "i16", 0x10C, 2, SymbolType::INT16);
    // the same symbol twice is decoded once
    testing::restore_channel(*reg, "s2", "i16", 0x10C, 2, SymbolType::INT16);
    rig.thread.set_registry(reg);

    auto core = std::make_shared<Core>(std::vector<std::uint32_t>{0x100, 0x104, 0x108, 0x10C, 0x200});
    rig.thread.add_probe(3, {{0, core->attached()}});
    const auto dbl = std::bit_cast<std::uint64_t>(-2.5);
    const auto lo_word = static_cast<std::uint32_t>(dbl), hi_word = static_cast<std::uint32_t>(dbl >> 32);
    core->write({{lo_word, hi_word, 0xA5, 0xFFFF, std::bit_cast<std::uint32_t>(1.25f)},
                {lo_word, hi_word, 0x3C, 0x0002, std::bit_cast<std::uint32_t>(-4.0f)}});
    ASSERT_TRUE(rig.rec.wait([&] { return rig.rec.batches.size() == 1; }));

    const ChunkBatch& batch = *rig.rec.batches[0];
    EXPECT_EQ(names_of(batch), (std::vector<std::string>{"dbl", "flags.lo", "flags.hi", "i16", "probe3/core0/0x00000200"}));
    const std::vector<std::vector<double>> expected = {{-2.5, -2.5}, {5, 12}, {10, 3}, {-1, 2}, {1.25, -4.0}};
    for (std::size_t i = 0; i < batch.size(); ++i) {
        SCOPED_TRACE(batch[i].name);
        EXPECT_EQ(*batch[i].values, expected[i]);
        EXPECT_EQ(batch[i].timestamps, batch[0].timestamps);  // one shared array
        EXPECT_EQ(*batch[i].timestamps, (std::vector<double>{0.0, 0.001}));
    }
    const auto requests = rig.requests();
    ASSERT_EQ(requests.size(), batch.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].name, batch[i].name);
        EXPECT_EQ(requests[i].probe_id, 3);
        EXPECT_EQ(*requests[i].values, *batch[i].values);
    }
    EXPECT_EQ(rig.thread.get_last_raw(3, 0, 0x108), 0x3Cu);
    EXPECT_EQ(rig.thread.get_last_raw(3, 0, 0x104), hi_word);
    EXPECT_FALSE(rig.thread.get_last_raw(0, 0, 0x108));
}

TEST(ProcessingThread, WideVariableWithoutItsUpperWordReadsItAsZero) {
    Rig rig;
    auto reg = std::make_shared<ChannelRegistry>(0);
    testing::restore_channel(*reg, "u", "u64", 0x100, 8, SymbolType::UINT64);
    rig.thread.set_registry(reg);
    auto core = std::make_shared<Core>(std::vector<std::uint32_t>{0x100}, 1);
    rig.thread.add_probe(0, {{0, core->attached()}});
    core->write({{0xFFFFFFFF}});
    ASSERT_TRUE(rig.rec.wait([&] { return !rig.rec.batches.empty(); }));
    EXPECT_EQ(names_of(*rig.rec.batches[0]), std::vector<std::string>{"u64"});
    EXPECT_EQ(*(*rig.rec.batches[0])[0].values, std::vector<double>{4294967295.0});
}

TEST(ProcessingThread, CalculatedVariablesJoinTheBatchButNotTheCapture) {
    Rig rig;
    testing::EngineRegistry r;
    r.acquired("x");  // at 0x20000000
    r.constant("K", 3.0);
    r.calc("C", {"K", "x"}, {testing::expr_stage("K * x")});
    auto reg = std::shared_ptr<ChannelRegistry>(std::shared_ptr<void>(), &r.reg);
    rig.thread.set_registry(reg);
    auto core = std::make_shared<Core>(std::vector<std::uint32_t>{0x20000000});
    rig.thread.add_probe(0, {{0, core->attached()}});
    core->write({{2}, {5}});
    ASSERT_TRUE(rig.rec.wait([&] { return !rig.rec.batches.empty(); }));
    const ChunkBatch& batch = *rig.rec.batches[0];
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0].name, "x");
    EXPECT_EQ(batch[2].name, "calc:C");
    EXPECT_EQ(*batch[2].values, (std::vector<double>{6, 15}));
    EXPECT_EQ(rig.requests().size(), 1u);
    rig.thread.stop();
}

TEST(ProcessingThread, LossIsReportedOncePerProbeAndResetsAreAnswered) {
    kelvara::testing::LogCapture logs;
    Rig rig;
    auto a = std::make_shared<Core>(std::vector<std::uint32_t>{0x100});
    auto b = std::make_shared<Core>(std::vector<std::uint32_t>{0x100});
    rig.thread.add_probe(0, {{0, a->attached()}, {1, b->attached()}});
    // notices carry probe 7: the queue's registration wins
    ASSERT_TRUE(a->ring.queue.try_put(ipc::TargetReset{7, 0, false, "E"}));
    ASSERT_TRUE(a->ring.queue.try_put(ipc::ProbeLost{7, 0, "gone"}));
    ASSERT_TRUE(b->ring.queue.try_put(ipc::ProbeLost{7, 1, "gone"}));
    ASSERT_TRUE(rig.rec.wait([&] { return rig.rec.lost.size() == 1 && rig.rec.resets.size() == 1; }));
    // Every notice taken and handled: a second report would be in by now.
    ASSERT_TRUE(eventually([&] { return a->ring.transport.size() == 0 && b->ring.transport.size() == 0; }));
    ASSERT_TRUE(after_a_whole_pass(rig.thread));
    EXPECT_EQ(rig.rec.lost, (std::vector<std::pair<int, std::string>>{{0, "gone"}}));
    EXPECT_EQ(rig.rec.resets, (std::vector<std::tuple<int, bool, std::string>>{{0, false, "E"}}));
    EXPECT_TRUE(logs.contains("processing.thread", log::Level::Info, "Probe 0: target reset FAILED (E)"));
    EXPECT_TRUE(logs.contains("processing.thread", log::Level::Error, "Probe 0 lost: gone"));

    // removal forgets the report: the same id lost again is reported again
    rig.thread.remove_probe(0);
    auto c = std::make_shared<Core>(std::vector<std::uint32_t>{0x100});
    rig.thread.add_probe(0, {{0, c->attached()}});
    ASSERT_TRUE(c->ring.queue.try_put(ipc::ProbeLost{0, 0, "again"}));
    ASSERT_TRUE(rig.rec.wait([&] { return rig.rec.lost.size() == 2; }));
}

TEST(ProcessingThread, BadSlotCostsOneNoticeAndTheThreadGoesOn) {
    kelvara::testing::LogCapture logs;
    Rig rig;
    auto core = std::make_shared<Core>(std::vector<std::uint32_t>{0x100}, 1);
    rig.thread.add_probe(0, {{0, core->attached()}});
    ASSERT_TRUE(core->ring.queue.try_put(ipc::ChunkReady{5, 8, 0.0, 0, 0}));  // not a slot offset
    ASSERT_TRUE(eventually([&] {
        for (const auto& m : logs.messages("processing.thread", log::Level::Error))
            if (m.starts_with("Processing error on probe 0 core 0: ")) return true;
        return false;
    }));
    core->write({{std::bit_cast<std::uint32_t>(1.0f)}});
    ASSERT_TRUE(rig.rec.wait([&] { return rig.rec.batches.size() == 1; }));
    EXPECT_EQ(*(*rig.rec.batches[0])[0].values, std::vector<double>{1.0});
}

TEST(ProcessingThread, RemovedProbeIsNoLongerReadAndStopEndsTheThread) {
    Rig rig;
    auto core = std::make_shared<Core>(std::vector<std::uint32_t>{0x100}, 1);
    rig.thread.add_probe(0, {{0, core->attached()}});
    // A second, quiet probe keeps the read loop passing after the removal.
    auto quiet = std::make_shared<Core>(std::vector<std::uint32_t>{0x100}, 1);
    rig.thread.add_probe(1, {{0, quiet->attached()}});
    core->write({{1}});
    ASSERT_TRUE(rig.rec.wait([&] { return rig.rec.batches.size() == 1; }));
    rig.thread.remove_probe(0);
    core->write({{2}});
    ASSERT_TRUE(after_a_whole_pass(rig.thread));
    EXPECT_EQ(rig.rec.batches.size(), 1u);
    EXPECT_EQ(core->ring.transport.size(), 1u) << "the removed probe's notice was taken";
    rig.thread.remove_probe(1);
    EXPECT_TRUE(rig.thread.stop());
    EXPECT_FALSE(rig.thread.is_running());
}

// With nothing attached the read loop sleeps instead of polling: a thread
// whose probe's queue stays empty, which polls once a millisecond, is the
// clock its passes are counted against while it should sleep. Adding a probe
// wakes it (it passes again and again), removing the last one puts it back
// to sleep, and a stop ends it at once while asleep.
TEST(ProcessingThread, SleepsWhileNothingIsAttachedAndPollsWhileAProbeIs) {
    ProcessingThread reference(nullptr, nullptr);
    auto quiet = std::make_shared<Core>(std::vector<std::uint32_t>{0x100}, 1);
    reference.add_probe(0, {{0, quiet->attached()}});
    // The passes the thread made while the reference polled 30 times.
    const auto passes_while_reference_polls = [&](const ProcessingThread& thread) {
        const auto before = thread.passes();
        const auto reference_before = reference.passes();
        EXPECT_TRUE(eventually([&] { return reference.passes() >= reference_before + 30; }));
        return thread.passes() - before;
    };

    Rig rig;
    EXPECT_EQ(passes_while_reference_polls(rig.thread), 0u) << "polls with nothing attached";

    auto core = std::make_shared<Core>(std::vector<std::uint32_t>{0x100}, 1);
    rig.thread.add_probe(0, {{0, core->attached()}});
    core->write({{std::bit_cast<std::uint32_t>(2.0f)}});
    ASSERT_TRUE(rig.rec.wait([&] { return rig.rec.batches.size() == 1; })) << "adding a probe did not wake it";
    const auto attached_from = rig.thread.passes();
    EXPECT_TRUE(eventually([&] { return rig.thread.passes() >= attached_from + 10; }))
        << "no longer polls an attached probe";

    rig.thread.remove_probe(0);
    // At most the pass under way when the probe went.
    EXPECT_LE(passes_while_reference_polls(rig.thread), 1u) << "polls again with nothing attached";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(rig.thread.stop());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "a stop did not wake the sleeping thread";
    EXPECT_FALSE(rig.thread.is_running());
}

// A source that announces slots as fast as they are freed never leaves its
// queue empty; removing it must not wait for that.
TEST(ProcessingThread, RemovalEndsEvenWhileTheQueueNeverEmpties) {
    EventBus bus;
    std::atomic<int> batches{0};
    QObject::connect(&bus, &EventBus::chunk_batch, &bus, [&](ChunkBatchPtr) { ++batches; }, Qt::DirectConnection);
    ProcessingThread thread(&bus, nullptr);
    auto core = std::make_shared<Core>(std::vector<std::uint32_t>{0x100}, 1);
    thread.add_probe(0, {{0, core->attached()}});
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        while (feeding) {
            if (core->ring.ring.is_full()) std::this_thread::yield();
            else core->write({{7}});
        }
    });
    ASSERT_TRUE(eventually([&] { return batches > 100; }));
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        thread.remove_probe(0);
        removed = true;
    });
    const bool in_time = eventually([&] { return removed.load(); });
    feeding = false;  // lets a stuck removal finish, so the test ends either way
    remover.join();
    feeder.join();
    EXPECT_TRUE(in_time);
}

}  // namespace
}  // namespace kelvara::processing
