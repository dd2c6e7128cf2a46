// The XY plot's legend: rows of curves and their fits, the legend menu,
// names, unavailable marks, the click highlight, showing and hiding from the
// legend; and the regression fit curves handed over by the Analysis panel.
#include "ui/dashboard/widgets/xy_plot.h"

#include "ui/dashboard/widgets/analog_curve_style.h"
#include "ui/dashboard/widgets/compact_legend.h"
#include "ui/dashboard/widgets/live_view_box.h"
#include "ui/indicators.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/text_convert.h"

#include <QActionGroup>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <unordered_map>

namespace kelvara::ui {

namespace {

// Pixels added above and below a row's swatch or name when a press is tested. Enlarged areas may
// overlap, and then the first match in row order wins.
constexpr double SWATCH_SLACK_PX = 2.0;
constexpr double NAME_SLACK_PX = 4.0;

}  // namespace

// Builds the legend menu once, with two groups in which one entry at a time can be ticked, as
// QActionGroup is exclusive by default. The entries carry no state of their own: what is ticked
// comes from legend_settings_ when the menu opens.
void XYPlotWidget::build_menus() {
    legend_menu_ = new QMenu(this);
    legend_menu_->setObjectName(QStringLiteral("xy_legend_menu"));
    legend_menu_->setToolTipsVisible(true);
    legend_menu_->addSection(QStringLiteral("Names"));
    auto* names = new QActionGroup(legend_menu_);
    for (std::size_t i = 0; i < LEGEND_NAME_MODES.size(); ++i) {
        QAction* action = legend_menu_->addAction(qtext(LEGEND_NAME_MODES[i].label));
        action->setCheckable(true);
        action->setToolTip(qtext(LEGEND_NAME_MODES[i].tooltip));
        names->addAction(action);
        name_actions_.push_back(action);
        // i is captured by value and cast to the enum, so the table's order must match the enum's.
        // Only the name mode is replaced; the curve mode stays as it is when the entry is picked.
        connect(action, &QAction::triggered, this,
                [this, i] { set_legend_settings(legend_settings_.with(static_cast<LegendNameMode>(i))); });
    }
    legend_menu_->addSection(QStringLiteral("Curves"));
    auto* curves = new QActionGroup(legend_menu_);
    for (std::size_t i = 0; i < LEGEND_CURVE_MODES.size(); ++i) {
        QAction* action = legend_menu_->addAction(qtext(LEGEND_CURVE_MODES[i].label));
        action->setCheckable(true);
        action->setToolTip(qtext(LEGEND_CURVE_MODES[i].tooltip));
        curves->addAction(action);
        curve_actions_.push_back(action);
        connect(action, &QAction::triggered, this,
                [this, i] { set_legend_settings(legend_settings_.with(static_cast<LegendCurveMode>(i))); });
    }
    // Settings can also change through load_legend_settings(), which does not touch the menu, so
    // the ticks are set afresh before each showing. setChecked() does not emit triggered and so
    // cannot start another settings change.
    connect(legend_menu_, &QMenu::aboutToShow, this, [this] {
        for (std::size_t i = 0; i < name_actions_.size(); ++i)
            name_actions_[i]->setChecked(static_cast<std::size_t>(legend_settings_.names()) == i);
        for (std::size_t i = 0; i < curve_actions_.size(); ++i)
            curve_actions_[i]->setChecked(static_cast<std::size_t>(legend_settings_.curves()) == i);
    });
}

// ---- names and settings ------------------------------------------------------------

void XYPlotWidget::forget_legend_names() {
    // A name depends on the whole set of labels, so no single name can be kept when the settings
    // change.
    for (auto& m : members_) m->legend_name.reset();
}

// Returns the cached name, or computes the names of all members in one go when this one has none.
// The results are stored by position, so legend_names() must give back as many names as labels, in
// the same order. An id that is no member gives an empty string.
QString XYPlotWidget::legend_name(const QString& channel_id) const {
    const Member* m = find(channel_id);
    if (!m) return {};
    if (!m->legend_name) {
        std::vector<std::string> labels;
        for (const auto& member : members_) labels.push_back(member->label.toStdString());
        const std::vector<std::string> names = legend_settings_.legend_names(labels);
        for (std::size_t i = 0; i < members_.size(); ++i) members_[i]->legend_name = QString::fromStdString(names[i]);
    }
    return *m->legend_name;
}

// The order matters: the new settings are stored, the cached names dropped, and only then are the
// rows rebuilt from freshly computed names. Equal settings return early, so listeners hear of real
// changes only.
void XYPlotWidget::set_legend_settings(const LegendSettings& settings) {
    if (settings == legend_settings_) return;
    legend_settings_ = settings;
    forget_legend_names();
    rebuild_legend();
    update_axis_title();
    emit legend_changed();
}

// The silent counterpart of set_legend_settings(): same steps, no legend_changed.
void XYPlotWidget::load_legend_settings(const JsonValue& data) {
    const LegendSettings settings = LegendSettings::from_dict(data);
    if (settings == legend_settings_) return;
    legend_settings_ = settings;
    forget_legend_names();
    rebuild_legend();
    update_axis_title();
}

void XYPlotWidget::set_channels_unavailable(const QStringList& channel_ids) {
    // As sets, lists that differ only in order or repeats are equal and do not trigger a rebuild.
    const QSet<QString> next(channel_ids.begin(), channel_ids.end());
    if (next == unavailable_) return;
    unavailable_ = next;
    rebuild_legend();
    update_axis_title();
}

// ---- composition ---------------------------------------------------------------------

void XYPlotWidget::rebuild_legend() {
    // Does nothing while there is no legend, so callers need not check. Otherwise the box and
    // legend_rows_ are emptied together and refilled in step. The glyph takes box row 0 without an
    // entry in legend_rows_, so legend_rows_[i] belongs to box row i + 1, which legend_press()
    // depends on.
    if (!legend_) return;
    ++legend_rebuilds_;
    legend_->clear();
    legend_rows_.clear();
    // The colour is looked up whenever the sample asks, not fixed here, and is an invalid QColor
    // if the legend is gone by then.
    legend_->add_item(std::make_unique<LegendMenuSample>([this] { return legend_ ? legend_->text_color() : QColor(); }),
                      QString());
    const QColor text = legend_->text_color();
    const QString faded = faded_color(QString::fromStdString(theme_.legend_text), QString::fromStdString(theme_.legend_bg));

    // Fits in definition order, then drawn fits no longer defined.
    std::vector<QString> fit_order;
    // A defined fit that is not drawn has no item and is left out. With definitions A, B, C and
    // drawn fits D, C, A, the order becomes A, C, D.
    for (const auto& def : regressions_.fits()) {
        const QString id = QString::fromStdString(def.fit_id);
        if (fit_item(id)) fit_order.push_back(id);
    }
    for (const auto& [id, fit] : fits_)
        if (std::find(fit_order.begin(), fit_order.end(), id) == fit_order.end()) fit_order.push_back(id);
    std::vector<QString> listed_fits;

    // Adds a fit's row and notes its id in listed_fits, which is how the last loop knows which
    // fits already stand under their curve.
    const auto add_fit_row = [&](const QString& fit_id) {
        const auto found = std::find_if(fits_.begin(), fits_.end(), [&](const auto& f) { return f.first == fit_id; });
        if (found == fits_.end()) return;
        const Fit& fit = found->second;
        // The space between name and model is trimmed away if either is empty.
        const QString name =
            (QString::fromStdString(legend_settings_.legend_name(fit.y_label.toStdString())) + QLatin1Char(' ') +
             fit.model)
                .trimmed();
        legend_->add_item(std::make_unique<CurveSample>(fit.item), name);
        legend_rows_.emplace_back(fit_id, true);
        listed_fits.push_back(fit_id);
    };

    // Curves: the legend order first, then the others in curve order.
    std::vector<const Curve*> listed;
    // The requested order may name curves that do not exist or name one twice; the first is
    // skipped, the second listed once. The order b, x, b with the curves a, b gives b, a.
    for (const QString& id : legend_order_)
        if (const Curve* c = curve(id); c && std::find(listed.begin(), listed.end(), c) == listed.end())
            listed.push_back(c);
    for (const auto& c : curves_)
        if (std::find(listed.begin(), listed.end(), c.get()) == listed.end()) listed.push_back(c.get());
    for (const Curve* c : listed) {
        // Skipping a hidden curve also skips the loop over its fits below. Those fits are picked
        // up after the curves and listed at the end.
        if (!c->visible && !legend_settings_.includes_hidden()) continue;
        const bool unavailable = unavailable_.contains(c->id);
        QString name = legend_name(c->id);
        if (unavailable) name += QStringLiteral(" = ") + UNAVAILABLE_NOTE;
        legend_->add_item(std::make_unique<CurveSample>(c->item), name);
        // Styles the row just added, hence the last index. An unavailable curve gets the faded
        // colour, others the legend's text colour.
        legend_->set_row_label(legend_->row_count() - 1, name, highlighted_ == c->id, unavailable,
                               unavailable ? std::optional<QColor>(QColor(faded)) : std::optional<QColor>(text));
        legend_rows_.emplace_back(c->id, false);
        for (const QString& fit_id : fit_order) {
            const auto found =
                std::find_if(fits_.begin(), fits_.end(), [&](const auto& f) { return f.first == fit_id; });
            if (found != fits_.end() && found->second.owner == c->id) add_fit_row(fit_id);
        }
    }
    // Takes the fits whose owner has no row, whether that curve is hidden from the legend or does
    // not exist.
    for (const QString& fit_id : fit_order)
        if (std::find(listed_fits.begin(), listed_fits.end(), fit_id) == listed_fits.end()) add_fit_row(fit_id);
    // Comes after the last row, so that the size covers all of them.
    legend_->update_size();
    update_axis_title();
}

// ---- highlight and visibility --------------------------------------------------------

void XYPlotWidget::set_highlight(const std::optional<QString>& channel_id) {
    // A request for an id without a curve is treated as a request for no highlight. The comparison
    // comes after that, so it does nothing when there was none.
    std::optional<QString> next = channel_id;
    if (next && !curve(*next)) next.reset();
    if (next == highlighted_) return;
    const std::optional<QString> old = highlighted_;
    highlighted_ = next;
    // highlighted_ is already updated here, so the old curve is redrawn without the highlight and
    // the new one with it. The old id can belong to a curve that no longer exists, which the
    // lookup skips.
    for (const auto& id : {old, next}) {
        if (!id) continue;
        if (Curve* c = curve(*id)) {
            rebuild_curve(*c);
            draw_curve(*c);
        }
    }
    rebuild_legend();
}

// The item on the plot is the source of the current state; its opposite goes to the item and then
// to regressions_, which regressions_record() reads. A fit that is not drawn is left alone in
// both.
void XYPlotWidget::toggle_fit_visible(const QString& fit_id) {
    plot::CurveItem* item = fit_item(fit_id);
    if (!item) return;
    const bool visible = !item->is_visible();
    item->set_visible(visible);
    analysis::FitChanges changes;
    changes.visible = visible;
    regressions_.set_field(fit_id.toStdString(), changes);
}

// ---- mouse -----------------------------------------------------------------------------

bool XYPlotWidget::eventFilter(QObject* watched, QEvent* event) {
    // Events of other objects go to the base class. For the view, true swallows the event and
    // false lets it through to the plot.
    if (watched != view_ || !legend_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonDblClick) return legend_double_click(static_cast<QMouseEvent*>(event));
    if (event->type() == QEvent::MouseButtonPress) return legend_press(static_cast<QMouseEvent*>(event));
    return false;
}

bool XYPlotWidget::legend_double_click(QMouseEvent* event) {
    if (!legend_->is_visible()) return false;
    // The whole frame counts, gaps between rows included. The first press of the double click has
    // been through legend_press() before this.
    if (!legend_->geometry(QRectF(view_->rect())).contains(event->position())) return false;
    emit configure_requested();
    return true;
}

bool XYPlotWidget::legend_press(QMouseEvent* event) {
    // Besides having nothing to hit, an empty legend would make the unsigned row_count() - 1 below
    // wrap to a huge number.
    if (!legend_->is_visible() || legend_->row_count() == 0) return false;
    const QRectF view_rect(view_->rect());
    const QRectF frame = legend_->geometry(view_rect);
    const QPointF at = event->position();
    const auto swatch_area = [&](std::size_t row) {
        QRectF r = legend_->sample_rect(row, view_rect);
        // Reaches out to the frame's left edge, so the margin beside a swatch belongs to it. Names
        // reach to the right edge in the same way.
        r.setLeft(frame.left());
        return r.adjusted(0, -SWATCH_SLACK_PX, 0, SWATCH_SLACK_PX);
    };
    const auto name_area = [&](std::size_t row) {
        QRectF r = legend_->label_rect(row, view_rect);
        r.setRight(frame.right());
        return r.adjusted(0, -NAME_SLACK_PX, 0, NAME_SLACK_PX);
    };
    // Tested before the button is looked at, so any button on the glyph opens the menu.
    if (swatch_area(0).contains(at)) {
        legend_menu_->popup(event->globalPosition().toPoint());
        return true;
    }
    // Bounds both lookups, i in legend_rows_ and i + 1 in the box, in case they differ in length.
    const std::size_t rows = std::min(legend_->row_count() - 1, legend_rows_.size());
    // Curves are tried in a full pass before fits. With the slack, a point can lie in the swatch
    // areas of a fit and of the curve below it, and the curve then wins although its row comes
    // later.
    if (event->button() == Qt::LeftButton) {
        for (std::size_t i = 0; i < rows; ++i) {
            const auto& [id, is_fit] = legend_rows_[i];
            if (is_fit || !swatch_area(i + 1).contains(at)) continue;
            set_channel_visible(id, !is_channel_visible(id));
            return true;
        }
        for (std::size_t i = 0; i < rows; ++i) {
            const auto& [id, is_fit] = legend_rows_[i];
            if (!is_fit || !swatch_area(i + 1).contains(at)) continue;
            toggle_fit_visible(id);
            return true;
        }
    }
    // Reached by every button when no swatch took the press. Names of fits are passed over, so a
    // press there goes on to the plot.
    for (std::size_t i = 0; i < rows; ++i) {
        const auto& [id, is_fit] = legend_rows_[i];
        if (is_fit || !name_area(i + 1).contains(at)) continue;
        // A second press on a highlighted name clears the highlight.
        set_highlight(highlighted_ == id ? std::nullopt : std::make_optional(id));
        return true;
    }
    return false;
}

// ---- fits ------------------------------------------------------------------------------------

JsonValue::Object XYPlotWidget::regressions_record() const {
    const JsonValue dict = regressions_.to_dict();
    // Guards as_object(): a value of another kind becomes an empty record.
    return dict.is_object() ? dict.as_object() : JsonValue::Object{};
}

void XYPlotWidget::load_regression_config(const JsonValue& data) { regressions_.load(data); }

plot::CurveItem* XYPlotWidget::fit_item(const QString& fit_id) const {
    for (const auto& [id, fit] : fits_)
        if (id == fit_id) return fit.item;
    return nullptr;
}

void XYPlotWidget::show_regression_curves(const std::vector<analysis::RegressionCurve>& curves) {
    // Points into the caller's list, so it holds only during this call. `at` maps each fit id to
    // its slot here. For A1, B, A2, where A1 and A2 share an id, the slots are first A1, B and
    // then A2, B: the later curve wins but keeps the earlier place.
    std::vector<const analysis::RegressionCurve*> incoming;
    std::unordered_map<std::string, std::size_t> at;
    for (const auto& c : curves) {
        if (const auto found = at.find(c.fit_id); found != at.end()) {
            incoming[found->second] = &c;
        } else {
            at.emplace(c.fit_id, incoming.size());
            incoming.push_back(&c);
        }
    }
    // Equal counts do not prove equal sets. Drawn A, B and incoming B, C start as false, and then
    // the removal of A and the adding of C each set it.
    bool rebuild = incoming.size() != fits_.size();
    // Drawn fits that are not incoming go.
    std::erase_if(fits_, [&](auto& entry) {
        if (at.contains(entry.first.toStdString())) return false;
        // The row's sample points at the curve item, so the legend lets go of it before the plot
        // does.
        if (legend_) legend_->remove_item(entry.second.item);
        plot_->remove_item(entry.second.item);
        rebuild = true;
        return true;
    });
    for (const analysis::RegressionCurve* c : incoming) {
        const QString id = QString::fromStdString(c->fit_id);
        auto found = std::find_if(fits_.begin(), fits_.end(), [&](const auto& f) { return f.first == id; });
        // Only unknown ids get a new item. A fit already drawn keeps its item and its place in
        // fits_, and is just given new data and a new pen.
        if (found == fits_.end()) {
            Fit fit;
            fit.item = new plot::CurveItem();
            fit.item->set_z(FIT_CURVE_Z);
            fit.item->set_downsampling(false);
            plot_->add_item(fit.item, true);
            fits_.emplace_back(id, fit);
            // emplace_back() may move the vector's storage and invalidate iterators, so the
            // position is taken again afterwards.
            found = std::prev(fits_.end());
            rebuild = true;
        }
        Fit& fit = found->second;
        QPen pen(QColor(QString::fromStdString(c->color.empty() ? std::string("#ffffff") : c->color)));
        // Widths of zero or less become 1. A cosmetic pen keeps that width on screen at any zoom.
        pen.setWidth(std::max(1, c->width));
        pen.setCosmetic(true);
        const auto listed = listed_pen_style(c->line_style);
        // A style that is not recognised, or one that would draw nothing, falls back to a solid
        // line, so only the visible flag hides a fit.
        set_pen_style(pen, !listed || *listed == Qt::NoPen ? Qt::SolidLine : *listed);
        fit.item->set_pen(pen);
        fit.item->set_data(c->xs, c->ys);
        // The incoming flag replaces whatever toggle_fit_visible() last set on the item.
        fit.item->set_visible(c->visible);
        const QString y_label = QString::fromStdString(c->y_label.empty() ? c->label : c->y_label);
        const QString model = QString::fromStdString(c->model);
        const QString owner = QString::fromStdString(c->y_channel);
        // Compared before the fields are overwritten. The label and model make up the row's name
        // and the owner decides its place, so a change in any of them needs a new layout; data and
        // pen do not.
        if (y_label != fit.y_label || model != fit.model || owner != fit.owner) rebuild = true;
        fit.y_label = y_label;
        fit.model = model;
        fit.owner = owner;
    }
    // One rebuild at the end serves all changes, once fits_ holds its final state.
    if (rebuild) rebuild_legend();
}

void XYPlotWidget::clear_regression_curves() {
    // With nothing drawn the legend is left untouched.
    if (fits_.empty()) return;
    for (auto& [id, fit] : fits_) {
        if (legend_) legend_->remove_item(fit.item);
        plot_->remove_item(fit.item);
    }
    // The list is emptied before the rebuild, which would otherwise list the removed items again.
    fits_.clear();
    rebuild_legend();
}

}  // namespace kelvara::ui
