/*
 * Lays out the rows of an XY plot's legend and works out what a point of the view falls on.
 * rebuild() fills the box and rows_ in step: box row 0 is the menu glyph, so rows_[i] describes
 * box row i + 1, and hit() relies on that offset. Menu picks are not applied here. They leave as
 * settings_chosen, and new settings show in the rows once set_settings() and then rebuild() have
 * been called.
 */
#include "ui/dashboard/widgets/xy_plot/xy_plot_legend.h"

#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/common/compact_legend.h"
#include "ui/dashboard/widgets/xy_plot/xy_plot_fits.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/theme/indicators.h"

#include <QActionGroup>
#include <QMenu>

#include <algorithm>

namespace kelvara::ui {

namespace {

// Extra height above and below a swatch or name that still counts as a press on it. Where the
// areas of two rows of one kind overlap, the earlier row takes the press.
constexpr double SWATCH_SLACK_PX = 2.0;
constexpr double NAME_SLACK_PX = 4.0;

}  // namespace

// The plot takes over the box through set_legend(). box_ is a plain pointer fetched before the
// move, so it is valid only while the plot keeps that legend.
XYLegend::XYLegend(plot::PlotWidget& plot, QWidget* menu_parent) {
    auto legend = std::make_unique<CompactLegend>(QPointF(10, 10));
    box_ = legend.get();
    box_->set_sample_factory([](plot::PlotItem* item) { return std::make_unique<CurveSample>(item); });
    plot.set_legend(std::move(legend));
    build_menu(menu_parent);
}

void XYLegend::build_menu(QWidget* parent) {
    menu_ = new QMenu(parent);
    menu_->setObjectName(QStringLiteral("xy_legend_menu"));
    menu_->setToolTipsVisible(true);
    menu_->addSection(QStringLiteral("Names"));
    auto* names = new QActionGroup(menu_);
    for (std::size_t i = 0; i < LEGEND_NAME_MODES.size(); ++i) {
        QAction* action = menu_->addAction(qtext(LEGEND_NAME_MODES[i].label));
        action->setCheckable(true);
        action->setToolTip(qtext(LEGEND_NAME_MODES[i].tooltip));
        names->addAction(action);
        name_actions_.push_back(action);
        // The loop index becomes the enum value, so LEGEND_NAME_MODES must list the modes in enum
        // order. settings_ is read when the action fires, which keeps the curve mode in force at
        // that moment.
        connect(action, &QAction::triggered, this,
                [this, i] { emit settings_chosen(settings_.with(static_cast<LegendNameMode>(i))); });
    }
    menu_->addSection(QStringLiteral("Curves"));
    auto* curves = new QActionGroup(menu_);
    for (std::size_t i = 0; i < LEGEND_CURVE_MODES.size(); ++i) {
        QAction* action = menu_->addAction(qtext(LEGEND_CURVE_MODES[i].label));
        action->setCheckable(true);
        action->setToolTip(qtext(LEGEND_CURVE_MODES[i].tooltip));
        curves->addAction(action);
        curve_actions_.push_back(action);
        connect(action, &QAction::triggered, this,
                [this, i] { emit settings_chosen(settings_.with(static_cast<LegendCurveMode>(i))); });
    }
    // Ticks are taken from settings_ at each opening, because set_settings() does not touch the
    // menu. setChecked() does not fire triggered, so this sends no settings_chosen.
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        for (std::size_t i = 0; i < name_actions_.size(); ++i)
            name_actions_[i]->setChecked(static_cast<std::size_t>(settings_.names()) == i);
        for (std::size_t i = 0; i < curve_actions_.size(); ++i)
            curve_actions_[i]->setChecked(static_cast<std::size_t>(settings_.curves()) == i);
    });
}

// ---- rows ---------------------------------------------------------------------------

void XYLegend::add_fit_row(const XYFit& fit) {
    // Trimming removes the joining space when one part is empty: no label name and the model
    // "linear" give "linear", not " linear".
    const QString name =
        (QString::fromStdString(settings_.legend_name(fit.y_label.toStdString())) + QLatin1Char(' ') + fit.model)
            .trimmed();
    box_->add_item(std::make_unique<CurveSample>(fit.item), name);
    rows_.emplace_back(fit.id, true);
}

void XYLegend::rebuild(const std::vector<CurveRow>& curves, const std::vector<const XYFit*>& fits,
                       const QColor& faded) {
    ++rebuilds_;
    box_->clear();
    rows_.clear();
    box_->add_item(std::make_unique<LegendMenuSample>([box = box_] { return box->text_color(); }), QString());
    const QColor text = box_->text_color();
    std::vector<const XYFit*> listed_fits;
    for (const CurveRow& curve : curves) {
        if (!curve.visible && !settings_.includes_hidden()) continue;
        QString name = curve.name;
        if (curve.unavailable) name += QStringLiteral(" = ") + UNAVAILABLE_NOTE;
        box_->add_item(std::make_unique<CurveSample>(curve.item), name);
        // The label can be styled only once its row exists, so it addresses the row just added,
        // the last one.
        box_->set_row_label(box_->row_count() - 1, name, curve.highlighted, curve.unavailable,
                            curve.unavailable ? faded : text);
        rows_.emplace_back(curve.id, false);
        // A fit is placed under its owner only if that curve got a row. The fits of a skipped
        // hidden curve reach the closing loop and are still listed, at the end.
        for (const XYFit* fit : fits) {
            if (fit->owner != curve.id) continue;
            add_fit_row(*fit);
            listed_fits.push_back(fit);
        }
    }
    for (const XYFit* fit : fits) {
        if (std::find(listed_fits.begin(), listed_fits.end(), fit) == listed_fits.end()) add_fit_row(*fit);
    }
    box_->update_size();
}

// ---- presses ------------------------------------------------------------------------

std::optional<XYLegend::Hit> XYLegend::hit(QPointF at, const QRectF& view_rect, bool left_button) const {
    // An empty box must leave here: row_count() - 1 below is unsigned and would wrap round at
    // zero.
    if (!box_->is_visible() || box_->row_count() == 0) return std::nullopt;
    const QRectF frame = box_->geometry(view_rect);
    const auto swatch_area = [&](std::size_t row) {
        QRectF r = box_->sample_rect(row, view_rect);
        r.setLeft(frame.left());
        return r.adjusted(0, -SWATCH_SLACK_PX, 0, SWATCH_SLACK_PX);
    };
    const auto name_area = [&](std::size_t row) {
        QRectF r = box_->label_rect(row, view_rect);
        r.setRight(frame.right());
        return r.adjusted(0, -NAME_SLACK_PX, 0, NAME_SLACK_PX);
    };
    // A default Hit means the menu with an empty id. The test precedes the button check, so the
    // glyph answers every button.
    if (swatch_area(0).contains(at)) return Hit{};
    // The smaller count keeps i inside rows_ and i + 1 inside the box even if the two differ in
    // length.
    const std::size_t rows = std::min(box_->row_count() - 1, rows_.size());
    // Curve swatches win over fit swatches, and swatches over names.
    if (left_button) {
        for (const bool fits : {false, true}) {
            for (std::size_t i = 0; i < rows; ++i) {
                const auto& [id, is_fit] = rows_[i];
                if (is_fit != fits || !swatch_area(i + 1).contains(at)) continue;
                return Hit{fits ? Hit::Target::FitSwatch : Hit::Target::CurveSwatch, id};
            }
        }
    }
    for (std::size_t i = 0; i < rows; ++i) {
        const auto& [id, is_fit] = rows_[i];
        if (!is_fit && name_area(i + 1).contains(at)) return Hit{Hit::Target::CurveName, id};
    }
    return std::nullopt;
}

// Tests the whole frame, including places where hit() finds nothing, such as a fit's name.
bool XYLegend::covers(QPointF at, const QRectF& view_rect) const {
    return box_->is_visible() && box_->geometry(view_rect).contains(at);
}

}  // namespace kelvara::ui
