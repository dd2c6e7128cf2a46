// Measurement cursors: placement, the interval, and one notification per
// real change.
#include <gtest/gtest.h>

#include <stdexcept>

#include "processing/analysis/cursors.h"

namespace kelvara::analysis {
namespace {

// Exercises a cursor manager through a fixture whose counter is raised by the manager's own
// callback, so a test can tell a stored change from a call that changed nothing. Placement, moves,
// restarts and clears run in sequence on one manager, and each expected count includes the
// notifications before it. The interval cases need no fixture: they check the value type first,
// then the interval a manager reports while half filled.
struct CountingCursors : ::testing::Test {
    int notified = 0;
    CursorManager cursors{[this](CursorManager&) { ++notified; }};
};

TEST_F(CountingCursors, NotifiesOnlyOnRealChanges) {
    cursors.set(CursorId::A, 1.0);
    cursors.set(CursorId::A, 1.0);
    EXPECT_EQ(notified, 1);
    // Moving or removing a cursor that was never placed is a no-op: no value comes back, no slot
    // is created and the count stays at 1.
    EXPECT_EQ(cursors.move(CursorId::B, 2.0), std::nullopt);
    EXPECT_FALSE(cursors.has(CursorId::B));
    cursors.remove(CursorId::B);
    EXPECT_EQ(notified, 1);

    // A is taken, so the first free slot is B. With both filled, the next place is refused rather
    // than overwriting one.
    EXPECT_EQ(cursors.place(2.0), CursorId::B);
    EXPECT_EQ(cursors.place(3.0), std::nullopt);
    EXPECT_EQ(cursors.positions(), (std::map<CursorId, double>{{CursorId::A, 1.0}, {CursorId::B, 2.0}}));
    EXPECT_EQ(notified, 2);

    // The restart drops B and puts A at 5.0 as one change, so the count rises by 1, not 2.
    EXPECT_EQ(cursors.restart(5.0), CursorId::A);
    EXPECT_EQ(notified, 3);
    cursors.restart(5.0);  // a restart always notifies
    EXPECT_EQ(notified, 4);
    EXPECT_EQ(cursors.positions(), (std::map<CursorId, double>{{CursorId::A, 5.0}}));

    cursors.clear();
    cursors.clear();
    EXPECT_EQ(notified, 5);
    EXPECT_TRUE(cursors.is_empty());
}

TEST_F(CountingCursors, ListenersAreKeptOnceAndMayChangeTheListWhileCalled) {
    auto second = std::make_shared<const CursorManager::Callback>([this](CursorManager&) { notified += 10; });
    cursors.add_listener(second);
    // The second registration of the same pointer is ignored, otherwise the first change below
    // would count 21 instead of 11.
    cursors.add_listener(second);
    CursorManager::Listener late;
    cursors.add_listener([&](CursorManager& m) {
        if (!late) late = m.add_listener([this](CursorManager&) { notified += 100; });
    });
    cursors.set(CursorId::A, 1.0);
    EXPECT_EQ(notified, 11);  // the listener added during the call waits for the next change
    cursors.set(CursorId::A, 2.0);
    // 11 so far, plus 1 from the fixture, 10 from the shared listener and 100 from the late one.
    EXPECT_EQ(notified, 122);
    cursors.remove_listener(second);
    cursors.remove_listener(late);
    cursors.set(CursorId::A, 3.0);
    EXPECT_EQ(notified, 123);

    // A listener's failure reaches the caller after the change was stored.
    cursors.add_listener([](CursorManager&) { throw std::runtime_error("listener failed"); });
    EXPECT_THROW(cursors.set(CursorId::B, 4.0), std::runtime_error);
    EXPECT_EQ(cursors.timestamp(CursorId::B), 4.0);
}

TEST(CursorIntervals, UseTheSortedBounds) {
    struct Case {
        CursorInterval interval;
        std::optional<std::pair<double, double>> bounds;
        std::optional<double> duration;
        std::optional<double> frequency;
        double probe;
        bool contains;
    };
    // Ends given as 3 and 1 sort to (1, 3), lasting 2 with frequency 1/2. Coinciding ends still
    // have bounds and contain their own point, but a zero duration has no frequency. With one end
    // absent nothing can be derived, and even the known end is not contained.
    const std::vector<Case> cases{
        {{3.0, 1.0}, std::pair(1.0, 3.0), 2.0, 0.5, 1.0, true},
        {{2.0, 2.0}, std::pair(2.0, 2.0), 0.0, std::nullopt, 2.0, true},
        {{1.0, std::nullopt}, std::nullopt, std::nullopt, std::nullopt, 1.0, false},
        {NO_INTERVAL, std::nullopt, std::nullopt, std::nullopt, 0.0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.interval.bounds(), c.bounds);
        EXPECT_EQ(c.interval.duration(), c.duration);
        EXPECT_EQ(c.interval.frequency(), c.frequency);
        EXPECT_EQ(c.interval.contains(c.probe), c.contains);
    }
    CursorManager cursors;
    cursors.set(CursorId::A, 1.5);
    EXPECT_EQ(cursors.interval(), (CursorInterval{1.5, std::nullopt}));
    EXPECT_EQ(cursors.fingerprint(), std::pair(std::optional(1.5), std::optional<double>()));
    EXPECT_EQ(cursors.next_slot(), CursorId::B);
}

}  // namespace
}  // namespace kelvara::analysis
