/*
 * Downloads one URL into a file while blocking the caller: a local event loop runs until the reply
 * finishes, and readyRead writes the data in pieces meanwhile. The verdict comes afterwards, from
 * the more specific causes to the more general, each thrown as a DownloadError. http_pack_fetcher
 * binds the time limit and returns the two-argument form that a PackFetcher takes.
 */
#include "ui/main_window/target/pack_http_fetcher.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <fmt/format.h>

#include <memory>

namespace kelvara::ui {

void fetch_over_http(const std::string& url, const std::filesystem::path& destination, int stall_timeout_ms) {
    QFile out(QString::fromStdString(destination.string()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw packs::DownloadError("NetworkError", fmt::format("{} cannot be written: {}", destination.string(),
                                                               out.errorString().toStdString()));
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    // A stalled transfer (connecting included) ends with a time-out error.
    request.setTransferTimeout(stall_timeout_ms);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Declared after the manager, so the reply is destroyed first.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    qint64 received = 0;
    bool write_failed = false;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] {
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        if (out.write(chunk) != chunk.size()) write_failed = true;
    });
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A quit sent before exec() is lost, so a reply that has already finished must not enter the
    // loop.
    if (!reply->isFinished()) loop.exec();
    const QByteArray rest = reply->readAll();
    received += rest.size();
    if (out.write(rest) != rest.size()) write_failed = true;
    out.close();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Checked first because Qt also sets error() for such a status, which would come out as
    // NetworkError.
    if (status.isValid() && status.toInt() >= 400) {
        throw packs::DownloadError(
            "HTTPError", fmt::format("HTTP {} ({}) from {}", status.toInt(),
                                     reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString(),
                                     url));
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // 600 of 1000 announced bytes ends here even if the connection broke; without a length header
    // the test is skipped.
    if (length.isValid() && received < length.toLongLong()) {
        throw packs::DownloadError("IncompleteDownload",
                                   fmt::format("received {} of {} bytes from {}", received, length.toLongLong(), url));
    }
    if (reply->error() != QNetworkReply::NoError) {
        throw packs::DownloadError("NetworkError", fmt::format("{} ({})", reply->errorString().toStdString(), url));
    }
    if (write_failed) throw packs::DownloadError("NetworkError", destination.string() + " could not be written");
}

packs::PackFetcher http_pack_fetcher(int stall_timeout_ms) {
    return [stall_timeout_ms](const std::string& url, const std::filesystem::path& destination) {
        fetch_over_http(url, destination, stall_timeout_ms);
    };
}

}  // namespace kelvara::ui
