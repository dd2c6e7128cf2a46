#pragma once
// The XY plot's legend: the menu glyph, then each listed curve followed by
// the fits drawn for it, then the fits of no listed curve. A hidden curve is
// listed only when the settings list hidden curves. It owns the legend menu
// (name mode, which curves are listed) with the settings it shows, and tells
// what a press on the legend falls on; what a press does is the plot's.
#include "shared/records/plot_style.h"
#include "ui/plot/plot_fwd.h"

#include <QColor>
#include <QObject>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace kelvara::ui {

class CompactLegend;
struct XYFit;

class XYLegend : public QObject {
    Q_OBJECT
public:
    // One curve as its row shows it.
    struct CurveRow {
        QString id;
        plot::PlotItem* item = nullptr;
        QString name;
        bool visible = true;
        bool unavailable = false;
        bool highlighted = false;
    };
    // What a press on the legend falls on.
    struct Hit {
        enum class Target { Menu, CurveSwatch, FitSwatch, CurveName };
        Target target = Target::Menu;
        // The curve or fit id of a row.
        QString id;
    };

    // Puts the legend box on the plot; the menu is a child of `menu_parent`.
    XYLegend(plot::PlotWidget& plot, QWidget* menu_parent);

    CompactLegend* box() const { return box_; }
    QMenu* menu() const { return menu_; }
    const LegendSettings& settings() const { return settings_; }
    // Takes the settings as they are; the caller rebuilds.
    void set_settings(const LegendSettings& settings) { settings_ = settings; }
    // How many times the rows were laid out (tests).
    int rebuilds() const { return rebuilds_; }

    // Lays the rows out again: `curves` in listing order, `fits` in theirs;
    // an unavailable curve's name is faded to `faded`.
    void rebuild(const std::vector<CurveRow>& curves, const std::vector<const XYFit*>& fits, const QColor& faded);

    // What of the legend lies at a point of the view (`view_rect` its
    // rectangle). Swatches answer a left press only; the glyph and names any.
    std::optional<Hit> hit(QPointF at, const QRectF& view_rect, bool left_button) const;
    // Whether a point of the view lies on the shown legend.
    bool covers(QPointF at, const QRectF& view_rect) const;

signals:
    // Settings picked in the menu (possibly the current ones).
    void settings_chosen(const LegendSettings& settings);

private:
    void build_menu(QWidget* parent);
    void add_fit_row(const XYFit& fit);

    CompactLegend* box_ = nullptr;
    QMenu* menu_ = nullptr;
    std::vector<QAction*> name_actions_;
    std::vector<QAction*> curve_actions_;
    LegendSettings settings_;
    // The rows after the glyph: a curve id or a fit id, and whether a fit.
    std::vector<std::pair<QString, bool>> rows_;
    int rebuilds_ = 0;
};

}  // namespace kelvara::ui
