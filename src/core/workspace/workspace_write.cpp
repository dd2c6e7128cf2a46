// Writing the workspace document: the JSON text and the atomic save.
#include "core/workspace/workspace.h"

#include "shared/json/json_convert.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <fmt/format.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cctype>

namespace kelvara {
namespace {

// Text made valid UTF-8: undecodable bytes and encoded surrogates become
// U+FFFD, so the ASCII writer can always escape it.
std::string valid_utf8(const std::string& s) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII. Plain ASCII text then skips the round trip through QString.
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return s;
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUtf8().toStdString();
}

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>,
                                       rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>;

// Emits the document member by member in record order.
class Out {
public:
    // The writer keeps a pointer to the buffer, so the buffer has to outlive this object.
    explicit Out(rapidjson::StringBuffer& buf) : w_(buf) { w_.SetIndent(' ', 2); }

    // The name is written as it stands, without valid_utf8. Literal names need nothing more, but a
    // name taken from data must be cleaned by the caller first, because the writer reports failure
    // on invalid UTF-8 and check then throws.
    void key(std::string_view name) { check(w_.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()))); }
    void text(const std::string& s) {
        const std::string v = valid_utf8(s);
        check(w_.String(v.data(), static_cast<rapidjson::SizeType>(v.size())));
    }
    void integer(std::int64_t v) { check(w_.Int64(v)); }
    // The writer's NaN and infinity flag lets such values through as bare tokens; without the flag
    // Double would return false and the whole save would throw. These tokens are not standard
    // JSON, so a reader has to be set to accept them.
    void number(double v) { check(w_.Double(v)); }
    void boolean(bool v) { check(w_.Bool(v)); }
    void null() { check(w_.Null()); }
    // An absent value is written as null, so the key stays in the document.
    void optional_integer(const std::optional<std::int64_t>& v) { v ? integer(*v) : null(); }
    void begin_object() { check(w_.StartObject()); }
    void end_object() { check(w_.EndObject()); }
    void begin_array() { check(w_.StartArray()); }
    void end_array() { check(w_.EndArray()); }
    // Builds a temporary rapidjson tree and replays it into the same writer, so nested values get
    // the same indentation and escaping as the rest. The tree's memory belongs to doc, which
    // therefore has to live until Accept returns. Cleaning comes first because one undecodable
    // string anywhere in the tree would make Accept fail.
    void value(const JsonValue& v) {
        rapidjson::Document doc;
        const rapidjson::Value rv = to_rapidjson(sanitized(v), doc.GetAllocator());
        check(rv.Accept(w_));
    }
    void texts(const std::vector<std::string>& items) {
        begin_array();
        for (const auto& s : items) text(s);
        end_array();
    }

    // The C++ type of the value picks the overload and with it the JSON type. The comma operator
    // guarantees that the key is written before its value. Do not pass a bare string literal as
    // the value: a pointer converts to bool more readily than to std::string, so the text would
    // come out as true.
    void field(const char* name, const std::string& v) { key(name), text(v); }
    void field(const char* name, std::int64_t v) { key(name), integer(v); }
    void field(const char* name, double v) { key(name), number(v); }
    void field(const char* name, bool v) { key(name), boolean(v); }
    void field(const char* name, const std::optional<std::int64_t>& v) { key(name), optional_integer(v); }
    void field(const char* name, const std::vector<std::string>& v) { key(name), texts(v); }
    void field(const char* name, const JsonValue::Object& v) { key(name), value(JsonValue(v)); }

private:
    // Returns a copy of the value in which strings and object keys at every depth are valid UTF-8.
    // The input is left untouched.
    static JsonValue sanitized(const JsonValue& v) {
        switch (v.kind()) {
            case JsonValue::Kind::String:
                return JsonValue(valid_utf8(v.as_string()));
            case JsonValue::Kind::Array: {
                JsonValue::Array out;
                for (const auto& item : v.as_array()) out.push_back(sanitized(item));
                return JsonValue(std::move(out));
            }
            case JsonValue::Kind::Object: {
                JsonValue::Object out;
                // Different keys can become equal once cleaned: "a" followed by byte 0xFE and "a"
                // followed by 0xFF both end in U+FFFD. The later one then replaces the earlier, so
                // the object never gets the same key twice.
                for (const auto& [k, item] : v.as_object()) out.insert_or_assign(valid_utf8(k), sanitized(item));
                return JsonValue(std::move(out));
            }
            default:
                return v;
        }
    }
    // Turns the writer's false result into an exception, so to_json returns a finished document or
    // nothing at all.
    static void check(bool ok) {
        if (!ok) throw WorkspaceError("The workspace could not be turned into JSON text");
    }

    Writer w_;
};

// Writes only the array, so the caller has to write the key first. An empty pipeline gives [], and
// a stage without parameters still gets its params key.
void write_pipeline(Out& out, const std::vector<ProcessorConfig>& pipeline) {
    out.begin_array();
    for (const auto& stage : pipeline) {
        out.begin_object();
        out.field("type", stage.type);
        out.field("params", stage.params);
        out.end_object();
    }
    out.end_array();
}

// The order of these calls is the order of the keys in the file.
void write_channel(Out& out, const WorkspaceChannel& c) {
    out.begin_object();
    out.field("id", c.id);
    out.field("qualified_name", c.qualified_name);
    out.field("alias", c.alias);
    out.field("color", c.color);
    out.field("address", c.address);
    out.field("size_bytes", c.size_bytes);
    out.field("sym_type", c.sym_type);
    out.field("bit_offset", c.bit_offset);
    out.field("bit_width", c.bit_width);
    out.field("kind", c.kind);
    out.field("calc_inputs", c.calc_inputs);
    out.key("pipeline");
    write_pipeline(out, c.pipeline);
    out.field("constant_value", c.constant_value);
    out.field("hidden", c.hidden);
    out.field("active", c.active);
    out.field("user_defined", c.user_defined);
    out.key("value_aliases");
    out.begin_object();
    for (const auto& [value, name] : c.value_aliases) {
        // JSON keys must be strings, so the number is turned into text: an integer 3 becomes "3".
        // The result is plain ASCII and needs no cleaning, unlike the name written after it.
        out.key(std::to_string(value));
        out.text(name);
    }
    out.end_object();
    out.end_object();
}

// Holds the channel's id and the way this view draws it, not the channel itself. A channel shown
// in two views has two of these records, each with its own style.
void write_member(Out& out, const WorkspaceViewChannel& m) {
    out.begin_object();
    out.field("channel_id", m.channel_id);
    out.field("color", m.color);
    out.field("width", m.width);
    out.field("line_style", m.line_style);
    out.field("marker", m.marker);
    out.field("marker_size", m.marker_size);
    out.field("opacity", m.opacity);
    out.field("offset", m.offset);
    out.field("scale", m.scale);
    out.field("base", m.base);
    out.field("label", m.label);
    out.field("visible", m.visible);
    out.end_object();
}

void write_theme(Out& out, const WorkspacePlotTheme& t) {
    out.begin_object();
    out.field("background", t.background);
    out.field("axis_color", t.axis_color);
    out.field("grid_visible", t.grid_visible);
    out.field("grid_color", t.grid_color);
    out.field("grid_opacity", t.grid_opacity);
    out.field("legend_bg", t.legend_bg);
    out.field("legend_text", t.legend_text);
    out.field("legend_opacity", t.legend_opacity);
    out.field("time_format", t.time_format);
    out.field("y_scale", t.y_scale);
    out.end_object();
}

// An analysis settings object reaches the file only once something is in it.
void write_settings(Out& out, const char* name, const JsonValue::Object& settings) {
    // An empty object leaves out the key altogether instead of writing {}. A view with no analysis
    // settings therefore has no "fft" or "histogram" key, while the fields written directly in
    // write_view are present in each view.
    if (!settings.empty()) out.field(name, settings);
}

void write_view(Out& out, const WorkspaceView& v) {
    out.begin_object();
    out.field("id", v.id);
    out.field("kind", v.kind);
    out.field("title", v.title);
    out.key("channels");
    out.begin_array();
    for (const auto& m : v.channels) write_member(out, m);
    out.end_array();
    out.key("column_widths");
    out.begin_array();
    // No field overload takes a list of integers, so the array is written by hand.
    for (auto w : v.column_widths) out.integer(w);
    out.end_array();
    out.key("theme");
    write_theme(out, v.theme);
    out.key("legend");
    out.begin_object();
    out.field("names", v.legend.names);
    out.field("curves", v.legend.curves);
    out.field("cursor", v.legend.cursor);
    out.end_object();
    out.field("follows_app_theme", v.follows_app_theme);
    out.field("description", v.description);
    out.field("active", v.active);
    write_settings(out, "overlays", v.overlays);
    out.field("x_channel", v.x_channel);
    out.field("render_mode", v.render_mode);
    out.field("equal_scale", v.equal_scale);
    write_settings(out, "regressions", v.regressions);
    write_settings(out, "fft", v.fft);
    write_settings(out, "spectrogram", v.spectrogram);
    write_settings(out, "histogram", v.histogram);
    write_settings(out, "digital", v.digital);
    out.field("time_sync", v.time_sync);
    out.end_object();
}

// Serves both the views inside a dashboard and the document's top-level views, so the two have the
// same form. An empty list gives [].
void write_views(Out& out, const std::vector<WorkspaceView>& views) {
    out.begin_array();
    for (const auto& v : views) write_view(out, v);
    out.end_array();
}

void write_dashboard(Out& out, const WorkspaceDashboard& d) {
    out.begin_object();
    out.field("id", d.id);
    out.field("name", d.name);
    out.field("active", d.active);
    out.key("views");
    write_views(out, d.views);
    out.field("instrument_area_state", d.instrument_area_state);
    out.field("description", d.description);
    out.field("focused", d.focused);
    out.field("suspended_instruments", d.suspended_instruments);
    out.end_object();
}

// The ASCII writer passes DEL through; the file escapes it like every other
// control character.
std::string escape_delete(std::string text) {
    // Runs on the finished text instead of on each string. That works because DEL can only occur
    // inside a string: the punctuation, numbers and indentation the writer adds never contain it.
    if (text.find('\x7f') == std::string::npos) return text;
    std::string out;
    // Each replacement turns one byte into six, so the 16 spare bytes cover three of them (15
    // extra bytes); with more, the string grows by itself.
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\x7f') {
            out += "\\u007f";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Writes the dashboards and the top-level views side by side; restored_dashboards turns to the
// views only when the dashboards list is empty. Each begin call needs its matching end call, since
// the writer tracks the nesting.
std::string Workspace::to_json() const {
    rapidjson::StringBuffer buf;
    Out out(buf);
    out.begin_object();
    out.field("version", version);
    out.field("elf_path", elf_path);
    out.field("source", source);
    out.field("sample_rate", sample_rate);
    out.key("channels");
    out.begin_array();
    for (const auto& c : channels) write_channel(out, c);
    out.end_array();
    out.key("dashboards");
    out.begin_array();
    for (const auto& d : dashboards) write_dashboard(out, d);
    out.end_array();
    out.key("views");
    write_views(out, views);
    out.field("view_area_state", view_area_state);
    out.field("geometry", geometry);
    out.field("window_state", window_state);
    out.key("symbol_fold_state");
    out.begin_object();
    for (const auto& [group, expanded] : symbol_fold_state) {
        // Group names are data, not literals, so they are cleaned here before key writes them
        // unchecked.
        out.key(valid_utf8(group));
        out.boolean(expanded);
    }
    out.end_object();
    out.field("plotted", plotted);
    out.key("layout");
    out.value(layout);
    out.end_object();
    return escape_delete(std::string(buf.GetString(), buf.GetSize()));
}

// The text is built before the file is opened, so a failure in to_json touches nothing on disk.
// QSaveFile then writes to a temporary file and replaces the target only in commit; leaving
// earlier keeps the previous workspace file as it was.
void Workspace::save(const std::string& path) const {
    const std::string text = to_json();
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
        throw WorkspaceError(fmt::format("Cannot write {}: {}", path, file.errorString().toStdString()));
    }
    const auto written = file.write(text.data(), static_cast<qint64>(text.size()));
    // A failed write returns -1 and a partial one a smaller count, and neither equals the text
    // size. In both cases the || skips commit, so incomplete text never replaces the old file.
    if (written != static_cast<qint64>(text.size()) || !file.commit()) {
        // The reason is read before cancelWriting, so the message describes the write or commit
        // that failed.
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        throw WorkspaceError(fmt::format("Cannot write {}: {}", path, reason));
    }
}

bool has_workspace_suffix(std::string_view path) {
    std::string lower(path);
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // above 0x7F would be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only the path is lowered, so entries in WORKSPACE_SUFFIXES must be lower case to match.
    return std::any_of(WORKSPACE_SUFFIXES.begin(), WORKSPACE_SUFFIXES.end(), [&](std::string_view s) {
        // The length test has to come first: for a path shorter than the suffix the unsigned
        // subtraction would wrap and compare would throw. A path equal to the suffix counts as a
        // match.
        return lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
    });
}

}  // namespace kelvara
