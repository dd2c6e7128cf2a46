// Record queues over the in-process and the named inter-process transport.
#include "shared/ipc_queue.h"
#include "support/test_child.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

extern char** environ;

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

// Another process's half of the exchanges below. "burst <queue> <n>" sends
// offsets 0 to n-1 as fast as the queue takes them; "echo <in> <out> <n>"
// answers each of n offsets with the next one; "send-then-wait <out> <in>"
// sends offset 1, then waits on <in> until it is killed.
KELVARA_TEST_CHILD(queue_peer) {
    try {
        if (args.size() == 3 && args[0] == "burst") {
            auto out = InterprocessTransport::open(args[1]);
            DataQueue q(*out);
            for (std::int64_t i = 0, n = std::stoll(args[2]); i < n; ++i)
                if (!q.put(ready_at(i), 10s)) return 3;
            return 0;
        }
        if (args.size() == 4 && args[0] == "echo") {
            auto in = InterprocessTransport::open(args[1]);
            auto out = InterprocessTransport::open(args[2]);
            DataQueue from(*in), to(*out);
            for (std::int64_t i = 0, n = std::stoll(args[3]); i < n; ++i) {
                const auto r = from.get(10s);
                if (!r || !to.put(ready_at(std::get<ChunkReady>(*r).offset + 1), 10s)) return 3;
            }
            return 0;
        }
        if (args.size() == 3 && args[0] == "send-then-wait") {
            auto out = InterprocessTransport::open(args[1]);
            auto in = InterprocessTransport::open(args[2]);
            DataQueue to(*out), from(*in);
            if (!to.put(ready_at(1), 10s)) return 3;
            (void)from.get(60s);
            return 4;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "queue peer: %s\n", e.what());
        return 1;
    }
    return 2;
}

// A started peer process, killed and reaped on the way out.
struct Peer {
    pid_t pid = -1;
    explicit Peer(const std::vector<std::string>& args) {
        const auto argv = kelvara::testing::child_argv("queue_peer", args);
        std::vector<char*> raw;
        for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
        raw.push_back(nullptr);
        if (::posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) pid = -1;
    }
    // The exit code, or -1 when it did not exit by itself.
    int wait() {
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void kill() {
        if (pid > 0) ::kill(pid, SIGKILL);
        wait();
    }
    ~Peer() { kill(); }
};

// Named queues removed on the way out.
struct NamedQueues {
    std::vector<std::string> names;
    std::vector<std::unique_ptr<InterprocessTransport>> queues;
    InterprocessTransport& add(const char* what, std::size_t capacity) {
        names.push_back(unique_queue_name(what));
        queues.push_back(InterprocessTransport::create(names.back(), capacity));
        return *queues.back();
    }
    ~NamedQueues() {
        queues.clear();
        for (const auto& n : names) InterprocessTransport::remove(n);
    }
};

// Messages between two processes where both sides wait often: the receiver
// for an empty queue, the sender for a full one. A lost wake-up shows as a
// wait that runs to its time-out.
TEST(InterprocessTransport, WaitingSidesGetEveryMessageOfAnotherProcess) {
    struct Case {
        std::string name;
        std::size_t capacity;
        bool echo;  // each message answered before the next is sent
        std::int64_t messages;
    };
    const std::vector<Case> cases{
        {"a burst through a queue of four", 4, false, 20000},
        {"a burst through a data queue", DATA_QUEUE_CAPACITY, false, 20000},
        {"question and answer, one at a time", DATA_QUEUE_CAPACITY, true, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NamedQueues named;
        DataQueue in(named.add("peer_out", c.capacity));
        if (!c.echo) {
            Peer peer({"burst", named.names[0], std::to_string(c.messages)});
            ASSERT_GT(peer.pid, 0);
            for (std::int64_t i = 0; i < c.messages; ++i) {
                const auto r = in.get(10s);
                ASSERT_TRUE(r.has_value()) << "message " << i;
                ASSERT_EQ(std::get<ChunkReady>(*r).offset, i);
            }
            EXPECT_EQ(peer.wait(), 0);
        } else {
            DataQueue out(named.add("peer_in", c.capacity));
            Peer peer({"echo", named.names[1], named.names[0], std::to_string(c.messages)});
            ASSERT_GT(peer.pid, 0);
            for (std::int64_t i = 0; i < c.messages; ++i) {
                ASSERT_TRUE(out.put(ready_at(2 * i), 10s));
                const auto r = in.get(10s);
                ASSERT_TRUE(r.has_value()) << "answer " << i;
                ASSERT_EQ(std::get<ChunkReady>(*r).offset, 2 * i + 1);
            }
            EXPECT_EQ(peer.wait(), 0);
        }
        EXPECT_FALSE(in.get(0ms).has_value());
    }
}

// A peer killed while this side waits for it and while it waits itself: the
// wait ends at its time-out, and both queues keep working for whoever uses
// them next.
TEST(InterprocessTransport, PeerKilledDuringWaitsLeavesTheQueuesWorking) {
    NamedQueues named;
    auto& from_peer = named.add("peer_out", 4);
    auto& to_peer = named.add("peer_in", 4);
    DataQueue in(from_peer);
    Peer peer({"send-then-wait", named.names[0], named.names[1]});
    ASSERT_GT(peer.pid, 0);
    const auto first = in.get(10s);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(std::get<ChunkReady>(*first).offset, 1);

    std::optional<DataRecord> late;
    std::chrono::steady_clock::duration waited{};
    std::thread waiter([&] {
        const auto start = std::chrono::steady_clock::now();
        late = in.get(300ms);
        waited = std::chrono::steady_clock::now() - start;
    });
    peer.kill();
    waiter.join();
    EXPECT_FALSE(late.has_value());
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 10s);

    for (MessageTransport* t : {static_cast<MessageTransport*>(&from_peer), static_cast<MessageTransport*>(&to_peer)}) {
        DataQueue q(*t);
        std::thread taker([&] { late = q.get(10s); });
        EXPECT_TRUE(q.put(ready_at(5), 1s));
        taker.join();
        ASSERT_TRUE(late.has_value());
        EXPECT_EQ(std::get<ChunkReady>(*late).offset, 5);
    }
}

// A sender waiting for room in a full named queue resumes once a message is
// taken, and the waiting sender's message follows the ones before it.
TEST(InterprocessTransport, BlockedSenderResumesWhenTheReceiverTakes) {
    NamedQueues named;
    auto& sender = named.add("full", 2);
    auto receiver = InterprocessTransport::open(named.names[0]);
    DataQueue out(sender), in(*receiver);
    ASSERT_TRUE(out.try_put(ready_at(0)));
    ASSERT_TRUE(out.try_put(ready_at(1)));
    std::atomic<bool> sent{false};
    std::thread blocked([&] { sent = out.put(ready_at(2), 10s); });
    for (std::int64_t i = 0; i < 3; ++i) {
        const auto r = in.get(10s);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(std::get<ChunkReady>(*r).offset, i);
    }
    blocked.join();
    EXPECT_TRUE(sent.load());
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
