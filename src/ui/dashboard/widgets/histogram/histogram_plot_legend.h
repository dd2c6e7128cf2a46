#pragma once
// The histogram's legend: the menu glyph, then one row per member with a
// swatch of its draw style (the crossed-out eye while hidden) and its name in
// the legend's name mode, carrying the hover readout of the bin under the
// pointer. It owns the legend menu (name mode, bin range in the readout) and
// tells which row a point falls on, and whether on its swatch or its name;
// what a click does is the instrument's.
#include "processing/analysis/histogram/histogram.h"
#include "shared/records/plot_style.h"
#include "ui/plot/plot_fwd.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace kelvara::ui {

class CompactLegend;

class HistogramLegend : public QObject {
    Q_OBJECT
public:
    // One member as its row shows it.
    struct Row {
        QString id;
        // The member's full label (the tooltip's), the name is made from it.
        QString label;
        QColor color;
        QString draw_style;
        bool hidden = false;
        bool unavailable = false;
    };
    // Where a point on the legend falls.
    struct Hit {
        enum class Target { Menu, Swatch, Name };
        Target target = Target::Menu;
        // The member of a swatch or name.
        QString id;
    };

    // Puts an empty, hidden legend box on the plot; the menu is a child of `menu_parent`.
    HistogramLegend(plot::PlotWidget& plot, QWidget* menu_parent);

    CompactLegend* box() const { return box_; }
    QMenu* menu() const { return menu_; }
    const LegendSettings& settings() const { return settings_; }
    // Takes the settings as they are; the caller rebuilds.
    void set_settings(const LegendSettings& settings) { settings_ = settings; }
    bool show_bin_range() const { return show_bin_range_; }
    void set_show_bin_range(bool on) { show_bin_range_ = on; }
    // Checks the menu entries of the current settings.
    void sync_menu();

    // Lays the rows out again: the members in order, `selected` in bold,
    // names faded to `faded` where unavailable. The box shows while there is a member.
    void rebuild(std::vector<Row> rows, const std::optional<QString>& selected, const QColor& faded);

    // The readout of one bin as a row carries it: its range (when shown),
    // its count and its share of the member's samples.
    QString readout(const analysis::Histogram& histogram, const analysis::HistogramBin& bin) const;
    // Readouts by member id; rows without one show the name alone.
    const QHash<QString, QString>& readouts() const { return readouts_; }
    void set_readouts(const QHash<QString, QString>& readouts);

    // What of the legend lies at a point of the view (`view_rect` its
    // rectangle); none off the legend or while it is hidden.
    std::optional<Hit> hit(QPointF at, const QRectF& view_rect) const;
    // What hovering a member's row tells; none off the member rows.
    std::optional<QString> tooltip(QPointF at, const QRectF& view_rect) const;

signals:
    // A name mode chosen in the menu that differs from the current one.
    void settings_chosen(const LegendSettings& settings);
    // The bin range switched in the menu (already taken).
    void bin_range_changed();

private:
    void build_menu(QWidget* parent);
    // Writes every shown member's name with its readout.
    void write_readouts();

    CompactLegend* box_ = nullptr;
    QMenu* menu_ = nullptr;
    std::vector<QAction*> name_actions_;
    QAction* bin_range_action_ = nullptr;
    LegendSettings settings_;
    bool show_bin_range_ = true;
    std::vector<Row> rows_;
    std::vector<QString> names_;
    std::optional<QString> selected_;
    QHash<QString, QString> readouts_;
};

}  // namespace kelvara::ui
