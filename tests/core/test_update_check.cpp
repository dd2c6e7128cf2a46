/*
 * Tests the update check from the inside out: version parsing and ordering, the decision between
 * two versions, reading a release document, fetching it, and the whole check. No network is used;
 * a CannedServer stands in for the HTTP getter, returns a fixed reply and records what was asked.
 * Most documents come from document_with, which varies one member of a valid release, so a failure
 * points to that member. Errors are compared by their exact text or its beginning, which makes the
 * wording and the order of the checks part of what is fixed here.
 */
#include "core/product/update_check.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace kelvara::update_check {
namespace {

// Throws on malformed text, so an invalid version in a test fails there instead of comparing as
// some default.
Version v(const std::string& text) { return Version::parse(text); }

// Returns the message of an UpdateCheckError, or a fixed text when nothing was thrown, so that a
// missing error shows up as an ordinary mismatch. Exceptions of unrelated types pass through and
// fail the test.
std::string check_error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const UpdateCheckError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(Version, PrecedenceFollowsSemanticVersioning) {
    // Neighbours in this list are compared pairwise, so a new entry has to go in its exact place.
    // It covers numeric order (0.9.0 below 0.10.0, beta.2 below beta.11), a longer identifier list
    // ranking above its own prefix, and a prerelease ranking below its release.
    const std::vector<std::string> ascending = {
        "0.9.0",         "0.10.0",        "1.0.0-01",       // 01 is alphanumeric: above every numeric id ...
        "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
        "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",          "1.0.1",      "1.1.0",        "2.0.0"};
    // Written as i + 1 < size() because size() - 1 would wrap around for an empty list.
    for (size_t i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE(ascending[i] + " < " + ascending[i + 1]);
        EXPECT_LT(v(ascending[i]), v(ascending[i + 1]));
        // Each pair is checked in both directions and for inequality, so operators that disagree
        // with each other are noticed.
        EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
        EXPECT_FALSE(v(ascending[i]) == v(ascending[i + 1]));
    }
    // ... but a numeric identifier ranks below an alphanumeric one in the same place.
    EXPECT_LT(v("1.0.0-1"), v("1.0.0-01"));
    // As text "10" sorts before "2", so this holds only when the identifiers are compared as
    // numbers.
    EXPECT_LT(v("1.0.0-2"), v("1.0.0-10"));
    EXPECT_LT(v("1.0.0-10"), v("1.0.0-9a"));
    // Numbers beyond 64 bits in a prerelease still compare as numbers.
    EXPECT_LT(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000"));
}

TEST(Version, BuildMetadataIsKeptButNeverCompared) {
    EXPECT_EQ(v("1.0.0+ci.4"), v("1.0.0"));
    // Equal versions must hash alike, or an unordered container could hold both. The hash
    // therefore has to leave out the build metadata, just as the comparison does.
    EXPECT_EQ(VersionHash()(v("1.0.0+ci.4")), VersionHash()(v("1.0.0")));
    EXPECT_EQ(v("1.0.0+ci.4").text(), "1.0.0+ci.4");
    EXPECT_EQ(v("1.3.0-rc.1+exp.sha.5114f85").text(), "1.3.0-rc.1+exp.sha.5114f85");
    // Both <= and >= hold for differing build metadata, so neither version counts as newer.
    EXPECT_LE(v("1.2.3+a"), v("1.2.3+b"));
    EXPECT_GE(v("1.2.3+a"), v("1.2.3+b"));
    // The second version equals the first and is not inserted.
    std::unordered_set<Version, VersionHash> set{v("1.0.0-rc.1"), v("1.0.0-rc.1+x")};
    EXPECT_EQ(set.size(), 1u);
}

TEST(Version, ParsesOnlyWellFormedText) {
    // Surrounding white space is dropped before parsing and does not return in text().
    EXPECT_EQ(v("  1.2.3\n").text(), "1.2.3");
    // The first hyphen starts the prerelease part; later ones belong to an identifier, and dots
    // separate the identifiers.
    EXPECT_EQ(v("1.0.0-x-y.z").prerelease, (std::vector<std::string>{"x-y", "z"}));
    struct Bad {
        const char* text;
        const char* message;
    };
    // The messages quote the input. A core number beyond 64 bits is refused, although a prerelease
    // identifier of that size is accepted above. Empty identifiers between or beside dots have a
    // message of their own, while "1.0.0-" with nothing after the hyphen is simply not a version.
    const Bad cases[] = {
        {"01.0.0", "not a semantic version: 01.0.0"},
        {"1.0", "not a semantic version: 1.0"},
        {"1.0.0-", "not a semantic version: 1.0.0-"},
        {"1.0.0+", "not a semantic version: 1.0.0+"},
        {"1.0.0-be_ta", "not a semantic version: 1.0.0-be_ta"},
        {"v1.0.0", "not a semantic version: v1.0.0"},
        {"", "not a semantic version: "},
        {"99999999999999999999.0.0", "not a semantic version: 99999999999999999999.0.0"},
        {"1.0.0-alpha..1", "empty prerelease identifier: 1.0.0-alpha..1"},
        {"1.0.0-.alpha", "empty prerelease identifier: 1.0.0-.alpha"},
        {"1.0.0-alpha.", "empty prerelease identifier: 1.0.0-alpha."},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.text);
        // InvalidRelease is caught here as an UpdateCheckError, so a caller that handles the
        // general type sees it too. The next line checks the exact type with a second call.
        EXPECT_EQ(check_error_of([&] { Version::parse(c.text); }), c.message);
        EXPECT_THROW(Version::parse(c.text), InvalidRelease);
    }
}

TEST(Decide, NeverOffersAPrereleaseToAStableBuildNorAStepBack) {
    struct Case {
        const char* current;
        const char* remote;
        UpdateStatus status;
    };
    // A build that is itself a prerelease is offered both later prereleases and the final release,
    // while the stable 1.2.0 is not offered 1.3.0-rc.1 although that ranks higher. Equal
    // precedence is no update, so 1.2.0+build.9 changes nothing for 1.2.0.
    const Case cases[] = {
        {"1.2.0", "1.3.0", UpdateStatus::UPDATE_AVAILABLE},
        {"1.2.0", "1.3.0-rc.1", UpdateStatus::UP_TO_DATE},
        {"1.3.0-beta.1", "1.3.0-rc.1", UpdateStatus::UPDATE_AVAILABLE},
        {"1.3.0-beta.1", "1.3.0", UpdateStatus::UPDATE_AVAILABLE},
        {"1.2.0", "0.0.0-dev", UpdateStatus::UP_TO_DATE},
        {"1.2.0", "1.2.0", UpdateStatus::UP_TO_DATE},
        {"1.2.0", "1.2.0+build.9", UpdateStatus::UP_TO_DATE},
        {"1.2.0", "1.1.9", UpdateStatus::UP_TO_DATE},
        {"1.3.0-rc.2", "1.3.0-rc.1", UpdateStatus::UP_TO_DATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " vs " + c.remote);
        EXPECT_EQ(decide(v(c.current), v(c.remote)), c.status);
    }
}

TEST(ReleaseDate, IsWrittenWithTheFullMonthName) {
    // The day is written without a leading zero.
    EXPECT_EQ(format_release_date(QDate(2026, 8, 7)), "August 7, 2026");
    EXPECT_EQ(format_release_date(QDate(2025, 12, 31)), "December 31, 2025");
}

// A valid document with one member replaced (or removed when `value` is null).
std::string document_with(const std::string& field, const char* value) {
    // `value` is raw JSON, so a string has to bring its own quotes, while 7 or null can be passed
    // as they are. A field name that is not in this list leaves the document unchanged;
    // document_with("", nullptr) is used that way to get the valid one.
    const std::vector<std::pair<std::string, std::string>> base = {
        {"product", R"("Kelvara")"},
        {"latest_version", R"("1.4.0")"},
        {"minimum_supported_version", R"("1.0.0")"},
        {"release_date", R"("2026-08-17")"},
        {"release_url", R"("https://example.com/releases/1.4.0")"},
        {"release_notes_url", R"("https://example.com/releases/1.4.0/notes")"},
    };
    std::string out = "{";
    for (const auto& [name, text] : base) {
        if (name == field && !value) continue;
        // A comma is needed once something follows the opening brace. Testing the length instead
        // of the position keeps the text valid when the first member is left out.
        if (out.size() > 1) out += ",";
        out += "\"" + name + "\":" + (name == field ? std::string(value) : text);
    }
    // An unknown member is added to each document to show that the reader ignores it. The last
    // character is the closing brace of the whole object, which with_extra below relies on.
    return out + R"(,"extra":{"ignored":true}})";
}

ReleaseInfo parse_text(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_FALSE(doc.HasParseError()) << text;
    return parse_release(doc);
}

TEST(ParseRelease, AcceptsAValidDocumentAndStoresTrimmedAddresses) {
    // The scheme is accepted in any case, and the address is stored with its spelling kept; just
    // the outer blanks go.
    const ReleaseInfo info = parse_text(document_with("release_url", R"("  HTTPS://Example.com/r  ")"));
    EXPECT_EQ(info.product, "Kelvara");
    EXPECT_EQ(info.latest_version.text(), "1.4.0");
    EXPECT_EQ(info.minimum_supported_version.text(), "1.0.0");
    EXPECT_EQ(info.release_date, QDate(2026, 8, 17));
    EXPECT_EQ(info.release_date_text(), "August 17, 2026");
    EXPECT_EQ(info.release_url, "HTTPS://Example.com/r");
    EXPECT_EQ(info.release_notes_url, "https://example.com/releases/1.4.0/notes");
}

TEST(ParseRelease, StopsAtTheFirstFailingRule) {
    struct Case {
        std::string document;
        std::string message;
    };
    const std::string missing_two = [] {
        std::string d = document_with("release_url", nullptr);
        // The searched text must match the output of document_with exactly, comma included.
        // Otherwise find returns npos and replace throws std::out_of_range.
        return d.replace(d.find("\"product\":\"Kelvara\","), std::string("\"product\":\"Kelvara\",").size(), "");
    }();
    const Case cases[] = {
        {"[1,2]", "release document is not a JSON object"},
        {missing_two, "release document is missing: product, release_url"},
        {document_with("product", R"("Kelvarra")"), "release document is for Kelvarra"},
        {document_with("product", "7"), "release document is for 7"},
        {document_with("latest_version", "140"), "version is not a string: 140"},
        {document_with("latest_version", R"("1.4")"), "not a semantic version: 1.4"},
        {document_with("minimum_supported_version", R"("1.0.0-a..b")"), "empty prerelease identifier: 1.0.0-a..b"},
        {document_with("release_date", R"("20260817")"), "release_date is not a YYYY-MM-DD date: 20260817"},
        {document_with("release_date", R"("2026-02-30")"), "release_date is not a real date: 2026-02-30"},
        {document_with("release_date", "null"), "release_date is not a YYYY-MM-DD date: null"},
        {document_with("release_url", R"("   ")"), "release_url is not a URL:    "},
        {document_with("release_url", R"("http://example.com/r")"),
         "release_url is not an https:// URL: http://example.com/r"},
        {document_with("release_url", R"("https:///r")"), "release_url is not an https:// URL: https:///r"},
        {document_with("release_notes_url", R"("ftp://example.com")"),
         "release_notes_url is not an https:// URL: ftp://example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        rapidjson::Document doc;
        doc.Parse(c.document.c_str());
        ASSERT_FALSE(doc.HasParseError());
        EXPECT_EQ(check_error_of([&] { parse_release(doc); }), c.message);
        EXPECT_THROW(parse_release(doc), InvalidRelease);
    }
}

// A getter that answers every request with one canned reply and records it.
struct CannedServer {
    HttpReply reply;
    std::vector<std::string> urls;
    std::vector<std::size_t> limits;
    // The returned function holds a pointer to this object, so the server must stay in place and
    // outlive it.
    HttpGet getter() {
        return [this](const std::string& url, double, std::size_t limit) {
            urls.push_back(url);
            limits.push_back(limit);
            // Works on a copy, so that a later request gets the full reply again.
            HttpReply out = reply;
            // Behaves like a transfer that stops at the limit: the caller gets no more bytes than
            // it asked for and has to judge the size from those.
            if (out.body.size() > limit) out.body.resize(limit);
            return out;
        };
    }
};

TEST(FetchRelease, MapsTransportStatusSizeAndJsonFailures) {
    const std::string good = document_with("", nullptr);
    struct Case {
        const char* name;
        HttpReply reply;
        std::string message;  // empty: succeeds
    };
    // A reply holds a transport error, the status, its reason and the body. The size rows pad a
    // valid document with spaces, which JSON allows at the end, so length alone decides between
    // success and refusal. Statuses 404 and 503 count as the service being out of reach, while 204
    // is reported as an unexpected reply.
    const Case cases[] = {
        {"ok", {std::nullopt, 200, "OK", good}, ""},
        {"refused", {std::string("Connection refused"), 0, "", ""},
         "could not reach the update service: Connection refused"},
        {"not found", {std::nullopt, 404, "Not Found", "<html>"}, "could not reach the update service: 404 Not Found"},
        {"server error", {std::nullopt, 503, "Service Unavailable", ""},
         "could not reach the update service: 503 Service Unavailable"},
        {"no content", {std::nullopt, 204, "No Content", ""}, "update service returned HTTP 204"},
        {"exactly the limit", {std::nullopt, 200, "OK", good + std::string(MAX_DOCUMENT_BYTES - good.size(), ' ')},
         ""},
        {"one byte more", {std::nullopt, 200, "OK", good + std::string(MAX_DOCUMENT_BYTES + 1 - good.size(), ' ')},
         "release document is implausibly large"},
        {"far larger", {std::nullopt, 200, "OK", std::string(10 * MAX_DOCUMENT_BYTES, 'x')},
         "release document is implausibly large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CannedServer server{c.reply, {}, {}};
        if (c.message.empty()) {
            EXPECT_EQ(fetch_release("https://x.test/api/releases/latest.json", 5.0, server.getter())
                          .latest_version.text(),
                      "1.4.0");
        } else {
            EXPECT_EQ(check_error_of([&] { fetch_release("https://x.test/a", 5.0, server.getter()); }), c.message);
        }
        ASSERT_EQ(server.limits.size(), 1u);
        // Asking for MAX_DOCUMENT_BYTES + 1 is what separates a document of exactly the limit from
        // a larger one; with a limit of MAX_DOCUMENT_BYTES both would arrive with the same length.
        EXPECT_EQ(server.limits[0], MAX_DOCUMENT_BYTES + 1) << "one byte past the limit is read";
    }
}

TEST(FetchRelease, RejectsWhatIsNotStrictUtf8Json) {
    const std::string good = document_with("", nullptr);
    // A byte-order mark before good JSON, a byte inside a string that is not UTF-8, and an empty
    // body. The first would be a valid release without its mark.
    for (const std::string& body : {"\xEF\xBB\xBF" + good, std::string("{\"product\": \"K\xFF\"}"), std::string("")}) {
        CannedServer server{{std::nullopt, 200, "OK", body}, {}, {}};
        const std::string message = check_error_of([&] { fetch_release("https://x.test/a", 5.0, server.getter()); });
        // rfind with position 0 tests for a prefix; the rest is the parser's own reason and is not
        // fixed here.
        EXPECT_EQ(message.rfind("release document is not valid JSON: ", 0), 0u) << message;
    }
}

// What a hostile server can send within the size limit: nesting that would
// exhaust a recursive reader's stack, exponents that overflow a naive
// converter. Each is refused with the reader's reason, or read exactly.
TEST(FetchRelease, HostileJsonIsReadWithoutHarm) {
    std::string good = document_with("", nullptr);
    const auto with_extra = [&](const std::string& extra) {
        // Drops the closing brace, adds one member and closes the object again.
        return good.substr(0, good.size() - 1) + ",\"hostile\":" + extra + "}";
    };
    struct Case {
        const char* name;
        std::string body;
        std::string message;  // empty: the release is read
    };
    // The 60000 brackets stop at byte 256, counted from 0: the first 256 open the permitted levels
    // and the next one is too deep. In the third row the ten decimal places lower the exponent to
    // -2147483639 - 10 = -2147483649, just below the range of a 32-bit int. Numbers too small for
    // a double are accepted, those too large are refused.
    const Case cases[] = {
        {"deep arrays", std::string(60000, '['), "release document is not valid JSON: Nesting deeper than 256 levels. (at byte 256)"},
        {"deep objects in an ignored member", with_extra([] {
             // Opens 10000 objects and closes them properly, so depth is the only reason to refuse
             // the text. Being in an ignored member does not help, since the whole document is
             // parsed first.
             std::string t;
             for (int i = 0; i < 10000; ++i) t += "{\"a\":";
             return t + "0" + std::string(10000, '}');
         }()),
         "release document is not valid JSON: Nesting deeper than 256 levels. (at byte "},
        {"a tiny number with a huge negative exponent", with_extra("0.0000000001e-2147483639"), ""},
        {"a huge negative exponent alone", with_extra("[1e-99999999999999999999, -5e-2147483648]"), ""},
        {"a huge positive exponent", with_extra("1e2147483648"),
         "release document is not valid JSON: Number too big to be stored in double. (at byte "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CannedServer server{{std::nullopt, 200, "OK", c.body}, {}, {}};
        if (c.message.empty()) {
            EXPECT_EQ(fetch_release("https://x.test/a", 5.0, server.getter()).latest_version.text(), "1.4.0");
        } else {
            // Compared as a prefix, because in most rows the byte position at the end depends on
            // the length of the document. The call after << runs only when the check fails.
            EXPECT_EQ(
                check_error_of([&] { fetch_release("https://x.test/a", 5.0, server.getter()); }).rfind(c.message, 0),
                0u)
                << check_error_of([&] { fetch_release("https://x.test/a", 5.0, server.getter()); });
        }
    }
}

TEST(CheckForUpdates, APlainHttpAddressIsRefusedBeforeAnyRequest) {
    CannedServer server{{std::nullopt, 200, "OK", document_with("", nullptr)}, {}, {}};
    EXPECT_EQ(
        check_error_of([&] { check_for_updates("1.2.0", server.getter(), "http://kelvara.example/latest.json"); }),
        "the release document address http://kelvara.example/latest.json is not an https address");
    // The getter records each call, so an empty list proves that the address was refused before a
    // request was made.
    EXPECT_TRUE(server.urls.empty());
    // A test server on this machine may be asked over plain http.
    EXPECT_TRUE(check_for_updates("1.2.0", server.getter(), "http://127.0.0.1:8080/latest.json").update_available());
}

TEST(CheckForUpdates, DecidesLogsAndRefusesAnUnusableBuildVersionBeforeAnyRequest) {
    CannedServer server{{std::nullopt, 200, "OK", document_with("", nullptr)}, {}, {}};
    // Created before the check so that its log line is captured.
    testing::LogCapture logs;
    const UpdateCheckResult result = check_for_updates("1.2.0", server.getter(), "https://x.test/latest.json");
    EXPECT_TRUE(result.update_available());
    EXPECT_EQ(result.current_version.text(), "1.2.0");
    EXPECT_EQ(result.release.release_notes_url, "https://example.com/releases/1.4.0/notes");
    EXPECT_TRUE(logs.contains("core.update_check", log::Level::Info,
                              "Update check: running 1.2.0, published 1.4.0 (2026-08-17) \u2192 update_available"));
    EXPECT_EQ(server.urls, (std::vector<std::string>{"https://x.test/latest.json"}));

    // The build metadata is ignored, so this build equals the published 1.4.0. The call still
    // makes a request, the second one on this server.
    EXPECT_FALSE(check_for_updates("1.4.0+local", server.getter(), "https://x.test/l").update_available());

    for (const char* version : {"", "1.2", "dev"}) {
        const std::string message =
            check_error_of([&] { check_for_updates(version, server.getter(), "https://x.test/latest.json"); });
        EXPECT_EQ(message.rfind("this build declares no usable version: not a semantic version: ", 0), 0u) << message;
    }
    // The two requests are those for 1.2.0 and 1.4.0+local. The three unusable versions added
    // none, so the build's version is parsed before the getter is called.
    EXPECT_EQ(server.urls.size(), 2u) << "no request for a build without a usable version";
    // A build that names no release document asks nobody.
    EXPECT_EQ(check_error_of([&] { check_for_updates("1.2.0", server.getter(), ""); }),
              "this build names no release document address");
    EXPECT_EQ(server.urls.size(), 2u);
    EXPECT_EQ(release_document_url(), "") << "the test build names no release document";
}

}  // namespace
}  // namespace kelvara::update_check
