// Record queues over the in-process and the named inter-process transport.
#include "shared/ipc/ipc_queue.h"
#include "support/test_child.h"

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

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
    InterprocessTransport& add(const char* what, std::size_t capacity, std::size_t max_size = MAX_RECORD_SIZE) {
        names.push_back(unique_queue_name(what));
        queues.push_back(InterprocessTransport::create(names.back(), capacity, max_size));
        return *queues.back();
    }
    ~NamedQueues() {
        queues.clear();
        for (const auto& n : names) InterprocessTransport::remove(n);
    }
};

// The segment of a named queue mapped as another process sees it, to damage
// it as a foreign or broken peer could: the header starts with the magic,
// the capacity, the message size and the cell size (64-bit words); the cells
// end the segment, each starting with its 64-bit sequence.
struct RawSegment {
    boost::interprocess::shared_memory_object object;
    boost::interprocess::mapped_region region;
    explicit RawSegment(const std::string& name)
        : object(boost::interprocess::open_only, name.c_str(), boost::interprocess::read_write),
          region(object, boost::interprocess::read_write) {}
    std::uint64_t& header_word(std::size_t index) { return static_cast<std::uint64_t*>(region.get_address())[index]; }
    std::uint64_t& cell_sequence(std::size_t cell) {
        const std::size_t stride = header_word(3);
        const std::size_t cells_at = region.get_size() - header_word(1) * stride;
        return *reinterpret_cast<std::uint64_t*>(static_cast<std::uint8_t*>(region.get_address()) + cells_at +
                                                 cell * stride);
    }
};

// A header's sizes come from another process: open() checks them, in
// arithmetic that cannot wrap, against the segment's real size, and refuses
// a queue that does not fit it naming the queue. A queue of two 48-byte
// messages takes 448 bytes.
TEST(InterprocessTransport, OpenRefusesAHeaderThatDoesNotFitItsSegment) {
    constexpr std::uint64_t ALL = ~std::uint64_t{0};
    const struct {
        const char* name;
        std::vector<std::pair<std::size_t, std::uint64_t>> words;  // 1 capacity, 2 message size, 3 cell size
    } cases[] = {
        {"message size whose cell size wraps to 0", {{2, ALL - 78}, {3, 0}}},
        {"message size whose cell size wraps to 64", {{2, ALL - 14}}},
        {"message size beyond the segment", {{2, 448}}},
        {"no message bytes", {{2, 0}}},
        {"one cell", {{1, 1}}},
        {"no cells", {{1, 0}}},
        {"more cells than the segment holds", {{1, 3}}},
        {"a cell size that is not the message size's", {{3, 128}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NamedQueues named;
        named.add("header", 2, 48);
        RawSegment raw(named.names[0]);
        ASSERT_EQ(raw.region.get_size(), 448u);
        for (const auto& [word, value] : c.words) raw.header_word(word) = value;
        try {
            InterprocessTransport::open(named.names[0]);
            ADD_FAILURE() << "opened";
        } catch (const QueueError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Cannot open queue " + named.names[0] +
                                                          ": its header is damaged: "))
                << e.what();
        }
    }
}

// A queue of one message cannot tell its free cell from its full one (a
// second send would overwrite the first); sizes whose segment cannot exist
// are refused before anything is made.
TEST(InterprocessTransport, CreateRefusesSizesThatCannotWork) {
    const std::size_t all = ~std::size_t{0};
    const struct {
        std::size_t capacity, max_size;
        const char* why;
    } cases[] = {
        {0, 48, "it holds 0 message(s), fewer than 2"},
        {1, 48, "it holds 1 message(s), fewer than 2"},
        {2, 0, "its messages hold no bytes"},
        {2, all - 14, "it would need more bytes than a segment can hold"},
        {all / 64, 48, "it would need more bytes than a segment can hold"},
    };
    for (const auto& c : cases) {
        const std::string name = unique_queue_name("sizes");
        SCOPED_TRACE(c.why);
        try {
            InterprocessTransport::create(name, c.capacity, c.max_size);
            ADD_FAILURE() << "created";
        } catch (const QueueError& e) {
            EXPECT_EQ(std::string(e.what()), fmt::format("Cannot create queue {} of {} messages of {} bytes: {}", name,
                                                         c.capacity, c.max_size, c.why));
        }
        EXPECT_FALSE(InterprocessTransport::remove(name));
    }
}

// A cell whose sequence is ahead of its position (a damaged or foreign
// segment) leaves the ring neither full nor empty as the sides count: every
// send and receive still ends at its time-out, and a poll at once.
TEST(InterprocessTransport, ACellAheadOfItsPositionLetsWaitsEndAtTheirTimeOut) {
    NamedQueues named;
    auto& queue = named.add("ahead", 4);
    RawSegment(named.names[0]).cell_sequence(0) = 1000;
    const Bytes message = encode(CmdShutdown{});
    Bytes out;
    EXPECT_FALSE(queue.try_send(message));
    EXPECT_FALSE(queue.receive_into(out, 0ms));
    for (const auto timeout : {30ms, 120ms}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(queue.send(message, timeout));
        EXPECT_FALSE(queue.receive(timeout).has_value());
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, 2 * timeout);
        EXPECT_LT(waited, 10s);
    }
}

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
