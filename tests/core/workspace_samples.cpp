#include "core/workspace_samples.h"

#include <cctype>
#include <fstream>
#include <limits>
#include <sstream>

namespace kelvara::testing {
namespace {

constexpr const char* ID1 = "11111111-1111-4111-8111-111111111111";
constexpr const char* ID2 = "22222222-2222-4222-8222-222222222222";
constexpr const char* ID3 = "33333333-3333-4333-8333-333333333333";
constexpr const char* ID4 = "44444444-4444-4444-8444-444444444444";
constexpr const char* ID5 = "55555555-5555-4555-8555-555555555555";

// A view's entry for one channel with just the id set; the remaining fields keep their defaults,
// so a caller sets those it wants to differ.
WorkspaceViewChannel member(const std::string& id) {
    WorkspaceViewChannel m;
    m.channel_id = id;
    return m;
}

}  // namespace

// Each part is copied into its parent when the parent's list is assigned, so a part has to be
// complete by then; a later change to speed or plot would not reach ws. The document holds a NaN,
// which is unequal to itself, so a plain comparison of two such documents by value needs care.
Workspace full_workspace() {
    Workspace ws;
    ws.elf_path = "/home/dev/fw/build/app.elf";
    ws.source = "swd:0669FF";
    ws.sample_rate = 2000;

    WorkspaceChannel speed;
    speed.id = ID1;
    speed.qualified_name = "motor.speed";
    speed.alias = "Drehzahl \xcf\x89";  // omega
    speed.color = "#1f77b4";
    // 536870912 is 0x20000000. The next channel sits at 536870916, right after the four bytes of
    // this one.
    speed.address = 536870912;
    speed.size_bytes = 4;
    speed.sym_type = "FLOAT32";

    WorkspaceChannel flags;
    flags.id = ID2;
    flags.qualified_name = "status.flags";
    flags.address = 536870916;
    flags.size_bytes = 1;
    flags.sym_type = "UINT8";
    // Three bits from offset 4 end within the single byte given by size_bytes, since 4 + 3 is
    // below 8.
    flags.bit_offset = 4;
    flags.bit_width = 3;
    flags.user_defined = true;
    flags.active = false;
    // The keys go in as 0, 3, -1, so they are not in numeric order and one is negative.
    flags.value_aliases.insert_or_assign(0, "Idle");
    flags.value_aliases.insert_or_assign(3, "Run");
    flags.value_aliases.insert_or_assign(-1, "Fault \xce\x94");  // Delta

    WorkspaceChannel power;
    power.id = ID3;
    power.qualified_name = std::string("calc:") + ID3;
    power.alias = "power";
    power.kind = "calculated";
    // Two inputs, matched by the two variable names in the expression step below.
    power.calc_inputs = {ID1, ID2};
    power.pipeline.push_back(
        {"expression", JsonValue::Object{{"expr", "_calc_v0 * _calc_v1"},
                                         {"vars", JsonValue::Array{"_calc_v0", "_calc_v1"}}}});
    // One parameter is a double and the other an integer, so a writer or reader that mixes up the
    // two kinds shows a difference.
    power.pipeline.push_back({"scale", JsonValue::Object{{"gain", 2.5}, {"offset", -1}}});
    power.hidden = true;

    WorkspaceChannel limit;
    limit.id = ID4;
    limit.qualified_name = std::string("const:") + ID4;
    limit.alias = "limit";
    limit.kind = "constant";
    // NaN here and the infinities further down have no number form in standard JSON, so the
    // document covers how they are written and read back.
    limit.constant_value = std::numeric_limits<double>::quiet_NaN();

    WorkspaceChannel ceiling;
    ceiling.id = ID5;
    ceiling.qualified_name = std::string("const:") + ID5;
    ceiling.alias = "ceiling";
    ceiling.kind = "constant";
    ceiling.constant_value = std::numeric_limits<double>::infinity();
    ws.channels = {speed, flags, power, limit, ceiling};

    WorkspaceView plot;
    plot.id = "plot-1";
    plot.title = "Speed and flags";
    WorkspaceViewChannel m1 = member(ID1);
    m1.color = "#ff0000";
    m1.width = 2;
    m1.line_style = "dash";
    m1.marker = "o";
    m1.marker_size = 6;
    m1.opacity = 80;
    m1.offset = 0.1;
    m1.scale = 2.5;
    m1.label = "speed";
    WorkspaceViewChannel m2 = member(ID2);
    m2.offset = -3.75;
    m2.scale = -std::numeric_limits<double>::infinity();
    m2.visible = false;
    plot.channels = {m1, m2};
    plot.theme.background = "#ffffff";
    plot.theme.grid_visible = false;
    plot.theme.grid_opacity = 55;
    plot.theme.y_scale = "log";
    plot.legend = {"full", "hidden", "none"};
    plot.follows_app_theme = false;
    plot.description = "Notes \xc3\xa9";
    plot.time_sync = true;
    plot.fft = JsonValue::Object{{"window", "hann"}, {"n", 4096}, {"peaks", JsonValue::Array{1234.5678, 0.5}}};
    // "z" is put before "a" so that the members are not given in alphabetical order.
    plot.overlays = JsonValue::Object{{"z", JsonValue::Object{{"mean", true}}},
                                      {"a", JsonValue::Object{{"max", false}}}};

    WorkspaceView table;
    table.id = "table-1";
    table.kind = "table";
    table.title = "Table";
    table.column_widths = {120, 80, 64};
    WorkspaceViewChannel m3 = member(ID3);
    m3.base = "hex";
    table.channels = {m3};

    WorkspaceDashboard main;
    main.id = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
    main.name = "Main";
    main.views = {plot, table};
    main.instrument_area_state = "AAAAAQ==";
    main.description = "first";

    WorkspaceView xy;
    xy.id = "xy-1";
    xy.kind = "xy";
    xy.title = "XY";
    // The x channel is also listed among the view's members below, so the same id occurs in both
    // places.
    xy.x_channel = ID1;
    xy.equal_scale = true;
    xy.active = false;
    xy.channels = {member(ID1), member(ID2)};
    xy.regressions = JsonValue::Object{
        {"fits", JsonValue::Array{JsonValue::Object{{"id", "0123456789ab"}, {"degree", 2}}}}};
    xy.digital = JsonValue::Object{{"rows", JsonValue::Array{}}};

    WorkspaceDashboard spare;
    spare.id = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
    spare.name = "Spare \xe2\x80\x94 XY";  // em dash
    spare.active = false;
    spare.focused = true;
    spare.views = {xy};
    // Names the view xy by its id, which belongs to this same dashboard.
    spare.suspended_instruments = {"xy-1"};
    ws.dashboards = {main, spare};

    ws.view_area_state = "S1ZWMQ==";
    ws.geometry = "AdnQywADAAA=";
    ws.window_state = "AAAA/wAAAAD9";
    ws.symbol_fold_state.insert_or_assign("motor", true);
    ws.symbol_fold_state.insert_or_assign("status", false);
    return ws;
}

// Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string fold_escapes(std::string text) {
    for (std::size_t i = 0; i + 5 < text.size(); ++i) {
        if (text[i] == '\\' && text[i + 1] == 'u') {
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                // tolower is defined for unsigned char values and EOF, so a plain char that may be
                // negative is cast first.
                text[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[k])));
            }
        }
        if (text[i] == '\\') ++i;  // skip the escaped character ("\\u" is no escape)
    }
    return text;
}

}  // namespace kelvara::testing
