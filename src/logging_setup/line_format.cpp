/*
 * Turns one log record into the text shown on the console or written to the log file. Both
 * formatters share the timestamp, the level text and the exception helper, and differ in how they
 * set the logger's name. No state is kept between calls.
 */
#include "logging_setup/line_format.h"

#include "shared/program/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace kelvara::logging_setup {
namespace {

void append_exception(std::string& line, const std::string* exc_text) {
    if (exc_text == nullptr || exc_text->empty()) return;
    // Trailing newlines go and one is put back, so "a\n\n" ends up as "a\n" and the next record
    // starts on its own line.
    std::string_view text(*exc_text);
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    line += text;
    line += '\n';
}

}  // namespace

double to_wall_seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

std::string format_timestamp(double wall_time) {
    // floor, not truncation, keeps the fraction from going negative before the epoch: -0.25
    // becomes second -1 plus 750 ms.
    const double whole = std::floor(wall_time);
    // Whole microseconds first, so that binary noise (x.05 stored as
    // x.0499999) does not take a millisecond off; then cut to milliseconds.
    const auto micros = static_cast<long long>(std::nearbyint((wall_time - whole) * 1e6));
    // A fraction such as 0.9999999 rounds to 1000000 microseconds, which would print as 1000; the
    // clamp holds it at 999 without carrying into the seconds.
    const int millis = std::clamp(static_cast<int>(micros / 1000), 0, 999);
    const auto seconds = static_cast<std::time_t>(whole);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return fmt::format("{},{:03d}", buffer, millis);
}

std::string level_text(int level) {
    if (level % 10 == 0 && level >= 10 && level <= 50)
        return std::string(log::level_name(static_cast<log::Level>(level)));
    return fmt::format("Level {}", level);
}

std::string format_console_line(const LineRecord& r) {
    auto line = fmt::format("{}  {:<8}  {}: {}\n", format_timestamp(r.wall_time), level_text(r.level), r.logger,
                            r.message);
    append_exception(line, r.exc_text);
    return line;
}

std::string format_file_line(const LineRecord& r) {
    auto line = fmt::format("{}  {:<8}  {:<40}  {}\n", format_timestamp(r.wall_time), level_text(r.level), r.logger,
                            r.message);
    append_exception(line, r.exc_text);
    return line;
}

}  // namespace kelvara::logging_setup
