#pragma once
// The workspace document: the persisted user context (which ELF, the
// variables, the dashboards with their instruments, the window layout) and
// its JSON form. Plain data: the main window gathers one from its live state
// and applies one back; the same JSON text is embedded in captures.
#include "shared/json/json_value.h"
#include "shared/json/ordered_map.h"
#include "shared/program/errors.h"
#include "shared/records/channel.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

// The format version this program writes. Files of earlier versions read
// back unchanged (every step was additive); a file without "version" is 5.
inline constexpr int WORKSPACE_VERSION = 5;
// New files are saved under this suffix.
inline constexpr std::string_view WORKSPACE_SUFFIX = ".kvws";
// Suffixes opened as workspaces (".ondws" is the earlier application's).
inline constexpr std::array<std::string_view, 2> WORKSPACE_SUFFIXES{".kvws", ".ondws"};
// A workspace file larger than this is refused rather than read into memory.
inline constexpr std::int64_t MAX_WORKSPACE_FILE_BYTES = 64LL * 1024 * 1024;

// A workspace file that cannot be read, parsed or understood; the text names
// the offending key and is fit to show to the user.
class WorkspaceError : public Error {
public:
    using Error::Error;
};

// One variable of the registry.
struct WorkspaceChannel {
    std::string id;
    std::string qualified_name;
    std::string alias;
    std::string color;
    // Embedded symbol information; absent for derived and unresolved variables.
    std::optional<std::int64_t> address;
    std::optional<std::int64_t> size_bytes;
    std::string sym_type;
    std::optional<std::int64_t> bit_offset;
    std::optional<std::int64_t> bit_width;
    std::string kind{KIND_ACQUIRED};
    std::vector<std::string> calc_inputs;
    std::vector<ProcessorConfig> pipeline;
    double constant_value = 0.0;
    bool hidden = false;
    bool active = true;
    bool user_defined = false;
    ValueAliases value_aliases;

    friend bool operator==(const WorkspaceChannel&, const WorkspaceChannel&) = default;
};

// One member of an instrument with its style; the drawn value is
// (raw + offset) x scale.
struct WorkspaceViewChannel {
    std::string channel_id;
    std::string color;
    std::int64_t width = 1;
    std::string line_style = "solid";
    std::string marker = "none";
    std::int64_t marker_size = 4;
    std::int64_t opacity = 100;
    double offset = 0.0;
    double scale = 1.0;
    std::string base = "dec";
    std::string label;
    bool visible = true;

    friend bool operator==(const WorkspaceViewChannel&, const WorkspaceViewChannel&) = default;
};

// Appearance of a plot; the defaults are the dark look.
struct WorkspacePlotTheme {
    std::string background = "#1e1e1e";
    std::string axis_color = "#c8c8c8";
    bool grid_visible = true;
    std::string grid_color = "#c8c8c8";
    std::int64_t grid_opacity = 30;
    std::string legend_bg = "#1e1e1e";
    std::string legend_text = "#e0e0e0";
    std::int64_t legend_opacity = 92;
    std::string time_format = "seconds";
    std::string y_scale = "linear";

    friend bool operator==(const WorkspacePlotTheme&, const WorkspacePlotTheme&) = default;
};

// A plot's legend settings as text; an unrecognised value falls back to the
// default when applied.
struct WorkspaceLegend {
    std::string names = "short";
    std::string curves = "visible";
    std::string cursor = "time_values";

    friend bool operator==(const WorkspaceLegend&, const WorkspaceLegend&) = default;
};

// One instrument. The analysis settings objects are owned by the instruments
// and stored here without being looked into.
struct WorkspaceView {
    std::string id;
    std::string kind = "plot";
    std::string title = "Plot";
    std::vector<WorkspaceViewChannel> channels;
    std::vector<std::int64_t> column_widths;
    WorkspacePlotTheme theme;
    WorkspaceLegend legend;
    bool follows_app_theme = true;
    std::string description;
    bool active = true;
    JsonValue::Object overlays;
    std::string x_channel;
    std::string render_mode = "scatter";
    bool equal_scale = false;
    JsonValue::Object regressions;
    JsonValue::Object fft;
    JsonValue::Object spectrogram;
    JsonValue::Object histogram;
    JsonValue::Object digital;
    bool time_sync = false;

    friend bool operator==(const WorkspaceView&, const WorkspaceView&) = default;
};

// One dashboard and its instruments.
struct WorkspaceDashboard {
    std::string id;
    std::string name = "Dashboard";
    bool active = true;
    std::vector<WorkspaceView> views;
    std::string instrument_area_state;
    std::string description;
    bool focused = false;
    std::vector<std::string> suspended_instruments;

    friend bool operator==(const WorkspaceDashboard&, const WorkspaceDashboard&) = default;
};

// The whole document; a fresh one is the empty version-5 document.
struct Workspace {
    std::int64_t version = WORKSPACE_VERSION;
    std::string elf_path;
    std::string source;
    std::int64_t sample_rate = 1000;
    std::vector<WorkspaceChannel> channels;
    std::vector<WorkspaceDashboard> dashboards;
    // Instruments of a file without dashboards (versions 2 to 4).
    std::vector<WorkspaceView> views;
    std::string view_area_state;
    std::string geometry;
    std::string window_state;
    OrderedMap<std::string, bool> symbol_fold_state;
    // The single plot of a version-1 file.
    std::vector<std::string> plotted;
    JsonValue layout;

    // The document as JSON text: two-space indent, pure ASCII, NaN and the
    // infinities as bare tokens, empty analysis settings left out.
    std::string to_json() const;
    // A document from JSON text; throws WorkspaceError naming the offending
    // key. Nothing is returned unless the whole text was understood.
    static Workspace from_json(std::string_view text);
    // Writes to_json() atomically: on failure the previous file is intact.
    // Throws WorkspaceError.
    void save(const std::string& path) const;
    // Reads a regular file of at most MAX_WORKSPACE_FILE_BYTES and parses it.
    // Throws WorkspaceError.
    static Workspace load(const std::string& path);

    friend bool operator==(const Workspace&, const Workspace&) = default;
};

// True when the path ends with one of WORKSPACE_SUFFIXES (any letter case).
bool has_workspace_suffix(std::string_view path);

}  // namespace kelvara
