#pragma once
// The support service as the support windows' tests script it: an in-process
// transport called from the workers' threads as the real one is, answering
// in order, with answers that can be held back until the test lets them go.
#include "ui/dialogs/support.h"
#include "ui/modal_seams.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kelvara::ui::support_fixture {

inline constexpr const char* BASE = "https://support.invalid/api/support";

inline const char* REQUEST_REPLY = R"({"request": {"public_id": "SR-77", "type": "bug", "status": "OPEN",
    "subject": "s"}, "message": {"id": "m-5"}})";
inline const char* REQUEST_WITHOUT_MESSAGE = R"({"request": {"public_id": "SR-78", "type": "bug", "status": "OPEN",
    "subject": "s"}})";
inline const char* CREATE_REPLY = R"({"attachment": {"id": "att-1"}, "upload": {"url": "https://store.invalid/o?sig=1",
    "method": "PUT", "headers": {"Content-Type": "application/zip"}, "expires_at": "2026-12-16T12:00:00Z"}})";

// Answers in order from the workers' threads; an answer may be held back
// until the test lets it go.
class ScriptedService : public support::SupportTransport {
public:
    support::HttpResponse send(const support::HttpRequest& request) override {
        std::unique_lock lock(mutex_);
        sent_.push_back(request);
        if (replies_.empty()) return {true, 500, "Internal Server Error", "{}", {}};
        Step step = replies_.front();
        replies_.pop_front();
        if (step.held) changed_.wait(lock, [this] { return released_; });
        return step.response;
    }
    void reply(int status, std::string body, bool held = false) {
        std::lock_guard lock(mutex_);
        replies_.push_back({support::HttpResponse{true, status, status < 300 ? "OK" : "Error", std::move(body), {}},
                            held});
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<support::HttpRequest> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::string header(std::size_t i, const std::string& name) const {
        const auto requests = sent();
        for (const auto& [n, v] : requests.at(i).headers)
            if (n == name) return v;
        return "<absent>";
    }
    // The attachment's three steps, with the completed file named as given.
    void attach_ok(const std::string& filename) {
        reply(201, CREATE_REPLY);
        reply(200, "");
        reply(200, R"({"attachment": {"id": "att-1", "status": "UPLOADED", "filename": ")" + filename +
                       R"(", "size_bytes": 10}})");
    }

private:
    struct Step {
        support::HttpResponse response;
        bool held = false;
    };
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    std::deque<Step> replies_;
    std::vector<support::HttpRequest> sent_;
};

inline ModalHooks running(std::function<int(QDialog&)> run) {
    ModalHooks hooks;
    hooks.run_dialog = std::move(run);
    return hooks;
}

inline bool pump_until(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

inline void wait_for_workers() {
    ASSERT_TRUE(pump_until([] { return running_workers().empty(); }));
}

}  // namespace kelvara::ui::support_fixture
