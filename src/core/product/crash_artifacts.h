#pragma once
// A bounded, read-only look into the program's log folder for native crash
// files (minidumps, crash reports) that a native crash handler may have left
// there. The program writes no such files itself.
#include "shared/json/json_value.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::diagnostics {

inline constexpr std::int64_t MAX_CRASH_ARTIFACTS = 3;
inline constexpr std::int64_t MAX_CRASH_ARTIFACT_BYTES = 26214400;          // 25 MiB
inline constexpr std::int64_t MAX_CRASH_ARTIFACTS_TOTAL_BYTES = 52428800;   // 50 MiB
inline constexpr std::chrono::hours ARTIFACT_MAX_AGE{24};

struct CrashArtifact {
    std::filesystem::path path;  // only ever used to read the file
    std::string kind;            // "minidump" or "crash_report"
    std::int64_t size_bytes = 0;
};

// A file's name as it may stand in the archive: letters, digits, ".", "-" and
// "_" kept, every other byte (a separator of any system, a blank, non-ASCII)
// made "_", no leading "." and no ".." ("..\..\evil.dmp" becomes
// "_._.__evil.dmp"), at most 128 bytes; never empty.
std::string archive_member_leaf(std::string_view file_name);

// What may be written down and shown about one crash file.
struct CrashArtifactSummary {
    std::string filename;  // the base name only, as archive_member_leaf gives it
    std::int64_t size_bytes = 0;
    std::string kind;

    JsonValue::Object as_dict() const;  // "filename", "size", "kind"
    static CrashArtifactSummary of(const CrashArtifact& artifact);
    bool operator==(const CrashArtifactSummary&) const = default;
};

// The writable data folder's "logs".
std::filesystem::path default_log_folder();
// Its "sessions" folder.
std::filesystem::path default_sessions_folder();

// Crash files directly inside the folder, modified at or after now minus 24
// hours, sorted by file name. Never fails: what cannot be examined is left
// out.
std::vector<CrashArtifact> discover_crash_artifacts(
    const std::filesystem::path& log_folder = default_log_folder(),
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

struct CrashArtifactSelection {
    std::vector<CrashArtifact> included;
    std::vector<CrashArtifactSummary> excluded;
};
// Walks the files in name order: a file is included while fewer than three
// are, it is at most 25 MiB and the total stays at most 50 MiB.
CrashArtifactSelection apply_crash_artifact_limits(const std::vector<CrashArtifact>& artifacts);

}  // namespace kelvara::diagnostics
