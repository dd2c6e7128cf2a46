// The CSV writer: header block, column header row, and data rows block by
// block, each variable advanced by a running index and binary searches.
#include "core/storage/csv_export.h"

#include "shared/program/log.h"
#include "shared/text/number_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <memory>
#include <system_error>
#include <type_traits>

namespace kelvara::storage {
namespace fs = std::filesystem;
namespace {

const auto log = kelvara::log::get_logger("core.storage.csv_export");

// An owned C file; closing reports a failed final write.
struct FileCloser {
    void operator()(std::FILE* f) const {
        // A deleter cannot hand back an error, so the result is dropped here. On the normal path
        // write() releases the handle and calls fclose itself to see a failure; this one runs when
        // an exception unwinds.
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void throw_io(const fs::path& path, int error) {
    throw std::system_error(error, std::generic_category(), "Cannot write " + path.string());
}

void put(std::FILE* f, const fs::path& path, std::string_view text) {
    if (text.empty()) return;
    // A short write counts as a failure. EIO steps in when errno is 0, because an error code of 0
    // would read as success.
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) throw_io(path, errno ? errno : EIO);
}

// Appends a field, quoted as RFC 4180 does when it holds the separator, a
// double quote or a line break.
void append_field(std::string& out, std::string_view field, char sep) {
    // The separator in use is part of the search, so "1,5" is quoted in a comma file and left bare
    // in a semicolon file.
    if (field.find_first_of(std::string{sep, '"', '\n', '\r'}) == std::string_view::npos) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (char c : field) {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

// A header field on one line: every line break (CR, LF, CRLF, and the
// vertical tab, form feed, NEL and the Unicode line and paragraph
// separators, which editors also break at) becomes one blank, so that no
// field can end the "#" block early or start a line of its own.
std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Only the CR is dropped; the next pass turns the LF into the blank, so "a\r\nb" gives "a
        // b".
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CRLF is one break
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            out.push_back(' ');
        } else if (text.substr(i, 2) == "\xC2\x85") {
            out.push_back(' ');
            // With the loop's own increment this passes both bytes of the NEL sequence. Near the
            // end of the text substr returns fewer bytes, so a cut-off sequence compares unequal
            // and is copied as it stands.
            i += 1;
        } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
            out.push_back(' ');
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

template <typename T>
void append_number(std::string& out, T value) {
    if constexpr (std::is_floating_point_v<T>) {
        // NaN and the infinities get fixed spellings before the general formatting; the sign of a
        // NaN is not written.
        if (std::isnan(value)) {
            out.append("nan");
        } else if (std::isinf(value)) {
            out.append(value < 0 ? "-inf" : "inf");
        } else if constexpr (std::is_same_v<T, float>) {
            // Nine significant digits tell any two floats apart, and 17 any two doubles. Widening
            // a float to double is exact, so it adds no error.
            append_general(out, static_cast<double>(value), 9);
        } else {
            append_general(out, value, 17);
        }
    } else {
        char buf[24];  // the 20 digits of 2^64 and a sign
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
        out.append(buf, ec == std::errc() ? end : buf);
    }
}

// Wall-clock seconds from the first instant of year 0 to the first of year
// 10000: the instants a four-digit ISO 8601 date can name.
constexpr double FIRST_WALL = -62'167'219'200.0;
constexpr double END_WALL = 253'402'300'800.0;
constexpr std::int64_t US_PER_S = 1'000'000;

// Whole microseconds of a wall-clock instant, rounded half to even, with
// `offset_us` added; absent when the instant lies outside the years a
// four-digit date can name (also for NaN and the infinities).
std::optional<std::int64_t> local_micros(double seconds, std::int64_t offset_us = 0) {
    // The range is a day wider at each end because the offset is added only afterwards. The test
    // is negated so that NaN fails it, and it also bounds the cast: 253402300800 s is about 2.5e17
    // microseconds, well inside 64 bits.
    if (!(seconds >= FIRST_WALL - 86'400.0 && seconds < END_WALL + 86'400.0)) return std::nullopt;
    const std::int64_t us = static_cast<std::int64_t>(std::nearbyint(seconds * 1e6)) + offset_us;
    constexpr auto first = static_cast<std::int64_t>(FIRST_WALL) * US_PER_S;
    constexpr auto end = static_cast<std::int64_t>(END_WALL) * US_PER_S;
    // Checked again with the offset applied, since an instant just before year 10000 in UTC may
    // lie beyond it in local time.
    if (us < first || us >= end) return std::nullopt;
    return us;
}

// Division in C++ truncates towards zero, so one is taken off when there is a remainder and the
// signs differ: -1 by 86400000000 gives -1, not 0. Instants before 1970 depend on this. b must not
// be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The UTC offset of local time in force at an instant, in seconds (0 where
// the instant is outside the years a date can name).
long utc_offset_at(double seconds) {
    if (!(seconds >= FIRST_WALL && seconds < END_WALL)) return 0;
    // floor and not a plain cast, so that -0.5 belongs to second -1.
    const std::time_t t = static_cast<std::time_t>(std::floor(seconds));
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    return tm.tm_gmtoff;
}

// "YYYY-MM-DDTHH:MM:SS.ffffff" of a microsecond count since the epoch, by
// integer arithmetic (days to civil date after H. Hinnant).
void append_iso(std::string& out, std::int64_t us) {
    const std::int64_t day_us = std::int64_t{86'400'000'000};
    const std::int64_t days = floor_div(us, day_us);
    // Since days was rounded down, rest is never negative. For us = -1, days is -1 and rest is
    // 86399999999, which prints as 1969-12-31T23:59:59.999999.
    std::int64_t rest = us - days * day_us;
    // Moves day 0 from 1970-01-01 to 0000-03-01. Years counted from March have the leap day at
    // their end, so month lengths follow one formula.
    const std::int64_t z = days + 719468;
    // The Gregorian calendar repeats every 400 years, which is 146097 days. For us = 0, z is
    // 719468, era is 4 and doe is 135080.
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // The corrections take out the leap days before dividing by 365: 135080 - 92 + 3 - 0 = 134991,
    // which gives year 369 of the era, and then doy = 306.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month number counted from March = 0; 153 is the length in days of five months from March on.
    // A doy of 306 gives mp = 10, which becomes day 1 of month 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they need one more: 369 +
    // 1600 + 1 = 1970.
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    const std::int64_t hh = rest / 3'600'000'000;
    rest %= 3'600'000'000;
    const std::int64_t mm = rest / 60'000'000;
    rest %= 60'000'000;
    fmt::format_to(std::back_inserter(out), "{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:06d}", y, m, d, hh, mm,
                   rest / 1'000'000, rest % 1'000'000);
}

// Progress of one variable through the export. The index only moves forward, so blocks have to be
// formatted in axis order. The variable is not owned and must stay where it is until the last
// block is done.
struct Column {
    const ExportVariable* variable;
    size_t next = 0;  // running index into its samples
};

// One block of rows [first, last) of the axis, appended to out.
void format_block(std::string& out, const std::vector<double>& axis, size_t first, size_t last,
                  std::vector<Column>& columns, char sep, std::optional<std::int64_t> origin_us_offset,
                  double origin) {
    // Works in two passes: each column's samples are matched to rows and turned into text, then
    // the rows are put together from those texts. first must be below last, because axis[last - 1]
    // is read.
    const size_t rows = last - first;
    const auto block_begin = axis.begin() + static_cast<std::ptrdiff_t>(first);
    const auto block_end = axis.begin() + static_cast<std::ptrdiff_t>(last);
    // Per column: the text of its filled cells and, per row, where a cell starts (or -1).
    std::vector<std::string> texts(columns.size());
    // Each pair is the start and length of a cell within its column's text, which avoids a
    // separate string for every cell.
    std::vector<std::vector<std::pair<std::int64_t, std::uint32_t>>> cells(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        Column& col = columns[c];
        const auto& times = *col.variable->times;
        const size_t end = static_cast<size_t>(
            std::upper_bound(times.begin(), times.end(), axis[last - 1]) - times.begin());
        // A column with no samples in this block keeps an empty cell list, which the row pass
        // reads as blank in every row.
        if (end <= col.next) continue;
        cells[c].assign(rows, {-1, 0});
        std::visit(
            [&](const auto& values) {
                // The second bound covers a values array shorter than times: the samples without a
                // value leave their cells empty.
                for (size_t i = col.next; i < end && i < values->size(); ++i) {
                    const auto hit = std::lower_bound(block_begin, block_end, times[i]);
                    // A NaN time ends here as well, since it is unequal to whatever the search
                    // finds.
                    if (hit == block_end || *hit != times[i]) continue;
                    const auto row = static_cast<size_t>(hit - block_begin);
                    const auto start = static_cast<std::int64_t>(texts[c].size());
                    append_number(texts[c], (*values)[i]);
                    // Samples of one variable at the same time land on the same row, and the last
                    // one wins. The text of the earlier one stays in the buffer but is no longer
                    // referred to.
                    cells[c][row] = {start, static_cast<std::uint32_t>(texts[c].size() - static_cast<size_t>(start))};
                }
            },
            col.variable->values);
        col.next = end;
    }
    std::string cell;
    for (size_t r = 0; r < rows; ++r) {
        const double t = axis[first + r];
        cell.clear();
        append_fixed(cell, t, 6);
        // Numbers pass through append_field too, so a delimiter that can occur in a number still
        // yields one field.
        append_field(out, cell, sep);
        if (origin_us_offset) {
            // The separator goes out before the instant is converted, so a row whose timestamp
            // stays empty keeps its full number of columns.
            out.push_back(sep);
            // An instant no date can name leaves the cell empty.
            if (const auto us = local_micros(origin + t, *origin_us_offset)) {
                cell.clear();
                append_iso(cell, *us);
                append_field(out, cell, sep);
            }
        }
        for (size_t c = 0; c < columns.size(); ++c) {
            out.push_back(sep);
            if (cells[c].empty() || cells[c][r].first < 0) continue;
            append_field(out, std::string_view(texts[c]).substr(static_cast<size_t>(cells[c][r].first), cells[c][r].second),
                         sep);
        }
        out.push_back('\n');
    }
}

}  // namespace

size_t ExportVariable::sample_count() const { return times ? times->size() : 0; }

std::string csv_local_stamp(double wall_seconds) {
    // An instant outside years 0 to 9999, or NaN, is given as plain seconds instead of a date.
    if (!(wall_seconds >= FIRST_WALL && wall_seconds < END_WALL)) return fixed_text(wall_seconds, 6);
    // Rounding down keeps the fraction positive before 1970: -0.25 becomes second -1 and 750000
    // microseconds.
    std::int64_t secs = static_cast<std::int64_t>(std::floor(wall_seconds));
    std::int64_t us = static_cast<std::int64_t>(std::nearbyint((wall_seconds - static_cast<double>(secs)) * 1e6));
    // Rounding can fill up the second: 12.9999996 gives 1000000 microseconds, which has to carry
    // to 13.000000 or the fraction would print seven digits.
    if (us >= US_PER_S) {
        secs += 1;
        us -= US_PER_S;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return fixed_text(wall_seconds, 6);
    char date[32], zone[16];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
    std::strftime(zone, sizeof zone, "%z", &tm);
    return fmt::format("{}.{:06d} {}", date, us, zone);
}

// Builds the axis by merging one variable's times after another into a sorted list that is kept
// free of duplicates.
std::vector<double> CSVExporter::time_axis(const std::vector<ExportVariable>& variables) {
    std::vector<double> axis, merged;
    const std::vector<double>* previous = nullptr;
    for (const auto& v : variables) {
        // Neighbouring variables often share one times array, and merging it again would change
        // nothing. Only the array merged last is compared; one that returns later is merged again
        // with the same result.
        if (v.is_empty() || v.times.get() == previous) continue;
        previous = v.times.get();
        const auto& t = *v.times;
        // set_union needs sorted input, and a NaN has no place in that order, so an array failing
        // either test is filtered and sorted in a copy.
        const bool clean = std::is_sorted(t.begin(), t.end()) &&
                           std::none_of(t.begin(), t.end(), [](double x) { return std::isnan(x); });
        std::vector<double> sorted;
        if (!clean) {
            std::copy_if(t.begin(), t.end(), std::back_inserter(sorted), [](double x) { return !std::isnan(x); });
            std::sort(sorted.begin(), sorted.end());
        }
        const auto& src = clean ? t : sorted;
        merged.clear();
        merged.reserve(axis.size() + src.size());
        std::set_union(axis.begin(), axis.end(), src.begin(), src.end(), std::back_inserter(merged));
        // set_union keeps repeats found within one input: {0, 1, 2} with {1, 1, 3} gives {0, 1, 1,
        // 2, 3}, which must shrink to {0, 1, 2, 3} to have one row per time.
        merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
        axis.swap(merged);
    }
    return axis;
}

std::int64_t CSVExporter::estimate_rows(const std::vector<ExportVariable>& variables) {
    return static_cast<std::int64_t>(time_axis(variables).size());
}

std::vector<std::string> CSVExporter::header_lines(const std::vector<ExportVariable>& variables,
                                                   const ExportMetadata& meta, const std::vector<double>* axis) {
    std::vector<const ExportVariable*> usable;
    for (const auto& v : variables)
        if (!v.is_empty()) usable.push_back(&v);
    // A caller that already has the axis passes it in, which saves merging all times a second
    // time.
    const std::int64_t rows = axis ? static_cast<std::int64_t>(axis->size()) : estimate_rows(variables);
    const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

    std::vector<std::string> lines{"# Kelvara CSV export", "# Generated: " + csv_local_stamp(now)};
    if (!meta.workspace.empty()) lines.push_back("# Workspace: " + one_line(meta.workspace));
    if (!meta.instrument.empty()) lines.push_back("# Instrument: " + one_line(meta.instrument));
    if (!meta.source.empty()) lines.push_back("# Source: " + one_line(meta.source));
    // The ELF and time origin lines are written even when nothing is known, unlike the workspace,
    // instrument and source lines above.
    lines.push_back("# ELF: " + (meta.elf_path.empty() ? std::string("(none loaded)") : one_line(meta.elf_path)));
    lines.push_back(meta.has_origin() ? "# Time origin (t=0): " + csv_local_stamp(*meta.origin_wall)
                                      : "# Time origin (t=0): unknown \u2014 no absolute clock yet");
    if (meta.time_range) {
        std::string line = "# Time range: " + fixed_text(meta.time_range->first, 6) + " .. " +
                           fixed_text(meta.time_range->second, 6) + " s";
        if (!meta.range_label.empty()) line += " [" + one_line(meta.range_label) + "]";
        lines.push_back(std::move(line));
    }
    lines.push_back(fmt::format("# Rows: {}   Variables: {}", rows, usable.size()));
    lines.push_back("# Values are RAW target values \u2014 no per-instrument offset/scale applied.");
    if (meta.partial_history)
        lines.push_back(
            "# NOTE: read from live plot history, not from a capture file. History older than the configured "
            "retention is stored as its envelope, so it is a reduction of what was acquired.");
    lines.push_back("#");
    lines.push_back("# variable,qualified_name,address,type,size_bytes,bit_offset,bit_width,kind,samples");
    // An absent number becomes empty text, so the fields after it keep their position.
    const auto opt = [](const std::optional<std::int64_t>& x) { return x ? std::to_string(*x) : std::string(); };
    for (const auto* v : usable) {
        // Padded to at least eight hex digits, so 0x1F shows as 0x0000001F; a larger address
        // simply takes more.
        const std::string address = v->address ? fmt::format("0x{:08X}", *v->address) : std::string();
        lines.push_back(fmt::format("# {},{},{},{},{},{},{},{},{}", one_line(v->name), one_line(v->qualified_name),
                                    address, one_line(v->type_name), opt(v->size_bytes), opt(v->bit_offset),
                                    opt(v->bit_width), one_line(v->kind), v->sample_count()));
    }
    lines.push_back("#");
    return lines;
}

ExportResult CSVExporter::write(const fs::path& path, const std::vector<ExportVariable>& variables,
                                const std::optional<ExportMetadata>& metadata, char sep, bool include_metadata,
                                bool include_wall_clock, const ExportProgress& progress) {
    const ExportMetadata meta = metadata.value_or(ExportMetadata{});
    ExportResult result;
    result.path = path.string();
    std::vector<ExportVariable> usable;
    for (const auto& v : variables) {
        if (v.is_empty())
            result.empty.push_back(v.name);
        else
            usable.push_back(v);
    }
    result.columns = static_cast<std::int64_t>(usable.size());
    // The axis is built before the file is opened, so running out of memory here leaves an
    // existing file of that name untouched.
    const std::vector<double> axis = time_axis(usable);
    result.rows = static_cast<std::int64_t>(axis.size());

    // Cleared so that a failure which sets no errno is not reported with a leftover code from an
    // earlier call.
    errno = 0;
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) throw_io(path, errno ? errno : EIO);
    if (include_metadata)
        for (const auto& line : header_lines(usable, meta, &axis)) {
            put(file.get(), path, line);
            put(file.get(), path, "\n");
        }
    // The header row and the data rows both depend on this one flag; deciding it separately would
    // let their column counts differ.
    const bool timestamps = include_wall_clock && meta.has_origin();
    std::string text;
    append_field(text, "time_s", sep);
    if (timestamps) {
        text.push_back(sep);
        append_field(text, "timestamp", sep);
    }
    for (const auto& v : usable) {
        text.push_back(sep);
        append_field(text, v.name, sep);
    }
    text.push_back('\n');
    put(file.get(), path, text);

    std::optional<std::int64_t> offset_us;
    const double origin = meta.origin_wall.value_or(0.0);
    // One offset, the one in force at the origin, serves every row, so a daylight saving change
    // during the recording makes no jump in the timestamps. An offset of two hours is 7200000000
    // microseconds. An offset of 0 still counts as present; only an absent one drops the column.
    if (timestamps) offset_us = std::int64_t{utc_offset_at(origin)} * US_PER_S;
    std::vector<Column> columns;
    // These point into usable, which must not grow or shrink from here on.
    for (const auto& v : usable) columns.push_back({&v});
    const size_t total = axis.size();
    // With 70000 rows the blocks are [0, 65536) and [65536, 70000). An empty axis gives no block
    // at all, so the file ends after the header row and progress is not called.
    for (size_t first = 0; first < total; first += static_cast<size_t>(BLOCK_ROWS)) {
        const size_t last = std::min(total, first + static_cast<size_t>(BLOCK_ROWS));
        text.clear();
        format_block(text, axis, first, last, columns, sep, offset_us, origin);
        put(file.get(), path, text);
        // This is asked after the last block too, so a false at that point still discards the
        // finished table.
        if (progress && !progress(static_cast<std::int64_t>(last), result.rows)) {
            result.cancelled = true;
            break;
        }
    }
    if (std::fflush(file.get()) != 0) throw_io(path, errno ? errno : EIO);
    // Released first because fclose ends the stream even when it fails; the deleter would
    // otherwise close it a second time.
    std::FILE* raw = file.release();
    if (std::fclose(raw) != 0) throw_io(path, errno ? errno : EIO);

    // The file is removed only once it is closed. If that fails, the export still counts as
    // cancelled and the file left behind is only logged.
    if (result.cancelled) {
        std::error_code ec;
        fs::remove(path, ec);
        if (ec) log.warning("could not remove cancelled export {}: {}", path.string(), ec.message());
    } else {
        log.info("CSV export: {} row(s) x {} variable(s) -> {}", result.rows, result.columns, path.string());
    }
    return result;
}

}  // namespace kelvara::storage
