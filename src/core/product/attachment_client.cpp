/*
 * Sends a file to the support service in three steps that the caller runs in order.
 * create_attachment announces the file and gets back an id and an upload authorization,
 * upload_attachment sends the bytes to the authorized address, and complete_attachment tells the
 * service that the attachment with that id is complete. The first and last step go through
 * support_request with the credential, and a reply lacking a needed field throws
 * SupportAttachmentError. The upload uses the transport directly and throws
 * SupportAttachmentUploadError.
 */
#include "core/product/attachment_client.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace kelvara::support {
namespace {

// Never returns, which is why member() can dereference its pointer right after the null test.
[[noreturn]] void missing(const std::string& key) {
    throw SupportAttachmentError(fmt::format("the support service's response is missing '{}'", key));
}

// The reference points into the object, so the reply it came from must outlive its use.
const JsonValue& member(const JsonValue::Object& object, const std::string& key) {
    const JsonValue* value = object.find(key);
    if (value == nullptr) missing(key);
    return *value;
}

// The reply's size as an integer: an integer, a whole number or a text of
// decimal digits.
std::int64_t size_value(const JsonValue& value) {
    if (value.is_int()) return value.as_int();
    if (value.kind() == JsonValue::Kind::Double) {
        const double d = value.as_double();
        // The bounds lie just inside the range of a 64-bit integer (about 9.22e18); converting a
        // double beyond that range is undefined behaviour. NaN and infinities are refused too.
        if (std::isfinite(d) && d >= -9.2e18 && d <= 9.2e18) return static_cast<std::int64_t>(d);
        throw SupportAttachmentError("the support service's response has an unusable 'size_bytes': not a finite size");
    }
    if (value.is_string()) {
        std::string text = value.as_string();
        const auto first = text.find_first_not_of(" \t\r\n");
        const auto last = text.find_last_not_of(" \t\r\n");
        text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        std::int64_t out = 0;
        const char* begin = text.data();
        if (!text.empty() && text[0] == '+') ++begin;
        // from_chars skips neither blanks nor a "+", so both are removed first: " +2048 " gives
        // 2048. It stops at the first character it cannot use, so "12kB" ends early and is
        // refused, as are empty text and a value too large for 64 bits.
        const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), out);
        if (ec == std::errc() && end == text.data() + text.size() && begin != end) return out;
        throw SupportAttachmentError(fmt::format(
            "the support service's response has an unusable 'size_bytes': \"{}\" is not a whole number",
            value.as_string().substr(0, 40)));
    }
    throw SupportAttachmentError("the support service's response has an unusable 'size_bytes': not a number");
}

}  // namespace

CreatedAttachment create_attachment(SupportTransport& transport, const std::string& credential,
                                    const CreateAttachmentArgs& args, const std::string& base_url, double timeout_s) {
    JsonValue::Object body;
    body.insert_or_assign("message_id", JsonValue(args.message_id));
    body.insert_or_assign("filename", JsonValue(args.filename));
    body.insert_or_assign("content_type", JsonValue(args.content_type));
    body.insert_or_assign("size_bytes", JsonValue(args.size_bytes));
    body.insert_or_assign("sha256", JsonValue(args.sha256));
    const JsonValue::Object reply =
        support_request(transport, "POST", "/requests/" + args.public_id + "/attachments", credential,
                        JsonValue(std::move(body)), std::nullopt, base_url, timeout_s);

    const JsonValue* attachment = reply.find("attachment");
    const JsonValue* upload = reply.find("upload");
    // Both parts are tested for presence and type before as_object() is called on them below.
    if (attachment == nullptr || !attachment->is_object() || upload == nullptr || !upload->is_object()) {
        throw SupportAttachmentError(
            "the support service's response did not include the attachment or its upload authorization");
    }
    const auto& a = attachment->as_object();
    const auto& u = upload->as_object();
    CreatedAttachment out;
    out.id = reply_text(member(a, "id"));
    out.upload_url = reply_text(member(u, "url"));
    out.upload_method = reply_text(member(u, "method"));
    const JsonValue& headers = member(u, "headers");
    // Headers of the wrong type are reported in the same way as absent ones.
    if (!headers.is_object()) missing("headers");
    // The headers are kept as the service gave them, because upload_attachment sends exactly this
    // list with the file.
    for (const auto& [name, value] : headers.as_object()) out.upload_headers.emplace_back(name, reply_text(value));
    out.expires_at = reply_text(member(u, "expires_at"));
    return out;
}

void upload_attachment(SupportTransport& transport, const CreatedAttachment& attachment, const std::string& bytes,
                       double timeout_s) {
    // Tested before anything is sent; the request below is written for PUT alone.
    if (attachment.upload_method != "PUT") {
        throw SupportAttachmentUploadError("the support service authorized an unsupported upload method: " +
                                           attachment.upload_method);
    }
    HttpRequest request;
    request.method = "PUT";
    request.url = attachment.upload_url;
    // Only the authorized headers are set here. This function receives no support credential, so
    // none goes to the storage provider.
    request.headers = attachment.upload_headers;
    request.body = bytes;
    request.timeout_s = timeout_s;
    request.max_body_bytes = 0;
    // With no redirects followed, a 3xx answer reaches the status test below and throws like any
    // other status outside 200 to 299.
    request.redirects = RedirectRule::None;
    const HttpResponse response = transport.send(request);
    // The status is looked at only when an answer came; a transport failure is reported separately
    // below with its own text.
    if (response.answered && (response.status < 200 || response.status > 299)) {
        throw SupportAttachmentUploadError(
            fmt::format("the storage provider refused the upload (HTTP {})", response.status));
    }
    // The reply body is not read: a success status is the whole answer.
    if (!response.answered) {
        throw SupportAttachmentUploadError("could not reach the storage provider: " +
                                           (response.failure.empty() ? std::string("no answer") : response.failure));
    }
}

CompletedAttachment complete_attachment(SupportTransport& transport, const std::string& credential,
                                        const std::string& attachment_id, const std::string& base_url,
                                        double timeout_s) {
    // The request carries an empty JSON object, as the id in the path already says which
    // attachment is meant.
    const JsonValue::Object reply =
        support_request(transport, "POST", "/attachments/" + attachment_id + "/complete", credential,
                        JsonValue(JsonValue::Object{}), std::nullopt, base_url, timeout_s);
    const JsonValue* attachment = reply.find("attachment");
    if (attachment == nullptr || !attachment->is_object()) {
        throw SupportAttachmentError("the support service's response did not include the attachment");
    }
    const auto& a = attachment->as_object();
    CompletedAttachment out;
    out.id = reply_text(member(a, "id"));
    out.status = reply_text(member(a, "status"));
    out.filename = reply_text(member(a, "filename"));
    // Goes through size_value, so a size sent as the text "2048" is accepted just like the number
    // 2048.
    out.size_bytes = size_value(member(a, "size_bytes"));
    // The one optional field: when absent it keeps its initial value, while a missing id, status,
    // filename or size throws.
    if (const JsonValue* uploaded = a.find("uploaded_at")) out.uploaded_at = reply_text(*uploaded);
    return out;
}

}  // namespace kelvara::support
