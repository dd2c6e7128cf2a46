/*
 * Finds recent native crash files in a folder and decides which of them fit into an archive.
 * Discovery goes suffix by suffix and hands on real paths with sizes. The limits step then splits
 * that sorted list in two, so the order decides which file gets the room. A rejected file goes on
 * as a summary only, with a cleaned name and no path.
 */
#include "core/product/crash_artifacts.h"

#include "shared/program/resources.h"

#include <algorithm>
#include <system_error>

namespace kelvara::diagnostics {
namespace fs = std::filesystem;

namespace {

struct Pattern {
    const char* suffix;
    const char* kind;
};
constexpr Pattern PATTERNS[] = {{".dmp", "minidump"}, {".mdmp", "minidump"}, {".crash", "crash_report"}};

// The comparison is case-sensitive and includes the dot, so "a.mdmp" does not count as ".dmp". A
// file named just ".dmp" is refused, since something must stand before the suffix.
bool matches(const std::string& name, const char* suffix) {
    const std::string s = suffix;
    return name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
}

}  // namespace

JsonValue::Object CrashArtifactSummary::as_dict() const {
    JsonValue::Object out;
    out.insert_or_assign("filename", JsonValue(filename));
    out.insert_or_assign("size", JsonValue(size_bytes));
    out.insert_or_assign("kind", JsonValue(kind));
    return out;
}

std::string archive_member_leaf(std::string_view file_name) {
    constexpr std::size_t MAX_LEAF_BYTES = 128;
    std::string out;
    for (const char c : file_name.substr(0, MAX_LEAF_BYTES)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        // A "." right after another (or first) would make ".." or a hidden name.
        const bool dot_allowed = c != '.' || (!out.empty() && out.back() != '.');
        // One byte goes out for each byte that comes in, so the cut on the input also bounds the
        // result; "a..b" becomes "a._b".
        out += plain && dot_allowed ? c : '_';
    }
    return out.empty() ? std::string("unnamed") : out;
}

CrashArtifactSummary CrashArtifactSummary::of(const CrashArtifact& artifact) {
    return {archive_member_leaf(artifact.path.filename().string()), artifact.size_bytes, artifact.kind};
}

fs::path default_log_folder() { return data_path({"logs"}); }
fs::path default_sessions_folder() { return data_path({"logs", "sessions"}); }

std::vector<CrashArtifact> discover_crash_artifacts(const fs::path& log_folder, std::chrono::system_clock::time_point now) {
    std::vector<CrashArtifact> found;
    std::error_code ec;
    if (!fs::is_directory(log_folder, ec) || ec) return found;
    const auto cutoff = now - ARTIFACT_MAX_AGE;
    std::vector<std::string> taken;
    for (const Pattern& pattern : PATTERNS) {
        std::vector<fs::path> candidates;
        fs::directory_iterator it(log_folder, ec);
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const std::string name = it->path().filename().string();
            if (matches(name, pattern.suffix)) candidates.push_back(it->path());
        }
        // A failed increment turns the iterator into the end iterator, so the loop can finish with
        // the error still set; the partial listing for this suffix is then dropped.
        if (ec) {
            ec.clear();
            continue;
        }
        std::sort(candidates.begin(), candidates.end());
        for (const fs::path& path : candidates) {
            const std::string name = path.filename().string();
            if (std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
            std::error_code e;
            // symlink_status does not follow links, so a symbolic link that bears a crash file's
            // name is left out.
            const fs::file_status status = fs::symlink_status(path, e);
            if (e || !fs::is_regular_file(status)) continue;
            const auto modified = fs::last_write_time(path, e);
            if (e) continue;
            const auto size = fs::file_size(path, e);
            if (e) continue;
            const auto modified_utc = fs::file_time_type::clock::to_sys(modified);
            if (modified_utc < cutoff) continue;
            taken.push_back(name);
            found.push_back({path, pattern.kind, static_cast<std::int64_t>(size)});
        }
    }
    // The walk went by suffix, so the whole list has to be sorted again: z.dmp was added before
    // b.mdmp.
    std::sort(found.begin(), found.end(),
              [](const CrashArtifact& a, const CrashArtifact& b) { return a.path.filename() < b.path.filename(); });
    return found;
}

CrashArtifactSelection apply_crash_artifact_limits(const std::vector<CrashArtifact>& artifacts) {
    CrashArtifactSelection out;
    std::int64_t total = 0;
    for (const CrashArtifact& a : artifacts) {
        // A file that does not fit does not end the walk: with 25, 20, 10 and 5 MiB, the third
        // would make 55 and is excluded, while the fourth brings the total to exactly 50 and is
        // included.
        if (static_cast<std::int64_t>(out.included.size()) < MAX_CRASH_ARTIFACTS &&
            a.size_bytes <= MAX_CRASH_ARTIFACT_BYTES && total + a.size_bytes <= MAX_CRASH_ARTIFACTS_TOTAL_BYTES) {
            out.included.push_back(a);
            total += a.size_bytes;
        } else {
            out.excluded.push_back(CrashArtifactSummary::of(a));
        }
    }
    return out;
}

}  // namespace kelvara::diagnostics
