/*
 * Turns an error's type, message and stack frames into a crash record and packs that record into a
 * diagnostics archive. build_crash_info writes the trace text, hashes the frames and replaces the
 * home folder; build_crash_report then passes the record on to the archive builder. Exceptions
 * raised on the way end as a partial record or an error text. The guard is one process-wide flag
 * that none of the other functions check, so the caller claims it first and releases it when done.
 */
#include "core/product/crash_reporting.h"

#include "shared/program/log.h"

#include <QDir>

#include <fmt/format.h>
#include <openssl/evp.h>

#include <atomic>
#include <ctime>

namespace kelvara::crash {
namespace {

const log::Logger& logger() {
    static const log::Logger instance = log::get_logger("core.crash_reporting");
    return instance;
}

// Taken on the thread where the crash happened and released on the UI
// thread, so it is a flag rather than a mutex (which only its owner may unlock).
std::atomic<bool> g_crash_guard{false};

std::string strip(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string sha256_hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    // Two digits per byte keep leading zeros (10 becomes "0a"), so the 32 bytes of the digest give
    // 64 characters.
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

}  // namespace

JsonValue::Object CrashInfo::as_dict() const {
    JsonValue::Object out;
    out.insert_or_assign("timestamp", JsonValue(timestamp));
    out.insert_or_assign("exception_type", JsonValue(exception_type));
    out.insert_or_assign("exception_message", JsonValue(exception_message));
    out.insert_or_assign("traceback", JsonValue(traceback_text));
    out.insert_or_assign("fingerprint", JsonValue(fingerprint));
    return out;
}

std::string CrashInfo::short_summary() const {
    return exception_message.empty() ? exception_type : exception_type + ": " + exception_message;
}

std::string CrashInfo::last_frame() const {
    std::string last;
    std::size_t start = 0;
    // The start may equal the size, which reads an empty last line after a final newline; the next
    // start is then past the size and ends the loop.
    while (start <= traceback_text.size()) {
        auto end = traceback_text.find('\n', start);
        if (end == std::string::npos) end = traceback_text.size();
        // format_trace_text indents its frame lines, hence the strip before the test. Later
        // matches overwrite earlier ones, which yields the innermost frame.
        const std::string line = strip(traceback_text.substr(start, end - start));
        if (line.rfind("File ", 0) == 0) last = line;
        start = end + 1;
    }
    return last;
}

std::string normalize_frame_filename(const std::string& path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string compute_crash_fingerprint(const std::string& error_type, const std::vector<TraceFrame>& frames) {
    std::string joined = error_type;
    // Frames are counted from the end: with seven, the hash starts at index 2. The comparison
    // keeps the unsigned subtraction from wrapping when there are fewer than five.
    const std::size_t first =
        frames.size() > CRASH_FINGERPRINT_FRAME_LIMIT ? frames.size() - CRASH_FINGERPRINT_FRAME_LIMIT : 0;
    for (std::size_t i = first; i < frames.size(); ++i) {
        // Only the base name goes in, so the same crash from two install folders hashes alike. The
        // line number counts, the error message does not.
        joined += fmt::format("|{}:{}:{}", normalize_frame_filename(frames[i].file), frames[i].function, frames[i].line);
    }
    return sha256_hex(joined);
}

std::string sanitize_traceback(const std::string& text, const std::string& home) {
    // An empty search text would match without ever advancing, and the loop below would not end;
    // "/" would turn every separator into "~".
    if (home.empty() || home == "/") return text;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(home, from)) != std::string::npos; from = at + home.size()) {
        out.append(text, from, at - from);
        out += '~';
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string sanitize_traceback(const std::string& text) { return sanitize_traceback(text, QDir::homePath().toStdString()); }

std::string format_trace_text(const std::string& error_type, const std::string& message,
                              const std::vector<TraceFrame>& frames) {
    std::string text = "Traceback (most recent call last):\n";
    for (const TraceFrame& f : frames) {
        text += fmt::format("  File \"{}\", line {}, in {}\n", f.file.empty() ? std::string("??") : f.file, f.line,
                            f.function.empty() ? std::string("??") : f.function);
    }
    text += message.empty() ? error_type : error_type + ": " + message;
    return text;
}

CrashInfo build_crash_info(const std::string& error_type, const std::string& message,
                           const std::vector<TraceFrame>& frames, std::chrono::system_clock::time_point when,
                           const std::optional<std::string>& home) {
    CrashInfo info;
    try {
        const std::time_t t = std::chrono::system_clock::to_time_t(when);
        std::tm utc{};
        ::gmtime_r(&t, &utc);
        // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 are written as 2024 and 01.
        info.timestamp = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        const std::string trace = format_trace_text(error_type, message, frames);
        // Taken from the raw frames, so the fingerprint does not depend on which home folder is
        // replaced below.
        info.fingerprint = compute_crash_fingerprint(error_type, frames);
        info.exception_type = error_type;
        info.exception_message = message;
        // Without a given home the current user's is looked up; a given but empty one leaves the
        // trace as it is.
        info.traceback_text = home ? sanitize_traceback(trace, *home) : sanitize_traceback(trace);
    } catch (...) {
        // A record with what could be made is better than none.
        if (info.exception_type.empty()) info.exception_type = error_type;
    }
    return info;
}

CrashReport build_crash_report(const CrashInfo& info, const std::optional<diagnostics::DiagnosticsPreview>& preview,
                               diagnostics::ArchiveOptions options) {
    CrashReport report;
    try {
        const diagnostics::DiagnosticsPreview p = preview ? *preview : diagnostics::build_diagnostics_preview();
        // The options are this function's own copy, but the pointer refers to the caller's record,
        // which has to stay alive until the archive is built. A crash or prefix the caller had set
        // is overwritten.
        options.crash = &info;
        options.prefix = CRASH_ARCHIVE_FILENAME_PREFIX;
        report.archive = diagnostics::build_diagnostics_archive(p, options);
    } catch (const diagnostics::DiagnosticsArchiveError& e) {
        logger().warning("Could not build the crash report archive: {}", e.what());
        // This error's own text reaches the caller; the handlers below log the details and hand
        // out a fixed sentence instead.
        report.error = e.what();
    } catch (const std::exception& e) {
        logger().error("Crash report archive preparation raised unexpectedly: {}", e.what());
        report.error = "could not prepare the crash report archive";
    } catch (...) {
        logger().error("Crash report archive preparation raised unexpectedly: an unknown failure");
        report.error = "could not prepare the crash report archive";
    }
    return report;
}

bool claim_crash_handling() {
    bool expected = false;
    // The test and the change are one atomic step, so of two threads crashing together just one
    // gets true and the other returns at once.
    return g_crash_guard.compare_exchange_strong(expected, true);
}

// The flag does not record who holds it, so call this only after a successful claim; otherwise it
// frees another crash's guard.
void release_crash_handling() { g_crash_guard.store(false); }

}  // namespace kelvara::crash
