// The event bus: one object under two names, queued in-order delivery from
// worker threads to the user-interface thread, shared payloads.
#include "shared/threading/event_bus.h"

#include "support/event_pump.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

namespace kelvara::processing {
namespace {

using kelvara::testing::pump_until;

// Builds a batch that can be recognised on arrival: its number is the single timestamp, which a
// receiver can read back, and also fills the 1000 values of the second array.
ChunkBatchPtr batch_numbered(int n) {
    auto batch = std::make_shared<ChunkBatch>();
    batch->push_back({"counter", make_shared_array(std::vector<double>{static_cast<double>(n)}),
                      make_shared_array(std::vector<double>(1000, static_cast<double>(n)))});
    return batch;
}

TEST(EventBus, IsOneObjectOnTheApplicationThread) {
    EXPECT_EQ(&event_bus(), &log_bus());
    // The bus has to belong to the application's thread, because Qt handles an object's queued
    // events in the thread it belongs to.
    EXPECT_EQ(event_bus().thread(), QCoreApplication::instance()->thread());
}

TEST(EventBus, WorkerEmissionsArriveOnTheUiThreadInOrderWithoutCopies) {
    constexpr int N = 300;
    // Holding every batch here keeps its address from being reused, so comparing pointers below
    // really proves identity.
    std::vector<ChunkBatchPtr> sent;
    for (int i = 0; i < N; ++i) sent.push_back(batch_numbered(i));

    QObject receiver;
    std::vector<ChunkBatchPtr> got;
    bool on_ui_thread = true;
    // The receiver lives on this thread, so Qt queues what the worker emits instead of calling the
    // lambda there. It also ends the connection when it is destroyed, which matters because the
    // bus outlives the locals captured here.
    QObject::connect(&event_bus(), &EventBus::chunk_batch, &receiver, [&](ChunkBatchPtr b) {
        // Once false the flag stays false, so a single delivery on the wrong thread is enough to
        // fail.
        on_ui_thread = on_ui_thread && QThread::currentThread() == QCoreApplication::instance()->thread();
        got.push_back(std::move(b));
    });
    std::vector<std::tuple<int, bool, QString>> resets;
    QObject::connect(&event_bus(), &EventBus::target_reset, &receiver,
                     [&](int probe, bool ok, const QString& error) { resets.emplace_back(probe, ok, error); });

    std::thread worker([&] {
        for (int i = 0; i < N; ++i) {
            emit event_bus().chunk_batch(sent[static_cast<std::size_t>(i)]);
            if (i == N / 2) emit event_bus().target_reset(3, false, QStringLiteral("no answer"));
        }
    });
    worker.join();
    // By now the worker has emitted everything, but this thread has not run its event loop, so a
    // filled list could only mean direct calls from the worker.
    EXPECT_TRUE(got.empty()) << "delivered on the emitting thread";
    // ASSERT, because the loop below indexes got up to N.
    ASSERT_TRUE(pump_until([&] { return got.size() == N; }));
    EXPECT_TRUE(on_ui_thread);
    for (int i = 0; i < N; ++i) {
        // The very same batch object: fan-out shares, never copies samples.
        EXPECT_EQ(got[static_cast<std::size_t>(i)].get(), sent[static_cast<std::size_t>(i)].get()) << "emission " << i;
    }
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0], std::make_tuple(3, false, QStringLiteral("no answer")));
}

// Published batches reach the bus's thread in order, the very objects, and a
// notice the publisher emits between two batches arrives between them; a
// receiver that pumps events while handling a batch changes nothing of that.
TEST(EventBus, PublishedBatchesArriveInOrderAroundNoticesOfTheSameThread) {
    constexpr int N = 400;
    std::vector<ChunkBatchPtr> sent;
    for (int i = 0; i < N; ++i) sent.push_back(batch_numbered(i));
    // A bus of its own, created on this thread, keeps this test apart from connections on the
    // shared one.
    EventBus bus;
    QObject receiver;
    // What arrived, in order: batch numbers, and -1 - k for the k-th reset.
    std::vector<int> order;
    bool same_objects = true, on_ui_thread = true;
    QObject::connect(&bus, &EventBus::chunk_batch, &receiver, [&](ChunkBatchPtr b) {
        on_ui_thread = on_ui_thread && QThread::currentThread() == QCoreApplication::instance()->thread();
        const int n = static_cast<int>((*b)[0].timestamps->front());
        same_objects = same_objects && b.get() == sent[static_cast<std::size_t>(n)].get();
        // The number is recorded before the nested event loop runs, so batches delivered inside
        // that loop land after n and not before it.
        order.push_back(n);
        if (n % 97 == 0) QCoreApplication::processEvents();  // a nested event loop
    });
    int resets = 0;
    QObject::connect(&bus, &EventBus::target_reset, &receiver, [&](int, bool, const QString&) {
        // The first reset is recorded as -1, the second as -2, so resets never collide with batch
        // numbers, which start at 0.
        order.push_back(-1 - resets++);
    });

    std::thread worker([&] {
        for (int i = 0; i < N; ++i) {
            // Batches go through publish_chunk_batch() while resets are emitted directly as
            // signals; the order has to hold across the two routes.
            bus.publish_chunk_batch(sent[static_cast<std::size_t>(i)]);
            // Fires after batches 49, 99 and so on up to 399, eight times in all, so the pump
            // waits for 400 + 8 = 408 entries.
            if (i % 50 == 49) emit bus.target_reset(0, true, QString());
            // Giving up the processor now and then varies how publishing and delivery overlap.
            if (i % 7 == 0) std::this_thread::yield();
        }
    });
    // Delivery starts while the worker still publishes.
    ASSERT_TRUE(pump_until([&] { return order.size() == N + N / 50; }));
    worker.join();
    EXPECT_TRUE(on_ui_thread);
    EXPECT_TRUE(same_objects);
    std::vector<int> expected;
    for (int i = 0; i < N; ++i) {
        expected.push_back(i);
        // i = 49 gives -1 and i = 399 gives -8, matching the numbering in the reset handler.
        if (i % 50 == 49) expected.push_back(-1 - i / 50);
    }
    EXPECT_EQ(order, expected);
}

TEST(EventBus, LogEntriesFromAWorkerArriveShared) {
    QObject receiver;
    std::vector<LogEntryPtr> got;
    QObject::connect(&log_bus(), &EventBus::entry_received, &receiver, [&](LogEntryPtr e) { got.push_back(e); });
    auto entry = std::make_shared<LogEntry>();
    entry->component = "acquisition.process";
    entry->message = "Probe disconnected";
    LogEntryPtr shared = entry;
    // The thread is joined at once, so the entry is already queued when pumping starts.
    std::thread([&] { emit log_bus().entry_received(shared); }).join();
    ASSERT_TRUE(pump_until([&] { return got.size() == 1; }));
    EXPECT_EQ(got[0].get(), shared.get());
}

TEST(EventBus, UiThreadEmissionIsDirectAndNoReceiverIsHarmless) {
    QObject receiver;
    // Starts at a value that is never emitted, so 2 can only come from the slot.
    int changed = -1;
    QObject::connect(&event_bus(), &EventBus::registry_changed, &receiver, [&](int core) { changed = core; });
    emit event_bus().registry_changed(2);
    // Checked without pumping: emitter and receiver share a thread, so the slot has run before
    // emit returns.
    EXPECT_EQ(changed, 2);
    // This test connects nothing to these signals; emitting them from either thread, and then
    // processing events, only has to complete.
    emit event_bus().probe_attached(0);
    emit event_bus().probe_detached(0);
    std::thread([] { emit event_bus().probe_lost(1, QStringLiteral("probe not responding")); }).join();
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace kelvara::processing
