// The XY plot's names and legend: the legend names of the members, the
// legend settings, unavailable marks, what the legend lists and what a press
// on it does, the click highlight; and the regression fit curves handed over
// by the Analysis panel.
#include "ui/dashboard/widgets/xy_plot/xy_plot.h"

#include "ui/dashboard/widgets/common/compact_legend.h"
#include "ui/dashboard/widgets/common/live_view_box.h"
#include "ui/dashboard/widgets/xy_plot/xy_plot_fits.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/theme/indicators.h"

#include <QMenu>
#include <QMouseEvent>

#include <algorithm>

namespace kelvara::ui {

// The legend must exist before the fits, which keep a reference to its box. Menu picks go through
// set_legend_settings(), the same path as a change made by code.
void XYPlotWidget::build_legend() {
    legend_ = std::make_unique<XYLegend>(*plot_, this);
    fits_ = std::make_unique<XYFitCurves>(*plot_, *legend_->box());
    connect(legend_.get(), &XYLegend::settings_chosen, this, &XYPlotWidget::set_legend_settings);
}

// ---- names and settings ------------------------------------------------------------

void XYPlotWidget::forget_legend_names() {
    // Names are worked out from the labels of all members together, so they are dropped together
    // too.
    for (Member& m : members_) m.legend_name.reset();
}

// Fills a cache on demand: the first member found without a name causes the names of all members
// to be computed and stored. With three members, one call names all three and the next two calls
// only read. An unknown id gives an empty string.
QString XYPlotWidget::legend_name(const QString& channel_id) const {
    const Member* m = members_.find(channel_id);
    if (!m) return {};
    if (!m->legend_name) {
        std::vector<std::string> labels;
        for (const Member& member : members_) labels.push_back(member.label.toStdString());
        const std::vector<std::string> names = legend_settings().legend_names(labels);
        // Labels and names are paired by position, so legend_names() has to return one name per
        // label in the order given.
        for (std::size_t i = 0; i < members_.size(); ++i) members_[i].legend_name = QString::fromStdString(names[i]);
    }
    return *m->legend_name;
}

// Picking the mode already in force stops at the comparison and emits nothing. Otherwise the
// cached names must go before the rebuild, which would lay out the old ones again.
void XYPlotWidget::set_legend_settings(const LegendSettings& settings) {
    if (settings == legend_settings()) return;
    legend_->set_settings(settings);
    forget_legend_names();
    rebuild_legend();
    update_axis_title();
    emit legend_changed();
}

// Applies settings as set_legend_settings() does, but without emitting legend_changed, so a load
// is not reported as a change.
void XYPlotWidget::load_legend_settings(const JsonValue& data) {
    const LegendSettings settings = LegendSettings::from_dict(data);
    if (settings == legend_settings()) return;
    legend_->set_settings(settings);
    forget_legend_names();
    rebuild_legend();
    update_axis_title();
}

void XYPlotWidget::set_channels_unavailable(const QStringList& channel_ids) {
    // Compared as sets, so order and repeats do not count: a, b, a equals b, a and causes no
    // rebuild.
    const QSet<QString> next(channel_ids.begin(), channel_ids.end());
    if (next == unavailable_) return;
    unavailable_ = next;
    rebuild_legend();
    update_axis_title();
}

// ---- what the legend lists ---------------------------------------------------------

// Curves in the order the window last asked for, then the others in curve order.
void XYPlotWidget::rebuild_legend() {
    if (!legend_) return;
    // Ids without a curve and repeated ids are passed over. With the order c, x, c and the curves
    // a, b, c, the list becomes c, a, b.
    std::vector<const Curve*> listed;
    for (const QString& id : legend_order_)
        if (const Curve* c = curves_.find(id); c && std::find(listed.begin(), listed.end(), c) == listed.end())
            listed.push_back(c);
    for (const Curve& c : curves_)
        if (std::find(listed.begin(), listed.end(), &c) == listed.end()) listed.push_back(&c);
    std::vector<XYLegend::CurveRow> rows;
    for (const Curve* c : listed) {
        rows.push_back(
            {c->id, c->item, legend_name(c->id), c->visible, unavailable_.contains(c->id), highlighted_ == c->id});
    }
    const QString faded =
        faded_color(QString::fromStdString(theme_.legend_text), QString::fromStdString(theme_.legend_bg));
    legend_->rebuild(rows, fits_->ordered(regressions_), QColor(faded));
    update_axis_title();
}

// ---- highlight and presses -----------------------------------------------------------

void XYPlotWidget::set_highlight(const std::optional<QString>& channel_id) {
    // An id without a curve counts as no highlight, so asking for one clears the current
    // highlight.
    std::optional<QString> next = channel_id;
    if (next && !curves_.contains(*next)) next.reset();
    if (next == highlighted_) return;
    const std::optional<QString> old = highlighted_;
    highlighted_ = next;
    // Both the curve losing the highlight and the one gaining it are redrawn, after highlighted_
    // has its new value. Either id may be absent, and the old one may have lost its curve since.
    for (const auto& id : {old, next}) {
        if (!id) continue;
        if (Curve* c = curves_.find(*id)) {
            rebuild_curve(*c);
            draw_curve(*c);
        }
    }
    rebuild_legend();
}

bool XYPlotWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_ || !legend_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonDblClick) {
        // Returning true keeps the event from the view, false lets the plot handle it. Qt sends
        // the first press of a double click as an ordinary press, so legend_press() has already
        // acted on it.
        if (!legend_->covers(static_cast<QMouseEvent*>(event)->position(), QRectF(view_->rect()))) return false;
        emit configure_requested();
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) return legend_press(static_cast<QMouseEvent*>(event));
    return false;
}

bool XYPlotWidget::legend_press(QMouseEvent* event) {
    // Only swatches depend on the button, and a press that hits nothing is passed on to the plot
    // by returning false.
    const std::optional<XYLegend::Hit> hit =
        legend_->hit(event->position(), QRectF(view_->rect()), event->button() == Qt::LeftButton);
    if (!hit) return false;
    switch (hit->target) {
        case XYLegend::Hit::Target::Menu:
            legend_->menu()->popup(event->globalPosition().toPoint());
            break;
        case XYLegend::Hit::Target::CurveSwatch:
            set_channel_visible(hit->id, !is_channel_visible(hit->id));
            break;
        case XYLegend::Hit::Target::FitSwatch:
            toggle_fit_visible(hit->id);
            break;
        case XYLegend::Hit::Target::CurveName:
            // Pressing the name that is already highlighted takes the highlight off.
            set_highlight(highlighted_ == hit->id ? std::nullopt : std::make_optional(hit->id));
            break;
    }
    return true;
}

// ---- fits ------------------------------------------------------------------------------------

JsonValue::Object XYPlotWidget::regressions_record() const {
    const JsonValue dict = regressions_.to_dict();
    // A record that is not an object is returned as an empty one, as as_object() is called only
    // after the check.
    return dict.is_object() ? dict.as_object() : JsonValue::Object{};
}

void XYPlotWidget::load_regression_config(const JsonValue& data) { regressions_.load(data); }

plot::CurveItem* XYPlotWidget::fit_item(const QString& fit_id) const { return fits_->item(fit_id); }

void XYPlotWidget::show_regression_curves(const std::vector<analysis::RegressionCurve>& curves) {
    // New points or a new pen alone leave the rows as they are. The layout is redone only when
    // show() reports a change to a row.
    if (fits_->show(curves)) rebuild_legend();
}

void XYPlotWidget::clear_regression_curves() {
    if (fits_->clear()) rebuild_legend();
}

// Flips the drawn item first, then stores the result in regressions_, so regressions_record() is
// taken from the new state. An unknown id changes nothing. No rebuild is needed for the list,
// since fit rows are listed whether or not the fit is visible.
void XYPlotWidget::toggle_fit_visible(const QString& fit_id) {
    const std::optional<bool> visible = fits_->toggle_visible(fit_id);
    if (!visible) return;
    analysis::FitChanges changes;
    changes.visible = *visible;
    regressions_.set_field(fit_id.toStdString(), changes);
}

}  // namespace kelvara::ui
