#pragma once
// Runs one engine pass: a small request inline, a large one on the global
// thread pool with its results handed back to the thread that owns the engine
// and delivered only while the request is still current.
//
//   StatisticsEngine engine;
//   EnginePass<StatisticsEngine> pass(engine, "Statistics computation failed", log);
//   auto request = engine.collect(scope, ids);
//   pass.submit(std::move(request), [&, ids](const auto& req, const auto& results) {
//       show(engine.apply(req, results, ids));
//   });
//
// Engine requirements: a nested Request (an EngineRequest), a nested Results
// map, a static `Results run(const Request&)` and `bool is_current(const
// Request&) const`. The engine must outlive the pass; a pass destroyed while
// a run is in flight drops that run's results.

#include "shared/program/error_chain.h"
#include "shared/program/log.h"
#include "shared/threading/synchronized.h"
#include "shared/threading/thread_contract.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace kelvara::analysis {

// Requests of this many samples or more leave the UI thread.
inline constexpr std::size_t POOL_THRESHOLD = 50'000;

namespace detail {

// Posts work from any thread to the thread that created it; after close()
// (on that thread) later posts are dropped and queued ones never run.
class ResultMailbox {
public:
    ResultMailbox();
    ~ResultMailbox();
    ResultMailbox(const ResultMailbox&) = delete;
    ResultMailbox& operator=(const ResultMailbox&) = delete;

    void post(std::function<void()> work);
    void close();

private:
    Synchronized<QObject*> receiver_;  // null once closed
};

}  // namespace detail

enum class PassMode {
    Nothing,  // the request was empty: every result is already cached
    Inline,   // run and delivered before submit() returned
    Pool,     // running on the global thread pool
};

template <typename Engine>
class EnginePass {
public:
    using Request = typename Engine::Request;
    using Results = typename Engine::Results;
    // Called on the engine's thread with a request that is still current.
    using Deliver = std::function<void(const Request&, const Results&)>;

    EnginePass(Engine& engine, std::string failure_message, log::Logger logger,
               std::size_t pool_threshold = POOL_THRESHOLD)
        : engine_(engine),
          failure_message_(std::move(failure_message)),
          logger_(std::move(logger)),
          pool_threshold_(pool_threshold),
          mailbox_(std::make_shared<detail::ResultMailbox>()),
          in_flight_(std::make_shared<int>(0)) {}

    ~EnginePass() { mailbox_->close(); }
    EnginePass(const EnginePass&) = delete;
    EnginePass& operator=(const EnginePass&) = delete;

    PassMode submit(Request request, Deliver deliver, bool force_sync = false) {
        owner_.check();
        if (request.empty()) return PassMode::Nothing;
        if (force_sync || request.total_samples() < pool_threshold_) {
            Results results = guarded_run(request, failure_message_, logger_);
            deliver(request, results);
            return PassMode::Inline;
        }
        ++*in_flight_;
        auto shared_request = std::make_shared<const Request>(std::move(request));
        auto mailbox = mailbox_;
        std::weak_ptr<int> counter = in_flight_;
        Engine* engine = &engine_;
        QThreadPool::globalInstance()->start(
            [shared_request, mailbox, counter, engine, deliver = std::move(deliver),
             message = failure_message_, logger = logger_]() mutable {
                auto results = std::make_shared<Results>(guarded_run(*shared_request, message, logger));
                mailbox->post([shared_request, results, counter, engine, deliver = std::move(deliver)] {
                    // Runs on the engine's thread, and only while the pass lives.
                    if (auto count = counter.lock()) --*count;
                    if (engine->is_current(*shared_request)) deliver(*shared_request, *results);
                });
            });
        return PassMode::Pool;
    }

    // Whether a pool run has not come back yet.
    bool in_flight() const {
        owner_.check();
        return *in_flight_ > 0;
    }

private:
    static Results guarded_run(const Request& request, const std::string& message,
                               const log::Logger& logger) {
        try {
            return Engine::run(request);
        } catch (const std::exception& e) {
            logger.log_exception(log::Level::Error, message, describe_error_chain(e));
        } catch (...) {
            logger.log_exception(log::Level::Error, message, "unknown error");
        }
        return Results{};
    }

    Engine& engine_;
    std::string failure_message_;
    log::Logger logger_;
    std::size_t pool_threshold_;
    std::shared_ptr<detail::ResultMailbox> mailbox_;
    std::shared_ptr<int> in_flight_;  // touched on the engine's thread only
    [[no_unique_address]] ThreadOwner owner_{"a measurement pass"};
};

}  // namespace kelvara::analysis
