#pragma once
// The HTTP(S) exchange of the support client over Qt Network. Support API
// calls go through Qt's network access manager and follow a redirect only
// within their own origin; the attachment upload is written by hand over one
// TLS socket, so that it carries exactly the headers it was handed (Qt's
// manager adds a user agent, encodings and languages of its own) and follows
// no redirect at all. Only https addresses are accepted; plain http only to
// the loopback address, and only when the options allow it (tests).
// Failure texts are fixed phrases: never an address, a header or a body.
#include "core/product/support_client.h"

#include <QSslConfiguration>

#include <optional>

namespace kelvara::ui {

struct SupportTransportOptions {
    // The TLS configuration to verify servers with; absent: the system's.
    std::optional<QSslConfiguration> tls;
    bool allow_loopback_http = false;
};

class QtSupportTransport final : public support::SupportTransport {
public:
    explicit QtSupportTransport(SupportTransportOptions options = {}) : options_(std::move(options)) {}
    support::HttpResponse send(const support::HttpRequest& request) override;

private:
    SupportTransportOptions options_;
};

}  // namespace kelvara::ui
