#pragma once
// Statistics overlays of a time plot: the overlay kinds, the style of one
// overlay, and the per-signal and per-plot configuration with change
// notification and its sparse workspace form. No UI toolkit: the time plot's
// renderer turns the resolved items (overlay_resolve.h) into pens and brushes.

#include <rapidjson/document.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvara::analysis {

inline constexpr std::string_view GEOMETRY_LEVEL = "level";
inline constexpr std::string_view GEOMETRY_BAND = "band";
inline constexpr std::string_view GEOMETRY_CURVE = "curve";

inline constexpr std::array<std::string_view, 5> OVERLAY_LINE_STYLES{"solid", "dash", "dot", "dashdot", "longdash"};
inline constexpr std::array<std::string_view, 4> OVERLAY_FILL_STYLES{"solid", "dense", "hatch", "none"};

// In kind order: every iteration over kinds follows it.
enum class OverlayKind { MEAN, MINIMUM, MAXIMUM, STDDEV_BAND, SEM_BAND, RMS, INTEGRAL_CURVE };

inline constexpr std::array<OverlayKind, 7> ALL_OVERLAY_KINDS{
    OverlayKind::MEAN,     OverlayKind::MINIMUM, OverlayKind::MAXIMUM,       OverlayKind::STDDEV_BAND,
    OverlayKind::SEM_BAND, OverlayKind::RMS,     OverlayKind::INTEGRAL_CURVE,
};

// The persisted value ("mean", "stddev_band", ...).
std::string_view kind_value(OverlayKind kind);
std::string_view kind_label(OverlayKind kind);
// Field of the statistics the kind reads ("mean", "stddev", "integral", ...).
std::string_view kind_statistic(OverlayKind kind);
std::string_view kind_geometry(OverlayKind kind);
std::string_view kind_short_label(OverlayKind kind);
std::string_view kind_symbol(OverlayKind kind);
std::string_view kind_tooltip(OverlayKind kind);
bool kind_is_band(OverlayKind kind);
bool kind_is_curve(OverlayKind kind);
// The symbol (or short label), a blank and the signal label, trimmed.
std::string curve_title(OverlayKind kind, std::string_view signal_label);
// The kind with that value; absent for anything else.
std::optional<OverlayKind> kind_from_value(std::string_view value);

struct OverlayStyle {
    bool visible = false;
    int opacity = 70;
    std::string line_style = "dash";
    int width = 1;
    std::string color;
    std::string fill_style = "solid";
    bool border_visible = false;
    bool hidden = false;

    bool operator==(const OverlayStyle&) const = default;
    // A copy brought into range: opacity 0..100, width 1..10, unlisted
    // line style "dash", unlisted fill "solid".
    OverlayStyle normalized() const;
    OverlayStyle with_visible(bool v) const;
    OverlayStyle with_hidden(bool h) const;
};

const OverlayStyle& default_style(OverlayKind kind);

// One signal's overlay choices within one plot. Only kinds ever set are
// stored; a missing kind is at its default.
class SignalOverlayConfig {
public:
    SignalOverlayConfig() = default;
    explicit SignalOverlayConfig(std::string signal_id) : signal_id_(std::move(signal_id)) {}

    const std::string& signal_id() const { return signal_id_; }
    OverlayStyle style(OverlayKind kind) const;
    bool is_visible(OverlayKind kind) const { return style(kind).visible; }
    bool has_entry(OverlayKind kind) const;
    // Stores the normalised style; false when it equals the stored entry (a
    // first write always counts as a change).
    bool set_style(OverlayKind kind, const OverlayStyle& style);
    bool set_visible(OverlayKind kind, bool visible) { return set_style(kind, style(kind).with_visible(visible)); }
    bool set_hidden(OverlayKind kind, bool hidden) { return set_style(kind, style(kind).with_hidden(hidden)); }
    std::vector<OverlayKind> visible_kinds() const;
    SignalOverlayConfig copy() const { return *this; }

    // Workspace form: kind value -> the style fields that differ from the
    // kind's default; kinds at their default are left out.
    rapidjson::Value to_dict(rapidjson::Document::AllocatorType& alloc) const;
    static SignalOverlayConfig from_dict(std::string signal_id, const rapidjson::Value& data);

private:
    std::string signal_id_;
    std::array<std::optional<OverlayStyle>, ALL_OVERLAY_KINDS.size()> overlays_{};
};

// Every signal's overlay configuration for one time plot, in first-configured
// order. Each mutation calls the change callbacks once, only when it changed
// something, and returns whether it did. A callback that throws reaches the
// caller after the change was made.
class StatisticsVisualizationConfig {
public:
    using Callback = std::function<void(StatisticsVisualizationConfig&)>;

    explicit StatisticsVisualizationConfig(Callback on_change = {});

    void add_callback(Callback callback);

    SignalOverlayConfig config_for(const std::string& signal_id) const;
    OverlayStyle style(const std::string& signal_id, OverlayKind kind) const;
    bool is_visible(const std::string& signal_id, OverlayKind kind) const { return style(signal_id, kind).visible; }
    std::vector<OverlayKind> visible_kinds(const std::string& signal_id) const;
    std::vector<std::string> configured_signals() const;

    bool set_style(const std::string& signal_id, OverlayKind kind, const OverlayStyle& style);
    bool set_visible(const std::string& signal_id, OverlayKind kind, bool visible);
    bool set_hidden(const std::string& signal_id, OverlayKind kind, bool hidden);
    bool set_visible_many(const std::vector<std::string>& signal_ids, OverlayKind kind, bool visible);
    bool forget(const std::string& signal_id);

    rapidjson::Document to_dict() const;
    // Replaces everything in place from the workspace form; always notifies once.
    void load(const rapidjson::Value& data);
    static StatisticsVisualizationConfig from_dict(const rapidjson::Value& data, Callback on_change = {});

private:
    SignalOverlayConfig* find(const std::string& signal_id);
    const SignalOverlayConfig* find(const std::string& signal_id) const;
    SignalOverlayConfig& entry(const std::string& signal_id);
    void notify();

    std::vector<SignalOverlayConfig> signals_;  // first-configured order
    std::vector<Callback> callbacks_;
};

}  // namespace kelvara::analysis
