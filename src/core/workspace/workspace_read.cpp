// Reading the workspace document: strict where a record's fields are fixed
// (channels, members, themes, legends), lenient elsewhere, and every value
// checked against its field's type before anything is returned.
#include "core/workspace/workspace.h"
#include "core/workspace/workspace_fields.h"

#include "shared/json/json_convert.h"
#include "shared/program/log.h"
#include "shared/text/int_text.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fmt/format.h>


namespace kelvara {

using workspace_detail::Fields;

namespace {

// The logger is fetched on first use, not during static initialisation, and then reused.
const auto& workspace_read_logger() {
    static const auto log = log::get_logger("core.workspace");
    return log;
}

// Unknown keys of a stage are neither refused nor reported, unlike those of the channel around it.
// A stage without "params" gets an empty object.
ProcessorConfig read_stage(const Fields& f) {
    ProcessorConfig stage;
    // Checked here because text() alone would accept a stage without a type and leave it empty.
    if (!f.find("type")) throw WorkspaceError(fmt::format("Workspace record {} has no \"type\"", f.path()));
    stage.type = f.text("type");
    stage.params = f.opaque("params");
    return stage;
}

ValueAliases read_value_aliases(const Fields& f) {
    ValueAliases out;
    // record() has already refused anything but an object and turned null into none, so
    // as_object() below can rely on the kind. The reader supplies the error paths, and the raw
    // value is fetched again because Fields offers no iteration.
    const auto record = f.record("value_aliases");
    if (!record) return out;
    const JsonValue* raw = f.find("value_aliases");
    for (const auto& [key, name] : raw->as_object()) {
        // JSON keys are text, so each one is parsed back into the integer it stands for. If two
        // keys parse to the same integer, the later name replaces the earlier one.
        const auto value = parse_int_text(key);
        if (!value) {
            throw WorkspaceError(fmt::format("Workspace key \"{}\" holds a key that is not an integer: \"{}\"",
                                             record->path(), key));
        }
        if (!name.is_string()) record->fail_type(key, "text");
        out.insert_or_assign(*value, name.as_string());
    }
    return out;
}

// Member defaults are passed as fallbacks, so the struct in the header stays the single place
// where they are defined.
WorkspaceChannel read_channel(const Fields& f) {
    // One unknown key here aborts the whole read, whatever the document's version. A field added
    // to WorkspaceChannel must be listed here as well as read below, or files that contain it are
    // refused.
    f.require_only({"id", "qualified_name", "alias", "color", "address", "size_bytes", "sym_type", "bit_offset",
                    "bit_width", "kind", "calc_inputs", "pipeline", "constant_value", "hidden", "active",
                    "user_defined", "value_aliases"});
    WorkspaceChannel c;
    c.id = f.required_text("id");
    c.qualified_name = f.required_text("qualified_name");
    c.alias = f.text("alias");
    c.color = f.text("color");
    // Absent and null both leave these optionals empty, which keeps "no address" distinct from
    // address 0.
    c.address = f.optional_integer("address");
    c.size_bytes = f.optional_integer("size_bytes");
    c.sym_type = f.text("sym_type");
    c.bit_offset = f.optional_integer("bit_offset");
    c.bit_width = f.optional_integer("bit_width");
    c.kind = f.text("kind", c.kind);
    c.calc_inputs = f.texts("calc_inputs");
    for (const auto& stage : f.records("pipeline")) c.pipeline.push_back(read_stage(stage));
    c.constant_value = f.number("constant_value", c.constant_value);
    c.hidden = f.boolean("hidden", c.hidden);
    c.active = f.boolean("active", c.active);
    c.user_defined = f.boolean("user_defined", c.user_defined);
    c.value_aliases = read_value_aliases(f);
    return c;
}

// Only the channel id is compulsory; whether that id names a channel of the document is not
// checked here. Numbers such as width and opacity are checked for type, not for range.
WorkspaceViewChannel read_member(const Fields& f) {
    f.require_only({"channel_id", "color", "width", "line_style", "marker", "marker_size", "opacity", "offset",
                    "scale", "base", "label", "visible"});
    WorkspaceViewChannel m;
    m.channel_id = f.required_text("channel_id");
    m.color = f.text("color");
    m.width = f.integer("width", m.width);
    m.line_style = f.text("line_style", m.line_style);
    m.marker = f.text("marker", m.marker);
    m.marker_size = f.integer("marker_size", m.marker_size);
    m.opacity = f.integer("opacity", m.opacity);
    m.offset = f.number("offset", m.offset);
    m.scale = f.number("scale", m.scale);
    m.base = f.text("base", m.base);
    m.label = f.text("label");
    m.visible = f.boolean("visible", m.visible);
    return m;
}

// A partial theme is fine: each key left out keeps its own default, so a file that gives just
// "background" changes nothing else.
WorkspacePlotTheme read_theme(const Fields& f) {
    f.require_only({"background", "axis_color", "grid_visible", "grid_color", "grid_opacity", "legend_bg",
                    "legend_text", "legend_opacity", "time_format", "y_scale"});
    WorkspacePlotTheme t;
    t.background = f.text("background", t.background);
    t.axis_color = f.text("axis_color", t.axis_color);
    t.grid_visible = f.boolean("grid_visible", t.grid_visible);
    t.grid_color = f.text("grid_color", t.grid_color);
    t.grid_opacity = f.integer("grid_opacity", t.grid_opacity);
    t.legend_bg = f.text("legend_bg", t.legend_bg);
    t.legend_text = f.text("legend_text", t.legend_text);
    t.legend_opacity = f.integer("legend_opacity", t.legend_opacity);
    t.time_format = f.text("time_format", t.time_format);
    t.y_scale = f.text("y_scale", t.y_scale);
    return t;
}

// The texts are taken as they are, and an unrecognised word does not fail the read.
WorkspaceLegend read_legend(const Fields& f) {
    f.require_only({"names", "curves", "cursor"});
    WorkspaceLegend l;
    l.names = f.text("names", l.names);
    l.curves = f.text("curves", l.curves);
    l.cursor = f.text("cursor", l.cursor);
    return l;
}

// Reads documents and collects the keys it had to drop.
struct Reader {
    // Full paths, such as "dashboards[0].views[1].foo", in the order met. The list grows across
    // nested calls, so one Reader must serve exactly one document.
    std::vector<std::string> dropped;

    WorkspaceView view(const Fields& f) {
        // Unknown keys are noted rather than refused at this level, but the members, theme and
        // legend read below still reject theirs.
        auto extra = f.unknown_keys({"id", "kind", "title", "channels", "column_widths", "theme", "legend",
                                     "follows_app_theme", "description", "active", "overlays", "x_channel",
                                     "render_mode", "equal_scale", "regressions", "fft", "spectrogram", "histogram",
                                     "digital", "time_sync"});
        dropped.insert(dropped.end(), extra.begin(), extra.end());
        WorkspaceView v;
        v.id = f.required_text("id");
        v.kind = f.text("kind", v.kind);
        v.title = f.text("title", v.title);
        for (const auto& m : f.records("channels")) v.channels.push_back(read_member(m));
        v.column_widths = f.integers("column_widths");
        // A null or absent theme leaves the default one in place.
        if (auto theme = f.record("theme")) v.theme = read_theme(*theme);
        if (auto legend = f.record("legend")) v.legend = read_legend(*legend);
        v.follows_app_theme = f.boolean("follows_app_theme", v.follows_app_theme);
        v.description = f.text("description");
        v.active = f.boolean("active", v.active);
        v.overlays = f.opaque("overlays");
        v.x_channel = f.text("x_channel");
        v.render_mode = f.text("render_mode", v.render_mode);
        // Read by truth, so a number or text is accepted here where boolean() would throw: 1 gives
        // true, and 0 or null gives false.
        v.equal_scale = f.truth("equal_scale", v.equal_scale);
        v.regressions = f.opaque("regressions");
        v.fft = f.opaque("fft");
        v.spectrogram = f.opaque("spectrogram");
        v.histogram = f.opaque("histogram");
        v.digital = f.opaque("digital");
        v.time_sync = f.boolean("time_sync", v.time_sync);
        return v;
    }

    // Serves both a dashboard and the document itself, since both hold their instruments under the
    // key "views".
    std::vector<WorkspaceView> views(const Fields& f) {
        std::vector<WorkspaceView> out;
        for (const auto& v : f.records("views")) out.push_back(view(v));
        return out;
    }

    WorkspaceDashboard dashboard(const Fields& f) {
        auto extra = f.unknown_keys({"id", "name", "active", "views", "instrument_area_state", "description",
                                     "focused", "suspended_instruments"});
        dropped.insert(dropped.end(), extra.begin(), extra.end());
        WorkspaceDashboard d;
        d.id = f.required_text("id");
        d.name = f.text("name", d.name);
        d.active = f.boolean("active", d.active);
        d.views = views(f);
        d.instrument_area_state = f.text("instrument_area_state");
        d.description = f.text("description");
        d.focused = f.boolean("focused", d.focused);
        d.suspended_instruments = f.texts("suspended_instruments");
        return d;
    }

    // Reads every section whatever the version says, so the older "views" and "plotted" are filled
    // alongside "dashboards" when present. Nothing is converted from one form to another here.
    Workspace document(const Fields& f) {
        auto extra = f.unknown_keys({"version", "elf_path", "source", "sample_rate", "channels", "dashboards", "views",
                                     "view_area_state", "geometry", "window_state", "symbol_fold_state", "plotted",
                                     "layout"});
        dropped.insert(dropped.end(), extra.begin(), extra.end());
        Workspace ws;
        ws.version = f.integer("version", WORKSPACE_VERSION);
        // Only versions below 1 are refused. A newer one is still read, and from_json reports it
        // afterwards.
        if (ws.version < 1) throw WorkspaceError(fmt::format("Workspace version {} is not supported", ws.version));
        ws.elf_path = f.text("elf_path");
        ws.source = f.text("source");
        ws.sample_rate = f.integer("sample_rate", ws.sample_rate);
        for (const auto& c : f.records("channels")) ws.channels.push_back(read_channel(c));
        for (const auto& d : f.records("dashboards")) ws.dashboards.push_back(dashboard(d));
        ws.views = views(f);
        ws.view_area_state = f.text("view_area_state");
        ws.geometry = f.text("geometry");
        ws.window_state = f.text("window_state");
        // As with the value aliases, the reader is needed for error paths and the raw object for
        // iteration. One entry that is not a boolean fails the document.
        if (auto folds = f.record("symbol_fold_state")) {
            for (const auto& [group, expanded] : f.find("symbol_fold_state")->as_object()) {
                if (!expanded.is_bool()) folds->fail_type(group, "true or false");
                ws.symbol_fold_state.insert_or_assign(group, expanded.as_bool());
            }
        }
        ws.plotted = f.texts("plotted");
        // Copied without any check of its kind, so a null or a list is kept as it is; an absent
        // key leaves the default JsonValue.
        if (const JsonValue* layout = f.find("layout")) ws.layout = *layout;
        return ws;
    }
};

// Keeps log lines short: with a limit of 20, 23 items give the first 20 followed by " and 3 more".
std::string joined(const std::vector<std::string>& items, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) out += (i ? ", " : "") + items[i];
    if (items.size() > limit) out += fmt::format(" and {} more", items.size() - limit);
    return out;
}

}  // namespace

Workspace Workspace::from_json(std::string_view text) {
    // A byte-order mark is not JSON, but editors add one.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Must stay alive until the document is read, because the Fields readers point into it.
    JsonValue root;
    try {
        root = parse_json(text);
    } catch (const ValueError& e) {
        // Parser failures are rethrown as WorkspaceError with the original as cause, so callers
        // handle one error type for bad syntax and bad content alike.
        throw_with_cause(WorkspaceError(fmt::format("The workspace is not valid JSON: {}", e.what())));
    }
    Reader reader;
    Workspace ws = reader.document(Fields(root, ""));
    // A newer version is worth a warning even if no key was lost. For the current or an older
    // version, dropped keys are logged at debug level only. In both cases the document is returned
    // without them.
    if (ws.version > WORKSPACE_VERSION) {
        if (reader.dropped.empty()) {
            workspace_read_logger().warning("Workspace format version {} is newer than this program's {}", ws.version,
                                            WORKSPACE_VERSION);
        } else {
            workspace_read_logger().warning(
                "Workspace format version {} is newer than this program's {}; dropped unknown keys: {}", ws.version,
                WORKSPACE_VERSION, joined(reader.dropped, 20));
        }
    } else if (!reader.dropped.empty()) {
        workspace_read_logger().debug("Ignored unknown workspace keys: {}", joined(reader.dropped, 20));
    }
    return ws;
}

Workspace Workspace::load(const std::string& path) {
    const QString qpath = QString::fromStdString(path);
    // Existence, file type and size are checked before opening, so that a directory or an
    // oversized file gets its own message and is not read. A file of exactly the limit passes.
    const QFileInfo info(qpath);
    if (!info.exists()) throw WorkspaceError(fmt::format("Cannot read {}: no such file", path));
    if (!info.isFile()) throw WorkspaceError(fmt::format("Cannot read {}: not a regular file", path));
    if (info.size() > MAX_WORKSPACE_FILE_BYTES) {
        throw WorkspaceError(fmt::format("Cannot read {}: the file is larger than {} MiB", path,
                                         MAX_WORKSPACE_FILE_BYTES / (1024 * 1024)));
    }
    QFile file(qpath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw WorkspaceError(fmt::format("Cannot read {}: {}", path, file.errorString().toStdString()));
    }
    // Asks for one byte more than allowed: the file may have grown since its size was taken, and
    // the extra byte reveals that while memory use stays bounded.
    const QByteArray bytes = file.read(MAX_WORKSPACE_FILE_BYTES + 1);
    if (bytes.size() > MAX_WORKSPACE_FILE_BYTES) {
        throw WorkspaceError(fmt::format("Cannot read {}: the file is larger than {} MiB", path,
                                         MAX_WORKSPACE_FILE_BYTES / (1024 * 1024)));
    }
    // read() returns a plain byte array even when it fails, so the error state has to be checked
    // before parsing. Otherwise a partial read would show up as a misleading JSON error.
    if (file.error() != QFileDevice::NoError) {
        throw WorkspaceError(fmt::format("Cannot read {}: {}", path, file.errorString().toStdString()));
    }
    // The view borrows the buffer, which lives until from_json has returned.
    return from_json(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace kelvara
