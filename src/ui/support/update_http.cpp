/*
 * Makes one GET request and sorts its outcome into an HTTP status with its body, or a transport
 * error; status 0 means that no HTTP answer arrived.
 */
#include "ui/support/update_http.h"

#include "ui/support/capped_reply.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

namespace kelvara::ui {

update_check::HttpReply http_get_release(const std::string& url, double timeout_s, std::size_t read_limit) {
    update_check::HttpReply out;
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    // Strict parsing still accepts a relative address, which has neither scheme nor host, so both
    // are checked as well.
    if (!address.isValid() || address.scheme().isEmpty() || address.host().isEmpty()) {
        out.transport_error = "not a usable address: " + url;
        return out;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    request.setRawHeader("Accept", update_check::ACCEPT_HEADER);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(update_check::USER_AGENT));
    request.setTransferTimeout(static_cast<int>(timeout_s * 1000.0));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // Cutting at the limit aborts the reply and leaves it in an error state, so the flag is kept
    // to tell this from a real failure below.
    const bool cut_off = read_capped_reply(*reply, out.body, read_limit);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    out.status = status.isValid() ? status.toInt() : 0;
    out.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
    // A body cut off at the limit is the reader's decision, not a failure of the transfer.
    if (cut_off && out.status != 0) return out;
    if (out.status >= 400) return out;  // the status and its phrase are the reason
    // An answer that breaks off midway keeps its status and partial body but gets a transport
    // error too.
    if (reply->error() != QNetworkReply::NoError) {
        out.transport_error = reply->errorString().toStdString();
    } else if (out.status == 0) {
        out.transport_error = "no HTTP answer";
    }
    return out;
}

update_check::HttpGet http_release_getter() { return &http_get_release; }

}  // namespace kelvara::ui
