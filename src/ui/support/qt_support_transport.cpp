/*
 * Performs one blocking HTTP exchange per call and reports a status, a failure phrase or both. The
 * entry point at the end checks the address before anything is sent, then lets the redirect rule
 * pick the path: no redirects means a request written by hand to a socket, anything else goes
 * through Qt's manager. Both paths run a local event loop on the calling thread, and their network
 * objects live only as long as the call.
 */
#include "ui/support/qt_support_transport.h"

#include "ui/support/capped_reply.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace kelvara::ui {
namespace {

using support::HttpRequest;
using support::HttpResponse;

// Fractions of a millisecond are dropped: 2.5 s gives 2500, 0.0004 s would give 0. The floor of 1
// matters because Qt takes a transfer time-out of 0 as none at all.
int timeout_ms(double seconds) { return std::max(1, static_cast<int>(seconds * 1000.0)); }

// Judges the host as written, without a name lookup: another name that resolves to the loopback
// address does not count. QHostAddress stays null for text that is not a literal IP address.
bool is_loopback(const QUrl& url) {
    const QString host = url.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Empty when the address may be used; else why not (a fixed phrase).
std::string refuse_address(const QUrl& url, const SupportTransportOptions& options) {
    if (!url.isValid() || url.host().isEmpty()) return "the address is not a valid web address";
    if (url.scheme() == QStringLiteral("https")) return {};
    if (url.scheme() == QStringLiteral("http") && options.allow_loopback_http && is_loopback(url)) return {};
    return "the address is not an https address";
}

std::string describe(QNetworkReply::NetworkError code) {
    switch (code) {
        case QNetworkReply::ConnectionRefusedError: return "the connection was refused";
        case QNetworkReply::RemoteHostClosedError: return "the server closed the connection";
        case QNetworkReply::HostNotFoundError: return "the server's name could not be resolved";
        case QNetworkReply::TimeoutError:
        // A transfer time-out makes Qt abort the reply, which then carries this code. Aborting at
        // the size cap gives the same code, so send_managed rules that case out before asking for
        // a phrase.
        case QNetworkReply::OperationCanceledError: return "the connection timed out";
        case QNetworkReply::SslHandshakeFailedError: return "the secure connection could not be established";
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError: return "the network is not available";
        case QNetworkReply::InsecureRedirectError: return "a redirect to another address was refused";
        case QNetworkReply::TooManyRedirectsError: return "too many redirects";
        default: return fmt::format("network error {}", static_cast<int>(code));
    }
}

std::string describe(QAbstractSocket::SocketError code) {
    switch (code) {
        case QAbstractSocket::ConnectionRefusedError: return "the connection was refused";
        case QAbstractSocket::RemoteHostClosedError: return "the server closed the connection";
        case QAbstractSocket::HostNotFoundError: return "the server's name could not be resolved";
        case QAbstractSocket::SocketTimeoutError: return "the connection timed out";
        case QAbstractSocket::SslHandshakeFailedError: return "the secure connection could not be established";
        case QAbstractSocket::NetworkError: return "the network is not available";
        default: return fmt::format("socket error {}", static_cast<int>(code));
    }
}

// A support API call through the network access manager.
HttpResponse send_managed(const HttpRequest& in, const QUrl& url, const SupportTransportOptions& options) {
    // Must outlive the reply, which is its child; declared first, it is destroyed last.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeout_ms(in.timeout_s));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         in.redirects == support::RedirectRule::SameOrigin ? QNetworkRequest::SameOriginRedirectPolicy
                                                                            : QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (options.tls) request.setSslConfiguration(*options.tls);
    for (const auto& [name, value] : in.headers) {
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    const QByteArray body = in.body ? QByteArray::fromStdString(*in.body) : QByteArray();
    std::unique_ptr<QNetworkReply> reply(
        manager.sendCustomRequest(request, QByteArray::fromStdString(in.method), body));

    HttpResponse out;
    // Reads at most max_body_bytes; reaching them ends the transfer (the
    // caller asked for one byte past its limit, to tell an oversized reply).
    const bool over_cap = read_capped_reply(*reply, out.body, in.max_body_bytes);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        out.answered = true;
        out.status = status.toInt();
        out.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
    }
    const QNetworkReply::NetworkError error = reply->error();
    // Error codes of these two ranges only restate an HTTP status.
    const bool restates_status = out.answered && ((error >= QNetworkReply::ContentAccessDenied &&
                                                   error <= QNetworkReply::UnknownContentError) ||
                                                  (error >= QNetworkReply::InternalServerError &&
                                                   error <= QNetworkReply::UnknownServerError));
    // A 404 arrives as ContentNotFoundError and leaves `failure` empty, since the status says it
    // all. A connection that times out in mid-body is both answered and failed, while the cap's
    // own abort is no failure.
    if (error != QNetworkReply::NoError && !over_cap && !restates_status) out.failure = describe(error);
    return out;
}

bool header_text_ok(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Spaces, control characters, colons and non-ASCII bytes would break the `name: value` form. The
// empty check is needed because all_of holds for an empty string.
bool token_ok(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F && c != ':';
    });
}

// The request target exactly as the address spells it (a signed query must
// reach the server byte for byte), without the fragment.
std::string request_target(const std::string& address) {
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string::npos) return "/";
    // Searching from past the "://" keeps its slashes from being taken as the path. After the
    // host, `/a?b=1#c` gives `/a?b=1`, `?b=1` gives `/?b=1`, and `#c` is emptied and gives `/`.
    const auto start = address.find_first_of("/?#", scheme_end + 3);
    if (start == std::string::npos) return "/";
    std::string target = address.substr(start);
    if (const auto hash = target.find('#'); hash != std::string::npos) target.erase(hash);
    if (target.empty()) return "/";
    if (target[0] == '?') target.insert(target.begin(), '/');
    return target;
}

// The upload: one request over one connection, exactly the handed headers
// plus the framing (Host, Content-Length, Connection); the reply's status
// line is read and nothing more.
HttpResponse send_raw(const HttpRequest& in, const QUrl& url, const SupportTransportOptions& options) {
    HttpResponse out;
    const std::string target = request_target(in.url);
    // The target comes from the address text, not from the parsed QUrl, so it is checked here: a
    // space or line break would split the request line.
    if (!std::all_of(target.begin(), target.end(),
                     [](char c) { return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F; })) {
        out.failure = "the address is not a valid web address";
        return out;
    }
    bool has_host = false, has_length = false, has_connection = false;
    // All headers are checked before the socket is opened, so one malformed header means nothing
    // is sent. Names are lower-cased only for comparison; a framing header the caller supplied is
    // sent as it is and not added again.
    for (const auto& [name, value] : in.headers) {
        if (!token_ok(name) || !header_text_ok(value)) {
            out.failure = "the upload authorization carries a malformed header";
            return out;
        }
        const QByteArray lower = QByteArray::fromStdString(name).toLower();
        has_host |= lower == "host";
        has_length |= lower == "content-length";
        has_connection |= lower == "connection";
    }
    const std::string body = in.body.value_or(std::string());
    const bool tls = url.scheme() == QStringLiteral("https");
    const int port = url.port(tls ? 443 : 80);

    std::string head = in.method + " " + target + " HTTP/1.1\r\n";
    if (!has_host) {
        std::string host = url.host(QUrl::FullyEncoded).toStdString();
        // Only an IPv6 literal has a colon here, as QUrl returns it without brackets. The port is
        // added only when the address spells one out: `::1` with port 8080 becomes `[::1]:8080`.
        if (host.find(':') != std::string::npos) host = "[" + host + "]";
        if (url.port() != -1) host += ":" + std::to_string(port);
        head += "Host: " + host + "\r\n";
    }
    for (const auto& [name, value] : in.headers) head += name + ": " + value + "\r\n";
    if (!has_length) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (!has_connection) head += "Connection: close\r\n";
    head += "\r\n";

    QSslSocket socket;
    if (options.tls) socket.setSslConfiguration(*options.tls);
    QEventLoop loop;
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(timeout_ms(in.timeout_s));
    std::string failure;
    QByteArray received;
    bool done = false;
    // The first outcome wins and later signals cannot overwrite it. An empty reason means reading
    // stopped without a transport error.
    const auto finish = [&](std::string why) {
        if (done) return;
        done = true;
        failure = std::move(why);
        loop.quit();
    };
    const auto send_all = [&] {
        stall.start();
        socket.write(head.data(), static_cast<qint64>(head.size()));
        socket.write(body.data(), static_cast<qint64>(body.size()));
    };
    QObject::connect(&stall, &QTimer::timeout, [&] { finish("the connection timed out"); });
    // Progress in either direction restarts the timer, so the time-out limits silence and not the
    // whole upload: with 30 s, a five-minute transfer goes on as long as no gap reaches 30 s.
    QObject::connect(&socket, &QSslSocket::bytesWritten, [&] { stall.start(); });
    QObject::connect(&socket, &QSslSocket::readyRead, [&] {
        stall.start();
        received += socket.read(8192);
        // One full line is enough, so an answer that comes before the body is fully sent ends the
        // upload there. The size bound stops reading from a server that does not end its line.
        if (received.contains("\r\n") || received.size() > 8192) finish({});
    });
    QObject::connect(&socket, &QSslSocket::errorOccurred, [&](QAbstractSocket::SocketError code) {
        if (code == QAbstractSocket::RemoteHostClosedError && received.contains("\r\n")) return finish({});
        finish(describe(code));
    });
    QObject::connect(&socket, &QSslSocket::sslErrors, [&](const QList<QSslError>&) {
        finish("the secure connection could not be established");
    });
    if (tls) {
        // Waits for `encrypted`, not `connected`, so the headers and body are handed over only
        // after the handshake has succeeded.
        QObject::connect(&socket, &QSslSocket::encrypted, send_all);
        socket.connectToHostEncrypted(url.host(), static_cast<quint16>(port));
    } else {
        QObject::connect(&socket, &QSslSocket::connected, send_all);
        socket.connectToHost(url.host(), static_cast<quint16>(port));
    }
    stall.start();
    // If finish has already run, its quit reached a loop that was not yet running and had no
    // effect. Entering the loop then would never return, as finish ignores later calls.
    if (!done) loop.exec();
    stall.stop();
    socket.abort();

    const qsizetype line_end = received.indexOf("\r\n");
    if (line_end > 0) {
        // "HTTP/1.1 200 OK"
        const QList<QByteArray> parts = received.left(line_end).split(' ');
        bool ok = false;
        const int status = parts.size() >= 2 && parts[0].startsWith("HTTP/") ? parts[1].toInt(&ok) : 0;
        if (ok) {
            out.answered = true;
            out.status = status;
            // Cut by length, not taken from `parts`, as the phrase may hold spaces: for `HTTP/1.1
            // 404 Not Found` the offset is 8 + 3 + 2 = 13, leaving `Not Found`.
            out.reason = parts.size() > 2 ? received.left(line_end).mid(parts[0].size() + parts[1].size() + 2).toStdString()
                                          : std::string();
            return out;
        }
        out.failure = "the server's answer is not HTTP";
        return out;
    }
    out.failure = failure.empty() ? std::string("the server closed the connection") : failure;
    return out;
}

}  // namespace

HttpResponse QtSupportTransport::send(const HttpRequest& request) {
    // StrictMode makes a malformed address invalid instead of letting Qt repair it, so
    // refuse_address turns it away.
    const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    if (std::string why = refuse_address(url, options_); !why.empty()) {
        return HttpResponse{.answered = false, .status = 0, .reason = {}, .body = {}, .failure = std::move(why)};
    }
    if (request.redirects == support::RedirectRule::None) return send_raw(request, url, options_);
    return send_managed(request, url, options_);
}

}  // namespace kelvara::ui
