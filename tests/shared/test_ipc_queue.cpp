// Record queues over the in-process and the named inter-process transport.
#include "shared/ipc_queue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

namespace kelvara::ipc {
namespace {

using namespace std::chrono_literals;

std::string unique_queue_name(const char* what) {
    static std::atomic<int> counter{0};
    return fmt::format("kelvara_test_{}_{}_{}", what, ::getpid(), counter++);
}

ChunkReady ready_at(std::int64_t offset) {
    ChunkReady r;
    r.offset = offset;
    return r;
}

LogEntry entry_at(double timestamp) {
    LogEntry e;
    e.timestamp = timestamp;
    return e;
}

// Keeps one producer's order, refuses when full, times out when empty; a
// zero time-out polls (nothing when empty, a waiting record at once).
void check_transport(MessageTransport& sender, MessageTransport& receiver, std::size_t capacity) {
    DataQueue out(sender);
    DataQueue in(receiver);
    EXPECT_FALSE(in.get(10ms).has_value());
    EXPECT_FALSE(in.get(0ms).has_value());
    ASSERT_TRUE(out.put(ready_at(7), 0ms));
    const auto polled = in.get(0ms);
    ASSERT_TRUE(polled.has_value());
    EXPECT_EQ(std::get<ChunkReady>(*polled).offset, 7);
    for (std::size_t i = 0; i < capacity; ++i) ASSERT_TRUE(out.try_put(ready_at(static_cast<std::int64_t>(i))));
    EXPECT_FALSE(out.try_put(ready_at(999)));
    EXPECT_FALSE(out.put(ready_at(999), 0ms));
    EXPECT_FALSE(out.put(ready_at(999), 20ms));
    for (std::size_t i = 0; i < capacity; ++i) {
        auto r = in.get(100ms);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(std::get<ChunkReady>(*r).offset, static_cast<std::int64_t>(i));
    }
    EXPECT_FALSE(in.get(10ms).has_value());
    EXPECT_TRUE(out.put(ProbeLost{0, 1, "gone"}, 10ms));
    EXPECT_EQ(std::get<ProbeLost>(*in.get(100ms)).reason, "gone");
    const Bytes too_big(sender.max_message_size() + 1, 0);
    EXPECT_THROW(sender.try_send(too_big), QueueError);
}

TEST(InProcessTransport, KeepsOrderAndBounds) {
    InProcessTransport t(4);
    check_transport(t, t, 4);
}

TEST(InProcessTransport, BlockedSenderResumesWhenTheReceiverTakes) {
    InProcessTransport t(1);
    LogQueue q(t);
    ASSERT_TRUE(q.try_put(LogEntry{}));
    std::thread taker([&] {
        std::this_thread::sleep_for(20ms);
        (void)q.get(1s);
    });
    EXPECT_TRUE(q.put(entry_at(1.0), 2s));
    taker.join();
    EXPECT_EQ(q.get(1s)->timestamp, 1.0);
}

TEST(InterprocessTransport, NamedQueueCarriesRecordsBetweenHandles) {
    const std::string name = unique_queue_name("queue");
    {
        auto created = InterprocessTransport::create(name, 3);
        auto opened = InterprocessTransport::open(name);
        EXPECT_EQ(opened->max_message_size(), MAX_RECORD_SIZE);
        check_transport(*created, *opened, 3);
    }
    EXPECT_TRUE(InterprocessTransport::remove(name));
    EXPECT_FALSE(InterprocessTransport::remove(name));
    EXPECT_THROW(InterprocessTransport::open(name), QueueError);
}

TEST(InterprocessTransport, CreateReplacesALeftoverQueue) {
    const std::string name = unique_queue_name("leftover");
    auto stale = InterprocessTransport::create(name, 2);
    ASSERT_TRUE(stale->try_send(encode(CmdShutdown{})));
    auto fresh = InterprocessTransport::create(name, 2);
    ControlQueue q(*fresh);
    EXPECT_FALSE(q.get(10ms).has_value());
    InterprocessTransport::remove(name);
}

TEST(RecordQueue, MalformedMessageIsACodecError) {
    InProcessTransport t(2);
    const Bytes junk = {1, 200, 0};
    ASSERT_TRUE(t.try_send(junk));
    ControlQueue q(t);
    EXPECT_THROW(q.get(10ms), CodecError);
}

}  // namespace
}  // namespace kelvara::ipc
