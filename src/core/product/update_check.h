#pragma once
// Whether a newer Kelvara is published: one GET of the release document,
// strict validation of what came back and one decision against the running
// build's version. No user interface and no network code of its own: the
// transfer is handed in (the user interface supplies an HTTP client), so the
// rules here run unchanged against a test server or a canned reply.
//
// The check never starts by itself; nothing here runs at start-up.
#include "shared/program/errors.h"

#include <QDate>

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::update_check {

inline constexpr const char* PRODUCT_NAME = "Kelvara";
inline constexpr double TIMEOUT_S = 5.0;
inline constexpr std::size_t MAX_DOCUMENT_BYTES = 65536;
inline constexpr const char* ACCEPT_HEADER = "application/json";
inline constexpr const char* USER_AGENT = "Kelvara";

// The address of the release document this build asks; empty when the build
// names none (then no check can be made).
std::string release_document_url();

// The one failure of the check, whatever went wrong; its text is for the log.
class UpdateCheckError : public Error {
public:
    using Error::Error;
};

// A document or version text that fails validation.
class InvalidRelease : public UpdateCheckError {
public:
    using UpdateCheckError::UpdateCheckError;
};

// A semantic version, ordered by precedence; build metadata is kept for
// display and ignored by ordering and equality.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;
    std::string build;

    bool is_prerelease() const { return !prerelease.empty(); }
    std::string text() const;

    // Throws InvalidRelease.
    static Version parse(const std::string& text);

    friend bool operator==(const Version& a, const Version& b);
    friend bool operator<(const Version& a, const Version& b);
    friend bool operator>(const Version& a, const Version& b) { return b < a; }
    friend bool operator<=(const Version& a, const Version& b) { return !(b < a); }
    friend bool operator>=(const Version& a, const Version& b) { return !(a < b); }
};

struct VersionHash {
    std::size_t operator()(const Version& v) const;
};

// A validated release document: every field was present and valid.
struct ReleaseInfo {
    std::string product;
    Version latest_version;
    Version minimum_supported_version;
    QDate release_date;
    std::string release_url;
    std::string release_notes_url;

    std::string release_date_text() const;
};

enum class UpdateStatus { UP_TO_DATE, UPDATE_AVAILABLE };
// "up_to_date" or "update_available".
const char* status_value(UpdateStatus status);

struct UpdateCheckResult {
    UpdateStatus status = UpdateStatus::UP_TO_DATE;
    Version current_version;
    ReleaseInfo release;

    bool update_available() const { return status == UpdateStatus::UPDATE_AVAILABLE; }
};

// What one HTTP GET gave. `transport_error` is set when no final answer came
// (name resolution, refusal, TLS, time-out) and for an error status, then with
// the client's reason. `body` holds at most the read limit the getter was given.
struct HttpReply {
    std::optional<std::string> transport_error;
    int status = 0;
    std::string reason;
    std::string body;
};
// One GET of `url` with the request headers above, the time-out on connecting
// and on each read, following redirects, reading at most `read_limit` bytes.
using HttpGet = std::function<HttpReply(const std::string& url, double timeout_s, std::size_t read_limit)>;

// "August 7, 2026" (English month names).
std::string format_release_date(const QDate& date);

// Throws InvalidRelease.
ReleaseInfo parse_release(const rapidjson::Value& document);

// Throws UpdateCheckError.
ReleaseInfo fetch_release(const std::string& url, double timeout_s, const HttpGet& get);

UpdateStatus decide(const Version& current, const Version& remote);

// The whole check; blocks for as long as the request takes. An empty `url`
// means the build names no release document: that fails before any request.
UpdateCheckResult check_for_updates(const std::string& current_version, const HttpGet& get,
                                    const std::string& url = release_document_url(), double timeout_s = TIMEOUT_S);

}  // namespace kelvara::update_check
