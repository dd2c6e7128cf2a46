/*
 * Turns a tab-separated text log into channels that can be read by name and time. Construction
 * loads the embedded project if there is one, then the header, then joins the two into the
 * variable list, so that order must stay. The header fixes the column names and the start instant;
 * parsing the sample rows depends on both, for the expected field count and for the absolute
 * times. Reads cut single columns out of one row-major table, which they hold by shared pointer,
 * so a read under way keeps its data when close() drops the table.
 */
#include "core/storage/ulvero_reader.h"

#include "core/storage/decimation.h"
#include "core/storage/hdf5_util.h"
#include "shared/program/error_chain.h"
#include "shared/program/log.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <charconv>
#include <fstream>

namespace kelvara::storage {
namespace {

const auto log = kelvara::log::get_logger("core.storage.ulvero_reader");

// Names, addresses and sample rows all carry this prefix; their first field tells them apart,
// being empty, the time label or a number.
constexpr std::string_view ROW_PREFIX = "D:\t";
constexpr std::string_view TIME_FIELD = "time(ms)";

// One line without its line end; false at the end of the file.
bool next_line(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    // The files are opened in binary mode, so a CRLF line end leaves its carriage return here,
    // where it would stick to the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Empty fields are kept, and even empty text gives one field, so callers may use front()
// unchecked. The views point into the caller's line and die with its next change.
std::vector<std::string_view> split_tabs(std::string_view text) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (true) {
        const size_t tab = text.find('\t', at);
        out.push_back(text.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
        if (tab == std::string_view::npos) return out;
        at = tab + 1;
    }
}

std::string decoded(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

std::string trimmed(std::string_view text) {
    const auto b = text.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string_view::npos) return {};
    return std::string(text.substr(b, text.find_last_not_of(" \t\r\n\f\v") - b + 1));
}

// The whole field must be a number once outer blanks are gone: "1.5x", an empty field or a value
// out of range throws. The row is counted from zero and reported from one.
double parse_number(std::string_view field, size_t row) {
    std::string_view f = field;
    while (!f.empty() && (f.front() == ' ' || f.front() == '\t')) f.remove_prefix(1);
    while (!f.empty() && (f.back() == ' ' || f.back() == '\t')) f.remove_suffix(1);
    // from_chars does not take a leading plus, so one is removed. "+-5" keeps its plus and is
    // refused.
    if (f.size() > 1 && f.front() == '+' && f[1] != '-') f.remove_prefix(1);
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), value);
    if (f.empty() || ec != std::errc() || ptr != f.data() + f.size())
        throw CaptureError("sample row " + std::to_string(row + 1) + ": '" + decoded(field) +
                           "' is not a decimal number");
    return value;
}

// Pads to at least eight digits, so 0x1c44 becomes "0x00001c44"; wider addresses keep all their
// digits.
std::string hex_name(std::int64_t address) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(address));
    return buf;
}

}  // namespace

// The file is opened once up front so that an unreadable path fails at construction with a clear
// error, before the project import is tried.
UlveroCaptureReader::UlveroCaptureReader(std::filesystem::path path) : path_(std::move(path)) {
    {
        std::ifstream probe(path_, std::ios::binary);
        if (!probe) throw CaptureError("Cannot open " + path_.string() + " as text");
    }
    if (has_ulvero_data_marker(path_)) {
        try {
            project_ = std::make_shared<const UlveroImport>(import_ulvero(path_.string()));
        } catch (const std::exception& e) {
            // A project that cannot be imported costs only its descriptions; the log after it is
            // still read, with project_ left null.
            log.warning("{}: embedded Ulvero project unreadable: {}", path_.string(), describe_error_chain(e));
        }
    }
    read_header();
    build_variables();
}

// Walks the preamble up to the first prefixed row that is not a names row, so the sample block is
// not traversed here. The columns are adopted exactly once, whichever rows are present.
void UlveroCaptureReader::read_header() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw CaptureError("Cannot open " + path_.string() + " as text");
    std::string line;
    bool in_log = false;
    bool adopted = false;
    std::optional<std::vector<std::string>> names;
    while (next_line(in, line)) {
        // Skips everything before the log head, so lines of an embedded project are not mistaken
        // for preamble fields.
        if (!in_log) {
            in_log = line.starts_with(ULVERO_LOG_HEAD);
            continue;
        }
        if (line.starts_with("LogRawData=")) {
            raw_values_ = QString::fromStdString(trimmed(std::string_view(line).substr(11))).toLower() == "true";
            continue;
        }
        if (line.starts_with(ROW_PREFIX)) {
            const auto fields = split_tabs(std::string_view(line).substr(ROW_PREFIX.size()));
            // A names row such as "D:", tab, tab, "speed" has an empty time field, followed by the
            // names. If several occur, the last one before the addresses row counts.
            if (fields.front().empty()) {
                names.emplace();
                for (size_t i = 1; i < fields.size(); ++i) names->push_back(decoded(fields[i]));
                continue;
            }
            if (fields.front() == TIME_FIELD) {
                std::vector<std::string> addresses;
                for (size_t i = 1; i < fields.size(); ++i) addresses.emplace_back(fields[i]);
                adopt_columns(names ? *names : std::vector<std::string>{}, addresses);
                adopted = true;
            }
            break;
        }
        // Only the first line that parses as a date sets the start; the lines before it return 0.0
        // and leave the search open.
        if (start_ == 0.0) start_ = parse_ulvero_date(line);
    }
    if (!adopted && names) adopt_columns(*names, {});
    // Called even with no columns, because the fallback for the start instant and the raw-value
    // warning live in adopt_columns.
    if (!adopted && !names) adopt_columns({}, {});
}

// Must run only once per reader, as it appends to addresses_. Without names, the fields
// "(0x20001c44,6)" and "?" give the columns "0x20001c44" and "column_2".
void UlveroCaptureReader::adopt_columns(const std::vector<std::string>& names,
                                        const std::vector<std::string>& addresses) {
    for (const auto& field : addresses) addresses_.push_back(parse_ulvero_address(field));
    if (names.empty()) {
        for (size_t i = 0; i < addresses_.size(); ++i)
            names_.push_back(addresses_[i] ? hex_name(*addresses_[i]) : "column_" + std::to_string(i + 1));
    } else {
        names_ = names;
    }
    // Keeps addresses_ parallel to names_: missing addresses become absent and surplus ones are
    // dropped.
    addresses_.resize(names_.size());
    // emplace does not overwrite, so a repeated name finds its first column. The later column
    // stays in names_, since it still takes up a field in every sample row.
    for (size_t i = 0; i < names_.size(); ++i)
        if (!index_.emplace(names_[i], i).second)
            log.warning("{}: duplicate column '{}' \u2014 first kept", path_.string(), names_[i]);
    // With no date in the preamble, the file's modification time stands in as the start; if that
    // is invalid too, the start remains 0.0.
    if (start_ == 0.0) {
        const QDateTime mtime = QFileInfo(QString::fromStdString(path_.string())).lastModified();
        if (mtime.isValid()) start_ = static_cast<double>(mtime.toMSecsSinceEpoch()) / 1000.0;
    }
    if (raw_values_)
        log.warning("{}: recorded with LogRawData=true \u2014 values are read as written, without Ulvero's own "
                    "conversion",
                    path_.string());
}

// Matches columns to project channels by name and needs names_ and addresses_ filled. On a match
// the project's address replaces the one in the log. The map's pointers stay valid because
// project_ keeps the channels alive.
void UlveroCaptureReader::build_variables() {
    std::unordered_map<std::string, const WorkspaceChannel*> described;
    if (project_)
        for (const auto& ch : project_->workspace.channels)
            if (ch.address) described.emplace(ch.qualified_name, &ch);
    for (size_t i = 0; i < names_.size(); ++i) {
        UlveroVariable v;
        v.name = names_[i];
        v.address = addresses_[i];
        if (auto it = described.find(names_[i]); it != described.end()) {
            const WorkspaceChannel& ch = *it->second;
            v.address = ch.address;
            v.size_bytes = ch.size_bytes;
            v.sym_type = ch.sym_type;
            v.bit_offset = ch.bit_offset;
            v.bit_width = ch.bit_width;
            v.alias = ch.alias;
            v.color = ch.color;
        }
        variables_.push_back(std::move(v));
    }
}

// The lock is held through the parse, so a second reader waits for the result. If the parse
// throws, the slot stays empty and the next read tries again.
std::shared_ptr<const UlveroCaptureReader::Samples> UlveroCaptureReader::samples() const {
    auto parsed = samples_.lock();
    if (!*parsed) *parsed = parse_samples();
    return *parsed;
}

std::shared_ptr<const UlveroCaptureReader::Samples> UlveroCaptureReader::parse_samples() const {
    auto out = std::make_shared<Samples>();
    const size_t columns = names_.size();
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw CaptureError("Cannot open " + path_.string() + " as text");
    std::string line;
    while (columns > 0 && next_line(in, line)) {
        if (!line.starts_with(ROW_PREFIX)) continue;
        const std::string_view rest = std::string_view(line).substr(ROW_PREFIX.size());
        if (rest.starts_with('\t') || rest.starts_with(TIME_FIELD)) continue;
        // A sample has its time and one field per column, hence exactly as many tabs as columns.
        // Rows with another count are skipped, whereas a bad number in a matching row aborts the
        // whole parse.
        if (static_cast<size_t>(std::count(rest.begin(), rest.end(), '\t')) != columns) continue;
        size_t at = 0;
        for (size_t f = 0; f <= columns; ++f) {
            const size_t tab = rest.find('\t', at);
            const double v = parse_number(rest.substr(at, tab == std::string_view::npos ? tab : tab - at), out->rows);
            if (f == 0)
                out->log_times.push_back(v / 1000.0);
            else
                out->values.push_back(static_cast<float>(v));
            // After the last field tab is npos and this wraps to zero, which is harmless because
            // the tab count checked above ends the loop there.
            at = tab + 1;
        }
        ++out->rows;
    }
    out->times.reserve(out->rows);
    // Moves the log's clock so that the first sample falls on start_: with a start of 1000, log
    // times 5.0 and 5.5 become 1000.0 and 1000.5.
    for (double t : out->log_times) out->times.push_back(start_ + (t - out->log_times.front()));
    log.info("Read {} sample(s) \u00d7 {} variable(s) from {}", out->rows, columns, path_.filename().string());
    return out;
}

std::optional<size_t> UlveroCaptureReader::column_of(const std::string& channel) const {
    auto it = index_.find(channel);
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

// Steps through the row-major table one row at a time: with 3 columns, row 2 of column 1 is
// element 7.
SharedArray<float> UlveroCaptureReader::column(const Samples& s, size_t col, size_t lo, size_t hi, size_t columns) {
    std::vector<float> out;
    out.reserve(hi - lo);
    for (size_t r = lo; r < hi; ++r) out.push_back(s.values[r * columns + col]);
    return make_shared_array(std::move(out));
}

// Both bounds are inclusive and found by binary search, which needs the rows in time order. For
// times 10, 11, 12, 13 and bounds 11 to 12, lo is 1 and hi is 3. An unknown channel returns empty
// without causing a parse.
Series UlveroCaptureReader::read_channel(const std::string& channel, TimeBound start, TimeBound end) const {
    const auto col = column_of(channel);
    if (!col) return Series::empty(SampleDtype::Float32);
    const auto s = samples();
    size_t lo = 0, hi = s->rows;
    if (start) lo = static_cast<size_t>(std::lower_bound(s->times.begin(), s->times.end(), *start) - s->times.begin());
    if (end) hi = static_cast<size_t>(std::upper_bound(s->times.begin(), s->times.end(), *end) - s->times.begin());
    // An end before the start would put hi below lo; raising it gives an empty series instead of a
    // negative length.
    hi = std::max(lo, hi);
    std::vector<double> times(s->times.begin() + static_cast<std::ptrdiff_t>(lo),
                              s->times.begin() + static_cast<std::ptrdiff_t>(hi));
    return Series{make_shared_array(std::move(times)), SampleArray{column(*s, *col, lo, hi, names_.size())}};
}

// Uses the log's own seconds rather than absolute time. A budget of zero or less returns every
// sample; a positive one goes through peak decimation.
std::optional<Series> UlveroCaptureReader::read_channel_monotonic(const std::string& channel, int64_t budget) const {
    const auto col = column_of(channel);
    if (!col) return Series::empty(SampleDtype::Float32);
    const auto s = samples();
    Series full{make_shared_array(s->log_times), SampleArray{column(*s, *col, 0, s->rows, names_.size())}};
    if (budget <= 0) return full;
    auto reduced = core::decimate_peak(full.times, full.values, budget);
    return Series{reduced.times, reduced.values};
}

std::pair<double, double> UlveroCaptureReader::time_range() const {
    const auto s = samples();
    if (s->rows == 0) return {0.0, 0.0};
    return {s->times.front(), s->times.back()};
}

// Looks at the table without calling samples(), so asking for a count does not start a parse.
// After close() the count is absent again.
std::optional<size_t> UlveroCaptureReader::sample_count(const std::string& channel) const {
    if (!column_of(channel)) return std::nullopt;
    const auto parsed = samples_.lock();
    if (!*parsed) return std::nullopt;
    return (*parsed)->rows;
}

// Without a project this is empty text, not an absent value; elf_path below does the same.
std::optional<std::string> UlveroCaptureReader::workspace_json() const {
    return project_ ? project_->workspace.to_json() : std::string();
}

std::optional<std::string> UlveroCaptureReader::elf_path() const {
    return project_ ? project_->workspace.elf_path : std::string();
}

void UlveroCaptureReader::close() { samples_.lock()->reset(); }

}  // namespace kelvara::storage
