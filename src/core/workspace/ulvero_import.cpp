// Conversion of an Ulvero project into a workspace. Every problem of a single
// record becomes one warning line; only a file without project sections fails.
#include "core/workspace/ulvero_import.h"

#include "core/expr/errors.h"
#include "core/expr/expression_ast.h"
#include "shared/program/log.h"
#include "shared/text/int_text.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace kelvara {
namespace {

// Turns the sections returned by read_ini into a workspace with one dashboard. import_ulvero hands
// the channel and plot sections to an Importer, which groups their flat keys into numbered
// records, picks the live ones and converts each. Plots come first, because their number helps
// decide which variable records are live and because variables are attached to them as they are
// read. Variables come before math records, whose scripts are resolved against the variables
// already registered. A record that cannot be converted leaves a warning and a raised skip count
// in the shared result, and the loop goes on. The views are copied into the dashboard only after
// the run, once each plot has its members.
const auto& logger() {
    static const auto log = log::get_logger("core.ulvero_import");
    return log;
}

// One record's keys after "{prefix}\{index}\", with their raw values.
using Record = OrderedMap<std::string, std::string>;
using Records = std::map<std::int64_t, Record>;

// Gathers the keys "{prefix}\{index}\{rest}" of a section by index.
Records gather(const IniSection& section, const std::string& prefix) {
    Records out;
    // The trailing backslash keeps prefixes apart: "channels\" does not match keys that start with
    // "channelsMath\".
    const std::string head = prefix + "\\";
    for (const auto& [key, value] : section) {
        if (key.compare(0, head.size(), head) != 0) continue;
        const auto sep = key.find('\\', head.size());
        // Passes over keys without a record number, such as "channels\size", which has no second
        // backslash. For "channels\3\plotList\size" the index is 3 and the record key is
        // "plotList\size", since only the first separator after the prefix counts.
        if (sep == std::string::npos || sep == head.size()) continue;
        const std::string_view digits = std::string_view(key).substr(head.size(), sep - head.size());
        // Admits plain digits only, so a sign or a blank cannot produce an index. Digits that
        // still fail to parse are dropped by the check below.
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const auto index = parse_int_text(digits);
        if (!index) continue;
        out[*index].insert_or_assign(key.substr(sep + 1), value);
    }
    return out;
}

// Empty both for a missing key and for text that is no integer, so callers choose one fallback for
// the two cases. IniSection is the same map type as Record, which is why the section-wide "size"
// keys are read with it too.
std::optional<std::int64_t> int_of(const Record& r, const std::string& key) {
    const std::string* raw = r.find(key);
    return raw ? parse_int_text(*raw) : std::nullopt;
}
double number_of(const Record& r, const std::string& key, double fallback) {
    const std::string* raw = r.find(key);
    return raw ? parse_float_text(*raw).value_or(fallback) : fallback;
}
// Only the word "true" counts, in any letter case and with blanks around it; a missing key, "1" or
// "yes" is false.
bool bool_of(const Record& r, const std::string& key) {
    const std::string* raw = r.find(key);
    return raw && QString::fromStdString(*raw).trimmed().toLower() == QStringLiteral("true");
}
std::string text_of(const Record& r, const std::string& key) {
    const std::string* raw = r.find(key);
    return raw ? ini_text(*raw) : std::string();
}

using LiveRecords = std::vector<std::pair<std::int64_t, const Record*>>;

// The present records with index 1 to `size` (every index from 1 when there
// is no limit), in ascending order.
LiveRecords records_up_to(const Records& records, std::optional<std::int64_t> size) {
    // The result points into `records`, so that map has to outlive it. Ascending order comes from
    // std::map, and gaps in the numbering are tolerated here.
    LiveRecords out;
    for (const auto& [index, record] : records) {
        if (index >= 1 && (!size || index <= *size)) out.emplace_back(index, &record);
    }
    return out;
}

// Plots: a declared size limits them; without one every present plot is live.
LiveRecords live_plots(const Records& records, std::optional<std::int64_t> size) {
    // A declared size of zero or less is treated like a missing one, so the plots that are present
    // still come across.
    return records_up_to(records, size && *size > 0 ? size : std::nullopt);
}

// Variables: the declared size decides which records are live; without one,
// the run from index 1 that stops at a gap or (when there are plots) at a
// record written for another number of plots. The writer of these files left
// stale records behind.
LiveRecords live_records(const Records& records, std::optional<std::int64_t> size, std::int64_t plot_count) {
    // With a positive declared size, gaps are skipped and the plot count is not checked; the
    // stricter run below serves only files without such a size.
    if (size && *size > 0) return records_up_to(records, size);
    LiveRecords out;
    for (std::int64_t index = 1;; ++index) {
        const auto it = records.find(index);
        if (it == records.end()) break;
        // A record without a readable "plotList\size" yields -1, which never equals a positive
        // plot count, so it ends the run as well. With 3 plots and records declaring 3, 3, 2, 3,
        // only records 1 and 2 are live: the fourth is not reached.
        if (plot_count > 0 && int_of(it->second, "plotList\\size").value_or(-1) != plot_count) break;
        out.emplace_back(index, &it->second);
    }
    return out;
}

// Symbol information of a variable record, or the problem that prevents it.
struct Location {
    std::int64_t address = 0;
    std::int64_t size_bytes = 0;
    SymbolType type = SymbolType::UNKNOWN;
    std::optional<std::int64_t> bit_offset;
    std::optional<std::int64_t> bit_width;
    std::string problem;
};

// Callers pass 1, 2, 4 or 8; the default branch stands for 8.
SymbolType unsigned_of_size(std::int64_t bytes) {
    switch (bytes) {
        case 1: return SymbolType::UINT8;
        case 2: return SymbolType::UINT16;
        case 4: return SymbolType::UINT32;
        default: return SymbolType::UINT64;
    }
}

SymbolType signed_of_size(std::int64_t bytes) {
    switch (bytes) {
        case 1: return SymbolType::INT8;
        case 2: return SymbolType::INT16;
        case 4: return SymbolType::INT32;
        default: return SymbolType::INT64;
    }
}

// A non-empty `problem` means the other fields must not be used. Bit offset and width are set only
// for bit fields, so their absence marks an ordinary value.
Location convert_location(const Record& r) {
    Location loc;
    if (!r.contains("location\\base")) {
        loc.problem = "no location block";
        return loc;
    }
    // A missing or unreadable base becomes -1 and a missing size becomes 0, so both are refused by
    // the range check below, while a missing offset simply means 0.
    const std::int64_t base = int_of(r, "location\\base").value_or(-1);
    const std::int64_t offset_bits = int_of(r, "location\\offset_bits").value_or(0);
    const std::int64_t size_bits = int_of(r, "location\\size_bits").value_or(0);
    const std::int64_t type = int_of(r, "location\\type").value_or(0);
    // Addresses of a 32-bit target; larger values are as unusable as negative ones.
    constexpr std::int64_t limit = 1LL << 40;
    // Besides refusing nonsense, the upper bounds keep the later sums of base, offset and size far
    // from overflowing 64 bits.
    if (base < 0 || offset_bits < 0 || size_bits <= 0 || base > limit || offset_bits > limit || size_bits > limit) {
        loc.problem = fmt::format("unusable location (base={}, offset_bits={}, size_bits={})", base, offset_bits,
                                  size_bits);
        return loc;
    }
    // Only a value of a standard width that starts on a byte boundary is read as a plain number.
    // For example, offset_bits 16 and size_bits 16 give two bytes at base + 2, whereas 16 bits
    // starting at bit 4 take the bit field path.
    const bool whole = (size_bits == 8 || size_bits == 16 || size_bits == 32 || size_bits == 64) && offset_bits % 8 == 0;
    if (whole) {
        loc.address = base + offset_bits / 8;
        loc.size_bytes = size_bits / 8;
        // Type 2 gives a floating type only from 4 bytes up; with 1 or 2 bytes it falls through to
        // an unsigned integer, as do a missing type and any value other than 1 and 2.
        if (type == 2 && loc.size_bytes >= 4) {
            loc.type = loc.size_bytes == 4 ? SymbolType::FLOAT32 : SymbolType::FLOAT64;
        } else if (type == 1) {
            loc.type = signed_of_size(loc.size_bytes);
        } else {
            loc.type = unsigned_of_size(loc.size_bytes);
        }
        return loc;
    }
    // The address moves to the byte holding the first bit, and only the remaining 0 to 7 bits stay
    // as the offset. With offset_bits 13 and size_bits 6, the field starts at bit 5 of the byte at
    // base + 1 and spans 11 bits, so it needs 2 bytes of storage.
    const std::int64_t bit = offset_bits % 8;
    const std::int64_t span = bit + size_bits;
    std::int64_t storage = 0;
    for (std::int64_t bytes : {1, 2, 4, 8}) {
        if (bytes * 8 >= span) {
            storage = bytes;
            break;
        }
    }
    // No storage size fits when the field reaches past 64 bits from its first byte, as 64 bits
    // starting at bit 1 do with a span of 65.
    if (storage == 0) {
        loc.problem = fmt::format("bitfield spans {} bits", span);
        return loc;
    }
    loc.address = base + offset_bits / 8;
    loc.size_bytes = storage;
    // The storage word is unsigned whatever the record's type says; `type` is not consulted for
    // bit fields.
    loc.type = unsigned_of_size(storage);
    loc.bit_offset = bit;
    loc.bit_width = size_bits;
    return loc;
}

struct Plot {
    // The number from the file, not the position in the vector: the two differ when plots are
    // missing, and the "plotList" keys of a variable refer to this one.
    std::int64_t index = 0;
    WorkspaceView view;
};

// Adds the record's variable to each plot it is shown on, with its style
// converted from value x mult + offset to (value + offset) x scale.
void attach(std::vector<Plot>& plots, const Record& r, const std::string& channel_id, const std::string& color) {
    const double mult = number_of(r, "mult", 1.0);
    const double offset = number_of(r, "offset", 0.0);
    for (auto& plot : plots) {
        if (!bool_of(r, fmt::format("plotList\\{}\\enPlot", plot.index))) continue;
        auto& members = plot.view.channels;
        // Several records may resolve to the same channel id, so a plot keeps the first style it
        // was given and holds each channel once.
        const bool present = std::any_of(members.begin(), members.end(),
                                         [&](const WorkspaceViewChannel& m) { return m.channel_id == channel_id; });
        if (present) continue;
        WorkspaceViewChannel m;
        m.channel_id = channel_id;
        m.color = color;
        m.width = std::max<std::int64_t>(1, int_of(r, "lineWidth").value_or(1));
        // Factoring out the multiplier moves the offset inside the bracket: value x 2 + 10 becomes
        // (value + 5) x 2. A multiplier of 0 cannot be factored out, so the member then keeps its
        // default scale and offset.
        if (mult != 0.0) {
            m.scale = mult;
            m.offset = offset / mult;
        }
        members.push_back(std::move(m));
    }
}

// Items beyond `limit` are left out without a mark, which keeps a warning line short.
std::string first_joined(const std::vector<std::string>& items, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) out += (i ? ", " : "") + items[i];
    return out;
}

// The file name without its last suffix (a leading dot is part of the name).
std::string stem_of(const std::string& path) {
    std::string name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    const auto dot = name.rfind('.');
    // The test for a position above 0 keeps ".conf" whole, while "a.b.conf" becomes "a.b".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// Builds the workspace from the sections; the counters go into `result`.
class Importer {
public:
    // Both sections and the result are held by reference and must outlive the importer. One key
    // starting with "channels\" selects the newer spelling for the whole file; the record prefix,
    // the name key and the math prefix all follow from that choice.
    Importer(const IniSection& channels, const IniSection& viewmanager, UlveroImport& result)
        : channels_(channels), viewmanager_(viewmanager), r_(result) {
        bool newer = false;
        for (const auto& [key, value] : channels_) newer = newer || key.rfind("channels\\", 0) == 0;
        prefix_ = newer ? "channels" : "chanales";
        name_key_ = newer ? "channelName" : "chanaleName";
    }

    void run() {
        read_plots();
        // Counts the plots actually read, not the declared size, and is what each variable
        // record's own plot count is compared with.
        const auto plot_count = static_cast<std::int64_t>(plots_.size());
        // The gathered records outlive the loops over their live part.
        const Records variables = gather(channels_, prefix_);
        for (const auto& [index, rec] : live_records(variables, int_of(channels_, prefix_ + "\\size"), plot_count)) {
            variable(index, *rec);
        }
        const std::string math = prefix_ + "Math";
        const Records maths = gather(channels_, math);
        for (const auto& [index, rec] : live_records(maths, int_of(channels_, math + "\\size"), plot_count)) {
            calculated(index, *rec);
        }
    }

    std::vector<WorkspaceView> views() const {
        std::vector<WorkspaceView> out;
        for (const auto& p : plots_) out.push_back(p.view);
        return out;
    }

private:
    void read_plots() {
        const Records plots = gather(viewmanager_, "plots");
        for (const auto& [index, rec] : live_plots(plots, int_of(viewmanager_, "plots\\size"))) {
            Plot plot;
            plot.index = index;
            plot.view.id = new_uuid();
            const std::string plugin = QString::fromStdString(text_of(*rec, "pluginName")).toLower().toStdString();
            // Any plugin name containing "table", in any letter case, gives a table; everything
            // else, including a missing name, becomes a plot.
            plot.view.kind = plugin.find("table") != std::string::npos ? "table" : "plot";
            plot.view.title = text_of(*rec, "plotName");
            if (plot.view.title.empty()) plot.view.title = fmt::format("Plot {}", index);
            plots_.push_back(std::move(plot));
        }
    }

    // Keeps one warning per skipped record. It returns nothing, so the converters can leave with
    // "return skip(...)" before they have changed the workspace.
    void skip(std::string warning) {
        r_.warnings.push_back(std::move(warning));
        ++r_.skipped;
    }

    void variable(std::int64_t index, const Record& rec) {
        const std::string name = text_of(rec, name_key_);
        if (name.empty()) return skip(fmt::format("Variable {}: no name \u2014 skipped", index));
        const Location loc = convert_location(rec);
        if (!loc.problem.empty()) return skip(fmt::format("'{}': {} \u2014 skipped", name, loc.problem));
        const std::string color = parse_color(rec.get("lineColor").value_or(""));
        // A repeated name reuses the first channel: the later record's location and alias are not
        // taken over and the variable count stays put, but its plot memberships are still added,
        // with its own colour and scaling.
        const std::string* existing = channel_by_name_.find(name);
        std::string id;
        if (existing) {
            id = *existing;
        } else {
            WorkspaceChannel c;
            c.id = id = new_uuid();
            c.qualified_name = name;
            const std::string display = text_of(rec, "displayName");
            if (!display.empty() && display != name) c.alias = display;
            c.color = color;
            c.address = loc.address;
            c.size_bytes = loc.size_bytes;
            c.sym_type = std::string(symbol_type_name(loc.type));
            c.bit_offset = loc.bit_offset;
            c.bit_width = loc.bit_width;
            r_.workspace.channels.push_back(std::move(c));
            ++r_.variables;
            channel_by_name_.insert_or_assign(name, id);
            const std::string mangled = mangle_name(name);
            // Different names can mangle to the same identifier: "a.b" and "a:b" both give "a_b".
            // The first variable keeps it, so scripts using that identifier refer to the earlier
            // one.
            if (!by_mangled_.contains(mangled)) by_mangled_.insert_or_assign(mangled, id);
        }
        attach(plots_, rec, id, color);
    }

    void calculated(std::int64_t index, const Record& rec) {
        std::string name = text_of(rec, "displayName");
        if (name.empty()) name = text_of(rec, name_key_);
        const std::string script = text_of(rec, "script");
        if (script.empty()) return skip(fmt::format("Calculated '{}': no expression \u2014 skipped", name));
        // Only variable() fills `by_mangled_`, so the name of another calculated record is not
        // resolved through it.
        const TranslatedScript t = translate_script(script, by_mangled_);
        if (!t.unresolved.empty()) {
            return skip(fmt::format("Calculated '{}': unknown variable(s) {} \u2014 skipped", name,
                                    first_joined(t.unresolved, 4)));
        }
        if (t.inputs.empty()) {
            return skip(fmt::format("Calculated '{}': expression references no variable \u2014 skipped", name));
        }
        try {
            // Called only for its exception; the parsed result is dropped and the expression is
            // stored as text. Parsing before the channel is built means a refused script leaves
            // nothing behind.
            pipeline::parse_expression(t.expr);
        } catch (const pipeline::PipelineError& e) {
            return skip(fmt::format("Calculated '{}': invalid expression ({})", name, e.what()));
        }
        WorkspaceChannel c;
        c.id = new_uuid();
        // Built from the fresh id, so two calculated records with the same display name still get
        // distinct qualified names; the readable name goes into the alias.
        c.qualified_name = std::string(CALC_PREFIX) + c.id;
        c.alias = name.empty() ? fmt::format("calc_{}", index) : name;
        c.color = parse_color(rec.get("lineColor").value_or(""));
        c.kind = std::string(KIND_CALCULATED);
        c.calc_inputs = t.inputs;
        JsonValue::Array vars;
        // The identifiers stand in the same order as `calc_inputs`, so each name in "vars" pairs
        // with the channel at the same position. Reordering one list alone would bind the wrong
        // values.
        for (const auto& v : t.identifiers) vars.emplace_back(v);
        c.pipeline.push_back(ProcessorConfig{"expression", JsonValue::Object{{"expr", JsonValue(t.expr)},
                                                                             {"vars", JsonValue(std::move(vars))}}});
        // Copied out first because the channel is moved into the workspace before attach() needs
        // them.
        const std::string id = c.id, color = c.color;
        r_.workspace.channels.push_back(std::move(c));
        ++r_.calculated;
        attach(plots_, rec, id, color);
    }

    const IniSection& channels_;
    const IniSection& viewmanager_;
    UlveroImport& r_;
    std::string prefix_, name_key_;
    std::vector<Plot> plots_;
    OrderedMap<std::string, std::string> channel_by_name_;  // qualified name -> channel id
    OrderedMap<std::string, std::string> by_mangled_;       // mangled name -> channel id
};

bool ends_with_suffix(const std::string& path) {
    const std::string lower = QString::fromStdString(path).toLower().toStdString();
    return std::any_of(ULVERO_SUFFIXES.begin(), ULVERO_SUFFIXES.end(), [&](std::string_view s) {
        return lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
    });
}

}  // namespace

bool is_ulvero_file(const std::string& path) {
    // A matching suffix settles the answer without touching the disk, so even a path that does not
    // exist is accepted here; the content is examined only for other names.
    if (ends_with_suffix(path)) return true;
    const QString qpath = QString::fromStdString(path);
    if (!QFileInfo(qpath).isFile()) return false;
    QFile file(qpath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QString head = QString::fromUtf8(file.read(4096));
    return head.contains(QStringLiteral("[channels]")) || head.contains(QStringLiteral("[viewmanager]"));
}

UlveroImport import_ulvero(const std::string& path) {
    const IniSections sections = read_ini(path);
    // Stands in for a section the file lacks, and lives as long as the importer that refers to it.
    // Having just one of the two sections filled is enough: a project with plots but no variables
    // still imports.
    const IniSection empty;
    const IniSection* channels = sections.find("channels");
    const IniSection* viewmanager = sections.find("viewmanager");
    if ((!channels || channels->empty()) && (!viewmanager || viewmanager->empty())) {
        throw ValueError("Not an Ulvero project file: no [channels] or [viewmanager] section.");
    }
    UlveroImport result;
    Importer importer(channels ? *channels : empty, viewmanager ? *viewmanager : empty, result);
    importer.run();

    WorkspaceDashboard dashboard;
    dashboard.id = new_uuid();
    dashboard.name = stem_of(path);
    if (dashboard.name.empty()) dashboard.name = "Imported";
    dashboard.views = importer.views();
    dashboard.focused = true;
    // Has to be read before the dashboard is moved into the workspace on the next line.
    result.instruments = static_cast<int>(dashboard.views.size());
    result.workspace.dashboards.push_back(std::move(dashboard));
    if (const IniSection* loader = sections.find("varloader")) {
        result.workspace.elf_path = ini_text(loader->get("elffile").value_or(""));
    }
    logger().info("Imported Ulvero project {}: {} variable(s), {} calculated, {} instrument(s), {} skipped", path,
                  result.variables, result.calculated, result.instruments, result.skipped);
    return result;
}

}  // namespace kelvara
