/*
 * Tests the update check from two sides: the HTTP getter against a loopback server with canned
 * answers, and the dialog, fed first with hand-built results and then with real requests from a
 * detached worker. ReleaseServer lives on the test's own thread, so it can answer only while that
 * thread runs an event loop; the QTRY waits provide one while a dialog's worker is asking. Tests
 * in this process that start a worker wait until running_detached_workers() is empty before they
 * end, because later tests count those workers. The case where the application itself goes away
 * needs a process of its own and runs as a test child.
 */
#include "ui/dialogs/help/update_dialog.h"

#include "support/log_capture.h"
#include "support/test_child.h"
#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"
#include "ui/common/operation_thread.h"
#include "ui/dialogs/help/about.h"
#include "ui/support/update_http.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kelvara::ui {
namespace {

using update_check::HttpReply;

// The cases below turn on 1.4.0 as the latest version: a client at 1.3.0 or 1.3.9 is offered the
// update, one at 1.4.0 is up to date.
const std::string DOCUMENT =
    R"({"product":"Kelvara","latest_version":"1.4.0","minimum_supported_version":"1.0.0",)"
    R"("release_date":"2026-08-07","release_url":"https://example.com/r/1.4.0",)"
    R"("release_notes_url":"https://example.com/r/1.4.0/notes"})";

// A loopback HTTP server with one canned answer; `hold` keeps the answer back
// (the client times out or the test releases it).
class ReleaseServer {
public:
    // Port 0 lets the system pick a free port, so servers in different tests cannot collide and
    // url() has to ask for the number afterwards.
    ReleaseServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // The socket is also the context object, so this connection ends with the socket.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(*socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/api/releases/latest.json";
    }
    // Builds the whole reply once, and it serves all later requests until the next call.
    // Content-Length is taken from the body, so an empty body announces 0, and "Connection: close"
    // matches send(), which hangs up after writing.
    void answer(int status, const std::string& phrase, const std::string& body) {
        reply_ = "HTTP/1.1 " + std::to_string(status) + " " + phrase + "\r\nContent-Type: application/json\r\n" +
                 "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    void hold() { hold_ = true; }
    // Clears the flag first, so requests completed from now on are answered at once, then answers
    // the held ones. The reply is read at this moment: an answer() made during the hold is the one
    // they get.
    void release() {
        hold_ = false;
        for (QTcpSocket* socket : waiting_) send(*socket);
        waiting_.clear();
    }
    int requests() const { return requests_; }
    const std::string& last_request() const { return last_; }

private:
    // One request may arrive over several readyRead signals, so the bytes are gathered per socket
    // until the blank line that ends the headers. "GET / HTTP/1.1\r\nAcc" alone just returns; the
    // call that brings the final "\r\n\r\n" counts the request. A request body is not waited for,
    // which suits GET.
    void read(QTcpSocket& socket) {
        std::string& buffer = buffers_[&socket];
        buffer += socket.readAll().toStdString();
        if (buffer.find("\r\n\r\n") == std::string::npos) return;
        ++requests_;
        last_ = buffer;
        // Ends the life of the string that `buffer` refers to, so it comes after the copy into
        // last_ and nothing below may use `buffer`.
        buffers_.erase(&socket);
        if (hold_) {
            waiting_.push_back(&socket);
            return;
        }
        send(socket);
    }
    void send(QTcpSocket& socket) {
        socket.write(reply_.data(), static_cast<qint64>(reply_.size()));
        // disconnectFromHost() lets pending writes go out before it closes, so a large body is not
        // cut off here.
        socket.disconnectFromHost();
    }

    QTcpServer server_;
    std::string reply_;
    bool hold_ = false;
    // Counts requests with complete headers, held ones included, which lets a test wait until a
    // request is in flight.
    int requests_ = 0;
    std::string last_;
    std::map<QTcpSocket*, std::string> buffers_;
    std::vector<QTcpSocket*> waiting_;
};

// Turns the outcome into text. Only UpdateCheckError is caught, so an exception of another type
// escapes and fails the test instead of passing for a check error. The "(no error)" marker keeps
// success apart from an error with an empty text.
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const update_check::UpdateCheckError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(UpdateHttp, OneGetWithTheTwoHeadersAgainstALoopbackServer) {
    ReleaseServer server;
    server.answer(200, "OK", DOCUMENT);
    const auto result = update_check::check_for_updates("1.3.9", http_release_getter(), server.url());
    EXPECT_TRUE(result.update_available());
    EXPECT_EQ(result.release.release_url, "https://example.com/r/1.4.0");
    ASSERT_EQ(server.requests(), 1);
    const std::string& request = server.last_request();
    // rfind with start 0 can match only at the very beginning, so this is a prefix test. The
    // header searches below include the line breaks on both sides, so a longer header name or
    // value does not match.
    EXPECT_EQ(request.rfind("GET /api/releases/latest.json HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nAccept: application/json\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nUser-Agent: Kelvara\r\n"), std::string::npos) << request;
}

TEST(UpdateHttp, StatusSizeAndTransportFailuresBecomeTheCheckErrors) {
    struct Case {
        const char* name;
        int status;
        const char* phrase;
        std::string body;
        // Compared as a prefix, since some messages go on with detail that is not pinned here,
        // such as the one for invalid JSON.
        std::string message;  // empty: the document parses
    };
    // JSON allows trailing white space, so the padding changes the size and nothing else. The
    // subtraction is unsigned and needs DOCUMENT to be shorter than the limit.
    const std::string padded_to_limit = DOCUMENT + std::string(update_check::MAX_DOCUMENT_BYTES - DOCUMENT.size(), ' ');
    const Case cases[] = {
        {"document of exactly the limit", 200, "OK", padded_to_limit, ""},
        {"one byte past the limit", 200, "OK", padded_to_limit + " ", "release document is implausibly large"},
        {"far too large", 200, "OK", std::string(1 << 20, '{'), "release document is implausibly large"},
        {"not found", 404, "Not Found", "gone", "could not reach the update service: 404 Not Found"},
        {"server error", 500, "Internal Server Error", "", "could not reach the update service: 500 Internal Server Error"},
        {"accepted", 202, "Accepted", DOCUMENT, "update service returned HTTP 202"},
        {"html", 200, "OK", "<html></html>", "release document is not valid JSON: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseServer server;
        server.answer(c.status, c.phrase, c.body);
        const std::string message = error_of([&] { update_check::fetch_release(server.url(), 5.0, http_release_getter()); });
        if (c.message.empty()) {
            EXPECT_EQ(message, "(no error)");
        } else {
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        }
    }
    // Nobody listening, and a server that never answers within the time-out.
    QTcpServer closed;
    // Listening and closing again yields a port number that was free a moment ago, so the
    // connection should be refused rather than reach some other service.
    closed.listen(QHostAddress::LocalHost, 0);
    const std::string refused = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/";
    closed.close();
    EXPECT_EQ(error_of([&] { update_check::fetch_release(refused, 5.0, http_release_getter()); })
                  .rfind("could not reach the update service: ", 0),
              0u);
    ReleaseServer silent;
    silent.hold();
    // The short time-out keeps the test quick; the server holds the request, so nothing but the
    // time-out can end it.
    const std::string slow = error_of([&] { update_check::fetch_release(silent.url(), 0.3, http_release_getter()); });
    EXPECT_EQ(slow.rfind("could not reach the update service: ", 0), 0u) << slow;
}

// ---- the window -------------------------------------------------------------------

update_check::UpdateCheckResult result_of(const char* current, const char* latest) {
    update_check::UpdateCheckResult result;
    result.current_version = update_check::Version::parse(current);
    result.release.product = "Kelvara";
    result.release.latest_version = update_check::Version::parse(latest);
    result.release.minimum_supported_version = update_check::Version::parse("1.0.0");
    result.release.release_date = QDate(2026, 8, 7);
    result.release.release_url = "https://example.com/r";
    result.release.release_notes_url = "https://example.com/r/notes";
    // Comes last because it reads the two versions set above. Using decide() keeps status and
    // versions consistent, as with 1.4.0+ci.2 against 1.5.0-rc.1+b7, which the dialog must show as
    // up to date.
    result.status = update_check::decide(result.current_version, result.release.latest_version);
    return result;
}

// Height the body's layout wants at 398, two less than the window width of 400 that the test
// expects. Callers add 32 before comparing it with the dialog's height, so a message that wraps
// differently must resize the window too.
int layout_height_for_400(UpdateDialog& dialog) {
    const QLayout* layout = dialog_chrome(&dialog)->body()->layout();
    return layout->totalHeightForWidth(398);
}

QStringList button_texts(const UpdateDialog& dialog) {
    QStringList texts;
    for (QAbstractButton* b : dialog.findChild<QDialogButtonBox*>()->buttons()) texts << b->text();
    // Sorted so that the comparison does not depend on the order in which the box returns its
    // buttons; expected lists must therefore be alphabetical.
    texts.sort();
    return texts;
}

// Calls the outcome methods directly and does not call start(), so no worker or server is
// involved. The "+ci.2" suffix appears in the messages but does not affect the comparison:
// 1.4.0+ci.2 counts as equal to 1.4.0.
TEST(UpdateDialog, ShowsEachStateWithItsTitleMessageAndButtons) {
    struct Case {
        const char* name;
        std::function<void(UpdateDialog&)> drive;
        UpdateDialog::State state;
        QString title;
        QString message;
        QStringList buttons;
    };
    const Case cases[] = {
        {"checking", [](UpdateDialog&) {}, UpdateDialog::State::Checking, "Check for Updates",
         "Checking for updates\u2026", {"Close"}},
        {"up to date", [](UpdateDialog& d) { d.on_succeeded(result_of("1.4.0+ci.2", "1.4.0")); },
         UpdateDialog::State::UpToDate, "You're up to date",
         "Kelvara 1.4.0+ci.2 is currently the latest version.", {"Close"}},
        {"prerelease not offered", [](UpdateDialog& d) { d.on_succeeded(result_of("1.4.0+ci.2", "1.5.0-rc.1+b7")); },
         UpdateDialog::State::UpToDate, "You're up to date", "Kelvara 1.4.0+ci.2 is currently the latest version.",
         {"Close"}},
        {"update available", [](UpdateDialog& d) { d.on_succeeded(result_of("1.4.0+ci.2", "1.5.0")); },
         UpdateDialog::State::UpdateAvailable, "Update Available",
         "A new version of Kelvara is available.<br><b>Version 1.5.0</b><br>You are currently running 1.4.0+ci.2."
         "<br>Released: August 7, 2026",
         {"Close", "Download Update", "View Release Notes"}},
        {"failed", [](UpdateDialog& d) { d.on_failed(); }, UpdateDialog::State::Failed, "Unable to check for updates",
         "Kelvara couldn't connect to the update service.<br><br>Please try again later.", {"Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateDialog dialog(QStringLiteral("1.4.0+ci.2"));
        c.drive(dialog);
        // Skipped for the checking case, where this would be the first outcome and would move the
        // dialog to Failed.
        if (c.state != UpdateDialog::State::Checking) dialog.on_failed();  // a second outcome changes nothing
        EXPECT_EQ(dialog.state(), c.state);
        EXPECT_EQ(dialog.windowTitle(), c.title);
        EXPECT_EQ(dialog_chrome(&dialog)->title_bar()->title_label()->text(), c.title);
        EXPECT_EQ(dialog.message_label()->text(), c.message);
        // The dialog is not shown here, so isVisible() would be false in all cases; isVisibleTo()
        // tells whether the bar would appear along with its window.
        EXPECT_EQ(dialog.progress_bar()->isVisibleTo(&dialog), c.state == UpdateDialog::State::Checking);
        EXPECT_EQ(button_texts(dialog), c.buttons);
        EXPECT_EQ(dialog.width(), 400);
        EXPECT_EQ(dialog.height(), layout_height_for_400(dialog) + 32);
        QPushButton* preferred = c.state == UpdateDialog::State::UpdateAvailable ? dialog.download_button()
                                                                                  : dialog.close_button();
        EXPECT_TRUE(preferred->isDefault());
    }
}

TEST(UpdateDialog, EnterDownloadsThroughTheBrowserAndTheWindowStaysOpen) {
    std::vector<QUrl> opened;
    // Records the addresses instead of opening a browser, and reports success to the dialog.
    ScopedUrlLauncher launcher([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    UpdateDialog dialog(QStringLiteral("1.4.0"));
    dialog.on_succeeded(result_of("1.4.0", "1.5.0"));
    dialog.show();
    // The key goes to the dialog and not to a button, so it is the default button that reacts: the
    // release address comes first in `opened`, the notes address second.
    QTest::keyClick(&dialog, Qt::Key_Return);
    dialog.notes_button()->click();
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://example.com/r"), QUrl("https://example.com/r/notes")}));
    EXPECT_TRUE(dialog.isVisible());
    // QDialog::Rejected is 0 as well, so it takes the visibility check above to show that the
    // window was not closed.
    EXPECT_EQ(dialog.QDialog::result(), 0);
    EXPECT_TRUE(dialog.last_result().has_value());
}

TEST(UpdateDialog, RunsTheCheckOnAWorkerAgainstTheServer) {
    ReleaseServer server;
    server.answer(200, "OK", DOCUMENT);
    struct Case {
        const char* version;
        UpdateDialog::State state;
        int requests;
    };
    const Case cases[] = {
        {"1.3.0", UpdateDialog::State::UpdateAvailable, 1},
        {"1.4.0", UpdateDialog::State::UpToDate, 1},
        {"", UpdateDialog::State::Failed, 0},  // no recorded version: no request
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // One server serves all the cases and its counter keeps running, so each case measures the
        // difference.
        const int before = server.requests();
        UpdateDialog dialog(QString::fromLatin1(c.version), nullptr, server.url());
        dialog.start();
        // The wait runs this thread's event loop, which the server needs to answer. The 10000 ms
        // are an upper bound, not a delay.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.state() != UpdateDialog::State::Checking, 10000);
        EXPECT_EQ(dialog.state(), c.state);
        EXPECT_EQ(server.requests() - before, c.requests);
        // The dialog can learn the outcome before its thread has finished, so the worker is
        // awaited separately.
        QTRY_VERIFY_WITH_TIMEOUT(running_detached_workers().empty(), 10000);
    }
    server.answer(200, "OK", R"({"product":"Other"})");
    UpdateDialog other(QStringLiteral("1.3.0"), nullptr, server.url());
    // Has to exist before start(), or the warning could be logged before anyone captures it. The
    // product field is present in the answer, so the expected message lists just the other five.
    testing::LogCapture logs;
    other.start();
    QTRY_VERIFY_WITH_TIMEOUT(other.state() != UpdateDialog::State::Checking, 10000);
    EXPECT_EQ(other.state(), UpdateDialog::State::Failed);
    EXPECT_TRUE(logs.contains("ui.dialogs.update", log::Level::Warning,
                              "Update check failed: release document is missing: latest_version, "
                              "minimum_supported_version, release_date, release_url, release_notes_url"));
    QTRY_VERIFY_WITH_TIMEOUT(running_detached_workers().empty(), 10000);
}

TEST(UpdateDialog, ABuildWithoutAReleaseAddressSaysItCannotCheckAndAsksNobody) {
    UpdateDialog dialog(QStringLiteral("1.4.0"));  // the test build names no release document
    dialog.start();
    // Checked right after start() with no event loop in between: this state is reached inside the
    // call itself.
    EXPECT_EQ(dialog.state(), UpdateDialog::State::Unavailable);
    EXPECT_TRUE(running_detached_workers().empty());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Unable to check for updates"));
    EXPECT_EQ(dialog.message_label()->text(),
              QStringLiteral("This build of Kelvara names no update service, so it cannot check for updates."));
    EXPECT_FALSE(dialog.progress_bar()->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.height(), layout_height_for_400(dialog) + 32);
}

TEST(UpdateDialog, ClosingWhileCheckingLeavesNoThreadOnceTheRequestEnds) {
    ReleaseServer server;
    server.answer(200, "OK", DOCUMENT);
    server.hold();
    {
        UpdateDialog dialog(QStringLiteral("1.3.0"), nullptr, server.url());
        dialog.start();
        // Makes sure the worker is in the middle of its request before the window closes; the held
        // answer keeps it there.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests(), 1, 10000);
        EXPECT_EQ(running_detached_workers().size(), 1u);
        dialog.reject();
    }  // the window is gone while its worker waits
    // Still one worker: neither reject() nor the destructor waited for it. It ends after
    // release(), with no dialog left to report to.
    EXPECT_EQ(running_detached_workers().size(), 1u);
    server.release();
    QTRY_VERIFY_WITH_TIMEOUT(running_detached_workers().empty(), 10000);
}

// The application ends while a request is in flight: the process still ends
// normally once the request has run into its time-out.
KELVARA_TEST_CHILD(exit_while_checking) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are locals
    // that outlive it.
    int argc = 1;
    char name[] = "kelvara";
    char* argv[] = {name, nullptr};
    auto app = std::make_unique<QApplication>(argc, argv);
    QTcpServer silent;  // accepts, never answers
    silent.listen(QHostAddress::LocalHost, 0);
    {
        UpdateDialog dialog(QStringLiteral("1.0.0"), nullptr,
                            "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/latest.json");
        dialog.start();
        // Exit code 3 tells the parent that no worker was running, in which case the rest would
        // prove nothing.
        if (running_detached_workers().size() != 1) return 3;
    }
    // Destroys the application while the worker still waits for its answer; the dialog has already
    // gone with the block above.
    app.reset();
    return 0;
}

TEST(UpdateDialog, TheApplicationMayEndWhileARequestIsInFlight) {
    // The name must match the child declared above. The checks separate a child that hangs, one
    // that crashes and one that returns a code such as 3.
    const auto child = testing::run_child("exit_while_checking");
    ASSERT_TRUE(child.finished);
    EXPECT_TRUE(child.normal_exit);
    EXPECT_EQ(child.exit_code, 0) << child.standard_error;
}

}  // namespace
}  // namespace kelvara::ui
