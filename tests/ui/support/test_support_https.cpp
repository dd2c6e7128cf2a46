// The support client over real HTTPS: a loopback fake of the support service
// and of the storage location (QSslServer), with a certificate authority made
// for the run and trusted by the test client alone. Calls run on a worker
// thread as the program runs them; the fakes answer on this thread.
#include "core/product/attachment_client.h"
#include "core/product/support_client.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/support/qt_support_transport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace kelvara::ui {
namespace {

using namespace kelvara::support;
using ::testing::HasSubstr;

// The credential handed to the calls. It is distinctive enough that finding it in a text can only
// mean it was copied there.
constexpr const char* TOKEN = "tok-7c1e-DO-NOT-LEAK";

// One request as it reached a fake server, kept so that a test can compare method, target, headers
// and body after the call.
struct Received {
    QByteArray method;
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers;  // in arrival order
    QByteArray body;

    // Header names match in any letter case, and the first match wins. A missing header gives a
    // marker text, so that it can be told from one sent with an empty value.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [n, v] : headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
        return "<absent>";
    }
};

// What a handler wants sent back. The defaults make a plain 200 without a body.
struct Reply {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool silent = false;  // never answer
};

// Shorthand for an answer that is sent; a silent one has to be set up by hand.
Reply reply(int status, QByteArray reason, QByteArray body, QList<std::pair<QByteArray, QByteArray>> headers = {}) {
    Reply r;
    r.status = status;
    r.reason = std::move(reason);
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

// The test certificate authority and a server certificate for 127.0.0.1,
// made once per run with the openssl tool.
struct TestPki {
    // Declared first, so the directory exists before the constructor's body writes into it.
    kelvara::testing::TempDir dir{"kelvara-pki"};
    QSslCertificate ca;
    QSslCertificate server;
    QSslKey key;

    // Runs openssl three times, in an order that matters: the authority with its own signature,
    // then the server's key and signing request, then the certificate that joins the two using the
    // files of both earlier steps.
    TestPki() {
        const QString d = QString::fromStdString(dir.path().string());
        // The client compares the host in the URL with the certificate's alternative names. The
        // fakes are reached by IP address, so the name has to be an IP entry. The signing step
        // reads these extensions through -extfile.
        dir.write("ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        const QList<QStringList> steps = {
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             d + "/ca.key", "-out", d + "/ca.pem", "-subj", "/CN=Kelvara Test CA", "-days", "2", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"},
            {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             d + "/srv.key", "-out", d + "/srv.csr", "-subj", "/CN=127.0.0.1"},
            {"x509", "-req", "-in", d + "/srv.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
             "-CAcreateserial", "-out", d + "/srv.pem", "-days", "2", "-extfile", d + "/ext.cnf"},
        };
        for (const QStringList& args : steps) {
            QProcess p;
            p.start("openssl", args);
            // waitForFinished() also returns false when the tool could not be started, so a
            // missing openssl ends here as well. After a throw the static in pki() stays unbuilt,
            // and the next use tries again.
            if (!p.waitForFinished(30000) || p.exitCode() != 0)
                throw std::runtime_error("openssl failed: " + p.readAllStandardError().toStdString());
        }
        const auto read = [&](const char* name) {
            QFile f(d + "/" + name);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        };
        ca = QSslCertificate(read("ca.pem"));
        server = QSslCertificate(read("srv.pem"));
        // QSslKey must be told the algorithm; it has to match the elliptic curve key requested
        // above.
        key = QSslKey(read("srv.key"), QSsl::Ec);
    }
};

// Built on first use and then shared, so the openssl runs are paid for once however many servers a
// test starts.
TestPki& pki() {
    static TestPki instance;
    return instance;
}

// One HTTP/1.1 exchange per connection, answered by `handler`.
class FakeServer {
public:
    // Certificate and key are set before listen(), so that the first connection can already
    // complete its handshake.
    explicit FakeServer(std::function<Reply(const Received&)> handler) : handler_(std::move(handler)) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(pki().server);
        tls.setPrivateKey(pki().key);
        // The server asks for no client certificate; the client's check of the server is a
        // separate setting in its own transport.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(tls);
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
            while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) serve(socket);
        });
        // No port is given, so the system picks a free one. Servers alive together therefore have
        // different ports, and so different origins.
        if (!server_.listen(QHostAddress::LocalHost)) throw std::runtime_error("cannot listen");
    }
    // Valid once the constructor has returned, as the port is known only after listen().
    QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(server_.serverPort()); }
    std::string base() const { return (origin() + "/api/support").toStdString(); }
    // Filled on the test's thread while on_worker() pumps events, and read there after the call
    // has ended, so it needs no lock. Requests are recorded before they are answered, so
    // unanswered ones count too.
    std::vector<Received> received;

private:
    // Gathers one request across as many reads as it takes, records it, and sends the handler's
    // answer. The buffer is shared with the lambda so that it lives as long as the connection
    // does.
    void serve(QSslSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        // Frees the socket once its connection has ended, instead of keeping it until the server
        // goes.
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            // The blank line that ends the headers has not come yet. Nothing but the buffer is
            // kept between reads, so parsing starts afresh when more bytes arrive.
            if (end < 0) return;
            Received r;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines[0].trimmed().split(' ');
            r.method = first.value(0);
            r.target = first.value(1);
            // A request without a Content-Length header counts as having no body.
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                r.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
                if (line.left(colon).compare("content-length", Qt::CaseInsensitive) == 0)
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            // The 4 is the length of the blank line's separator. Handling a request before its
            // body is complete would record a shortened body and answer too early.
            if (buffer->size() < end + 4 + length) return;
            r.body = buffer->mid(end + 4, length);
            // Without this, further bytes on the connection would be parsed together with the old
            // request and record it a second time.
            buffer->clear();
            received.push_back(r);
            const Reply answer = handler_(r);
            // The connection stays open with no answer, which makes the client run into its own
            // timeout rather than see a closed connection.
            if (answer.silent) return;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " " + answer.reason + "\r\n";
            for (const auto& [n, v] : answer.headers) out += n + ": " + v + "\r\n";
            out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                   "\r\nConnection: close\r\n\r\n" + answer.body;
            socket->write(out);
            // Closes after the pending bytes are written, so the answer is not cut off. It matches
            // the "Connection: close" just announced.
            socket->disconnectFromHost();
        });
    }

    // Declared before the server, so it is destroyed after it; the server's connections call it
    // through this object.
    std::function<Reply(const Received&)> handler_;
    QSslServer server_;
};

// Makes a client that can verify the fakes. The list of authorities is replaced, not extended, so
// a certificate from the system's usual authorities would not be accepted.
QtSupportTransport test_transport() {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({pki().ca});  // the test authority only
    SupportTransportOptions options;
    options.tls = tls;
    return QtSupportTransport(options);
}

// Runs a call on a worker thread while this thread serves the fakes.
template <typename F>
void on_worker(F&& call) {
    // The fakes' sockets belong to this thread, so it has to keep processing events while the call
    // blocks elsewhere; waiting for the thread straight away would leave the request unanswered.
    // The flag is atomic because one thread sets it and the other polls it.
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // An exception must not leave the thread function, so a call that may fail belongs in
        // failure_of(), which catches the support errors.
        call();
        done = true;
    }));
    thread->start();
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Joins even after the 60 seconds of pumping are over. The call refers to variables on the
    // caller's stack, so returning earlier would leave it with dangling references.
    thread->wait();
}

// The text of the SupportApiError a call raised ("<none>" when it succeeded),
// with the type's name in front.
template <typename F>
std::string failure_of(F&& call) {
    // Written by the worker and read after on_worker() has joined it, so the two accesses cannot
    // overlap.
    std::string text = "<none>";
    on_worker([&] {
        // Handlers are tried from top to bottom. A type has to stand above any base class of it,
        // or the base's handler would take the exception and the prefix would be wrong.
        try {
            call();
        } catch (const SupportRequestDenied& e) {
            text = std::string("denied: ") + e.what();
        } catch (const SupportAttachmentUploadError& e) {
            text = std::string("upload: ") + e.what();
        } catch (const SupportAttachmentError& e) {
            text = std::string("attachment: ") + e.what();
        } catch (const SupportApiError& e) {
            text = std::string("api: ") + e.what();
        }
    });
    return text;
}

// A request with fixed fields; just the idempotency key varies. The accented letter in the body is
// there to show how text outside ASCII is sent.
SubmitRequestArgs report(const std::string& key = "key-1") {
    SubmitRequestArgs a;
    a.request_type = "bug";
    a.subject = "Crash";
    a.body = "Détails";
    a.app_version = "1.0";
    a.platform = "Linux";
    a.idempotency_key = key;
    return a;
}

const QByteArray REQUEST_OK =
    R"({"request": {"public_id": "SR-9", "type": "bug", "status": "OPEN", "subject": "Crash"}, "message": {"id": "m-1"}})";

TEST(SupportHttps, SubmitCarriesTheEnvelopeAndTheRetryKeepsItsKey) {
    // The first request is answered with 500 and later ones with 201. The caller repeats the
    // submission with the same key, so the service could recognise it as the same one.
    int calls = 0;
    FakeServer api([&](const Received&) {
        return ++calls == 1 ? reply(500, "Internal Server Error", R"({"message": "try later"})")
                            : reply(201, "Created", REQUEST_OK);
    });
    auto transport = test_transport();
    // The error names the status and reason, not the message in the reply's body.
    EXPECT_EQ(failure_of([&] { submit_request(transport, TOKEN, report("key-7"), api.base()); }),
              "api: could not reach the support service: HTTP 500 (Internal Server Error)");
    SubmittedRequest result;
    on_worker([&] { result = submit_request(transport, TOKEN, report("key-7"), api.base()); });
    EXPECT_EQ(result.public_id, "SR-9");
    EXPECT_EQ(result.message_id, "m-1");
    // Two calls, two requests: the client did not retry the 500 on its own.
    ASSERT_EQ(api.received.size(), 2u);
    for (const Received& r : api.received) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/api/support/requests");
        EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer ") + TOKEN);
        EXPECT_EQ(r.header("Idempotency-Key"), "key-7");
        EXPECT_EQ(r.header("Accept"), "application/json");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_TRUE(r.header("User-Agent").startsWith("Kelvara-Desktop/"));
        // Compared byte for byte, which fixes the order of the fields and the escape for the
        // accented letter. The notification flag is sent as false although report() does not set
        // it.
        EXPECT_EQ(r.body, R"({"type": "bug", "subject": "Crash", "body": "D\u00e9tails", "app_version": "1.0", )"
                          R"("platform": "Linux", "email_notifications_enabled": false})");
    }
}

TEST(SupportHttps, ReplySizeCapAndReplyShapes) {
    struct Case {
        QByteArray body;
        std::string failure;
    };
    // Spaces after a JSON value are still valid JSON, so padding to exactly 65536 bytes tests the
    // size alone. This reply is accepted, and the next case is one byte longer and is refused.
    const QByteArray exact = REQUEST_OK + QByteArray(65536 - REQUEST_OK.size(), ' ');
    const std::vector<Case> cases = {
        {exact, "<none>"},
        {exact + " ", "api: the support service's response is implausibly large"},
        {exact + QByteArray(200000, ' '), "api: the support service's response is implausibly large"},
        {"<html>hello</html>", "api: the support service's response is not valid JSON: "},
        {"\"text\"", "api: the support service's response is not a JSON object"},
        {R"({"request": {"public_id": "SR-9", "type": "bug", "subject": "s"}})",
         "api: the support service's response is missing 'status'"},
        {R"({"requests": []})", "api: the support service's response did not include the request"},
    };
    for (const Case& c : cases) {
        FakeServer api([&](const Received&) { return reply(200, "OK", c.body); });
        auto transport = test_transport();
        const std::string failure = failure_of([&] { submit_request(transport, TOKEN, report(), api.base()); });
        // Compared by prefix, because the parser's own description follows "not valid JSON: " and
        // is not pinned here.
        EXPECT_THAT(failure, ::testing::StartsWith(c.failure)) << c.body.left(60).toStdString();
        if (c.failure == "<none>") {
            EXPECT_EQ(failure, c.failure);
        }
    }
}

// A 401 must surface as SupportRequestDenied, which failure_of() marks with "denied: ", and not as
// a general service error, whichever of the three calls meets it.
TEST(SupportHttps, Status401IsDeniedOnAllThreeCalls) {
    FakeServer api([](const Received&) { return reply(401, "Unauthorized", R"({"detail": "revoked"})"); });
    auto transport = test_transport();
    const std::vector<std::function<void()>> calls = {
        [&] { submit_request(transport, TOKEN, report(), api.base()); },
        [&] { create_attachment(transport, TOKEN, {"SR-9", "m-1", "a.zip", "application/zip", 3, "00"}, api.base()); },
        [&] { complete_attachment(transport, TOKEN, "att-1", api.base()); },
    };
    for (const auto& call : calls) EXPECT_THAT(failure_of(call), ::testing::StartsWith("denied: "));
    // One request per call, in the order of the list, so the indexes below belong to the create
    // and complete calls.
    ASSERT_EQ(api.received.size(), 3u);
    EXPECT_EQ(api.received[1].target, "/api/support/requests/SR-9/attachments");
    EXPECT_EQ(api.received[2].target, "/api/support/attachments/att-1/complete");
    // Completing has nothing to tell, but still posts an empty JSON object.
    EXPECT_EQ(api.received[2].body, "{}");
    EXPECT_EQ(api.received[1].header("Idempotency-Key"), "<absent>");
}

TEST(SupportHttps, RedirectsStayWithinTheOrigin) {
    FakeServer other([](const Received&) { return reply(201, "Created", REQUEST_OK); });
    FakeServer api([&](const Received& r) {
        // The suffix "/requests" does not match "/requests2", so the first hop stays on this
        // server and the second one points to the other. The two origins differ only in their
        // port, which is enough to make them different.
        if (r.target.endsWith("/requests"))
            return reply(307, "Temporary Redirect", "{}", {{"Location", "/api/support/requests2"}});
        if (r.target.endsWith("/requests2"))
            return reply(307, "Temporary Redirect", "{}",
                         {{"Location", (other.origin() + "/api/support/requests").toUtf8()}});
        return reply(404, "Not Found", "{}");
    });
    auto transport = test_transport();
    const std::string failure = failure_of([&] { submit_request(transport, TOKEN, report(), api.base()); });
    EXPECT_THAT(failure, ::testing::StartsWith("api: could not reach the support service: "));
    ASSERT_EQ(api.received.size(), 2u);  // the same-origin hop was followed
    // Within the origin the credential goes along with the redirected request.
    EXPECT_EQ(api.received[1].header("Authorization"), QByteArray("Bearer ") + TOKEN);
    EXPECT_TRUE(other.received.empty());
}

// The upload address comes from the support service and leads to another origin. The test first
// obtains it through create_attachment(), then uploads and compares what the storage received.
TEST(SupportHttps, UploadSendsExactlyTheAuthorizedHeadersToTheStorageOrigin) {
    FakeServer storage([](const Received&) { return reply(200, "OK", "<ok/>"); });
    CreatedAttachment created;
    FakeServer api([&](const Received&) {
        // The escaped slash in the query must arrive as %2F. Decoding or encoding it again would
        // change an address that carries a signature.
        const QByteArray url = (storage.origin() + "/bucket/k.zip?X-Sig=a%2Fb&X-Exp=60").toUtf8();
        return reply(201, "Created",
                     R"({"attachment": {"id": "att-1"}, "upload": {"url": ")" + url +
                         R"(", "method": "PUT", "headers": {"Content-Type": "application/zip", "x-amz-meta-k": "v 1"},)"
                         R"( "expires_at": "soon"}})");
    });
    auto transport = test_transport();
    on_worker([&] {
        created = create_attachment(transport, TOKEN, {"SR-9", "m-1", "k.zip", "application/zip", 7, "ab"}, api.base());
    });
    // The payload is seven bytes: two letters, two control bytes and "zip". That is the size
    // declared when the attachment was created, and the Content-Length expected below.
    EXPECT_EQ(failure_of([&] { upload_attachment(transport, created, "PK\x03\x04zip"); }), "<none>");
    ASSERT_EQ(storage.received.size(), 1u);
    const Received& put = storage.received[0];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.target, "/bucket/k.zip?X-Sig=a%2Fb&X-Exp=60");
    EXPECT_EQ(put.body, "PK\x03\x04zip");
    QList<std::pair<QByteArray, QByteArray>> expected = {
        {"Host", storage.origin().mid(8).toUtf8()},
        {"Content-Type", "application/zip"},
        {"x-amz-meta-k", "v 1"},
        {"Content-Length", "7"},
        {"Connection", "close"},
    };
    EXPECT_EQ(put.headers, expected);

    // A refusal and a redirect are both the storage's answer: nothing is followed.
    FakeServer refusing([&](const Received&) {
        return reply(307, "Temporary Redirect", "", {{"Location", storage.origin().toUtf8() + "/x"}});
    });
    // Reuses the authorised upload with another address, so just the storage's answer differs.
    created.upload_url = (refusing.origin() + "/bucket/k.zip").toStdString();
    EXPECT_EQ(failure_of([&] { upload_attachment(transport, created, "zip"); }),
              "upload: the storage provider refused the upload (HTTP 307)");
    // Still one request from the first upload: the redirect back to this server was not followed.
    EXPECT_EQ(storage.received.size(), 1u);
}

// Each failure is reproduced in turn: no answer, an untrusted certificate, a wrong scheme and a
// failed upload. The first three texts are compared in full, so an address slipping into them
// would be noticed.
TEST(SupportHttps, TransportFailuresNameNoAddress) {
    auto transport = test_transport();
    FakeServer silent([](const Received&) { return [] { Reply r; r.silent = true; return r; }(); });
    // The last argument is the time limit in seconds, kept short because the server never answers.
    EXPECT_EQ(failure_of([&] { submit_request(transport, TOKEN, report(), silent.base(), 0.3); }),
              "api: could not reach the support service: the connection timed out");
    // A server whose certificate the client does not trust.
    QtSupportTransport untrusting;
    FakeServer api([](const Received&) { return reply(201, "Created", REQUEST_OK); });
    EXPECT_EQ(failure_of([&] { submit_request(untrusting, TOKEN, report(), api.base()); }),
              "api: could not reach the support service: the secure connection could not be established");
    // The scheme alone decides this case: the error speaks of the address, not of a failed
    // connection.
    EXPECT_EQ(failure_of([&] { submit_request(transport, TOKEN, report(), "http://127.0.0.1:9/api"); }),
              "api: could not reach the support service: the address is not an https address");
    // The query carries a signature that would let its holder upload, so the error may name the
    // kind of failure but must not repeat the address.
    CreatedAttachment upload{"a", "https://127.0.0.1:9/k.zip?sig=SECRETSIG", "PUT", {}, ""};
    const std::string failure = failure_of([&] { upload_attachment(transport, upload, "zip"); });
    EXPECT_THAT(failure, ::testing::StartsWith("upload: could not reach the storage provider: "));
    EXPECT_THAT(failure, ::testing::Not(HasSubstr("SECRETSIG")));
}

TEST(SupportHttps, CredentialAppearsInNoLogErrorOrResult) {
    // Starts before the first call, so log records from the whole exchange are captured.
    kelvara::testing::LogCapture capture;
    FakeServer storage([](const Received&) { return reply(403, "Forbidden", "denied"); });
    // Submitting and creating succeed, and anything else, here the complete call, falls through to
    // the 500. With the storage's 403 this gives both results and errors to search.
    FakeServer api([&](const Received& r) {
        if (r.target.endsWith("/requests")) return reply(201, "Created", REQUEST_OK);
        if (r.target.endsWith("/attachments")) {
            const QByteArray url = (storage.origin() + "/k.zip").toUtf8();
            return reply(201, "Created",
                         R"({"attachment": {"id": "att-1"}, "upload": {"url": ")" + url +
                             R"(", "method": "PUT", "headers": {}, "expires_at": "x"}})");
        }
        return reply(500, "Internal Server Error", "oops");
    });
    auto transport = test_transport();
    std::vector<std::string> texts;
    // The four calls run in sequence on one worker, each using ids returned by an earlier one. The
    // last two are expected to fail and are caught one by one, so the failed upload does not keep
    // the complete call from running.
    on_worker([&] {
        const SubmittedRequest s = submit_request(transport, TOKEN, report(), api.base());
        texts.insert(texts.end(), {s.public_id, s.request_type, s.status, s.subject, s.message_id});
        const CreatedAttachment c =
            create_attachment(transport, TOKEN, {s.public_id, s.message_id, "k.zip", "application/zip", 3, "ab"}, api.base());
        texts.insert(texts.end(), {c.id, c.upload_url, c.upload_method, c.expires_at});
        for (const auto& [n, v] : c.upload_headers) texts.insert(texts.end(), {n, v});
        try {
            upload_attachment(transport, c, "zip");
        } catch (const std::exception& e) {
            texts.push_back(e.what());
        }
        try {
            complete_attachment(transport, TOKEN, c.id, api.base());
        } catch (const std::exception& e) {
            texts.push_back(e.what());
        }
    });
    // Five fields of the request, four of the attachment and two error texts make eleven. The
    // bound guards against a search that passes because little was collected.
    EXPECT_GE(texts.size(), 10u);
    ASSERT_TRUE(storage.received.size() == 1u);
    // The storage is another party than the support service, so the credential must not be sent to
    // it.
    EXPECT_EQ(storage.received[0].header("Authorization"), "<absent>");
    for (const auto& record : capture.records()) {
        texts.push_back(record.message);
        // An exception attached to a log record has its own text, which could carry the credential
        // even when the message does not.
        if (record.exc_text) texts.push_back(*record.exc_text);
    }
    EXPECT_FALSE(capture.records().empty());  // the 500 was logged
    for (const std::string& t : texts) EXPECT_THAT(t, ::testing::Not(HasSubstr(TOKEN)));
}

}  // namespace
}  // namespace kelvara::ui
