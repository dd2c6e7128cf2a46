/*
 * Holds the fixed facts about each overlay kind, the rules for a valid style, and the per-signal
 * store of styles with its JSON form. Reads fall back to a kind's default style wherever nothing
 * is stored, and writes go through normalisation, so stored numbers stay in range. The store's
 * setters create the signal's entry on demand and call the callbacks once the change is complete.
 * Saving writes only what differs from the defaults, and loading starts from the defaults and puts
 * the saved fields on top.
 */
#include "processing/analysis/statistics/overlays.h"

#include "shared/text/number_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace kelvara::analysis {
namespace {

// The views refer to text with static lifetime, so the accessors can hand them out without
// copying.
struct KindInfo {
    std::string_view value;
    std::string_view label;
    std::string_view statistic;
    std::string_view geometry;
    std::string_view short_label;
    std::string_view symbol;
    std::string_view tooltip;
};

// The table is indexed by the enumerator's number, so its rows must stay in enumerator order. A
// kind added without a row here would get empty texts, since the array's size follows
// ALL_OVERLAY_KINDS. `value` is also the key under which a kind is saved, so changing it makes
// saved entries unreadable.
const KindInfo& info(OverlayKind kind) {
    static const std::array<KindInfo, ALL_OVERLAY_KINDS.size()> table{{
        {"mean", "Mean", "mean", GEOMETRY_LEVEL, "Mean", "",
         "Draw the arithmetic mean of the analysed range as a horizontal line on the plot"},
        {"minimum", "Min", "minimum", GEOMETRY_LEVEL, "Min", "",
         "Draw the smallest sample in the analysed range as a horizontal line on the plot"},
        {"maximum", "Max", "maximum", GEOMETRY_LEVEL, "Max", "",
         "Draw the largest sample in the analysed range as a horizontal line on the plot"},
        {"stddev_band", "StdDev band", "stddev", GEOMETRY_BAND, "StdDev band", "",
         "Shade the range mean \u00b1 one standard deviation \u2014 the spread of the signal, drawn as a band "
         "rather than a line because a standard deviation is a width, not a level"},
        {"sem_band", "SEM band", "sem", GEOMETRY_BAND, "SEM band", "",
         "Shade the range mean \u00b1 one standard error of the mean \u2014 how precisely the mean itself is "
         "pinned down, not how far the signal swings. It is narrower than the StdDev band by a factor of "
         "\u221an and shrinks as more samples arrive; a single sample has none, so nothing is drawn"},
        {"rms", "RMS", "rms", GEOMETRY_LEVEL, "RMS", "",
         "Draw the root mean square of the analysed range as a horizontal line. RMS is not the mean: for a "
         "zero-centred signal it describes the magnitude of the swing, not its centre"},
        {"integral_curve", "Integral curve", "integral", GEOMETRY_CURVE, "Integral", "\u222b",
         "Draw the running integral \u222b x dt of the analysed range as a curve, starting from zero at the "
         "start of the range \u2014 how the total in the Integral column accumulates over time. It is drawn "
         "on the signal's own axis and is not rescaled, so a signal and its integral need not share a "
         "magnitude"},
    }};
    return table[static_cast<size_t>(kind)];
}

// Sets just the fields in which the kinds differ; the others keep the initial values of
// OverlayStyle.
OverlayStyle make_default(int opacity, std::string line_style, bool border) {
    OverlayStyle s;
    s.opacity = opacity;
    s.line_style = std::move(line_style);
    s.border_visible = border;
    return s;
}

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, const std::string& value) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

// Text of nothing but whitespace gives an empty string: the first loop moves b up to e and the
// second then has nothing to do.
std::string trim(std::string_view s) {
    // std::isspace is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes, hence the unsigned char.
    const auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
    size_t b = 0, e = s.size();
    while (b < e && is_space(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && is_space(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// Truth value of a JSON value as the workspace reader sees it.
bool truthy(const rapidjson::Value& v) {
    if (v.IsBool()) return v.GetBool();
    if (v.IsNull()) return false;
    if (v.IsNumber()) return v.GetDouble() != 0.0;
    // Only the length counts for a string, so "false" and "0" both read as true.
    if (v.IsString()) return v.GetStringLength() > 0;
    if (v.IsArray()) return !v.Empty();
    if (v.IsObject()) return v.MemberCount() > 0;
    return false;
}

// Integer conversion of a JSON value; absent when not convertible.
std::optional<int> to_int(const rapidjson::Value& v) {
    double d;
    if (v.IsBool()) return v.GetBool() ? 1 : 0;
    if (v.IsInt()) return v.GetInt();
    // Reached by fractions and by integers outside int: 7.9 is cut to 7 further down, and
    // 3000000000 is clamped to the largest int.
    if (v.IsNumber()) {
        d = v.GetDouble();
    } else if (v.IsString()) {
        const std::string text = trim(std::string_view(v.GetString(), v.GetStringLength()));
        if (text.empty()) return std::nullopt;
        size_t used = 0;
        try {
            long long n = std::stoll(text, &used, 10);
            // std::stoll stops at the first character that is no digit, so the whole text must
            // have been used: "75" is accepted, while "75%" and "7.5" are not.
            if (used != text.size()) return std::nullopt;
            d = static_cast<double>(n);
        } catch (...) {
            // std::stoll throws when there are no digits or the number does not fit a long long;
            // both count as not convertible.
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // NaN would pass through the clamp unchanged, and converting it to int is undefined.
    if (!std::isfinite(d)) return std::nullopt;
    d = std::trunc(d);
    // Clamped into int range before conversion; the style clamps further.
    d = std::clamp(d, static_cast<double>(std::numeric_limits<int>::min()),
                   static_cast<double>(std::numeric_limits<int>::max()));
    return static_cast<int>(d);
}

std::string to_text(const rapidjson::Value& v) {
    if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
    if (v.IsNull()) return {};
    if (v.IsBool()) return v.GetBool() ? "True" : "False";
    // Integers are tested before the general number case, so a large 64-bit value keeps all its
    // digits instead of going through a double.
    if (v.IsInt64()) return std::to_string(v.GetInt64());
    if (v.IsUint64()) return std::to_string(v.GetUint64());
    if (v.IsNumber()) return shortest_text(v.GetDouble());
    // Arrays and objects have no text form and give an empty string.
    return {};
}

// Missing fields keep the kind's default, and so do numbers that cannot be converted. Text fields
// are replaced by whatever to_text gives, and normalized() then turns an unlisted line style into
// "dash", even for a kind whose default is "dot".
OverlayStyle style_from_dict(OverlayKind kind, const rapidjson::Value& data) {
    OverlayStyle s = default_style(kind);
    if (!data.IsObject()) return s;
    if (auto it = data.FindMember("visible"); it != data.MemberEnd()) s.visible = truthy(it->value);
    if (auto it = data.FindMember("opacity"); it != data.MemberEnd()) s.opacity = to_int(it->value).value_or(s.opacity);
    if (auto it = data.FindMember("line_style"); it != data.MemberEnd()) s.line_style = to_text(it->value);
    if (auto it = data.FindMember("width"); it != data.MemberEnd()) s.width = to_int(it->value).value_or(s.width);
    if (auto it = data.FindMember("color"); it != data.MemberEnd()) s.color = to_text(it->value);
    if (auto it = data.FindMember("fill_style"); it != data.MemberEnd()) s.fill_style = to_text(it->value);
    if (auto it = data.FindMember("border_visible"); it != data.MemberEnd()) s.border_visible = truthy(it->value);
    if (auto it = data.FindMember("hidden"); it != data.MemberEnd()) s.hidden = truthy(it->value);
    return s.normalized();
}

// Passing the allocator makes rapidjson copy the characters. That is required, because to_dict
// passes a temporary string that is gone before the document is read.
rapidjson::Value text_value(const std::string& s, rapidjson::Document::AllocatorType& alloc) {
    rapidjson::Value v;
    v.SetString(s.data(), static_cast<rapidjson::SizeType>(s.size()), alloc);
    return v;
}

}  // namespace

std::string_view kind_value(OverlayKind kind) { return info(kind).value; }
std::string_view kind_label(OverlayKind kind) { return info(kind).label; }
std::string_view kind_statistic(OverlayKind kind) { return info(kind).statistic; }
std::string_view kind_geometry(OverlayKind kind) { return info(kind).geometry; }
std::string_view kind_short_label(OverlayKind kind) { return info(kind).short_label; }
std::string_view kind_symbol(OverlayKind kind) { return info(kind).symbol; }
std::string_view kind_tooltip(OverlayKind kind) { return info(kind).tooltip; }
bool kind_is_band(OverlayKind kind) { return kind_geometry(kind) == GEOMETRY_BAND; }
bool kind_is_curve(OverlayKind kind) { return kind_geometry(kind) == GEOMETRY_CURVE; }

std::string curve_title(OverlayKind kind, std::string_view signal_label) {
    const std::string_view mark = kind_symbol(kind).empty() ? kind_short_label(kind) : kind_symbol(kind);
    std::string title(mark);
    title += ' ';
    title += signal_label;
    return trim(title);
}

// The inverse of kind_value. The match is exact, including case, and an unknown name is absent
// rather than an error.
std::optional<OverlayKind> kind_from_value(std::string_view value) {
    for (auto k : ALL_OVERLAY_KINDS) {
        if (kind_value(k) == value) return k;
    }
    return std::nullopt;
}

// Clamps the numbers, so an opacity of 250 becomes 100 and a width of 0 becomes 1, and replaces
// unlisted style names. The colour passes through unchecked. Applying it twice gives the same
// result as once, which the comparison in SignalOverlayConfig::set_style relies on.
OverlayStyle OverlayStyle::normalized() const {
    OverlayStyle s = *this;
    s.opacity = std::clamp(s.opacity, 0, 100);
    s.width = std::clamp(s.width, 1, 10);
    if (!listed(OVERLAY_LINE_STYLES, s.line_style)) s.line_style = "dash";
    if (!listed(OVERLAY_FILL_STYLES, s.fill_style)) s.fill_style = "solid";
    return s;
}

OverlayStyle OverlayStyle::with_visible(bool v) const {
    OverlayStyle s = *this;
    s.visible = v;
    return s;
}

OverlayStyle OverlayStyle::with_hidden(bool h) const {
    OverlayStyle s = *this;
    s.hidden = h;
    return s;
}

// Indexed like the table in info(), so the entries must follow the enumerator order too. to_dict
// leaves out fields equal to these values, so changing one here also changes how configurations
// saved earlier look after loading.
const OverlayStyle& default_style(OverlayKind kind) {
    static const std::array<OverlayStyle, ALL_OVERLAY_KINDS.size()> defaults{
        make_default(75, "dash", false),     make_default(55, "dot", false),   make_default(55, "dot", false),
        make_default(18, "solid", false),    make_default(32, "solid", true),  make_default(40, "longdash", false),
        make_default(70, "solid", false),
    };
    return defaults[static_cast<size_t>(kind)];
}

// Falling back to the default stores nothing; has_entry() still tells the two cases apart.
OverlayStyle SignalOverlayConfig::style(OverlayKind kind) const {
    const auto& stored = overlays_[static_cast<size_t>(kind)];
    return stored ? *stored : default_style(kind);
}

bool SignalOverlayConfig::has_entry(OverlayKind kind) const { return overlays_[static_cast<size_t>(kind)].has_value(); }

bool SignalOverlayConfig::set_style(OverlayKind kind, const OverlayStyle& style) {
    auto& stored = overlays_[static_cast<size_t>(kind)];
    // Normalising before the comparison keeps an out-of-range request from counting as a change:
    // with opacity 100 stored, asking for 150 in an otherwise equal style returns false.
    const OverlayStyle normal = style.normalized();
    if (stored && *stored == normal) return false;
    // The first style stored for a kind is reported as a change even when it equals the default,
    // because no entry existed before.
    stored = normal;
    return true;
}

// The result follows ALL_OVERLAY_KINDS, not the order in which kinds were switched on, and this
// fixes the drawing order within a signal.
std::vector<OverlayKind> SignalOverlayConfig::visible_kinds() const {
    std::vector<OverlayKind> out;
    for (auto k : ALL_OVERLAY_KINDS) {
        if (is_visible(k)) out.push_back(k);
    }
    return out;
}

// Writes one object per stored kind with just the fields that differ from its default: a mean
// style changed only from opacity 75 to 60 becomes {"mean": {"opacity": 60}}.
rapidjson::Value SignalOverlayConfig::to_dict(rapidjson::Document::AllocatorType& alloc) const {
    rapidjson::Value out(rapidjson::kObjectType);
    for (auto k : ALL_OVERLAY_KINDS) {
        const auto& stored = overlays_[static_cast<size_t>(k)];
        if (!stored) continue;
        const OverlayStyle& d = default_style(k);
        const OverlayStyle& s = *stored;
        rapidjson::Value fields(rapidjson::kObjectType);
        if (s.visible != d.visible) fields.AddMember("visible", s.visible, alloc);
        if (s.opacity != d.opacity) fields.AddMember("opacity", s.opacity, alloc);
        if (s.line_style != d.line_style) fields.AddMember("line_style", text_value(s.line_style, alloc), alloc);
        if (s.width != d.width) fields.AddMember("width", s.width, alloc);
        if (s.color != d.color) fields.AddMember("color", text_value(s.color, alloc), alloc);
        if (s.fill_style != d.fill_style) fields.AddMember("fill_style", text_value(s.fill_style, alloc), alloc);
        if (s.border_visible != d.border_visible) fields.AddMember("border_visible", s.border_visible, alloc);
        if (s.hidden != d.hidden) fields.AddMember("hidden", s.hidden, alloc);
        // An entry equal to its default is not written, so has_entry() is false for it after
        // saving and loading.
        if (fields.MemberCount() == 0) continue;
        out.AddMember(text_value(std::string(kind_value(k)), alloc), fields, alloc);
    }
    return out;
}

SignalOverlayConfig SignalOverlayConfig::from_dict(std::string signal_id, const rapidjson::Value& data) {
    SignalOverlayConfig config(std::move(signal_id));
    if (!data.IsObject()) return config;
    for (auto it = data.MemberBegin(); it != data.MemberEnd(); ++it) {
        const auto kind = kind_from_value(std::string_view(it->name.GetString(), it->name.GetStringLength()));
        // Unknown kind names are skipped, so the remaining entries still load.
        if (!kind) continue;
        // Written straight into the slot, as style_from_dict has already settled the values. A
        // kind whose value is not an object is stored with its default style, and a repeated kind
        // takes the last value.
        config.overlays_[static_cast<size_t>(*kind)] = style_from_dict(*kind, it->value);
    }
    return config;
}

// Empty callbacks are kept out, since notify() calls what is stored without testing it.
StatisticsVisualizationConfig::StatisticsVisualizationConfig(Callback on_change) {
    if (on_change) callbacks_.push_back(std::move(on_change));
}

void StatisticsVisualizationConfig::add_callback(Callback callback) {
    if (callback) callbacks_.push_back(std::move(callback));
}

// The pointer leads into the vector, so it must not be kept across a call that adds, forgets or
// loads signals.
SignalOverlayConfig* StatisticsVisualizationConfig::find(const std::string& signal_id) {
    auto it = std::find_if(signals_.begin(), signals_.end(),
                           [&](const SignalOverlayConfig& c) { return c.signal_id() == signal_id; });
    return it == signals_.end() ? nullptr : &*it;
}

const SignalOverlayConfig* StatisticsVisualizationConfig::find(const std::string& signal_id) const {
    // Casting const away is sound here because the other overload only searches and the result is
    // const again.
    return const_cast<StatisticsVisualizationConfig*>(this)->find(signal_id);
}

// Adds a missing signal at the end, which gives configured_signals() its order. The entry stays
// even if the setter called next reports no change. The reference holds until the vector changes
// again.
SignalOverlayConfig& StatisticsVisualizationConfig::entry(const std::string& signal_id) {
    if (auto* found = find(signal_id)) return *found;
    signals_.emplace_back(signal_id);
    return signals_.back();
}

void StatisticsVisualizationConfig::notify() {
    // Iterates over a copy because a callback may call add_callback, which could move the list
    // while it is being walked. A callback added that way is first called at the next
    // notification.
    const auto snapshot = callbacks_;
    for (const auto& cb : snapshot) cb(*this);
}

// Returned by value: editing the result changes no stored entry and notifies nobody.
SignalOverlayConfig StatisticsVisualizationConfig::config_for(const std::string& signal_id) const {
    if (const auto* found = find(signal_id)) return found->copy();
    return SignalOverlayConfig(signal_id);
}

OverlayStyle StatisticsVisualizationConfig::style(const std::string& signal_id, OverlayKind kind) const {
    if (const auto* found = find(signal_id)) return found->style(kind);
    return default_style(kind);
}

std::vector<OverlayKind> StatisticsVisualizationConfig::visible_kinds(const std::string& signal_id) const {
    if (const auto* found = find(signal_id)) return found->visible_kinds();
    // A signal without an entry has nothing to draw; the default styles are not consulted.
    return {};
}

std::vector<std::string> StatisticsVisualizationConfig::configured_signals() const {
    std::vector<std::string> out;
    out.reserve(signals_.size());
    for (const auto& c : signals_) out.push_back(c.signal_id());
    return out;
}

bool StatisticsVisualizationConfig::set_style(const std::string& signal_id, OverlayKind kind,
                                              const OverlayStyle& style) {
    const bool changed = entry(signal_id).set_style(kind, style);
    if (changed) notify();
    return changed;
}

bool StatisticsVisualizationConfig::set_visible(const std::string& signal_id, OverlayKind kind, bool visible) {
    const bool changed = entry(signal_id).set_visible(kind, visible);
    if (changed) notify();
    return changed;
}

bool StatisticsVisualizationConfig::set_hidden(const std::string& signal_id, OverlayKind kind, bool hidden) {
    const bool changed = entry(signal_id).set_hidden(kind, hidden);
    if (changed) notify();
    return changed;
}

bool StatisticsVisualizationConfig::set_visible_many(const std::vector<std::string>& signal_ids, OverlayKind kind,
                                                     bool visible) {
    bool changed = false;
    // The setter stands to the left of ||, so it runs for each id even after one has changed. In
    // the other order, short-circuiting would skip the rest. The callbacks then run once for the
    // whole batch.
    for (const auto& id : signal_ids) changed = entry(id).set_visible(kind, visible) || changed;
    if (changed) notify();
    return changed;
}

bool StatisticsVisualizationConfig::forget(const std::string& signal_id) {
    const auto before = signals_.size();
    std::erase_if(signals_, [&](const SignalOverlayConfig& c) { return c.signal_id() == signal_id; });
    // Comparing sizes tells whether an entry was removed, so forgetting an unknown id notifies
    // nobody.
    const bool changed = signals_.size() != before;
    if (changed) notify();
    return changed;
}

// The layout is signal id, then kind, then field. Every value is built with the document's own
// allocator, which must live as long as they do.
rapidjson::Document StatisticsVisualizationConfig::to_dict() const {
    rapidjson::Document doc(rapidjson::kObjectType);
    auto& alloc = doc.GetAllocator();
    for (const auto& c : signals_) {
        rapidjson::Value kinds = c.to_dict(alloc);
        // A signal whose styles all equal the defaults is left out, so it is missing from
        // configured_signals() after a reload.
        if (kinds.MemberCount() == 0) continue;
        doc.AddMember(text_value(c.signal_id(), alloc), kinds, alloc);
    }
    return doc;
}

// Replaces all entries and keeps the callbacks. Data that is not an object therefore clears the
// configuration, and the callbacks run even if the result equals what was there before.
void StatisticsVisualizationConfig::load(const rapidjson::Value& data) {
    std::vector<SignalOverlayConfig> loaded;
    if (data.IsObject()) {
        for (auto it = data.MemberBegin(); it != data.MemberEnd(); ++it) {
            std::string id(it->name.GetString(), it->name.GetStringLength());
            auto existing = std::find_if(loaded.begin(), loaded.end(),
                                         [&](const SignalOverlayConfig& c) { return c.signal_id() == id; });
            auto config = SignalOverlayConfig::from_dict(id, it->value);
            if (existing != loaded.end()) {
                *existing = std::move(config);  // a repeated key: the last one wins, at the first one's place
            } else {
                loaded.push_back(std::move(config));
            }
        }
    }
    // The new entries are built aside and moved in at the end, so the old ones stay whole until
    // parsing is done.
    signals_ = std::move(loaded);
    notify();
}

StatisticsVisualizationConfig StatisticsVisualizationConfig::from_dict(const rapidjson::Value& data,
                                                                       Callback on_change) {
    StatisticsVisualizationConfig config;
    config.load(data);  // no callbacks yet: nobody is notified
    if (on_change) config.callbacks_.push_back(std::move(on_change));
    return config;
}

}  // namespace kelvara::analysis
