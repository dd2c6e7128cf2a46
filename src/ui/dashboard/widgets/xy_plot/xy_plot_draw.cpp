// The XY plot's canvas: the drawing pass with its point budgets, the view
// (zoom to fit, equal scale, menus), axis titles, theme and PNG export.
#include "ui/dashboard/widgets/xy_plot/xy_plot.h"

#include "shared/program/log.h"
#include "ui/app/app_settings.h"
#include "ui/dashboard/widgets/common/axis_menu.h"
#include "ui/dashboard/widgets/common/compact_legend.h"
#include "ui/dashboard/widgets/common/live_view_box.h"
#include "ui/dashboard/widgets/common/plot_axes.h"
#include "ui/dashboard/widgets/common/plot_theme_colors.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/theme/indicators.h"

#include <QMenu>

#include <cmath>
#include <limits>

namespace kelvara::ui {

namespace {

// Share of the span added on each side by zoom_to_fit: data from 0 to 10 is shown from -0.5 to
// 10.5.
constexpr double FIT_MARGIN = 0.05;
// Share of its own value by which an axis with a single value is widened each way: 20 becomes 18
// to 22 before the margin is added.
constexpr double FLAT_WIDEN = 0.10;

}  // namespace

void XYPlotWidget::build_canvas() {
    view_ = new LiveViewBox(app_settings::wheel_zoom_factor());
    x_axis_ = new InlineLabelAxis(plot::Edge::Bottom);
    y_axis_ = new MenuAxis(plot::Edge::Left);
    y_axis_->show_label(false);
    plot_ = new plot::PlotWidget(this, view_, x_axis_, y_axis_);
    plot_->setObjectName(QStringLiteral("xy_plot_canvas"));

    view_->installEventFilter(this);
    // While equal scale is on, a range change from elsewhere pulls y back into proportion.
    // enforcing_scale_ marks range changes made by this class, so the handler does not call
    // apply_equal_scale from within itself. view_range_changed goes out in both cases.
    connect(view_, &plot::ViewBox::range_changed, this, [this](plot::Range, plot::Range) {
        if (equal_scale_ && !enforcing_scale_) apply_equal_scale();
        emit view_range_changed();
    });
    connect(view_, &LiveViewBox::left_clicked, this, [this](QPointF, QPointF) { set_highlight(std::nullopt); });
    connect(view_, &plot::ViewBox::context_menu_requested, this, [this](QPoint at) {
        // The menu is destroyed when this handler returns, so run_menu must be finished with it by
        // then.
        const std::unique_ptr<QMenu> menu = make_context_menu();
        axis_menu_hooks().run_menu(*menu, at);
    });
    x_axis_->on_context_menu = weak_method(this, &XYPlotWidget::show_x_axis_menu);
    y_axis_->on_context_menu = weak_method(this, &XYPlotWidget::show_y_axis_menu);
}

std::unique_ptr<QMenu> XYPlotWidget::make_context_menu() {
    auto menu = std::make_unique<QMenu>(this);
    QAction* equal = menu->addAction(QStringLiteral("Equal X/Y scale"));
    equal->setCheckable(true);
    equal->setChecked(equal_scale_);
    connect(equal, &QAction::triggered, this, [this](bool on) { set_equal_scale(on); });
    connect(menu->addAction(QStringLiteral("Zoom to Fit")), &QAction::triggered, this, [this] { zoom_to_fit(); });
    return menu;
}

void XYPlotWidget::show_x_axis_menu(const QPoint& global_pos) {
    show_axis_menu(global_pos, plot_range_request(*plot_, 'x', this));
}

void XYPlotWidget::show_y_axis_menu(const QPoint& global_pos) {
    show_axis_menu(global_pos, plot_range_request(*plot_, 'y', this));
}

void XYPlotWidget::set_zoom_factor(double factor) { view_->set_zoom_factor(factor); }

ViewRect XYPlotWidget::visible_rect() const {
    const plot::Range x = view_->x_range();
    const plot::Range y = view_->y_range();
    return {x.min, x.max, y.min, y.max};
}

// ---- drawing ---------------------------------------------------------------------

void XYPlotWidget::refresh_tick() { tick(); }

// A hidden plot is not drawn. Each curve keeps its last draw key meanwhile, so the first tick
// after showing picks up whatever changed.
void XYPlotWidget::tick() {
    if (curves_.empty() || !isVisible()) return;
    draw_all();
}

void XYPlotWidget::draw_all() {
    for (Curve& c : curves_) draw_curve(c);
}

std::size_t XYPlotWidget::drawn_points(const QString& channel_id) const {
    const Curve* c = curves_.find(channel_id);
    return c ? c->points : 0;
}

// Draws in two steps. A changed key gives a quick frame within LIVE_SCATTER_PTS; the next call
// with the same key redraws within MAX_SCATTER_PTS and sets refined; later calls return early.
// While samples keep adding pairs, the key differs each time and the curve stays on the smaller
// budget.
void XYPlotWidget::draw_curve(Curve& c) {
    const std::optional<PairedSpans> pairs = x_channel_.isEmpty() ? std::nullopt : pair_series(x_channel_, c.id);
    if (!pairs) {
        // The item is emptied once; with drawn reset, later passes without pairs do nothing, and
        // the first pairs to arrive count as a new key.
        if (c.drawn) {
            c.item->clear();
            c.drawn.reset();
            c.refined = false;
            c.points = 0;
        }
        return;
    }
    const auto n = static_cast<std::int64_t>(pairs->size());
    std::optional<ViewRect> rect;
    // The view rectangle matters only above 20,000 pairs with both axes set by hand. Otherwise it
    // stays out of the key, so panning a smaller curve causes no redraw.
    if (n > LIVE_SCATTER_PTS && !view_->auto_range_enabled(plot::Axis::X) &&
        !view_->auto_range_enabled(plot::Axis::Y))
        rect = visible_rect();
    const DrawKey key{n, rect};
    // The key holds just the pair count and the rectangle. A change that keeps both, such as other
    // data of equal length, is noticed only if c.drawn has been reset.
    const bool settled = c.drawn && *c.drawn == key;
    if (settled && c.refined) return;
    const std::int64_t budget = settled ? MAX_SCATTER_PTS : LIVE_SCATTER_PTS;
    c.drawn = key;
    c.refined = settled;

    std::vector<double> xs, ys;
    // These are positions in the full pair series, so the budget is spent on the points the
    // sampler picks for the view. A null result falls back to thinning the whole series.
    const std::vector<std::int64_t>* inside = rect ? c.sampler.indices(pairs->xs, pairs->ys, *rect) : nullptr;
    if (inside) {
        const auto count = static_cast<std::int64_t>(inside->size());
        const std::int64_t stride = decimation_stride(count, budget);
        // Rounds up to the exact number of points kept: 10 points at stride 3 give 4, at 0, 3, 6
        // and 9.
        xs.reserve(static_cast<std::size_t>((count + stride - 1) / stride));
        ys.reserve(xs.capacity());
        for (std::int64_t k = 0; k < count; k += stride) {
            const auto at = static_cast<std::size_t>((*inside)[static_cast<std::size_t>(k)]);
            xs.push_back(pairs->xs[at]);
            ys.push_back(pairs->ys[at]);
        }
    } else {
        const std::int64_t stride = decimation_stride(n, budget);
        xs.reserve(static_cast<std::size_t>((n + stride - 1) / stride));
        ys.reserve(xs.capacity());
        for (std::int64_t k = 0; k < n; k += stride) {
            xs.push_back(pairs->xs[static_cast<std::size_t>(k)]);
            ys.push_back(pairs->ys[static_cast<std::size_t>(k)]);
        }
    }
    // Counted before the vectors are moved into the item.
    c.points = xs.size();
    c.item->set_data(std::move(xs), std::move(ys));
}

// ---- view ----------------------------------------------------------------------------

void XYPlotWidget::zoom_to_fit() {
    // Fits the full pairs of the visible curves, not the thinned points on screen. The infinite
    // start values let the first finite pair set all four limits.
    double x_lo = std::numeric_limits<double>::infinity(), x_hi = -x_lo;
    double y_lo = x_lo, y_hi = -x_lo;
    bool any = false;
    for (const Curve& c : curves_) {
        if (!c.visible) continue;
        const auto pairs = pair_series(x_channel_, c.id);
        if (!pairs) continue;
        for (std::size_t i = 0; i < pairs->size(); ++i) {
            const double x = pairs->xs[i], y = pairs->ys[i];
            // One non-finite coordinate drops the whole pair, so its other coordinate cannot
            // stretch the view.
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            any = true;
            x_lo = std::min(x_lo, x);
            x_hi = std::max(x_hi, x);
            y_lo = std::min(y_lo, y);
            y_hi = std::max(y_hi, y);
        }
    }
    // Without a finite pair the view and its autoranging stay as they were.
    if (!any) return;
    const auto widen = [](double& lo, double& hi) {
        if (lo != hi) return;
        // Zero has no size to scale from, so it becomes -1 to 1. The absolute value keeps the
        // limits in order for negatives: -20 becomes -22 to -18.
        const double pad = lo == 0.0 ? 1.0 : std::abs(lo) * FLAT_WIDEN;
        lo -= pad;
        hi += pad;
    };
    widen(x_lo, x_hi);
    widen(y_lo, y_hi);
    const double x_pad = (x_hi - x_lo) * FIT_MARGIN;
    const double y_pad = (y_hi - y_lo) * FIT_MARGIN;
    x_lo -= x_pad;
    x_hi += x_pad;
    y_lo -= y_pad;
    y_hi += y_pad;
    if (equal_scale_) {
        // Both spans at the same data units per pixel: the tighter axis grows about its centre.
        const double w = std::max(1.0, static_cast<double>(view_->width()));
        // The floor of one pixel on both sizes avoids dividing by zero while the view has no size.
        const double h = std::max(1.0, static_cast<double>(view_->height()));
        // The larger ratio wins, so no data is cut off. With both spans 10 in a 400 by 200 view,
        // 0.05 units per pixel applies: x grows to 20 and y stays 10.
        const double per_px = std::max((x_hi - x_lo) / w, (y_hi - y_lo) / h);
        const double xc = (x_lo + x_hi) / 2, yc = (y_lo + y_hi) / 2;
        x_lo = xc - per_px * w / 2;
        x_hi = xc + per_px * w / 2;
        y_lo = yc - per_px * h / 2;
        y_hi = yc + per_px * h / 2;
    }
    // The flag covers both range calls; otherwise the x change alone would trigger
    // apply_equal_scale against the old y range.
    enforcing_scale_ = true;
    view_->enable_auto_range(plot::Axis::X, false);
    view_->enable_auto_range(plot::Axis::Y, false);
    view_->set_x_range(x_lo, x_hi);
    view_->set_y_range(y_lo, y_hi);
    enforcing_scale_ = false;
}

void XYPlotWidget::set_equal_scale(bool on) {
    if (on == equal_scale_) return;
    equal_scale_ = on;
    // Must follow the assignment, as zoom_to_fit reads equal_scale_. Turning the mode off leaves
    // the view where it is.
    if (on) zoom_to_fit();
    emit xy_config_changed();
}

// Keeps one data unit the same number of pixels on both axes: the y span
// follows the x span about its centre.
void XYPlotWidget::apply_equal_scale() {
    const double w = static_cast<double>(view_->width());
    const double h = static_cast<double>(view_->height());
    if (w <= 0 || h <= 0) return;
    const plot::Range x = view_->x_range();
    const plot::Range y = view_->y_range();
    const double span = x.span() * h / w;
    // The relative tolerance skips changes that are mere rounding. An x span of 10 in a 400 by 200
    // view asks for a y span of 5.
    if (!std::isfinite(span) || span <= 0 || std::abs(span - y.span()) <= 1e-12 * std::abs(span)) return;
    const double yc = (y.min + y.max) / 2;
    enforcing_scale_ = true;
    const bool auto_y = view_->auto_range_enabled(plot::Axis::Y);
    view_->set_y_range(yc - span / 2, yc + span / 2);
    // Y autoranging would refit y to the data and break the ratio. X autoranging is left alone,
    // and y follows it through range_changed.
    if (auto_y) view_->enable_auto_range(plot::Axis::Y, false);
    enforcing_scale_ = false;
}

void XYPlotWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new size changes the pixel ratio without any range change, so the range handler cannot be
    // relied on here.
    if (equal_scale_) apply_equal_scale();
}

void XYPlotWidget::update_axis_title() {
    x_axis_->set_label(x_axis_title());
}

QString XYPlotWidget::x_axis_title() const {
    if (x_channel_.isEmpty() || !members_.contains(x_channel_)) return QString::fromLatin1(NO_X_TITLE);
    QString title = legend_name(x_channel_);
    if (unavailable_.contains(x_channel_)) title += QStringLiteral(" \u2014 ") + UNAVAILABLE_NOTE;
    return title;
}

// ---- theme and export -----------------------------------------------------------------

void XYPlotWidget::apply_theme(const PlotTheme& theme) {
    theme_ = theme;
    apply_plot_theme_colors(*plot_, theme_);
    legend_->box()->set_pen(QPen(theme_color(theme_.axis_color).value_or(QColor(Qt::gray))));
    rebuild_legend();
}

void XYPlotWidget::apply_app_theme(const PlotTheme& theme) {
    if (!follows_app_theme_) return;
    PlotTheme themed = theme;
    // The time format stays this plot's own; the rest comes from the application theme.
    themed.time_format = theme_.time_format;
    apply_theme(themed);
}

void XYPlotWidget::_save_png() {
    if (!choose_file_) return;
    QString path = choose_file_(this, QStringLiteral("Save view as PNG"), QStringLiteral("xy_plot.png"),
                                QStringLiteral("PNG image (*.png)"));
    // An empty path means no file was chosen, and nothing is written.
    if (path.isEmpty()) return;
    // The check ignores case: "run.PNG" is kept, "run" becomes "run.png".
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) path += QStringLiteral(".png");
    // A failed save is only logged; the caller gets no result.
    if (!plot_->grab().save(path, "PNG")) {
        log::get_logger("ui.widgets.xy_plot").error("Failed to save plot PNG: {}", path.toStdString());
    }
}

}  // namespace kelvara::ui
