/*
 * Turns the running build's version text and a downloaded JSON document into one answer: whether
 * the published version is newer. check_for_updates drives it, testing its own inputs before it
 * spends a request. fetch_release then does the transfer through the caller's callback and checks
 * status, size and syntax, parse_release builds typed values through the field readers, and decide
 * compares the two versions. Bad input at any stage ends in an exception, so a returned result
 * comes from a document that passed every check. No result is kept between calls.
 */
#include "core/product/update_check.h"

#include "shared/json/json_read.h"
#include "shared/program/log.h"
#include "shared/program/web_address.h"

#include <QRegularExpression>
#include <QString>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fmt/format.h>

#include <array>
#include <charconv>

#ifndef KELVARA_RELEASE_DOCUMENT_URL
// A build that defines no address falls back to the empty text, which check_for_updates refuses
// before it calls the getter.
#define KELVARA_RELEASE_DOCUMENT_URL ""
#endif

namespace kelvara::update_check {
namespace {

const auto log = kelvara::log::get_logger("core.update_check");

// Must name every member parse_release reads: the field readers index the document directly, and
// rapidjson's operator[] requires the member to exist.
constexpr std::array<const char*, 6> REQUIRED_FIELDS{"product",     "latest_version", "minimum_supported_version",
                                                      "release_date", "release_url",   "release_notes_url"};

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// The value as it would be written in JSON (for messages about non-text values).
std::string json_text(const rapidjson::Value& value) {
    // A text comes back raw, without quotes or escapes, so the field readers also use this to
    // fetch their values. The explicit length keeps embedded NUL characters.
    if (value.IsString()) return std::string(value.GetString(), value.GetStringLength());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Digits only, with no leading zero except "0" itself. This is what lets compare_numeric judge by
// length; "01" counts as text instead.
bool is_numeric_identifier(const std::string& id) {
    if (id.empty()) return false;
    for (char c : id) {
        if (c < '0' || c > '9') return false;
    }
    return id == "0" || id[0] != '0';
}

// Two numeric identifiers without leading zeros: the longer is the larger,
// else the text decides, so any length compares exactly.
int compare_numeric(const std::string& a, const std::string& b) {
    // Without leading zeros more digits mean a larger number: "10" beats "9", which a plain text
    // comparison would order the other way. No conversion takes place, so nothing can overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Gives -1, 0 or 1, and 0 only for identical texts, which keeps operator< in agreement with
// operator==.
int compare_identifier(const std::string& a, const std::string& b) {
    const bool na = is_numeric_identifier(a);
    const bool nb = is_numeric_identifier(b);
    if (na && nb) return compare_numeric(a, b);
    // A numeric identifier ranks below a textual one, so 1.0.0-2 comes before 1.0.0-alpha.
    if (na != nb) return na ? -1 : 1;
    const int c = a.compare(b);  // by byte value; the characters are ASCII
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The pattern in Version::parse limits the characters but not the number of digits, so a value
// beyond 64 bits still gets this far. from_chars reports it as out of range and the version is
// refused rather than wrapped. `original` is the whole version text, for the message.
std::uint64_t read_field(const std::string& digits, const std::string& original) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        throw InvalidRelease("not a semantic version: " + original);
    }
    return value;
}

Version version_field(const rapidjson::Value& document, const char* name) {
    const rapidjson::Value& value = document[name];
    if (!value.IsString()) throw InvalidRelease("version is not a string: " + json_text(value));
    return Version::parse(json_text(value));
}

QDate date_field(const rapidjson::Value& document, const char* name) {
    const rapidjson::Value& value = document[name];
    const std::string text = json_text(value);
    // The shape is tested before Qt parses the date, so that the digit counts are exact. \z rather
    // than $ matters because $ would also match before a final newline.
    static const QRegularExpression shape(QStringLiteral(R"(\A[0-9]{4}-[0-9]{2}-[0-9]{2}\z)"));
    const std::string trimmed_text = value.IsString() ? trimmed(text) : std::string();
    if (!value.IsString() || !shape.match(QString::fromStdString(trimmed_text)).hasMatch()) {
        throw InvalidRelease(std::string(name) + " is not a YYYY-MM-DD date: " + text);
    }
    const QDate date = QDate::fromString(QString::fromStdString(trimmed_text), QStringLiteral("yyyy-MM-dd"));
    // The shape alone lets 2026-02-30 through; the calendar check refuses it.
    if (!date.isValid()) throw InvalidRelease(std::string(name) + " is not a real date: " + text);
    return date;
}

// Returns the address trimmed but otherwise as written, including any user name and port. The
// cutting below works on a copy and serves only to find out whether a host remains.
std::string url_field(const rapidjson::Value& document, const char* name) {
    const rapidjson::Value& value = document[name];
    const std::string text = json_text(value);
    const std::string address = value.IsString() ? trimmed(text) : std::string();
    if (address.empty()) throw InvalidRelease(std::string(name) + " is not a URL: " + text);
    // Scheme, "://", then a host part that is not empty.
    static const QRegularExpression secure(QStringLiteral(R"(\A[Hh][Tt][Tt][Pp][Ss]://([^/?#]*)(.*)\z)"),
                                           QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch parts = secure.match(QString::fromStdString(address));
    bool ok = parts.hasMatch();
    if (ok) {
        std::string authority = parts.captured(1).toStdString();
        if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
        // A bracketed IPv6 host contains colons of its own, so with a ']' present nothing is cut:
        // "[::1]:8443" stays whole and counts as a host.
        if (const auto colon = authority.rfind(':');
            colon != std::string::npos && authority.find(']') == std::string::npos) {
            authority.erase(colon);
        }
        ok = !authority.empty();
    }
    if (!ok) throw InvalidRelease(std::string(name) + " is not an https:// URL: " + text);
    return address;
}

}  // namespace

std::string release_document_url() { return KELVARA_RELEASE_DOCUMENT_URL; }

// ---- Version --------------------------------------------------------------------

std::string Version::text() const {
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    if (!prerelease.empty()) out += "-" + fmt::format("{}", fmt::join(prerelease, "."));
    if (!build.empty()) out += "+" + build;
    return out;
}

// Blanks around the text are tolerated, inside it they are not. For example "1.2.3-rc.1+b5" gives
// 1, 2, 3, the identifiers "rc" and "1", and the build text "b5", which is not split.
Version Version::parse(const std::string& original) {
    static const QRegularExpression shape(QStringLiteral(
        R"(\A(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(?:-([0-9A-Za-z.\-]+))?(?:\+([0-9A-Za-z.\-]+))?\z)"));
    const QRegularExpressionMatch m = shape.match(QString::fromStdString(original).trimmed());
    if (!m.hasMatch()) throw InvalidRelease("not a semantic version: " + original);
    Version v;
    v.major = read_field(m.captured(1).toStdString(), original);
    v.minor = read_field(m.captured(2).toStdString(), original);
    v.patch = read_field(m.captured(3).toStdString(), original);
    if (m.hasCaptured(4)) {
        const std::string pre = m.captured(4).toStdString();
        std::size_t start = 0;
        while (true) {
            const std::size_t dot = pre.find('.', start);
            std::string id = pre.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            // The pattern admits dots anywhere in the prerelease part, so "1.0.0-a..b" and
            // "1.0.0-rc." match it and are refused here. The last piece is checked before the loop
            // ends, which catches the trailing dot.
            if (id.empty()) throw InvalidRelease("empty prerelease identifier: " + original);
            v.prerelease.push_back(std::move(id));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
    }
    if (m.hasCaptured(5)) v.build = m.captured(5).toStdString();
    return v;
}

bool operator==(const Version& a, const Version& b) {
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.prerelease == b.prerelease;
}

bool operator<(const Version& a, const Version& b) {
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    if (a.patch != b.patch) return a.patch < b.patch;
    // With equal numbers a prerelease precedes its release: 1.0.0-rc.1 < 1.0.0. When neither has
    // identifiers the versions are equal and the result is false, as a strict ordering needs.
    if (a.prerelease.empty() || b.prerelease.empty()) return !a.prerelease.empty() && b.prerelease.empty();
    const std::size_t shared = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (const int c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c < 0;
    }
    // All shared identifiers are equal, so the shorter list comes first: 1.0.0-alpha <
    // 1.0.0-alpha.1.
    return a.prerelease.size() < b.prerelease.size();
}

// Leaves out the build text because operator== ignores it; versions that compare equal must hash
// equal.
std::size_t VersionHash::operator()(const Version& v) const {
    std::size_t h = std::hash<std::uint64_t>()(v.major);
    const auto mix = [&h](std::size_t x) { h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::uint64_t>()(v.minor));
    mix(std::hash<std::uint64_t>()(v.patch));
    for (const auto& id : v.prerelease) mix(std::hash<std::string>()(id));
    return h;
}

// ---- the document ---------------------------------------------------------------

const char* status_value(UpdateStatus status) {
    return status == UpdateStatus::UPDATE_AVAILABLE ? "update_available" : "up_to_date";
}

std::string format_release_date(const QDate& date) {
    static constexpr std::array<const char*, 12> months{"January", "February", "March",     "April",
                                                        "May",     "June",     "July",      "August",
                                                        "September", "October", "November", "December"};
    // This guard also protects the table lookup: an invalid QDate has month 0, which would index
    // before the first name.
    if (!date.isValid()) return {};
    return fmt::format("{} {}, {:04d}", months[static_cast<std::size_t>(date.month() - 1)], date.day(), date.year());
}

std::string ReleaseInfo::release_date_text() const { return format_release_date(release_date); }

ReleaseInfo parse_release(const rapidjson::Value& document) {
    if (!document.IsObject()) throw InvalidRelease("release document is not a JSON object");
    // Collects all absent names so that one message reports them together. A member that is
    // present but null passes this step and fails later, since each reader demands a string.
    std::vector<std::string> missing;
    for (const char* field : REQUIRED_FIELDS) {
        if (!document.HasMember(field)) missing.emplace_back(field);
    }
    if (!missing.empty()) {
        throw InvalidRelease(fmt::format("release document is missing: {}", fmt::join(missing, ", ")));
    }
    const rapidjson::Value& product = document["product"];
    // The name must match exactly, without trimming, and is checked before the other values are
    // read.
    if (!product.IsString() || json_text(product) != PRODUCT_NAME) {
        throw InvalidRelease("release document is for " + json_text(product));
    }
    ReleaseInfo info;
    info.product = PRODUCT_NAME;
    info.latest_version = version_field(document, "latest_version");
    info.minimum_supported_version = version_field(document, "minimum_supported_version");
    info.release_date = date_field(document, "release_date");
    info.release_url = url_field(document, "release_url");
    info.release_notes_url = url_field(document, "release_notes_url");
    return info;
}

ReleaseInfo fetch_release(const std::string& url, double timeout_s, const HttpGet& get) {
    if (!get) throw UpdateCheckError("could not reach the update service: no HTTP client");
    // Asking for one byte more than the limit makes an oversized document detectable: 65536 bytes
    // are accepted, while a body of 65537 shows that the limit was passed.
    const HttpReply reply = get(url, timeout_s, MAX_DOCUMENT_BYTES + 1);
    if (reply.transport_error) throw UpdateCheckError("could not reach the update service: " + *reply.transport_error);
    if (reply.status < 200 || reply.status > 299) {
        throw UpdateCheckError(fmt::format("could not reach the update service: {} {}", reply.status, reply.reason));
    }
    // Other 2xx answers, such as 204, are successes to HTTP but are not taken as delivering a
    // document.
    if (reply.status != 200) throw UpdateCheckError(fmt::format("update service returned HTTP {}", reply.status));
    if (reply.body.size() > MAX_DOCUMENT_BYTES) throw UpdateCheckError("release document is implausibly large");

    // Strict UTF-8 and strict JSON: a byte-order mark is not JSON (the
    // reader's memory stream would skip one silently).
    if (reply.body.rfind("\xEF\xBB\xBF", 0) == 0) {
        throw UpdateCheckError("release document is not valid JSON: it begins with a byte-order mark");
    }
    rapidjson::Document document;
    const JsonParseResult parsed = parse_json_document(document, reply.body, JsonSpecials::Refused,
                                                       JsonLimits{MAX_DOCUMENT_BYTES, MAX_JSON_DEPTH});
    if (parsed.IsError()) {
        throw UpdateCheckError(
            fmt::format("release document is not valid JSON: {} (at byte {})", parsed.reason(), parsed.Offset()));
    }
    // The result owns copies of its texts, so it outlives the local document. An InvalidRelease
    // from here is also an UpdateCheckError, so one handler covers both.
    return parse_release(document);
}

UpdateStatus decide(const Version& current, const Version& remote) {
    // A release build is not offered a prerelease, however high its number: 1.4.0 against
    // 2.0.0-rc.1 is up to date. A running prerelease is compared normally, so 2.0.0-rc.1 is
    // offered 2.0.0.
    if (remote.is_prerelease() && !current.is_prerelease()) return UpdateStatus::UP_TO_DATE;
    if (remote > current) return UpdateStatus::UPDATE_AVAILABLE;
    return UpdateStatus::UP_TO_DATE;
}

UpdateCheckResult check_for_updates(const std::string& current_version, const HttpGet& get, const std::string& url,
                                    double timeout_s) {
    Version current;
    try {
        current = Version::parse(current_version);
    } catch (const InvalidRelease& e) {
        // Reworded so that the log tells a bad version in this build from a bad one in the
        // document; both come out of the same parser.
        throw_with_cause(UpdateCheckError(std::string("this build declares no usable version: ") + e.what()));
    }
    // Trimming serves this emptiness test only; the address goes on to the next check and the
    // request as given.
    if (trimmed(url).empty()) throw UpdateCheckError("this build names no release document address");
    if (const std::string problem = web_address_problem(url); !problem.empty()) {
        throw UpdateCheckError("the release document address " + url + " " + problem);
    }
    UpdateCheckResult result;
    result.current_version = current;
    result.release = fetch_release(url, timeout_s, get);
    result.status = decide(current, result.release.latest_version);
    log.info("Update check: running {}, published {} ({}) \u2192 {}", current.text(),
             result.release.latest_version.text(),
             result.release.release_date.toString(QStringLiteral("yyyy-MM-dd")).toStdString(),
             status_value(result.status));
    return result;
}

}  // namespace kelvara::update_check
