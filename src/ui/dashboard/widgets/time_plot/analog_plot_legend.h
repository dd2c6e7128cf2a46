#pragma once
// The time plot's legend: the time row that heads it (whose glyph opens the
// legend's menu), a row per listed member in display order with the rows of
// its statistics overlays under it, the names in the legend's name mode, the
// notes a member's row shows in place of its value (no data source provides
// it; a logarithmic axis cannot draw it), and what a press on the box asks
// for.
#include "processing/analysis/statistics/overlay_resolve.h"
#include "shared/records/plot_style.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_member.h"
#include "ui/plot/plot_fwd.h"

#include <QColor>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QActionGroup;
class QMenu;
class QWidget;

namespace kelvara::ui {

class AnalogOverlays;

class AnalogLegend {
public:
    // What the rows show beyond the members, and where a menu choice goes.
    struct Inputs {
        std::function<QString()> time_text;
        // The member's value under the hover read-out, when one is kept.
        std::function<std::optional<double>(const QString&)> value;
        std::function<std::optional<QString>()> highlighted;
        std::function<void(const LegendSettings&)> choose;
    };
    // What a press on the box asks for.
    struct Press {
        enum class Kind { None, Menu, Configure, ToggleMember, ToggleOverlay, HighlightOverlay, HighlightMember };
        Kind kind = Kind::None;
        QString member;
        analysis::OverlayKey overlay;
    };

    // `theme` is read whenever a row is written; the menu is a child of
    // `menu_parent`.
    AnalogLegend(plot::PlotWidget& plot, QWidget& menu_parent, const AnalogMembers& members, AnalogOverlays& overlays,
                 const PlotTheme& theme, Inputs inputs);

    // The "Names", "Curves" and "Cursor" sections, ticked as the settings are.
    QMenu* menu() const { return menu_; }
    const LegendSettings& settings() const { return settings_; }
    // False for equal settings; otherwise the names and rows follow them.
    bool set_settings(const LegendSettings& settings);

    // The member's label in the name mode; the members' names are computed
    // together, so that names reading the same tell their members apart, and
    // curves take them as their names.
    QString name_of(const AnalogMember& m) const;
    // The members or their labels changed: every name is computed again.
    void forget_names();

    void rebuild();
    void write_time_row();
    void write_member_row(const AnalogMember& m);
    void write_member_rows();
    void write_overlay_rows();
    // Brings the overlay rows in line with the overlay items: a rebuild when
    // other rows are listed, else the rows rewritten in place. A highlighted
    // statistics curve that is no longer listed loses the highlight.
    void sync_overlays();
    std::optional<std::size_t> overlay_row(const analysis::OverlayKey& key) const;
    // A press at a view pixel: a double click in the box configures, a left
    // press on a swatch shows or hides (the time row's glyph opens the menu),
    // a press on a name highlights.
    Press press_at(QPointF at, bool double_click, bool left_button) const;

    // Notes; a change rewrites the rows it concerns.
    void set_unavailable(const QStringList& channel_ids);
    // Members whose drawn data on a logarithmic axis has no finite value.
    void derive_offscale(bool log_axis);
    void forget_offscale(const QString& channel_id) { offscale_.removeAll(channel_id); }
    void clear_offscale() { offscale_.clear(); }
    bool is_offscale(const QString& channel_id) const { return offscale_.contains(channel_id); }
    // The note a member's row shows in place of its value, and its colour.
    std::optional<std::pair<QString, QColor>> note(const QString& channel_id) const;

private:
    std::optional<std::size_t> row_of(const AnalogMember& m) const;
    void add_overlay_rows(const AnalogMember& m);
    QString overlay_text(const analysis::OverlayItem& item) const;
    // Rewrites the rows of the members whose note changed from `before`.
    void write_changed_rows(const QStringList& before, const QStringList& after);
    QColor warning_color() const;

    plot::PlotWidget& plot_;
    const AnalogMembers& members_;
    AnalogOverlays& overlays_;
    const PlotTheme& theme_;
    Inputs inputs_;
    LegendSettings settings_;
    QMenu* menu_ = nullptr;
    std::vector<QActionGroup*> menu_sections_;
    // Listed overlay rows in legend order.
    std::vector<std::pair<analysis::OverlayKey, std::size_t>> overlay_rows_;
    QStringList unavailable_;
    QStringList offscale_;
};

}  // namespace kelvara::ui
