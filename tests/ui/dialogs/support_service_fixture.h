#pragma once
// The support service as the support windows' tests script it: an in-process
// transport called from the workers' threads as the real one is, answering
// in order, with answers that can be held back until the test lets them go.
#include "support/pixel_check.h"
#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"
#include "ui/dialogs/help/support.h"
#include "ui/theme/theme_manager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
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
    ASSERT_TRUE(pump_until([] { return running_detached_workers().empty(); }));
}

// Shows one face of a support window and checks it as the user sees it in
// the current scheme: the frame's title bar in the scheme's colour, no
// visible child cut off at its parent's bottom or right edge, no button
// narrower than its text, no wrapped label shorter than its text. With
// KELVARA_SCREENSHOT_DIR set the grab is also saved there as `name`.png.
inline void check_face(QWidget& w, const QString& name, const Theme& theme) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(20);
    const QImage image = kelvara::testing::grab_image(w);
    if (const char* dir = std::getenv("KELVARA_SCREENSHOT_DIR"); dir && *dir) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        EXPECT_TRUE(image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + ".png")));
    }
    EXPECT_TRUE(kelvara::testing::pixel_near(image, {image.width() / 3, DialogTitleBar::HEIGHT / 2 + 1},
                                             QColor(theme.instrument_header)))
        << name.toStdString();
    for (QWidget* child : w.findChildren<QWidget*>()) {
        if (!child->isVisibleTo(&w) || child->parentWidget() == nullptr) continue;
        EXPECT_LE(child->geometry().bottom(), child->parentWidget()->rect().bottom())
            << name.toStdString() << ": " << child->metaObject()->className();
        EXPECT_LE(child->geometry().right(), child->parentWidget()->rect().right())
            << name.toStdString() << ": " << child->metaObject()->className();
        if (auto* button = qobject_cast<QPushButton*>(child)) {
            EXPECT_GE(button->width(), button->minimumSizeHint().width()) << button->text().toStdString();
        }
        if (auto* label = qobject_cast<QLabel*>(child); label && label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << name.toStdString() << ": " << label->text().left(40).toStdString();
        }
    }
}

}  // namespace kelvara::ui::support_fixture
