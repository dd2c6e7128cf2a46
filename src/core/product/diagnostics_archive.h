#pragma once
// The diagnostics archive: a ZIP file in the temporary folder that carries
// the preview, an optional crash record, the tails of the application log and
// of the latest session log, and (only when the user asks for them) the
// native crash files that fit the limits. No full path, no user name and no
// credential is written into it: texts copied from logs and errors have the
// home folder and the user name taken out.
#include "core/product/crash_artifacts.h"
#include "core/product/diagnostics.h"
#include "shared/program/errors.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::crash {
struct CrashInfo;
}

namespace kelvara::diagnostics {

inline constexpr std::int64_t MAX_ARCHIVE_BYTES = 26214400;  // 25 MiB
inline constexpr const char* ARCHIVE_CONTENT_TYPE = "application/zip";
inline constexpr std::int64_t MAX_LOG_BYTES_PER_FILE = 5242880;  // 5 MiB
inline constexpr const char* DIAGNOSTICS_ARCHIVE_PREFIX = "kelvara-diagnostics";

class DiagnosticsArchiveError : public Error {
public:
    using Error::Error;
};

struct ArchiveMember {
    std::string name;
    std::int64_t size_bytes = 0;  // uncompressed
    bool operator==(const ArchiveMember&) const = default;
};

struct DiagnosticsArchive {
    std::filesystem::path path;  // the temporary file; never shown, never archived
    std::string filename;        // given to the support service and shown
    std::int64_t size_bytes = 0;
    std::string sha256;
    std::vector<ArchiveMember> members;
    std::vector<std::string> diagnostics_fields;
    std::vector<CrashArtifactSummary> crash_artifacts_included;
    std::vector<CrashArtifactSummary> crash_artifacts_excluded;

    // The whole file; throws std::system_error when it cannot be read.
    std::string read_bytes() const;
    // Deletes the file; never fails.
    void cleanup() const noexcept;
};

struct ArchiveOptions {
    std::filesystem::path log_folder = default_log_folder();
    std::filesystem::path sessions_folder = default_sessions_folder();
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    const crash::CrashInfo* crash = nullptr;
    std::string prefix = DIAGNOSTICS_ARCHIVE_PREFIX;
    // Native crash files go in only when the user ticked them.
    bool include_crash_files = false;
    // Tests give their own; absent: this process's home folder and user.
    std::optional<PrivacyScrubber> scrubber;
    // Tests give their own; absent: the system's temporary folder.
    std::optional<std::filesystem::path> temp_folder;
};

// "<prefix>-YYYYMMDDTHHMMSSZ.zip" in UTC.
std::string archive_filename(const std::string& prefix, std::chrono::system_clock::time_point when);

// The last `cap` bytes of a file (all of it when shorter).
std::string read_log_tail(const std::filesystem::path& file, std::int64_t cap = MAX_LOG_BYTES_PER_FILE);

// Throws DiagnosticsArchiveError (unreadable logs, an archive over 25 MiB,
// an unexpected failure while writing) or std::system_error (creating or
// writing the temporary file). No failure leaves a temporary file behind.
DiagnosticsArchive build_diagnostics_archive(const DiagnosticsPreview& preview, const ArchiveOptions& options = {});

}  // namespace kelvara::diagnostics
