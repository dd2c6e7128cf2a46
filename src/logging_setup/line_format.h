#pragma once
// The text of one log line on the console and in the log file.
//
//   console  "<time>  <LEVEL   >  <logger>: <message>"
//   file     "<time>  <LEVEL   >  <logger padded to 40>  <message>"
//
// The time is local "YYYY-MM-DD HH:MM:SS,mmm"; an exception's text, when the
// record carries one, follows on the next lines.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::logging_setup {

// Local time of a wall-clock instant (seconds since the epoch), milliseconds
// cut, not rounded.
std::string format_timestamp(double wall_time);
double to_wall_seconds(std::chrono::system_clock::time_point time);

struct LineRecord {
    double wall_time = 0.0;
    int level = 20;
    std::string_view logger;
    std::string_view message;
    const std::string* exc_text = nullptr;
};

// Each ends with a newline.
std::string format_console_line(const LineRecord& record);
std::string format_file_line(const LineRecord& record);

// "DEBUG" .. "CRITICAL" for the standard numbers, "Level <n>" otherwise.
std::string level_text(int level);

}  // namespace kelvara::logging_setup
