// Recognition of predecessor files and the parsing of their header fields.
#include "core/storage/ulvero_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <ctime>
#include <fstream>
#include <vector>

namespace kelvara::storage {
namespace {

// Content recognition looks no further than this into a file. The data marker may lie deeper and
// has its own, larger limit below.
constexpr size_t RECOGNITION_BYTES = 4096;
constexpr size_t MARKER_BLOCK_BYTES = 1024 * 1024;
constexpr size_t MARKER_SCAN_BYTES = 4 * 1024 * 1024;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

// Reads block by block up to the scan limit, searching each block together with the end of the one
// before it. A file that cannot be opened counts as having no marker.
bool has_ulvero_data_marker(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string_view marker = ULVERO_DATA_MARKER;
    std::string tail;
    std::string block(MARKER_BLOCK_BYTES, '\0');
    size_t total = 0;
    // A short read at the end of the file puts the stream in a failed state, which ends the loop
    // after its bytes were searched.
    while (total < MARKER_SCAN_BYTES && in) {
        in.read(block.data(), static_cast<std::streamsize>(std::min(MARKER_BLOCK_BYTES, MARKER_SCAN_BYTES - total)));
        const auto got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        total += got;
        std::string window = tail;
        window.append(block.data(), got);
        if (window.find(marker) != std::string::npos) return true;
        // Keeps the last marker-length bytes, so a marker split across two blocks is whole in the
        // next window. The inner min covers a window shorter than the marker.
        tail = window.substr(window.size() - std::min(window.size(), marker.size()));
    }
    return false;
}

// Tests from cheap to costly: the suffix alone decides without opening the file, then the head is
// examined, and the marker scan runs only for a head that looks like a project.
bool is_ulvero_capture(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (lower(name).ends_with(ULVERO_RECORDING_SUFFIX)) return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string head(RECOGNITION_BYTES, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Drops the zero padding left when the file is shorter than the buffer; an empty file leaves
    // an empty head, which matches nothing.
    head.resize(static_cast<size_t>(in.gcount()));
    const auto first = std::find_if_not(head.begin(), head.end(), is_blank);
    if (std::string_view(head).substr(static_cast<size_t>(first - head.begin())).starts_with(ULVERO_LOG_HEAD))
        return true;
    // These section names could stand in an unrelated INI file, so they count only together with
    // the data marker.
    if (head.find("[channels]") != std::string::npos || head.find("[viewmanager]") != std::string::npos)
        return has_ulvero_data_marker(path);
    return false;
}

// For "(0x20001c44,6)" the part before the comma is kept, the prefix removed and the bracket
// skipped, leaving "20001c44", read as base 16. Without a comma the whole field is used.
std::optional<std::int64_t> parse_ulvero_address(std::string_view field) {
    std::string part(field.substr(0, std::min(field.find(','), field.size())));
    for (const char* prefix : {"0x", "0X"})
        if (auto at = part.find(prefix); at != std::string::npos) part.erase(at, 2);
    std::string digits;
    for (char c : part)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // Values above the signed 64-bit maximum are refused, since the result would turn negative in
    // the cast.
    if (ec != std::errc() || ptr != digits.data() + digits.size() ||
        value > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// Accepts five tokens: a word, an English month name in full, day, clock and four-digit year, as
// in "Tuesday March 5 14:07:09 2024". The 0.0 result doubles as "no date", which lets read_header
// go on to try the next line.
double parse_ulvero_date(std::string_view line) {
    static constexpr std::array<std::string_view, 12> months{"january", "february", "march",     "april",
                                                             "may",     "june",     "july",      "august",
                                                             "september", "october", "november", "december"};
    if (line.empty() || is_blank(line.front())) return 0.0;
    std::vector<std::string_view> tokens;
    // Each pass starts on a non-blank character and skips the whole run of blanks after the token,
    // so repeated or trailing blanks yield no empty tokens.
    for (size_t at = 0; at < line.size();) {
        const size_t end = std::min(line.size(), static_cast<size_t>(std::find_if(line.begin() + static_cast<std::ptrdiff_t>(at), line.end(), is_blank) - line.begin()));
        tokens.push_back(line.substr(at, end - at));
        at = static_cast<size_t>(std::find_if_not(line.begin() + static_cast<std::ptrdiff_t>(end), line.end(), is_blank) - line.begin());
    }
    if (tokens.size() != 5) return 0.0;
    // Fails on empty text, which all_of alone would accept. The cast keeps bytes above 0x7f from
    // reaching the character tests as negative numbers.
    const auto all = [](std::string_view t, auto pred) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [&](char c) { return pred(static_cast<unsigned char>(c)); });
    };
    // Bytes from 0x80 up are let through so that a first word with UTF-8 letters outside ASCII
    // still passes.
    const auto is_word = [](int c) { return std::isalnum(c) || c == '_' || c >= 0x80; };
    const auto is_digit = [](int c) { return std::isdigit(c) != 0; };
    const auto is_alpha = [](int c) { return std::isalpha(c) != 0; };
    const std::string_view clock = tokens[3];
    if (!all(tokens[0], is_word) || !all(tokens[1], is_alpha) || !all(tokens[2], is_digit) || tokens[2].size() > 2 ||
        !all(tokens[4], is_digit) || tokens[4].size() != 4)
        return 0.0;
    // The hour has one or two digits, minutes and seconds exactly two. For "9:05:30" the colons
    // are at 1 and 4 and the length is 7, which satisfies both distance checks.
    const size_t c1 = clock.find(':'), c2 = clock.rfind(':');
    if (c1 == std::string_view::npos || c1 == c2 || c1 < 1 || c1 > 2 || c2 != c1 + 3 || clock.size() != c2 + 3 ||
        !all(clock.substr(0, c1), is_digit) || !all(clock.substr(c1 + 1, 2), is_digit) ||
        !all(clock.substr(c2 + 1), is_digit))
        return 0.0;
    const auto month_at = std::find(months.begin(), months.end(), lower(tokens[1]));
    if (month_at == months.end()) return 0.0;
    const auto num = [](std::string_view t) {
        int v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    };
    // Counts from zero, as both tm_mon and the days table expect.
    const int month = static_cast<int>(month_at - months.begin());
    const int day = num(tokens[2]), hour = num(clock.substr(0, c1));
    const int minute = num(clock.substr(c1 + 1, 2)), second = num(clock.substr(c2 + 1)), year = num(tokens[4]);
    static constexpr std::array<int, 12> days{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int month_days = month == 1 && !leap ? 28 : days[static_cast<size_t>(month)];
    // The check has to come before mktime, which does not reject such fields but carries them
    // over: 30 February would become a day in March.
    if (year < 1 || day < 1 || day > month_days || hour > 23 || minute > 59 || second > 59) return 0.0;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;  // the system's daylight-saving rules decide
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return 0.0;
    return static_cast<double>(t);
}

}  // namespace kelvara::storage
