// The CSV writer: header block, column header row, and data rows block by
// block, each variable advanced by a running index and binary searches.
#include "core/storage/csv_export.h"

#include "shared/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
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
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void throw_io(const fs::path& path, int error) {
    throw std::system_error(error, std::generic_category(), "Cannot write " + path.string());
}

void put(std::FILE* f, const fs::path& path, std::string_view text) {
    if (text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) throw_io(path, errno ? errno : EIO);
}

// Appends a field, quoted as RFC 4180 does when it holds the separator, a
// double quote or a line break.
void append_field(std::string& out, std::string_view field, char sep) {
    if (field.find_first_of(std::string{sep, '"', '\n', '\r'}) == std::string_view::npos) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

template <typename T>
void append_number(std::string& out, T value) {
    char buf[40];
    int n = 0;
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(value)) {
            out.append("nan");
            return;
        }
        if (std::isinf(value)) {
            out.append(value < 0 ? "-inf" : "inf");
            return;
        }
        if constexpr (std::is_same_v<T, float>)
            n = std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(value));
        else
            n = std::snprintf(buf, sizeof buf, "%.17g", value);
    } else if constexpr (std::is_signed_v<T>) {
        n = std::snprintf(buf, sizeof buf, "%" PRId64, static_cast<std::int64_t>(value));
    } else {
        n = std::snprintf(buf, sizeof buf, "%" PRIu64, static_cast<std::uint64_t>(value));
    }
    out.append(buf, static_cast<size_t>(std::max(0, n)));
}

std::string fixed6(double v) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.6f", v);
    return std::string(buf, static_cast<size_t>(std::max(0, n)));
}

// Whole microseconds of a wall-clock instant, rounded half to even.
std::int64_t micros(double seconds) { return static_cast<std::int64_t>(std::nearbyint(seconds * 1e6)); }

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The UTC offset of local time in force at an instant, in seconds.
long utc_offset_at(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    return tm.tm_gmtoff;
}

// "YYYY-MM-DDTHH:MM:SS.ffffff" of a microsecond count since the epoch, by
// integer arithmetic (days to civil date after H. Hinnant).
void append_iso(std::string& out, std::int64_t us) {
    const std::int64_t day_us = std::int64_t{86'400'000'000};
    const std::int64_t days = floor_div(us, day_us);
    std::int64_t rest = us - days * day_us;
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    const std::int64_t hh = rest / 3'600'000'000;
    rest %= 3'600'000'000;
    const std::int64_t mm = rest / 60'000'000;
    rest %= 60'000'000;
    fmt::format_to(std::back_inserter(out), "{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:06d}", y, m, d, hh, mm,
                   rest / 1'000'000, rest % 1'000'000);
}

struct Column {
    const ExportVariable* variable;
    size_t next = 0;  // running index into its samples
};

// One block of rows [first, last) of the axis, appended to out.
void format_block(std::string& out, const std::vector<double>& axis, size_t first, size_t last,
                  std::vector<Column>& columns, char sep, std::optional<std::int64_t> origin_us_offset,
                  double origin) {
    const size_t rows = last - first;
    const auto block_begin = axis.begin() + static_cast<std::ptrdiff_t>(first);
    const auto block_end = axis.begin() + static_cast<std::ptrdiff_t>(last);
    // Per column: the text of its filled cells and, per row, where a cell starts (or -1).
    std::vector<std::string> texts(columns.size());
    std::vector<std::vector<std::pair<std::int64_t, std::uint32_t>>> cells(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        Column& col = columns[c];
        const auto& times = *col.variable->times;
        const size_t end = static_cast<size_t>(
            std::upper_bound(times.begin(), times.end(), axis[last - 1]) - times.begin());
        if (end <= col.next) continue;
        cells[c].assign(rows, {-1, 0});
        std::visit(
            [&](const auto& values) {
                for (size_t i = col.next; i < end && i < values->size(); ++i) {
                    const auto hit = std::lower_bound(block_begin, block_end, times[i]);
                    if (hit == block_end || *hit != times[i]) continue;
                    const auto row = static_cast<size_t>(hit - block_begin);
                    const auto start = static_cast<std::int64_t>(texts[c].size());
                    append_number(texts[c], (*values)[i]);
                    cells[c][row] = {start, static_cast<std::uint32_t>(texts[c].size() - static_cast<size_t>(start))};
                }
            },
            col.variable->values);
        col.next = end;
    }
    std::string cell;
    for (size_t r = 0; r < rows; ++r) {
        const double t = axis[first + r];
        append_field(out, fixed6(t), sep);
        if (origin_us_offset) {
            out.push_back(sep);
            cell.clear();
            append_iso(cell, micros(origin + t) + *origin_us_offset);
            append_field(out, cell, sep);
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
    std::int64_t secs = static_cast<std::int64_t>(std::floor(wall_seconds));
    std::int64_t us = micros(wall_seconds - static_cast<double>(secs));
    if (us >= 1'000'000) {
        secs += 1;
        us -= 1'000'000;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return fmt::format("{:.6f}", wall_seconds);
    char date[32], zone[16];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
    std::strftime(zone, sizeof zone, "%z", &tm);
    return fmt::format("{}.{:06d} {}", date, us, zone);
}

std::vector<double> CSVExporter::time_axis(const std::vector<ExportVariable>& variables) {
    std::vector<double> axis, merged;
    const std::vector<double>* previous = nullptr;
    for (const auto& v : variables) {
        if (v.is_empty() || v.times.get() == previous) continue;
        previous = v.times.get();
        const auto& t = *v.times;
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
    const std::int64_t rows = axis ? static_cast<std::int64_t>(axis->size()) : estimate_rows(variables);
    const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

    std::vector<std::string> lines{"# Kelvara CSV export", "# Generated: " + csv_local_stamp(now)};
    if (!meta.workspace.empty()) lines.push_back("# Workspace: " + meta.workspace);
    if (!meta.instrument.empty()) lines.push_back("# Instrument: " + meta.instrument);
    if (!meta.source.empty()) lines.push_back("# Source: " + meta.source);
    lines.push_back("# ELF: " + (meta.elf_path.empty() ? std::string("(none loaded)") : meta.elf_path));
    lines.push_back(meta.has_origin() ? "# Time origin (t=0): " + csv_local_stamp(*meta.origin_wall)
                                      : "# Time origin (t=0): unknown \u2014 no absolute clock yet");
    if (meta.time_range) {
        std::string line = "# Time range: " + fixed6(meta.time_range->first) + " .. " +
                           fixed6(meta.time_range->second) + " s";
        if (!meta.range_label.empty()) line += " [" + meta.range_label + "]";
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
    const auto opt = [](const std::optional<std::int64_t>& x) { return x ? std::to_string(*x) : std::string(); };
    for (const auto* v : usable) {
        const std::string address = v->address ? fmt::format("0x{:08X}", *v->address) : std::string();
        lines.push_back(fmt::format("# {},{},{},{},{},{},{},{},{}", v->name, v->qualified_name, address, v->type_name,
                                    opt(v->size_bytes), opt(v->bit_offset), opt(v->bit_width), v->kind,
                                    v->sample_count()));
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
    const std::vector<double> axis = time_axis(usable);
    result.rows = static_cast<std::int64_t>(axis.size());

    errno = 0;
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) throw_io(path, errno ? errno : EIO);
    if (include_metadata)
        for (const auto& line : header_lines(usable, meta, &axis)) {
            put(file.get(), path, line);
            put(file.get(), path, "\n");
        }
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
    if (timestamps)
        offset_us = std::int64_t{utc_offset_at(static_cast<std::int64_t>(std::floor(origin)))} * 1'000'000;
    std::vector<Column> columns;
    for (const auto& v : usable) columns.push_back({&v});
    const size_t total = axis.size();
    for (size_t first = 0; first < total; first += static_cast<size_t>(BLOCK_ROWS)) {
        const size_t last = std::min(total, first + static_cast<size_t>(BLOCK_ROWS));
        text.clear();
        format_block(text, axis, first, last, columns, sep, offset_us, origin);
        put(file.get(), path, text);
        if (progress && !progress(static_cast<std::int64_t>(last), result.rows)) {
            result.cancelled = true;
            break;
        }
    }
    if (std::fflush(file.get()) != 0) throw_io(path, errno ? errno : EIO);
    std::FILE* raw = file.release();
    if (std::fclose(raw) != 0) throw_io(path, errno ? errno : EIO);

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
