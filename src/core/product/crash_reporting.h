#pragma once
// Crash records: what an unhandled error adds to a diagnostics archive, the
// fingerprint that names the kind of crash (never the occurrence), the crash
// archive, and the guard that lets one crash at a time be reported.
#include "core/product/diagnostics_archive.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::crash {

inline constexpr const char* CRASH_ARCHIVE_FILENAME_PREFIX = "kelvara-crash";
inline constexpr std::size_t CRASH_FINGERPRINT_FRAME_LIMIT = 5;

// One frame of an error's stack, as the trace text writes it.
struct TraceFrame {
    std::string file;  // the path as recorded; may be empty
    std::int64_t line = 0;
    std::string function;
};

struct CrashInfo {
    std::string timestamp;  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
    std::string exception_type;
    std::string exception_message;
    std::string traceback_text;
    std::string fingerprint;

    // "timestamp", "exception_type", "exception_message", "traceback", "fingerprint".
    JsonValue::Object as_dict() const;
    // "<type>: <message>", or the type alone when the message is empty.
    std::string short_summary() const;
    // The last line of the trace that begins with "File " (stripped), or empty.
    std::string last_frame() const;
};

// The part of a frame's path after its last "/" or "\" (either, on every platform).
std::string normalize_frame_filename(const std::string& path);

// SHA-256 of the type name and the innermost five frames ("base:function:line"),
// joined by "|"; frames are given outermost first.
std::string compute_crash_fingerprint(const std::string& error_type, const std::vector<TraceFrame>& frames);

// Every occurrence of the home folder's path becomes "~" (unless it is empty or "/").
std::string sanitize_traceback(const std::string& text, const std::string& home);
std::string sanitize_traceback(const std::string& text);

// The trace text: a header line, one "  File "<path>", line <n>, in <function>"
// line per frame (outermost first), then the short summary.
std::string format_trace_text(const std::string& error_type, const std::string& message,
                              const std::vector<TraceFrame>& frames);

// Never fails.
CrashInfo build_crash_info(const std::string& error_type, const std::string& message,
                           const std::vector<TraceFrame>& frames,
                           std::chrono::system_clock::time_point when = std::chrono::system_clock::now(),
                           const std::optional<std::string>& home = std::nullopt);

struct CrashReport {
    std::optional<diagnostics::DiagnosticsArchive> archive;
    std::optional<std::string> error;
};

// Never fails: an archive that cannot be built gives its error text instead.
CrashReport build_crash_report(const CrashInfo& info,
                               const std::optional<diagnostics::DiagnosticsPreview>& preview = std::nullopt,
                               diagnostics::ArchiveOptions options = {});

// The one-crash-at-a-time guard: true when the caller now holds it; never waits.
bool claim_crash_handling();
// Frees the guard; freeing a free guard does nothing.
void release_crash_handling();

}  // namespace kelvara::crash
