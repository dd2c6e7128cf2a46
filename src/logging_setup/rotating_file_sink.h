#pragma once
// The log file: "kelvara.log" with up to three older files named
// "kelvara.log.1" (newest) to "kelvara.log.3". A line that would bring the
// file to the size limit or beyond rolls it over first (an empty file is
// never rolled). An existing file is rolled over when the sink opens, so
// every run begins a fresh file.

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace kelvara::logging_setup {

inline constexpr std::uint64_t LOG_MAX_BYTES = 10485760;  // 10 MiB
inline constexpr int LOG_BACKUP_COUNT = 3;
inline constexpr std::string_view LOG_FILE_NAME = "kelvara.log";
inline constexpr std::string_view LOG_FOLDER = "logs";

class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Throws std::system_error when the file cannot be opened.
    explicit RotatingFileSink(std::filesystem::path path, std::uint64_t max_bytes = LOG_MAX_BYTES,
                              int backup_count = LOG_BACKUP_COUNT, bool roll_existing = true);
    ~RotatingFileSink() override;

    const std::filesystem::path& path() const { return path_; }

    // Writes one line made elsewhere (an acquisition process's entry): no
    // exception text; the same lock as records logged here.
    void write_record(std::string_view logger, int level, std::string_view message, double wall_time);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void write_line_locked(const std::string& line);
    void rollover_locked();
    void open_locked();

    std::filesystem::path path_;
    std::uint64_t max_bytes_;
    int backup_count_;
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace kelvara::logging_setup
