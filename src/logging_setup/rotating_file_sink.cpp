/*
 * Writes formatted log lines to a file and moves that file aside before it would reach its size
 * limit. Records come in by two ways, spdlog's own path through sink_it_ and write_record for
 * lines made elsewhere, and both end in write_line_locked. The file handle and its running size
 * are shared state guarded by the base sink's mutex, which the *_locked methods expect the caller
 * to hold.
 */
#include "logging_setup/rotating_file_sink.h"

#include "logging_setup/line_format.h"
#include "logging_setup/spdlog_record.h"
#include "shared/program/log.h"

#include <cerrno>
#include <system_error>

namespace kelvara::logging_setup {
namespace {

std::filesystem::path backup_path(const std::filesystem::path& base, int index) {
    auto p = base;
    p += "." + std::to_string(index);
    return p;
}

}  // namespace

RotatingFileSink::RotatingFileSink(std::filesystem::path path, std::uint64_t max_bytes, int backup_count,
                                   bool roll_existing)
    : path_(std::move(path)), max_bytes_(max_bytes), backup_count_(backup_count) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    if (roll_existing && std::filesystem::exists(path_, ec)) {
        rollover_locked();
    } else {
        open_locked();
    }
    set_level(spdlog::level::trace);
}

RotatingFileSink::~RotatingFileSink() {
    if (file_ != nullptr) std::fclose(file_);
}

void RotatingFileSink::open_locked() {
    file_ = std::fopen(path_.c_str(), "ab");
    if (file_ == nullptr) throw std::system_error(errno, std::generic_category(), "Cannot open " + path_.string());
    std::error_code ec;
    // Append mode may continue a file that already has content, for instance when a rename failed,
    // so the count starts from the size on disk.
    const auto size = std::filesystem::file_size(path_, ec);
    size_ = ec ? 0 : size;
}

void RotatingFileSink::rollover_locked() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    std::error_code ec;
    if (backup_count_ > 0) {
        // Highest index first, so that no backup is overwritten before it has moved. With three
        // backups, .2 replaces .3, .1 becomes .2, and the current file then becomes .1.
        for (int i = backup_count_ - 1; i >= 1; --i) {
            const auto from = backup_path(path_, i);
            if (std::filesystem::exists(from, ec)) std::filesystem::rename(from, backup_path(path_, i + 1), ec);
        }
        std::filesystem::rename(path_, backup_path(path_, 1), ec);
    } else {
        std::filesystem::remove(path_, ec);
    }
    open_locked();
}

void RotatingFileSink::write_line_locked(const std::string& line) {
    if (file_ == nullptr) return;
    // With a limit of 100 and 60 bytes written, a 39-byte line still fits, while a 40-byte line
    // rolls the file first. A limit of 0 turns rolling off, and a line longer than the limit goes
    // whole into an empty file.
    if (max_bytes_ > 0 && size_ > 0 && size_ + line.size() >= max_bytes_) {
        try {
            rollover_locked();
        } catch (...) {
            return;  // the file could not be reopened: the line is lost, the program goes on
        }
    }
    if (std::fwrite(line.data(), 1, line.size(), file_) == line.size()) size_ += line.size();
    std::fflush(file_);
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    // base_sink already holds the mutex when it calls this; locking it again here would deadlock,
    // as std::mutex is not recursive.
    const LineRecord r = line_record_of(msg);
    write_line_locked(format_file_line(r));
}

void RotatingFileSink::write_record(std::string_view logger, int level, std::string_view message, double wall_time) {
    LineRecord r;
    r.wall_time = wall_time;
    r.level = level;
    r.logger = logger;
    r.message = message;
    // Formatted before the lock is taken, so other writers wait only for the write itself.
    const auto line = format_file_line(r);
    std::lock_guard lock(mutex_);
    write_line_locked(line);
}

void RotatingFileSink::flush_() {
    if (file_ != nullptr) std::fflush(file_);
}

}  // namespace kelvara::logging_setup
