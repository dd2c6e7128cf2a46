// The support client's request rules over a scripted transport: the envelope's
// headers and body encoding, the size limits, and how every kind of reply is
// read. The same calls over real HTTPS are tested in the UI layer.
#include "core/product/attachment_client.h"
#include "core/product/support_client.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

namespace kelvara::support {
namespace {

using ::testing::HasSubstr;
using testing_log = kelvara::testing::LogCapture;

constexpr const char* BASE = "https://support.invalid/api/support";
constexpr const char* TOKEN = "tok-3f9a-SECRET";

// Replaces the network for the client: send records the request and answers with the next queued
// reply, so a test queues its replies first, makes the call, then inspects what was sent.
class ScriptedTransport : public SupportTransport {
public:
    HttpResponse send(const HttpRequest& request) override {
        sent.push_back(request);
        // With nothing queued the answer is a successful 200 with an empty JSON object. That is
        // enough for an upload, but a submit that runs out of replies fails because the reply
        // holds no request.
        if (replies.empty()) return HttpResponse{true, 200, "OK", "{}", {}};
        HttpResponse r = replies.front();
        replies.pop_front();
        return r;
    }
    void reply(int status, std::string body, std::string reason = "OK") {
        replies.push_back(HttpResponse{true, status, std::move(reason), std::move(body), {}});
    }
    std::string header(std::size_t i, const std::string& name) const {
        for (const auto& [n, v] : sent.at(i).headers)
            if (n == name) return v;
        // This marker keeps a missing header apart from one sent with an empty value.
        return "<absent>";
    }
    std::vector<HttpRequest> sent;
    std::deque<HttpResponse> replies;
};

SubmitRequestArgs bug_report() {
    SubmitRequestArgs a;
    a.request_type = "bug";
    a.subject = "Plot freezes";
    a.body = "It froze.";
    a.app_version = "1.2.3";
    a.platform = "Linux";
    a.email_notifications_enabled = true;
    a.idempotency_key = "key-1";
    return a;
}

const char* REQUEST_REPLY =
    R"({"request": {"public_id": "SR-42", "type": "bug", "status": "OPEN", "subject": "Plot freezes"},
        "message": {"id": 7}})";

// Keys come out in insertion order, b before a. The output is pure ASCII: U+1F600 minus 0x10000 is
// 0xF600, whose upper ten bits 0x3D and lower ten bits 0x200 give the surrogates d83d and de00. A
// byte that is not UTF-8 becomes the replacement character instead of an error.
TEST(SupportBodyEncoding, EscapesNonAsciiAndSpacesSeparators) {
    JsonValue::Object body;
    body.insert_or_assign("b", JsonValue("é\"\n\x01"));
    body.insert_or_assign("a", JsonValue(true));
    body.insert_or_assign("c", JsonValue(std::string("\xF0\x9F\x98\x80")));  // U+1F600
    body.insert_or_assign("d", JsonValue(std::int64_t{12}));
    body.insert_or_assign("e", JsonValue(std::string("\xFF")));  // not UTF-8
    EXPECT_EQ(encode_request_body(JsonValue(body)),
              R"({"b": "\u00e9\"\n\u0001", "a": true, "c": "\ud83d\ude00", "d": 12, "e": "\ufffd"})");
}

TEST(SupportEnvelope, SubmitSendsTheEnvelopeAndBodyInOrder) {
    ScriptedTransport t;
    t.reply(201, REQUEST_REPLY);
    const SubmittedRequest r = submit_request(t, TOKEN, bug_report(), BASE);
    EXPECT_EQ(r.public_id, "SR-42");
    EXPECT_EQ(r.request_type, "bug");
    EXPECT_EQ(r.status, "OPEN");
    EXPECT_EQ(r.message_id, "7");
    ASSERT_EQ(t.sent.size(), 1u);
    // This refers into the transport's vector, which may move its elements when the second submit
    // below adds a request, so it must not be used after that call.
    const HttpRequest& sent = t.sent[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, std::string(BASE) + "/requests");
    // The client asks for one byte more than it accepts. A body cut off at the limit would look
    // the same as one that fits, whereas the extra byte shows that the limit was passed.
    EXPECT_EQ(sent.max_body_bytes, MAX_RESPONSE_BYTES + 1);
    EXPECT_EQ(sent.redirects, RedirectRule::SameOrigin);
    std::vector<std::string> names;
    for (const auto& h : sent.headers) names.push_back(h.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Accept", "User-Agent", "Authorization", "Content-Type",
                                               "Idempotency-Key"}));
    EXPECT_EQ(t.header(0, "Authorization"), std::string("Bearer ") + TOKEN);
    EXPECT_EQ(t.header(0, "Idempotency-Key"), "key-1");
    EXPECT_THAT(t.header(0, "User-Agent"), ::testing::StartsWith("Kelvara-Desktop/"));
    EXPECT_EQ(*sent.body,
              R"({"type": "bug", "subject": "Plot freezes", "body": "It froze.", "app_version": "1.2.3", )"
              R"("platform": "Linux", "email_notifications_enabled": true})");

    auto with_fp = bug_report();
    with_fp.crash_fingerprint = "ab12";
    t.reply(201, REQUEST_REPLY);
    submit_request(t, TOKEN, with_fp, BASE);
    EXPECT_THAT(*t.sent[1].body, ::testing::EndsWith(R"("email_notifications_enabled": true, "crash_fingerprint": "ab12"})"));
}

// The loop adds 12,000 bytes of UTF-8 that become 36,000 bytes once encoded. The transport records
// each request it is given, so its empty list at the end proves the refusal came before any send.
TEST(SupportEnvelope, OversizedBodyIsRefusedBeforeSending) {
    ScriptedTransport t;
    auto args = bug_report();
    // 6000 characters of fewer than 10,000: each is a six-byte escape.
    for (int i = 0; i < 6000; ++i) args.body += "\xC3\xA9";
    try {
        submit_request(t, TOKEN, args, BASE);
        FAIL() << "sent";
    } catch (const SupportApiError& e) {
        EXPECT_STREQ(e.what(), "the request is too large to send");
    }
    EXPECT_TRUE(t.sent.empty());
}

// A transport error wins even over a 200 status with part of a body, whose cut-off JSON would
// otherwise be reported as bad syntax. An HTTP error is described by its status and reason, never
// by its body.
TEST(SupportEnvelope, RepliesMapToErrors) {
    struct Case {
        HttpResponse response;
        std::string text;
    };
    // One byte over the limit and made of blanks, so it is not JSON either. The size message is
    // expected, which means the length has to be tested before the body is parsed.
    const std::string big(MAX_RESPONSE_BYTES + 1, ' ');
    const std::vector<Case> cases = {
        {{true, 500, "Internal Server Error", R"({"message": "db down"})", {}},
         "could not reach the support service: HTTP 500 (Internal Server Error)"},
        {{false, 0, "", "", "the connection was refused"}, "could not reach the support service: the connection was refused"},
        {{true, 200, "OK", "{\"a\": 1", "the server closed the connection"},
         "could not reach the support service: the server closed the connection"},
        {{true, 200, "OK", big, {}}, "the support service's response is implausibly large"},
        {{true, 200, "OK", "[1, 2]", {}}, "the support service's response is not a JSON object"},
    };
    for (const Case& c : cases) {
        ScriptedTransport t;
        t.replies.push_back(c.response);
        try {
            support_request(t, "POST", "/requests", TOKEN, std::nullopt, std::nullopt, BASE);
            ADD_FAILURE() << c.text;
        } catch (const SupportRequestDenied&) {
            ADD_FAILURE() << c.text;
        } catch (const SupportApiError& e) {
            EXPECT_EQ(e.what(), c.text);
            EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("db down")));
        }
    }
    // Plain text and a string holding a byte that is not UTF-8 are refused alike. Only the start
    // of the message is compared, because the parser's own reason follows it.
    for (const std::string& body : {std::string("not json"), std::string("{\"a\": \"\xFF\"}")}) {
        ScriptedTransport t;
        t.reply(200, body);
        try {
            support_request(t, "GET", "/x", TOKEN, std::nullopt, std::nullopt, BASE);
            ADD_FAILURE() << body;
        } catch (const SupportApiError& e) {
            EXPECT_THAT(e.what(), ::testing::StartsWith("the support service's response is not valid JSON: "));
        }
    }
    // Two braces and the blanks make a body of exactly the limit, which must be accepted. With the
    // case one byte longer, this fixes both sides of the boundary.
    ScriptedTransport exact;
    exact.reply(200, "{}" + std::string(MAX_RESPONSE_BYTES - 2, ' '));
    EXPECT_NO_THROW(support_request(exact, "GET", "/x", TOKEN, std::nullopt, std::nullopt, BASE));
}

// A hostile reply within the size limit: nesting that would exhaust a
// recursive reader's stack is refused with the reader's reason, numbers
// whose exponents overflow a naive converter are read exactly.
TEST(SupportEnvelope, HostileJsonRepliesAreReadWithoutHarm) {
    struct Case {
        const char* name;
        std::string body;
        std::string text;  // empty: read
    };
    // Each level takes five bytes, so 256 levels fill bytes 0 to 1279 and the brace that opens
    // level 257 is at byte 1280, the offset in the expected message. With one-byte brackets the
    // same level opens at byte 256.
    std::string deep_objects;
    for (int i = 0; i < 5000; ++i) deep_objects += "{\"a\":";
    // The first number is 1e-10 with an exponent of -2147483639, together -2147483649, one below
    // the smallest 32-bit integer; the positive exponent 2147483648 is one above the largest. Too
    // small a number reads as zero, while too large a one is refused at byte 6, where the number
    // starts.
    const std::vector<Case> cases = {
        {"deep arrays", std::string(60000, '['),
         "the support service's response is not valid JSON: Nesting deeper than 256 levels. (at byte 256)"},
        {"deep objects", deep_objects,
         "the support service's response is not valid JSON: Nesting deeper than 256 levels. (at byte 1280)"},
        {"huge negative exponents", R"({"a": [0.0000000001e-2147483639, 1e-99999999999999999999]})", ""},
        {"a huge positive exponent", R"({"a": 1e2147483648})",
         "the support service's response is not valid JSON: Number too big to be stored in double. (at byte 6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTransport t;
        t.reply(200, c.body);
        try {
            const JsonValue::Object reply = support_request(t, "GET", "/x", TOKEN, std::nullopt, std::nullopt, BASE);
            EXPECT_EQ(c.text, "");
            EXPECT_EQ(reply.find("a")->as_array().at(0).as_double(), 0.0);
        } catch (const SupportApiError& e) {
            EXPECT_EQ(e.what(), c.text);
        }
    }
}

TEST(SupportEnvelope, ServerErrorLogsASnippetOfTheBody) {
    testing_log capture;
    ScriptedTransport t;
    // The JSON part is 22 characters, so the 178 x's expected in the log make a snippet of 200 out
    // of a body of 322.
    t.reply(500, R"({"message": "db down"})" + std::string(300, 'x'), "Internal Server Error");
    EXPECT_THROW(submit_request(t, TOKEN, bug_report(), BASE), SupportApiError);
    const auto warnings = capture.messages("core.support_client", log::Level::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], R"(Support API POST /requests -> HTTP 500: {"message": "db down"})" + std::string(178, 'x'));
}

TEST(SupportEnvelope, Status401IsDeniedOnEveryCall) {
    ScriptedTransport t;
    for (int i = 0; i < 3; ++i) t.reply(401, R"({"detail": "bad token"})", "Unauthorized");
    testing_log capture;
    EXPECT_THROW(submit_request(t, TOKEN, bug_report(), BASE), SupportRequestDenied);
    EXPECT_THROW(create_attachment(t, TOKEN, {"SR-1", "7", "a.zip", "application/zip", 10, std::string(64, 'a')}, BASE),
                 SupportRequestDenied);
    EXPECT_THROW(complete_attachment(t, TOKEN, "att-1", BASE), SupportRequestDenied);
    // A 401 leaves no log record here, unlike the 500 above, which is logged as a warning.
    EXPECT_TRUE(capture.records_of("core.support_client").empty());
}

// The request object is required and a field missing from it is named in the error, while the
// message is optional: if it is absent, is not an object or has no id, the submit still succeeds
// with an empty message_id.
TEST(SupportReplies, SubmitReplyShapes) {
    struct Case {
        std::string body;
        std::string error;       // empty: succeeds
        std::string message_id;  // when it succeeds
    };
    const std::string request = R"("request": {"public_id": "SR-1", "type": "bug", "status": "OPEN", "subject": "s"})";
    const std::vector<Case> cases = {
        {"{" + request + "}", "", ""},
        {"{" + request + R"(, "message": {"body": "x"}})", "", ""},
        {"{" + request + R"(, "message": "m-1"})", "", ""},
        {"{" + request + R"(, "message": {"id": "m-9"}})", "", "m-9"},
        {R"({"request": "SR-1"})", "the support service's response did not include the request", ""},
        {R"({})", "the support service's response did not include the request", ""},
        {R"({"request": {"public_id": "SR-1", "type": "bug", "subject": "s"}})",
         "the support service's response is missing 'status'", ""},
    };
    for (const Case& c : cases) {
        ScriptedTransport t;
        t.reply(201, c.body);
        try {
            const SubmittedRequest r = submit_request(t, TOKEN, bug_report(), BASE);
            EXPECT_EQ(c.error, "") << c.body;
            EXPECT_EQ(r.message_id, c.message_id) << c.body;
        } catch (const SupportApiError& e) {
            EXPECT_EQ(e.what(), c.error) << c.body;
        }
    }
}

TEST(SupportReplies, AttachmentCreateAndComplete) {
    ScriptedTransport t;
    // The numeric header value 5 is turned into text, and the headers keep the order they have in
    // the reply.
    t.reply(201, R"({"attachment": {"id": "att-1"}, "upload": {"url": "https://store.invalid/o?sig=1",
        "method": "PUT", "headers": {"x-amz-sig": "abc", "Content-Type": "application/zip", "n": 5},
        "expires_at": "2026-12-16T12:00:00Z"}})");
    const CreatedAttachment a =
        create_attachment(t, TOKEN, {"SR-1", "m-9", "k.zip", "application/zip", 1234, std::string(64, 'f')}, BASE);
    EXPECT_EQ(t.sent[0].url, std::string(BASE) + "/requests/SR-1/attachments");
    EXPECT_EQ(t.header(0, "Idempotency-Key"), "<absent>");
    EXPECT_EQ(*t.sent[0].body, R"({"message_id": "m-9", "filename": "k.zip", "content_type": "application/zip", )"
                               R"("size_bytes": 1234, "sha256": ")" + std::string(64, 'f') + "\"}");
    EXPECT_EQ(a.id, "att-1");
    EXPECT_EQ(a.upload_headers,
              (HeaderList{{"x-amz-sig", "abc"}, {"Content-Type", "application/zip"}, {"n", "5"}}));
    EXPECT_EQ(a.expires_at, "2026-12-16T12:00:00Z");

    // The size arrives as a string and is read as the integer 1234. A missing uploaded_at stays
    // unset, whereas a missing filename is an error, as the table below shows.
    t.reply(200, R"({"attachment": {"id": "att-1", "status": "UPLOADED", "filename": "k.zip", "size_bytes": "1234"}})");
    const CompletedAttachment c = complete_attachment(t, TOKEN, "att-1", BASE);
    EXPECT_EQ(t.sent[1].url, std::string(BASE) + "/attachments/att-1/complete");
    EXPECT_EQ(*t.sent[1].body, "{}");
    EXPECT_EQ(t.header(1, "Content-Type"), "application/json");
    EXPECT_EQ(c.size_bytes, 1234);
    EXPECT_FALSE(c.uploaded_at.has_value());

    struct Bad {
        std::string body;
        std::string error;
        bool complete;
    };
    // A value of the wrong type counts as missing: headers given as an array is reported just as
    // the absent url is. The flag picks the call that reads the reply, since creating and
    // completing need different fields.
    const std::vector<Bad> bad = {
        {R"({"attachment": {"id": "a"}})",
         "the support service's response did not include the attachment or its upload authorization", false},
        {R"({"attachment": {"id": "a"}, "upload": {"url": "u", "method": "PUT", "headers": [], "expires_at": ""}})",
         "the support service's response is missing 'headers'", false},
        {R"({"attachment": {"id": "a"}, "upload": {"method": "PUT", "headers": {}, "expires_at": ""}})",
         "the support service's response is missing 'url'", false},
        {R"({"upload": {}})", "the support service's response did not include the attachment", true},
        {R"({"attachment": {"id": "a", "status": "UPLOADED", "size_bytes": 3}})",
         "the support service's response is missing 'filename'", true},
    };
    for (const Bad& b : bad) {
        ScriptedTransport s;
        s.reply(200, b.body);
        try {
            if (b.complete) complete_attachment(s, TOKEN, "a", BASE);
            else create_attachment(s, TOKEN, {"SR-1", "m", "k.zip", "application/zip", 1, ""}, BASE);
            ADD_FAILURE() << b.body;
        } catch (const SupportAttachmentError& e) {
            EXPECT_EQ(e.what(), b.error);
        }
    }
    // Digits followed by other text are refused whole rather than read as 12.
    ScriptedTransport s;
    s.reply(200, R"({"attachment": {"id": "a", "status": "UPLOADED", "filename": "f", "size_bytes": "12kB"}})");
    EXPECT_THROW(complete_attachment(s, TOKEN, "a", BASE), SupportAttachmentError);
}

// The storage request carries the headers granted in the reply and no others, so the
// Authorization, Accept and User-Agent of support calls are absent. It also follows no redirect,
// where support calls allow same-origin ones.
TEST(SupportUpload, SendsExactlyTheAuthorizedHeadersAndRefusesOtherMethods) {
    CreatedAttachment a{"att-1", "https://store.invalid/o?sig=1", "PUT", {{"x-sig", "abc"}}, ""};
    ScriptedTransport t;
    upload_attachment(t, a, "ZIPBYTES");
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0].url, a.upload_url);
    EXPECT_EQ(t.sent[0].headers, a.upload_headers);
    EXPECT_EQ(t.sent[0].redirects, RedirectRule::None);
    EXPECT_EQ(*t.sent[0].body, "ZIPBYTES");

    // The storage provider's answer repeats a header value that was sent to it. The exact
    // comparison below makes sure the message holds the status alone, without that body.
    t.reply(403, "<Error>denied x-sig abc</Error>", "Forbidden");
    try {
        upload_attachment(t, a, "ZIPBYTES");
        FAIL();
    } catch (const SupportAttachmentUploadError& e) {
        EXPECT_STREQ(e.what(), "the storage provider refused the upload (HTTP 403)");
    }
    t.replies.push_back(HttpResponse{false, 0, "", "", "the connection timed out"});
    try {
        upload_attachment(t, a, "ZIPBYTES");
        FAIL();
    } catch (const SupportAttachmentUploadError& e) {
        EXPECT_STREQ(e.what(), "could not reach the storage provider: the connection timed out");
    }

    // Changed last, because each later upload with this attachment would be refused. The fresh
    // transport stays empty, which shows that the method is tested before anything is sent.
    a.upload_method = "POST";
    ScriptedTransport none;
    try {
        upload_attachment(none, a, "ZIPBYTES");
        FAIL();
    } catch (const SupportAttachmentUploadError& e) {
        EXPECT_STREQ(e.what(), "the support service authorized an unsupported upload method: POST");
    }
    EXPECT_TRUE(none.sent.empty());
}

}  // namespace
}  // namespace kelvara::support
