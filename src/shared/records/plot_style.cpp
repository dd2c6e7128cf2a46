/*
 * Converts legend settings and plot themes to JSON and back, keeps themes as JSON text in the
 * application settings, and picks short but distinct legend names. Reading single settings is
 * lenient: a missing or unusable field keeps its default. The preset collection is stricter, and
 * one bad entry discards the whole collection. The store methods read the settings text anew on
 * each call, and what they save goes through to_dict and compact_json before it is written.
 */
#include "shared/records/plot_style.h"

#include "shared/json/json_convert.h"
#include "shared/program/config.h"
#include "shared/program/error_chain.h"
#include "shared/program/errors.h"
#include "shared/program/log.h"
#include "shared/text/number_text.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

namespace kelvara {
namespace {

// The logger is fetched on first use and then kept, so no logging call runs during static
// initialisation.
const log::Logger& theme_log() {
    static const auto logger = log::get_logger("ui.plot_theme");
    return logger;
}

// The position of the matching row is cast to the enum, so the table rows must stand in the order
// of the enumerators. A missing key or an unknown text gives the fallback.
template <typename Enum, std::size_t N>
Enum parse_mode(const JsonValue::Object& dict, const char* key, const std::array<LegendModeInfo, N>& table,
                Enum fallback) {
    const JsonValue* v = dict.find(key);
    if (v == nullptr) return fallback;
    std::string text;
    if (v->is_string()) {
        text = v->as_string();
    } else {
        text = compact_json(*v);  // any other value turned into text; never a member's value
    }
    for (std::size_t i = 0; i < N; ++i)
        if (table[i].value == text) return static_cast<Enum>(i);
    return fallback;
}

// The same table lookup for plain text; an unknown text leaves the current mode as it was.
template <typename Enum, std::size_t N>
Enum mode_from_text(const std::string& text, const std::array<LegendModeInfo, N>& table, Enum current) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i].value == text) return static_cast<Enum>(i);
    return current;
}

// Integers must fit an int. Doubles are rounded to the nearest whole number, with ties going to
// the even one in the default rounding mode: 44.5 becomes 44 and 45.5 becomes 46. Anything else
// gives no value, and the caller then keeps its default.
std::optional<int> as_percent(const JsonValue& v) {
    if (!v.is_number()) return std::nullopt;
    if (v.is_int()) {
        const auto i = v.as_int();
        if (i > std::numeric_limits<int>::max() || i < std::numeric_limits<int>::min()) return std::nullopt;
        return static_cast<int>(i);
    }
    const double d = v.as_double();
    // The limit lies inside the range of a 32-bit int, so the cast below cannot overflow; NaN and
    // infinities are turned away first.
    if (!std::isfinite(d) || std::fabs(d) > 1e9) return std::nullopt;
    return static_cast<int>(std::nearbyint(d));
}

void append_escaped(std::string& out, const std::string& s) {
    out += '"';
    char buf[16];
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = c;
        std::size_t len = 1;
        if (c >= 0x80) {
            if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
            else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
            else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
            else { cp = 0xFFFD; len = 1; }
            if (len > 1) {
                // A sequence cut off by the end of the string becomes a single U+FFFD and uses up
                // the remaining bytes, so nothing past the end is read.
                if (i + len > s.size()) { cp = 0xFFFD; len = s.size() - i; }
                else for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            }
        }
        // Advances before the switch, because its cases continue the outer loop directly.
        i += len;
        switch (cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            default: break;
        }
        if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
            out += buf;
        } else {
            const std::uint32_t v = cp - 0x10000;
            std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", 0xD800u + (v >> 10), 0xDC00u + (v & 0x3FF));
            out += buf;
        }
    }
    out += '"';
}

// Appends to `out` and calls itself for the elements of arrays and objects, so the depth of the
// calls follows the nesting of the value.
void append_json(std::string& out, const JsonValue& v) {
    switch (v.kind()) {
        case JsonValue::Kind::Null: out += "null"; break;
        case JsonValue::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
        case JsonValue::Kind::Int: out += std::to_string(v.as_int()); break;
        case JsonValue::Kind::Double: {
            const double d = v.as_double();
            // JSON has no number form for these three, so they are written as bare words.
            if (std::isnan(d)) out += "NaN";
            else if (std::isinf(d)) out += d > 0 ? "Infinity" : "-Infinity";
            else {
                append_general(out, d, 17);
            }
            break;
        }
        case JsonValue::Kind::String: append_escaped(out, v.as_string()); break;
        case JsonValue::Kind::Array: {
            out += '[';
            bool first = true;
            for (const auto& e : v.as_array()) {
                if (!first) out += ", ";
                first = false;
                append_json(out, e);
            }
            out += ']';
            break;
        }
        case JsonValue::Kind::Object: {
            out += '{';
            bool first = true;
            for (const auto& [k, e] : v.as_object()) {
                if (!first) out += ", ";
                first = false;
                append_escaped(out, k);
                out += ": ";
                append_json(out, e);
            }
            out += '}';
            break;
        }
    }
}

// Null, false, zero, and empty text, arrays and objects count as empty. user_presets() reads such
// an entry as a preset with default values instead of rejecting it.
bool is_empty_value(const JsonValue& v) {
    switch (v.kind()) {
        case JsonValue::Kind::Null: return true;
        case JsonValue::Kind::Bool: return !v.as_bool();
        case JsonValue::Kind::Int: return v.as_int() == 0;
        case JsonValue::Kind::Double: return v.as_double() == 0.0;
        case JsonValue::Kind::String: return v.as_string().empty();
        case JsonValue::Kind::Array: return v.as_array().empty();
        case JsonValue::Kind::Object: return v.as_object().empty();
    }
    return false;
}

// A key that was never stored gives an invalid QVariant, whose text is empty. Callers therefore
// treat empty text as "nothing saved".
std::string stored_text(std::string_view key) {
    const auto store = settings();
    // The size is passed along because a string_view need not end in a null character.
    const QVariant v = store->value(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    return v.toString().toStdString();
}

void store_text(std::string_view key, const std::string& text) {
    const auto store = settings();
    store->setValue(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())), QString::fromStdString(text));
}

}  // namespace

// Keeps what follows the last dot: "motor.buf[2]" gives "buf[2]". A name without a dot, or with
// nothing after its last one, is returned whole.
std::string shorten_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return std::string(name);
    return std::string(name.substr(dot + 1));
}

// Handles one label on its own, so two labels can come out the same; legend_names() is the one
// that keeps rows apart.
std::string LegendSettings::legend_name(std::string_view label) const {
    return names_ == LegendNameMode::SHORT ? shorten_name(label) : std::string(label);
}

namespace {

// Where the names a label can be shown by start, shortest first: the name in
// the mode, then each path element further back (after a dot, or at the
// first of a run of subscripts), the whole label last.
std::vector<std::size_t> name_starts(std::string_view label, LegendNameMode mode) {
    std::vector<std::size_t> starts;
    // The short name is always a tail of the label, so the difference in length is where it
    // starts. In the other modes the whole label is the only choice.
    std::size_t first = mode == LegendNameMode::SHORT ? label.size() - shorten_name(label).size() : 0;
    starts.push_back(first);
    // Runs from first - 1 down to 1, so label[at - 1] always exists. In SHORT mode
    // "m.axis[2][3].pos" gives the starts 13, 6, 2 and 0: "pos", "[2][3].pos", "axis[2][3].pos"
    // and the whole label. The "[" at 9 is skipped because it follows a "]".
    for (std::size_t at = first; at-- > 1;) {
        const bool after_dot = label[at - 1] == '.';
        const bool opens_subscripts = label[at] == '[' && label[at - 1] != ']' && label[at - 1] != '.';
        if (after_dot || opens_subscripts) starts.push_back(at);
    }
    // The loop never reaches position 0, so the whole label is added here unless it is already the
    // only start.
    if (starts.back() != 0) starts.push_back(0);
    return starts;
}

}  // namespace

std::vector<std::string> LegendSettings::legend_names(const std::vector<std::string>& labels) const {
    std::vector<std::vector<std::size_t>> starts;
    starts.reserve(labels.size());
    for (const std::string& label : labels) starts.push_back(name_starts(label, names_));
    // Position of each row's current name in its list of starts; it only ever grows.
    std::vector<std::size_t> level(labels.size(), 0);
    const auto name_of = [&](std::size_t i) { return std::string_view(labels[i]).substr(starts[i][level[i]]); };
    // Every name shared by several rows grows one element; until none is
    // shared or none of those sharing one can grow.
    for (bool grew = true; grew;) {
        grew = false;
        // Rebuilt in every round because the names change with the levels. The keys are views into
        // `labels`, so raising a level further down does not disturb the map being walked.
        std::map<std::string_view, std::vector<std::size_t>> rows_by_name;
        for (std::size_t i = 0; i < labels.size(); ++i) rows_by_name[name_of(i)].push_back(i);
        for (const auto& [name, rows] : rows_by_name) {
            if (rows.size() < 2) continue;
            for (std::size_t i : rows) {
                // A row already showing its whole label stays as it is while the others sharing
                // the name may still grow. Identical labels therefore end up with identical names.
                if (level[i] + 1 >= starts[i].size()) continue;
                ++level[i];
                grew = true;
            }
        }
    }
    std::vector<std::string> names;
    names.reserve(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) names.emplace_back(name_of(i));
    return names;
}

// from_dict() looks up these same three keys, so the two must change together.
JsonValue::Object LegendSettings::to_dict() const {
    JsonValue::Object o;
    o.insert_or_assign("names", std::string(info(names_).value));
    o.insert_or_assign("curves", std::string(info(curves_).value));
    o.insert_or_assign("cursor", std::string(info(cursor_).value));
    return o;
}

LegendSettings LegendSettings::from_dict(const JsonValue& value) {
    const LegendSettings d = DEFAULT_LEGEND_SETTINGS;
    // Anything but a filled object gives the defaults; past this point each field falls back on
    // its own.
    if (!value.is_object() || value.as_object().empty()) return d;
    const auto& o = value.as_object();
    return {parse_mode(o, "names", LEGEND_NAME_MODES, d.names_), parse_mode(o, "curves", LEGEND_CURVE_MODES, d.curves_),
            parse_mode(o, "cursor", LEGEND_CURSOR_MODES, d.cursor_)};
}

// Returns a changed copy. Unknown field names are ignored, and an unknown mode text keeps that
// field's present mode.
LegendSettings LegendSettings::replace(const OrderedMap<std::string, std::string>& changes) const {
    LegendSettings out = *this;
    for (const auto& [field, text] : changes) {
        if (field == "names") out.names_ = mode_from_text(text, LEGEND_NAME_MODES, out.names_);
        else if (field == "curves") out.curves_ = mode_from_text(text, LEGEND_CURVE_MODES, out.curves_);
        else if (field == "cursor") out.cursor_ = mode_from_text(text, LEGEND_CURSOR_MODES, out.cursor_);
    }
    return out;
}

JsonValue::Object PlotTheme::to_dict() const {
    JsonValue::Object o;
    o.insert_or_assign("background", background);
    o.insert_or_assign("axis_color", axis_color);
    o.insert_or_assign("grid_visible", grid_visible);
    o.insert_or_assign("grid_color", grid_color);
    o.insert_or_assign("grid_opacity", grid_opacity);
    o.insert_or_assign("legend_bg", legend_bg);
    o.insert_or_assign("legend_text", legend_text);
    o.insert_or_assign("legend_opacity", legend_opacity);
    o.insert_or_assign("time_format", time_format);
    o.insert_or_assign("y_scale", y_scale);
    return o;
}

// Starts from the default theme and overwrites only what the object supplies in a usable type.
// Unknown keys are skipped, so a new field needs a branch here as well as an entry in to_dict().
PlotTheme PlotTheme::from_dict(const JsonValue& value) {
    PlotTheme t;
    if (!value.is_object()) return t;
    for (const auto& [key, v] : value.as_object()) {
        std::string* text = key == "background"    ? &t.background
                            : key == "axis_color"  ? &t.axis_color
                            : key == "grid_color"  ? &t.grid_color
                            : key == "legend_bg"   ? &t.legend_bg
                            : key == "legend_text" ? &t.legend_text
                            : key == "time_format" ? &t.time_format
                            : key == "y_scale"     ? &t.y_scale
                                                   : nullptr;
        // A text field given a value of another type keeps its default; the value is not
        // converted.
        if (text != nullptr) {
            if (v.is_string()) *text = v.as_string();
        } else if (key == "grid_visible") {
            if (v.is_bool()) t.grid_visible = v.as_bool();
            else if (v.is_number()) t.grid_visible = v.as_double() != 0.0;
        } else if (key == "grid_opacity" || key == "legend_opacity") {
            if (auto p = as_percent(v)) (key == "grid_opacity" ? t.grid_opacity : t.legend_opacity) = *p;
        }
    }
    return t;
}

// Fields not set here, such as legend_opacity and time_format, keep the defaults they share with
// the dark preset.
PlotTheme light_plot_theme() {
    PlotTheme t;
    t.background = "#f5f5f5";
    t.axis_color = "#000000";
    t.grid_color = "#808080";
    t.grid_opacity = 45;
    t.legend_bg = "#ffffff";
    t.legend_text = "#000000";
    return t;
}

OrderedMap<std::string, PlotTheme> builtin_presets() {
    OrderedMap<std::string, PlotTheme> m;
    // The dark preset is simply the default-constructed theme, so changing a default member
    // changes this preset as well.
    m.insert_or_assign(DARK_PRESET_NAME, PlotTheme{});
    m.insert_or_assign(LIGHT_PRESET_NAME, light_plot_theme());
    return m;
}

// The text stays on one line, with a space after each comma and colon, as in {"a": 1, "b": [2,
// 3]}.
std::string compact_json(const JsonValue& value) {
    std::string out;
    append_json(out, value);
    return out;
}

OrderedMap<std::string, PlotTheme> PlotThemeStore::user_presets() const {
    OrderedMap<std::string, PlotTheme> out;
    const std::string text = stored_text(KEY_PLOT_USER_PRESETS);
    if (text.empty()) return out;
    try {
        const JsonValue doc = parse_json(text);
        // Thrown only to reach the handler below, so a wrong shape is logged the same way as a
        // syntax error.
        if (!doc.is_object()) throw ValueError("the stored value is not a JSON object");
        for (const auto& [name, entry] : doc.as_object()) {
            if (entry.is_object()) out.insert_or_assign(name, PlotTheme::from_dict(entry));
            else if (is_empty_value(entry)) out.insert_or_assign(name, PlotTheme{});
            else throw ValueError("the preset \"" + name + "\" is not a theme object");
        }
    } catch (const std::exception& e) {
        theme_log().warning("Could not read plot-style presets: {}", describe_error_chain(e));
        // Returns a new empty map instead of `out`, which may already hold the entries read before
        // the failure.
        return {};
    }
    return out;
}

OrderedMap<std::string, PlotTheme> PlotThemeStore::all_presets() const {
    auto out = builtin_presets();
    // User presets are applied second, so one named like a built-in preset takes its place.
    for (const auto& [name, theme] : user_presets()) out.insert_or_assign(name, theme);
    return out;
}

void PlotThemeStore::save_preset(const std::string& name, const PlotTheme& theme) const {
    // All user presets share one settings key, so saving one means reading them all, adding or
    // replacing the entry and writing the whole set back. Starting from user_presets() rather than
    // all_presets() keeps the built-in ones out of the store.
    auto presets = user_presets();
    presets.insert_or_assign(name, theme);
    JsonValue::Object o;
    for (const auto& [n, t] : presets) o.insert_or_assign(n, JsonValue(t.to_dict()));
    store_text(KEY_PLOT_USER_PRESETS, compact_json(JsonValue(std::move(o))));
}

// Missing text, text that does not parse and a value that is not an object all give the
// default-constructed theme, without a log entry.
PlotTheme PlotThemeStore::default_theme() const {
    const std::string text = stored_text(KEY_PLOT_DEFAULT_THEME);
    if (text.empty()) return {};
    try {
        const JsonValue doc = parse_json(text);
        if (!doc.is_object()) return {};
        return PlotTheme::from_dict(doc);
    } catch (const std::exception&) {
        return {};
    }
}

// Stores the complete theme rather than the name of a preset, so later changes to a preset do not
// alter the saved default.
void PlotThemeStore::set_default_theme(const PlotTheme& theme) const {
    store_text(KEY_PLOT_DEFAULT_THEME, compact_json(JsonValue(theme.to_dict())));
}

}  // namespace kelvara
