/*
 * Builds the diagnostics ZIP from the preview fields, the log tails, an optional crash record and,
 * when asked for, crash files. build_diagnostics_archive drives the rest: it reads and scrubs the
 * logs before a file is created, fills a ZipWriter in memory, writes the finished bytes to a
 * temporary file, then measures, hashes and lists that file, so those results describe what is on
 * disk. Once the temporary file exists, a failure closes its descriptor and removes it before the
 * exception leaves. On success the file stays until the caller runs cleanup.
 */
#include "core/product/diagnostics_archive.h"

#include "core/product/crash_reporting.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

namespace kelvara::diagnostics {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno(const std::string& what) {
    // Takes errno before stack unwinding starts, since closing a descriptor on the way out could
    // change it.
    throw std::system_error(errno, std::generic_category(), what);
}

// Reads a whole file (or its tail from `offset`) with POSIX calls, throwing
// std::system_error with the failure's description.
std::string read_from(const fs::path& file, std::int64_t cap, bool tail) {
    // `cap` counts only when `tail` is set; callers that want the whole file pass 0.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_errno("cannot open " + file.filename().string());
    // Closes the descriptor on every way out, including the throws below.
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw_errno("cannot examine " + file.filename().string());
    // A 6000000-byte file with a cap of 5242880 is read from byte 757120; a file no longer than
    // the cap is read from its start.
    if (tail && st.st_size > cap) {
        if (::lseek(fd, st.st_size - cap, SEEK_SET) < 0) throw_errno("cannot seek in " + file.filename().string());
    }
    // Bytes appended after the size query are read too.
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal arrived before any byte was read, so the same read is tried again.
            if (errno == EINTR) continue;
            throw_errno("cannot read " + file.filename().string());
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// The most recently modified regular "session_*.log" directly inside the folder.
std::optional<fs::path> latest_session_log(const fs::path& folder) {
    std::error_code ec;
    // A missing folder just means there is no session log. Errors while listing an existing folder
    // are thrown, and build_diagnostics_archive reports them as unreadable logs.
    if (!fs::exists(folder, ec)) return std::nullopt;
    std::optional<fs::path> best;
    fs::file_time_type best_time{};
    for (fs::directory_iterator it(folder); it != fs::directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        // The shortest name that passes is "session_.log", 8 + 4 = 12 characters. The length test
        // comes first so that size() - 4 cannot wrap around.
        if (name.size() < 12 || name.rfind("session_", 0) != 0 || name.substr(name.size() - 4) != ".log") continue;
        // is_regular_file follows links, so a link to a regular file is turned away only by the
        // second test.
        if (!it->is_regular_file() || it->is_symlink()) continue;
        const auto modified = it->last_write_time();
        // Of two files with the same time the greater path wins, so the choice does not depend on
        // the order in which the folder is listed.
        if (!best || modified > best_time || (modified == best_time && it->path() > *best)) {
            best = it->path();
            best_time = modified;
        }
    }
    return best;
}

// Gives the 32-byte digest as 64 lower-case hex digits, two for each byte (10 becomes "0a"). The
// whole file is held in memory meanwhile.
std::string sha256_of_file(const fs::path& file) {
    const std::string bytes = read_from(file, 0, false);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw DiagnosticsArchiveError("could not build the diagnostics archive: the digest failed");
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

// Writes the members into an archive held in memory; returns its bytes.
class ZipWriter {
public:
    ZipWriter() {
        zip_error_t error;
        zip_error_init(&error);
        source_ = zip_source_buffer_create(nullptr, 0, 0, &error);
        if (source_ == nullptr) fail(zip_error_strerror(&error));
        archive_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error);
        if (archive_ == nullptr) {
            // The destructor does not run for a constructor that throws, so the source is freed
            // here.
            zip_source_free(source_);
            source_ = nullptr;
            fail(zip_error_strerror(&error));
        }
        // The open archive has taken over the first reference to the source and gives it up when
        // closed. This second one keeps the buffer alive so that finish can read it back; the
        // destructor releases it.
        zip_source_keep(source_);
        zip_error_fini(&error);
    }
    ~ZipWriter() {
        // Without a successful finish the archive is still open and is dropped unwritten. After
        // one, archive_ is null and only the source reference is left.
        if (archive_ != nullptr) zip_discard(archive_);
        if (source_ != nullptr) zip_source_free(source_);
    }
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void add(const std::string& name, std::string content) {
        // libzip gets a pointer to the text, not a copy, and reads it as late as zip_close, so the
        // text must stay in place until finish. Each string has its own heap object because a
        // growing vector would move short strings together with their characters.
        contents_.push_back(std::make_unique<std::string>(std::move(content)));
        const std::string& data = *contents_.back();
        zip_source_t* member = zip_source_buffer(archive_, data.data(), data.size(), 0);
        if (member == nullptr) fail(zip_strerror(archive_));
        const zip_int64_t index = zip_file_add(archive_, name.c_str(), member, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // zip_file_add takes over the member source only when it succeeds.
            zip_source_free(member);
            fail(zip_strerror(archive_));
        }
        const auto i = static_cast<zip_uint64_t>(index);
        // The upper 16 bits of the attributes hold the Unix mode, here a regular file that its
        // owner may read and write: 0100600 octal, shifted to 0x81800000.
        if (zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_mtime(archive_, i, std::time(nullptr), 0) != 0 ||
            zip_file_set_external_attributes(archive_, i, 0, ZIP_OPSYS_UNIX, (S_IFREG | 0600u) << 16) != 0) {
            fail(zip_strerror(archive_));
        }
    }

    std::string finish() {
        // The members are compressed and written to the buffer here. Success frees the handle,
        // hence the null below; after a failure it is still valid, so its error text can be read
        // and the destructor discards it.
        if (zip_close(archive_) != 0) fail(zip_strerror(archive_));
        archive_ = nullptr;
        if (zip_source_open(source_) != 0) fail("the archive cannot be read back");
        std::string out;
        char buffer[65536];
        for (zip_int64_t n; (n = zip_source_read(source_, buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        zip_source_close(source_);
        return out;
    }

private:
    [[noreturn]] static void fail(const char* why) {
        throw DiagnosticsArchiveError(std::string("could not build the diagnostics archive: ") + why);
    }
    zip_source_t* source_ = nullptr;
    zip_t* archive_ = nullptr;
    std::vector<std::unique_ptr<std::string>> contents_;
};

// The name, or the name with "-2", "-3", ... before its extension when two
// files came out under one name.
std::string unique_leaf(const std::string& leaf, std::set<std::string>& taken) {
    std::string name = leaf;
    const auto dot = leaf.rfind('.');
    // A leading dot does not start an extension: a second ".dump" becomes ".dump-2", a second
    // "a.dmp" becomes "a-2.dmp".
    const std::string stem = dot == std::string::npos || dot == 0 ? leaf : leaf.substr(0, dot);
    const std::string extension = stem.size() == leaf.size() ? std::string() : leaf.substr(stem.size());
    // insert tests and reserves a name in one step, so a third "a.dmp" finds "a-2.dmp" taken and
    // becomes "a-3.dmp".
    for (int n = 2; !taken.insert(name).second; ++n) name = stem + "-" + std::to_string(n) + extension;
    return name;
}

std::vector<ArchiveMember> list_members(const fs::path& file) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr)
        throw DiagnosticsArchiveError("could not build the diagnostics archive: the archive cannot be reopened");
    std::vector<ArchiveMember> members;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        // The name is copied because st.name points into memory that zip_discard frees.
        members.push_back({st.name, static_cast<std::int64_t>(st.size)});
    }
    zip_discard(archive);
    return members;
}

// A new file, created exclusively for this user only.
std::pair<fs::path, int> create_temporary(const fs::path& folder, const std::string& prefix) {
    std::string pattern = (folder / (prefix + "-XXXXXXXX.zip")).string();
    // The 4 is the length of ".zip", which stays behind the random part. mkstemps writes the
    // chosen name into `pattern`, which then holds the real path; closing the descriptor and
    // removing the file fall to the caller.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) throw_errno("cannot create a temporary file");
    ::fchmod(fd, 0600);
    return {fs::path(pattern), fd};
}

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered, so the loop goes on from `done`.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno("cannot write the temporary file");
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string DiagnosticsArchive::read_bytes() const { return read_from(path, 0, false); }

void DiagnosticsArchive::cleanup() const noexcept {
    std::error_code ec;
    fs::remove(path, ec);
}

std::string archive_filename(const std::string& prefix, std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    // For 09:30:05 UTC on 14 March 2025 and the prefix "kelvara-diagnostics" this gives
    // "kelvara-diagnostics-20250314T093005Z.zip".
    return fmt::format("{}-{:%Y%m%dT%H%M%S}Z.zip", prefix, utc);
}

std::string read_log_tail(const fs::path& file, std::int64_t cap) { return read_from(file, cap, true); }

DiagnosticsArchive build_diagnostics_archive(const DiagnosticsPreview& preview, const ArchiveOptions& options) {
    DiagnosticsArchive result;
    result.filename = archive_filename(options.prefix, options.now);
    const JsonValue::Object fields = preview.as_dict();
    const PrivacyScrubber scrubber = options.scrubber ? *options.scrubber : PrivacyScrubber::current();
    JsonValue::Object scrubbed_fields;
    for (const auto& [key, value] : fields) {
        scrubbed_fields.insert_or_assign(key, value.is_string() ? JsonValue(scrubber.apply(value.as_string())) : value);
    }

    // The log tails, before anything is created.
    std::optional<std::string> app_log;
    std::optional<std::pair<std::string, std::string>> session_log;
    try {
        const fs::path app_log_path = options.log_folder / "kelvara.log";
        // A missing application log is left out without an error. One that exists but cannot be
        // read ends the build while there is still no temporary file to remove.
        if (fs::exists(app_log_path)) app_log = scrubber.apply(read_log_tail(app_log_path));
        if (const auto latest = latest_session_log(options.sessions_folder))
            session_log.emplace(archive_member_leaf(latest->filename().string()), scrubber.apply(read_log_tail(*latest)));
    } catch (const std::exception& e) {
        throw_with_cause(DiagnosticsArchiveError(std::string("could not read the application logs: ") + e.what()));
    }

    CrashArtifactSelection selection;
    // Without this option the selection stays empty, and neither crash files nor
    // crash_artifacts.json are added.
    if (options.include_crash_files) selection = apply_crash_artifact_limits(discover_crash_artifacts(options.log_folder, options.now));

    const fs::path folder = options.temp_folder ? *options.temp_folder : fs::temp_directory_path();
    auto [path, fd] = create_temporary(folder, options.prefix);
    result.path = path;
    try {
        ZipWriter zip;
        zip.add("diagnostics.json", archive_json_text(JsonValue(std::move(scrubbed_fields))));
        if (options.crash != nullptr) {
            JsonValue::Object crash = options.crash->as_dict();
            // Replaces both texts in the copied record with their scrubbed form; the caller's
            // CrashInfo is not changed.
            crash.insert_or_assign("exception_message", JsonValue(scrubber.apply(options.crash->exception_message)));
            crash.insert_or_assign("traceback", JsonValue(scrubber.apply(options.crash->traceback_text)));
            zip.add("crash.json", archive_json_text(JsonValue(std::move(crash))));
        }
        if (app_log) zip.add("logs/kelvara.log", std::move(*app_log));
        if (session_log) zip.add("logs/" + session_log->first, std::move(session_log->second));
        std::set<std::string> leaves;
        for (const CrashArtifact& artifact : selection.included) {
            std::string bytes;
            try {
                bytes = read_from(artifact.path, 0, false);
            } catch (const std::exception&) {
                // A crash file that can no longer be read does not end the build; it is reported
                // as excluded.
                selection.excluded.push_back(CrashArtifactSummary::of(artifact));
                continue;
            }
            CrashArtifactSummary summary = CrashArtifactSummary::of(artifact);
            // The summary takes the new name as well, so it matches the member in the archive.
            summary.filename = unique_leaf(summary.filename, leaves);
            zip.add("crash_artifacts/" + summary.filename, std::move(bytes));
            result.crash_artifacts_included.push_back(std::move(summary));
        }
        // Copied after the loop, which may have added unreadable files to the list.
        result.crash_artifacts_excluded = selection.excluded;
        if (!result.crash_artifacts_included.empty() || !result.crash_artifacts_excluded.empty()) {
            JsonValue::Array included, excluded;
            for (const auto& s : result.crash_artifacts_included) included.emplace_back(s.as_dict());
            for (const auto& s : result.crash_artifacts_excluded) excluded.emplace_back(s.as_dict());
            JsonValue::Object summary;
            summary.insert_or_assign("excluded", JsonValue(std::move(excluded)));
            summary.insert_or_assign("included", JsonValue(std::move(included)));
            zip.add("crash_artifacts.json", archive_json_text(JsonValue(std::move(summary))));
        }
        write_all(fd, zip.finish());
        if (::close(fd) != 0) {
            // The handlers below close any descriptor that is not negative; -1 keeps them from
            // closing this one twice.
            fd = -1;
            throw_errno("cannot write the temporary file");
        }
        fd = -1;

        std::error_code ec;
        result.size_bytes = static_cast<std::int64_t>(fs::file_size(path, ec));
        if (ec) throw std::system_error(ec, "cannot examine the temporary file");
        // The limit is on the finished ZIP, after compression; exactly 26214400 bytes still pass.
        if (result.size_bytes > MAX_ARCHIVE_BYTES) {
            throw DiagnosticsArchiveError(fmt::format("the diagnostics archive came out to {} bytes, over the {}-byte limit",
                                                      result.size_bytes, MAX_ARCHIVE_BYTES));
        }
        result.sha256 = sha256_of_file(path);
        result.members = list_members(path);
    } catch (const DiagnosticsArchiveError&) {
        // Archive errors and system errors go on unchanged, the latter with their error code; any
        // other exception becomes a DiagnosticsArchiveError.
        if (fd >= 0) ::close(fd);
        result.cleanup();
        throw;
    } catch (const std::system_error&) {
        if (fd >= 0) ::close(fd);
        result.cleanup();
        throw;
    } catch (const std::exception& e) {
        if (fd >= 0) ::close(fd);
        result.cleanup();
        throw_with_cause(DiagnosticsArchiveError(std::string("could not build the diagnostics archive: ") + e.what()));
    } catch (...) {
        if (fd >= 0) ::close(fd);
        result.cleanup();
        throw DiagnosticsArchiveError("could not build the diagnostics archive: an unknown failure");
    }
    for (const auto& [key, value] : fields) result.diagnostics_fields.push_back(key);
    std::sort(result.diagnostics_fields.begin(), result.diagnostics_fields.end());
    return result;
}

}  // namespace kelvara::diagnostics
