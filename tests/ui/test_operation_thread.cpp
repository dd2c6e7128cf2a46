// The generic operation worker: one completion for every ending, and the
// detached workers' lifetime (listed while they run, deleted once they end,
// waited for when the application ends).
#include "ui/common/operation_thread.h"

#include "support/log_capture.h"
#include "support/test_child.h"
#include "ui/app/app_teardown.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>

namespace kelvara::ui {
namespace {

using testing::LogCapture;
using Level = log::Level;
const std::string LOGGER = "ui.main_window";

// What a job blocks on until the test lets it go.
struct Latch {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
};

// A parentless worker whose job waits for `latch`, marks `ended` and returns 7.
Worker<int>* latched_worker(const Latch& latch, std::shared_ptr<std::atomic<bool>> ended = nullptr) {
    return new Worker<int>(
        QStringLiteral("TestThread"),
        [opened = latch.opened, ended = std::move(ended)](OperationThread&) {
            opened.wait();
            if (ended) ended->store(true);
            return 7;
        },
        [](std::exception_ptr) { return -1; }, nullptr);
}

// Whatever the job and its failure handler do, exactly one completion
// reaches the receivers, typed and untyped alike.
TEST(OperationThread, EveryEndingIsOneCompletion) {
    struct Case {
        const char* name;
        Worker<int>::Job job;
        Worker<int>::Failure failure;
        int outcome;
        std::vector<std::string> errors;
    };
    const auto fails = [](OperationThread&) -> int { throw std::runtime_error("gone"); };
    const auto describes = [](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::runtime_error& r) {
            return std::string(r.what()) == "gone" ? -1 : -2;
        }
    };
    const std::vector<Case> cases{
        {"result", [](OperationThread&) { return 5; }, describes, 5, {}},
        {"described failure", fails, describes, -1, {}},
        {"not an exception", [](OperationThread&) -> int { throw 42; }, [](std::exception_ptr) { return -3; }, -3, {}},
        {"the description fails too",
         fails,
         [](std::exception_ptr) -> int { throw std::bad_alloc(); },
         0,
         {"TestThread: the failure could not be described"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        QObject owner;
        auto* worker = new Worker<int>(QStringLiteral("TestThread"), c.job, c.failure, &owner);
        std::vector<int> typed;
        int untyped = 0;
        worker->on_done(&owner, [&](int outcome) { typed.push_back(outcome); });
        worker->on_done(&owner, [&] { ++untyped; });
        worker->start();
        ASSERT_TRUE(worker->wait(10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(typed, std::vector<int>{c.outcome});
        EXPECT_EQ(untyped, 1);
        EXPECT_EQ(logs.messages(LOGGER, Level::Error), c.errors);
    }
}

// A detached worker is listed from its start until it has ended and is then
// deleted; its outcome reaches a receiver that is still there, and a
// receiver gone before the end (a closed dialog) is simply not called.
TEST(OperationThread, ADetachedWorkerIsListedWhileItRunsAndDeletedOnceItEnds) {
    for (const bool receiver_stays : {true, false}) {
        SCOPED_TRACE(receiver_stays ? "receiver stays" : "receiver gone first");
        Latch latch;
        auto receiver = std::make_unique<QObject>();
        std::vector<int> outcomes;
        Worker<int>* worker = latched_worker(latch);
        worker->on_done(receiver.get(), [&outcomes](int outcome) { outcomes.push_back(outcome); });
        const QPointer<QThread> alive(worker);
        start_detached_worker(worker);
        EXPECT_EQ(running_detached_workers(), std::set<OperationThread*>{worker});
        EXPECT_TRUE(worker->isRunning());
        if (!receiver_stays) receiver.reset();
        latch.gate.set_value();
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 10000);
        EXPECT_TRUE(running_detached_workers().empty());
        EXPECT_EQ(outcomes, receiver_stays ? std::vector<int>{7} : std::vector<int>{});
    }
}

}  // namespace
}  // namespace kelvara::ui

// A process of its own: its application ends while a detached worker is
// still blocked. The teardown lets the job go (a task added before the
// worker's), and the application's end must then wait for the job and
// delete the worker, with no event loop left to do it later.
KELVARA_TEST_CHILD(detached_worker_at_exit) {
    using namespace kelvara::ui;
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    auto latch = std::make_shared<Latch>();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    QPointer<QThread> alive;
    {
        QCoreApplication app(argc, argv);
        at_application_teardown([latch] { latch->gate.set_value(); });
        Worker<int>* worker = latched_worker(*latch, ended);
        alive = worker;
        start_detached_worker(worker);
        if (running_detached_workers().size() != 1) return 2;
    }
    if (!ended->load()) return 3;
    return alive.isNull() ? 0 : 4;
}

namespace kelvara::ui {
namespace {

TEST(OperationThread, TheApplicationsEndWaitsForADetachedWorkerAndDeletesIt) {
    const auto child = kelvara::testing::run_child("detached_worker_at_exit");
    ASSERT_TRUE(child.finished);
    EXPECT_TRUE(child.normal_exit);
    EXPECT_EQ(child.exit_code, 0) << child.standard_error;
}

}  // namespace
}  // namespace kelvara::ui
