/*
 * Talks to the support service: it encodes a request as JSON, sends it through the caller's
 * SupportTransport and checks the reply before handing it on. submit_request builds the body and
 * passes it to support_request, which adds the headers, enforces the size limits and turns
 * refusals, lost connections and malformed replies into exceptions. The returned object is then
 * reduced to a SubmittedRequest. The JSON writer here produces strings in ASCII only, and
 * encoded_submit_size uses the same body builder and writer, so its count matches what is sent.
 */
#include "core/product/support_client.h"

#include "shared/json/json_convert.h"
#include "shared/json/json_read.h"
#include "shared/program/build_info.h"
#include "shared/program/log.h"

#include <QString>
#include <QUuid>

#include <fmt/format.h>

#include <cstdlib>

#ifndef KELVARA_WEBSITE_ORIGIN
#define KELVARA_WEBSITE_ORIGIN ""
#endif

namespace kelvara::support {
namespace {

const log::Logger& logger() {
    // Created at the first call and shared from then on.
    static const log::Logger instance = log::get_logger("core.support_client");
    return instance;
}

constexpr std::size_t LOG_SNIPPET_BYTES = 200;

// Decodes one UTF-8 sequence at s[i]; on a malformed one gives U+FFFD and
// advances by one byte.
char32_t next_code_point(const std::string& s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The lead byte gives the number of bytes that follow and the first bits of the value; `min`
    // is the smallest value that needs this length. E2 82 AC starts with 2, grows to 0x82 and ends
    // as U+20AC.
    if ((lead & 0xE0) == 0xC0) extra = 1, cp = lead & 0x1F, min = 0x80;
    else if ((lead & 0xF0) == 0xE0) extra = 2, cp = lead & 0x0F, min = 0x800;
    else if ((lead & 0xF8) == 0xF0) extra = 3, cp = lead & 0x07, min = 0x10000;
    else {
        ++i;
        return 0xFFFD;
    }
    // The text ends inside the sequence. Only the lead byte is used up, so a final E2 82 gives two
    // U+FFFD, one for each byte.
    if (i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char c = byte(i + static_cast<std::size_t>(k));
        if ((c & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below the minimum of 0x80), values past the end
    // of Unicode and surrogate halves.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

void append_escaped(std::string& out, const std::string& text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = next_code_point(text, i);
        // In these cases `continue` goes on with the while loop, skipping the general escaping
        // below.
        switch (cp) {
            case U'"': out += "\\\""; continue;
            case U'\\': out += "\\\\"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\t': out += "\\t"; continue;
            case U'\b': out += "\\b"; continue;
            case U'\f': out += "\\f"; continue;
            default: break;
        }
        if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
        } else {
            // Code points above U+FFFF need a surrogate pair. For U+1F600, v is 0xF600: its upper
            // bits, 0x3D, give d83d and its lower ten, 0x200, give de00.
            const char32_t v = cp - 0x10000;
            out += fmt::format("\\u{:04x}\\u{:04x}", static_cast<unsigned>(0xD800 + (v >> 10)),
                               static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        }
    }
    out += '"';
}

// Calls itself for nested arrays and objects, with ", " and ": " as separators. Strings and keys
// go through append_escaped; the remaining kinds are left to to_json_text.
void append_value(std::string& out, const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::String:
            append_escaped(out, value.as_string());
            return;
        case JsonValue::Kind::Array: {
            out += '[';
            bool first = true;
            for (const auto& item : value.as_array()) {
                if (!first) out += ", ";
                first = false;
                append_value(out, item);
            }
            out += ']';
            return;
        }
        case JsonValue::Kind::Object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.as_object()) {
                if (!first) out += ", ";
                first = false;
                append_escaped(out, key);
                out += ": ";
                append_value(out, item);
            }
            out += '}';
            return;
        }
        default:
            out += to_json_text(value);
            return;
    }
}

std::string utf8_with_replacement(const std::string& bytes) {
    // Malformed bytes become U+FFFD, including a character cut in half at the end of a log
    // snippet.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace

std::string website_origin() { return KELVARA_WEBSITE_ORIGIN; }

std::string support_api_base_url() {
    const std::string origin = website_origin();
    // An empty origin gives an empty address instead of a bare "/api/support"; support_request
    // refuses an empty address before sending.
    return origin.empty() ? std::string() : origin + "/api/support";
}

EnvironmentCredentialSource::EnvironmentCredentialSource() {
    // The variable is read once, at construction; later changes to the environment are not seen by
    // this object.
    if (const char* value = std::getenv(SUPPORT_TOKEN_VARIABLE)) credential_ = value;
}

std::string encode_request_body(const JsonValue& body) {
    std::string out;
    append_value(out, body);
    return out;
}

std::string reply_text(const JsonValue& value) {
    // A string comes back without quotes or escapes; any other value comes back as its JSON text.
    return value.is_string() ? value.as_string() : to_json_text(value);
}

std::string new_idempotency_key() {
    // A UUID in lower case without braces, 36 characters with its hyphens.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

JsonValue::Object support_request(SupportTransport& transport, const std::string& method, const std::string& path,
                                  const std::string& credential, const std::optional<JsonValue>& body,
                                  const std::optional<std::string>& idempotency_key, const std::string& base_url,
                                  double timeout_s) {
    if (base_url.empty()) throw SupportApiError("this build names no support service address");
    HttpRequest request;
    request.method = method;
    request.url = base_url + path;
    request.timeout_s = timeout_s;
    // One byte above the limit is allowed so that the size check below can tell a reply of exactly
    // the limit from a longer one.
    request.max_body_bytes = MAX_RESPONSE_BYTES + 1;
    request.redirects = RedirectRule::SameOrigin;
    const std::string version = app_version();
    request.headers = {{"Accept", "application/json"},
                       {"User-Agent", "Kelvara-Desktop/" + (version.empty() ? std::string("unknown") : version)},
                       {"Authorization", "Bearer " + credential}};
    // Without a body neither Content-Type nor Idempotency-Key is sent, even when a key was given.
    if (body) {
        std::string encoded = encode_request_body(*body);
        if (encoded.size() > MAX_REQUEST_BODY_BYTES) throw SupportApiError("the request is too large to send");
        request.headers.emplace_back("Content-Type", "application/json");
        if (idempotency_key && !idempotency_key->empty()) request.headers.emplace_back("Idempotency-Key", *idempotency_key);
        request.body = std::move(encoded);
    }

    const HttpResponse response = transport.send(request);
    // 401 is tested before the other statuses because it has its own exception type, which lets
    // callers tell a refused credential from other failures.
    if (response.answered && response.status == 401) {
        throw SupportRequestDenied(
            "the support service did not accept this installation's support credential (it may be missing or "
            "have been revoked)");
    }
    if (response.answered && !is_success(response.status)) {
        // The start of the reply goes to the log only; the exception carries just the status and
        // the reason.
        const std::string snippet = utf8_with_replacement(response.body.substr(0, LOG_SNIPPET_BYTES));
        logger().warning("Support API {} {} -> HTTP {}: {}", method, path, response.status, snippet);
        const std::string described = response.reason.empty()
                                          ? fmt::format("HTTP {}", response.status)
                                          : fmt::format("HTTP {} ({})", response.status, response.reason);
        throw SupportApiError("could not reach the support service: " + described);
    }
    // Reached with a 2xx status or no answer at all. A failure reported along with a 2xx status
    // still counts, so such a reply is not parsed.
    if (!response.answered || !response.failure.empty()) {
        throw SupportApiError("could not reach the support service: " +
                              (response.failure.empty() ? std::string("no answer") : response.failure));
    }
    if (response.body.size() > MAX_RESPONSE_BYTES) {
        throw SupportApiError("the support service's response is implausibly large");
    }
    rapidjson::Document document;
    const JsonParseResult parsed =
        parse_json_document(document, response.body, JsonSpecials::Refused, JsonLimits{MAX_RESPONSE_BYTES, MAX_JSON_DEPTH});
    if (parsed.IsError()) {
        throw SupportApiError(fmt::format("the support service's response is not valid JSON: {} (at byte {})",
                                          parsed.reason(), parsed.Offset()));
    }
    JsonValue value;
    try {
        // The conversion can still refuse a document that parsed; its error is kept as the cause
        // of the one thrown here.
        value = from_rapidjson(document);
    } catch (const Error& e) {
        throw_with_cause(SupportApiError(std::string("the support service's response is not valid JSON: ") + e.what()));
    }
    // Callers look up members by key, so valid JSON such as an array or a number is refused too.
    if (!value.is_object()) throw SupportApiError("the support service's response is not a JSON object");
    return value.as_object();
}

namespace {

JsonValue submit_request_body(const SubmitRequestArgs& args) {
    JsonValue::Object body;
    body.insert_or_assign("type", JsonValue(args.request_type));
    body.insert_or_assign("subject", JsonValue(args.subject));
    body.insert_or_assign("body", JsonValue(args.body));
    body.insert_or_assign("app_version", JsonValue(args.app_version));
    body.insert_or_assign("platform", JsonValue(args.platform));
    body.insert_or_assign("email_notifications_enabled", JsonValue(args.email_notifications_enabled));
    // The key is left out altogether when there is no fingerprint, not sent as null.
    if (args.crash_fingerprint) body.insert_or_assign("crash_fingerprint", JsonValue(*args.crash_fingerprint));
    return JsonValue(std::move(body));
}

}  // namespace

std::size_t encoded_submit_size(const SubmitRequestArgs& args) {
    // Counts the body alone; the idempotency key travels as a header and adds nothing. Callers can
    // compare the result with MAX_REQUEST_BODY_BYTES before they submit.
    return encode_request_body(submit_request_body(args)).size();
}

SubmittedRequest submit_request(SupportTransport& transport, const std::string& credential,
                                const SubmitRequestArgs& args, const std::string& base_url, double timeout_s) {
    const JsonValue::Object reply = support_request(transport, "POST", "/requests", credential,
                                                    submit_request_body(args), args.idempotency_key, base_url,
                                                    timeout_s);
    const JsonValue* request = reply.find("request");
    // `request` points into `reply`, which must therefore outlive the reads through `field` below.
    if (request == nullptr || !request->is_object()) {
        throw SupportApiError("the support service's response did not include the request");
    }
    // Each field read this way is required, and a missing one ends the call with an error that
    // names it. Values that are not strings are accepted as their JSON text.
    const auto field = [&](const char* key) {
        const JsonValue* v = request->as_object().find(key);
        if (v == nullptr) throw SupportApiError(fmt::format("the support service's response is missing '{}'", key));
        return reply_text(*v);
    };
    SubmittedRequest result;
    result.public_id = field("public_id");
    result.request_type = field("type");
    result.status = field("status");
    result.subject = field("subject");
    // The message is optional: when it or its id is absent, message_id keeps its default and the
    // submission still counts as done.
    if (const JsonValue* message = reply.find("message"); message != nullptr && message->is_object()) {
        if (const JsonValue* id = message->as_object().find("id")) result.message_id = reply_text(*id);
    }
    return result;
}

}  // namespace kelvara::support
