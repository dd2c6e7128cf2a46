#pragma once
// The client of the product's support web service: the request envelope every
// support call goes through, and the call that creates a support request.
// The HTTP exchange itself is behind SupportTransport (the user-interface
// layer provides the real one), so this module holds every rule about what
// is sent and how the reply is read, and stays free of any network library.
//
// The support credential goes into the "Authorization" header of the
// envelope and nowhere else: no log line, no error text, no result carries it.
#include "shared/json/json_value.h"
#include "shared/program/errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::support {

// The product web site's origin (https://host[:port]), fixed at build time;
// empty when the build names none, and then no support call can be made.
std::string website_origin();
// The origin followed by "/api/support"; empty without an origin.
std::string support_api_base_url();

inline constexpr double TIMEOUT_S = 10.0;
inline constexpr double UPLOAD_TIMEOUT_S = 120.0;
inline constexpr std::size_t MAX_REQUEST_BODY_BYTES = 32768;
inline constexpr std::size_t MAX_RESPONSE_BYTES = 65536;

// Failures of a support call; every text is fit to show after the window's
// own sentence.
class SupportApiError : public Error {
public:
    using Error::Error;
};
// The service answered HTTP 401 (the credential was refused or is missing).
class SupportRequestDenied : public SupportApiError {
public:
    using SupportApiError::SupportApiError;
};
// A create or complete reply lacks what the program needs.
class SupportAttachmentError : public SupportApiError {
public:
    using SupportApiError::SupportApiError;
};
// The upload to the storage location failed.
class SupportAttachmentUploadError : public SupportApiError {
public:
    using SupportApiError::SupportApiError;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class RedirectRule {
    SameOrigin,  // follow a redirect only to the request's own origin
    None,        // follow none: a 3xx answer is the answer
};

struct HttpRequest {
    std::string method;
    std::string url;
    HeaderList headers;
    std::optional<std::string> body;
    double timeout_s = TIMEOUT_S;
    // At most this many bytes of the reply body are read; 0 reads none.
    std::size_t max_body_bytes = MAX_RESPONSE_BYTES + 1;
    RedirectRule redirects = RedirectRule::SameOrigin;
};

struct HttpResponse {
    // False when no HTTP status arrived (connection, TLS, time-out); then
    // `failure` describes it.
    bool answered = false;
    int status = 0;
    std::string reason;
    // The reply body, at most max_body_bytes of it.
    std::string body;
    // A transport failure after the status arrived (reading the body), or
    // before it. Composed by the transport from fixed phrases: it never
    // carries an address, a header or a body.
    std::string failure;
};

// One blocking HTTP exchange. Implementations may be called from any thread.
class SupportTransport {
public:
    virtual ~SupportTransport() = default;
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

// Where the support credential comes from; it is never kept in the settings.
class CredentialSource {
public:
    virtual ~CredentialSource() = default;
    // Empty when there is none.
    virtual std::string support_credential() const = 0;
};

// The variable the credential is read from at start-up.
inline constexpr const char* SUPPORT_TOKEN_VARIABLE = "KELVARA_SUPPORT_TOKEN";

// Reads KELVARA_SUPPORT_TOKEN once, when constructed.
class EnvironmentCredentialSource final : public CredentialSource {
public:
    EnvironmentCredentialSource();
    std::string support_credential() const override { return credential_; }

private:
    std::string credential_;
};

// The body encoding of the support API: JSON in UTF-8, members in the given
// order, every non-ASCII character as a \u escape (surrogate pairs beyond the
// Basic Multilingual Plane), a blank after each comma and colon. Text that is
// not valid UTF-8 is written with U+FFFD in place of each bad byte.
std::string encode_request_body(const JsonValue& body);

struct SubmittedRequest {
    std::string public_id;
    std::string request_type;
    std::string status;
    std::string subject;
    std::string message_id;  // empty when the reply named no message
};

// The envelope: every support API call goes through it. Returns the reply's
// JSON object; throws the SupportApiError family as described in the .cpp.
JsonValue::Object support_request(SupportTransport& transport, const std::string& method, const std::string& path,
                                  const std::string& credential, const std::optional<JsonValue>& body,
                                  const std::optional<std::string>& idempotency_key,
                                  const std::string& base_url = support_api_base_url(), double timeout_s = TIMEOUT_S);

struct SubmitRequestArgs {
    std::string request_type;  // "bug" or "feature"
    std::string subject;
    std::string body;
    std::string app_version;
    std::string platform;
    bool email_notifications_enabled = false;
    std::string idempotency_key;
    std::optional<std::string> crash_fingerprint;
};

// The size in bytes of the body submit_request would send for `args`; above
// MAX_REQUEST_BODY_BYTES the request is refused before anything is sent.
std::size_t encoded_submit_size(const SubmitRequestArgs& args);

SubmittedRequest submit_request(SupportTransport& transport, const std::string& credential,
                                const SubmitRequestArgs& args, const std::string& base_url = support_api_base_url(),
                                double timeout_s = TIMEOUT_S);

// A reply member's value as text: a text as it is, anything else as its
// compact JSON text.
std::string reply_text(const JsonValue& value);

// A new random idempotency key (a UUID in its canonical lower-case form).
std::string new_idempotency_key();

}  // namespace kelvara::support
