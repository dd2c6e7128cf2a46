/*
 * Draws channels as curves over time and keeps the legend, statistics overlays, cursors and
 * selection in step with them. Each member holds a buffer, a resolved style and a pointer to its
 * curve on the canvas. Membership and style changes follow one path: update the member, discard
 * cached legend names, rebuild or redraw the curve, then refresh what depends on it. The canvas
 * has to exist before the other construction steps, since the overlay renderer and the curves are
 * attached to it. Values are converted to and from a logarithmic scale by a pair of small helpers.
 */
#include "ui/dashboard/widgets/analog_plot.h"
#include "ui/dashboard/widgets/analog_plot_member.h"

#include "processing/analysis/context.h"
#include "shared/log.h"
#include "ui/app_settings.h"
#include "ui/dashboard/widgets/analog_curve_style.h"
#include "ui/dashboard/widgets/analog_plot_constants.h"
#include "ui/dashboard/widgets/compact_legend.h"
#include "ui/dashboard/widgets/live_view_box.h"
#include "ui/dashboard/widgets/plot_axes.h"
#include "ui/dashboard/widgets/plot_theme_colors.h"
#include "ui/dashboard/widgets/statistics_overlay.h"
#include "ui/dashboard/widgets/time_axis.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/line_items.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"
#include "ui/theme_manager.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace kelvara::ui {

namespace {

const auto& logger() {
    // A function-local static is created on first use, so the logger does not depend on the order
    // in which globals are set up.
    static const auto log = kelvara::log::get_logger("ui.dashboard.widgets.analog_plot");
    return log;
}

// Tells the plot's own listener apart from others on the context.
const char kSelectionListener = 0;

}  // namespace

AnalogPlotWidget::AnalogPlotWidget(QWidget* parent, analysis::AnalysisContext* context)
    : InstrumentBase(parent), context_(context ? context : &analysis::analysis_context()) {
    setAcceptDrops(true);
    history_seconds_ = std::max(0.0, app_settings::history_seconds());
    overlay_config_ = std::make_unique<analysis::StatisticsVisualizationConfig>([this](auto&) {
        redraw_overlays();
        emit overlays_changed();
    });
    // Creates plot_, which the overlay renderer below receives, so this call cannot move after it.
    build_canvas();
    overlay_renderer_ = std::make_unique<StatisticsOverlayRenderer>(
        plot_, theme_color(theme_.legend_bg).value_or(QColor(Qt::black)));
    build_hover();
    build_cursor_tools();
    build_appearance();
    rebuild_legend();
    cursors_.add_listener([this](analysis::CursorManager&) { on_cursors_changed(); });
    choose_file_ = [](QWidget* owner, const QString& title, const QString& proposed, const QString& filter) {
        return QFileDialog::getSaveFileName(owner, title, proposed, filter);
    };
    start_refresh(UPDATE_INTERVAL_MS);
    init_review();
    announce_as_settings_change(this, &AnalogPlotWidget::overlays_changed, &AnalogPlotWidget::legend_changed,
                                &AnalogPlotWidget::y_scale_changed, &AnalogPlotWidget::time_format_changed);
    // Held weakly by the context: a destroyed plot drops out by itself.
    context_->add_listener(this, &kSelectionListener, [this](analysis::AnalysisContext&) { redraw_selection(true); });
}

AnalogPlotWidget::~AnalogPlotWidget() {
    // The canvas outlives this part of the plot while Qt deletes the
    // children: nothing it sends may reach the plot's handlers then.
    if (plot_) {
        plot::ViewBox* view = plot_->view_box();
        view->removeEventFilter(this);
        disconnect(view, nullptr, this, nullptr);
    }
    relock_timer_.stop();
}

void AnalogPlotWidget::build_canvas() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* view = new LiveViewBox(app_settings::wheel_zoom_factor());
    plot::AxisLimits x_limits;
    // Bounds the zoom along time in both directions; the value axis gets no limits here.
    x_limits.min_span = MIN_ZOOM_SPAN_S;
    x_limits.max_span = MAX_ZOOM_SPAN_S;
    view->set_limits(plot::Axis::X, x_limits);
    view->enable_auto_range(plot::Axis::X, false);
    view->enable_auto_range(plot::Axis::Y, false);
    time_axis_ = new TimeAxis(plot::Edge::Bottom);
    value_axis_ = new ValueAxis(plot::Edge::Left);
    plot_ = new plot::PlotWidget(this, view, time_axis_, value_axis_);
    time_axis_->set_mode(QString::fromStdString(theme_.time_format), wall_origin_);
    legend_ = static_cast<CompactLegend*>(plot_->set_legend(std::make_unique<CompactLegend>(QPointF(10, 10))));
    apply_plot_theme_colors(*plot_, theme_);
    // The widget itself accepts drops. With the canvas declining them, Qt passes a drag over the
    // curves up to this widget.
    plot_->setAcceptDrops(false);
    layout->addWidget(plot_);
    connect(view, &plot::ViewBox::x_range_changed, this, &AnalogPlotWidget::x_range_changed);
    connect(view, &LiveViewBox::interacted, this, &AnalogPlotWidget::on_interacted);
    connect(view, &LiveViewBox::left_clicked, this, &AnalogPlotWidget::on_canvas_click);
    connect(view, &LiveViewBox::left_double_clicked, this, &AnalogPlotWidget::on_canvas_double_click);
    relock_timer_.setSingleShot(true);
    connect(&relock_timer_, &QTimer::timeout, this, &AnalogPlotWidget::relock);
}

void AnalogPlotWidget::build_cursor_tools() {
    cursor_tools_ = new QWidget(this);
    cursor_tools_->hide();
    auto* row = new QHBoxLayout(cursor_tools_);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    auto* place = cursor_btn_ = new QToolButton(cursor_tools_);
    place->setObjectName(QStringLiteral("cursor_btn"));
    place->setText(QStringLiteral("↔ Place"));
    place->setToolTip(QStringLiteral("Measurement cursors — click the plot to place A, then B (or double-click it; "
                                     "existing cursors can always be dragged)"));
    place->setCheckable(true);
    place->setAutoRaise(true);
    auto* clear = clear_cursors_btn_ = new QToolButton(cursor_tools_);
    clear->setObjectName(QStringLiteral("clear_cursors_btn"));
    clear->setText(QStringLiteral("⨯ Clear"));
    clear->setToolTip(QStringLiteral("Clear measurement cursors"));
    clear->setAutoRaise(true);
    clear->setEnabled(false);
    row->addWidget(place);
    row->addWidget(clear);
    row->addStretch(1);
    // toggled also fires when code changes the button's checked state, so placement mode follows
    // the button either way; clicked would report only activations of the button.
    connect(place, &QToolButton::toggled, this, &AnalogPlotWidget::set_cursor_placement);
    connect(clear, &QToolButton::clicked, this, &AnalogPlotWidget::clear_cursors);
}

// The cast relies on build_canvas having given the plot a LiveViewBox.
LiveViewBox* AnalogPlotWidget::view_box() const { return static_cast<LiveViewBox*>(plot_->view_box()); }

// Returns null for an unknown id. The pointer stays good when members_ grows or is reordered,
// because the vector moves the owning pointers and not the members; removing the channel ends it.
AnalogPlotWidget::Member* AnalogPlotWidget::find(QAnyStringView id) const {
    for (const auto& m : members_) {
        if (QAnyStringView::equal(m->id, id)) return m.get();
    }
    return nullptr;
}

plot::CurveItem* AnalogPlotWidget::curve(const QString& channel_id) const {
    const Member* m = find(channel_id);
    return m ? m->curve : nullptr;
}

// ---- membership and styling -----------------------------------------------

QColor AnalogPlotWidget::next_color() {
    const QStringList& palette = current_theme().curve_palette;
    const int size = palette.isEmpty() ? static_cast<int>(COLORS.size()) : static_cast<int>(palette.size());
    // The index only counts up and wraps around the list: with 8 colours, index 9 picks entry 1.
    // Colours of removed channels are therefore not handed out again ahead of turn. A theme
    // without a palette falls back to COLORS.
    const int at = color_idx_ % size;
    ++color_idx_;
    if (!palette.isEmpty()) return QColor(palette[at]);
    const auto text = COLORS[static_cast<size_t>(at)];
    return QColor(QString::fromLatin1(text.data(), static_cast<int>(text.size())));
}

void AnalogPlotWidget::create_curve(Member& m, bool visible) {
    m.curve = plot_->plot({}, {}, curve_pen(m.style), legend_name_of(m));
    apply_curve_style(*m.curve, m.style);
    // Applied after the normal style, which would otherwise overwrite the highlight when a
    // highlighted curve is recreated.
    if (highlighted_ == m.id) apply_highlight_pen(m);
    m.curve->set_visible(visible);
}

void AnalogPlotWidget::add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    // Adding a known id acts as an update, so a channel cannot appear twice.
    if (find(channel_id)) {
        update_channel(channel_id, label, style);
        return;
    }
    auto m = std::make_unique<Member>();
    m->id = channel_id;
    m->label = label;
    m->style = style;
    // The chosen colour is stored in the style, so it survives later updates that leave the colour
    // empty and is what member_style returns.
    if (m->style.color.empty()) m->style.color = next_color().name().toStdString();
    m->buffer.set_raw_seconds(history_seconds_);
    members_.push_back(std::move(m));
    // Has to come before create_curve, which asks for the member's legend name.
    invalidate_legend_names();
    create_curve(*members_.back(), true);
    rebuild_legend();
    redraw_selection(false);
    logger().debug("Added channel to plot: {} ({})", channel_id.toStdString(), label.toStdString());
}

void AnalogPlotWidget::update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    Member* m = find(channel_id);
    if (!m) return;
    // An empty colour or label means "keep what is there". The comparison below runs on the
    // filled-in values: a member drawn in red that receives the same style without a colour, and
    // an empty label, counts as unchanged and nothing is redrawn.
    ViewStyle resolved = style;
    if (resolved.color.empty()) resolved.color = m->style.color;
    if (resolved.color.empty()) resolved.color = next_color().name().toStdString();
    const QString new_label = label.isEmpty() ? m->label : label;
    if (resolved == m->style && new_label == m->label) return;
    m->style = resolved;
    m->label = new_label;
    invalidate_legend_names();
    if (m->drawn) {
        draw_review_curve(*m);
    } else {
        // The legend keeps the name a curve was created with: recreate it.
        const bool visible = m->curve->is_visible();
        // The visibility was read beforehand and is handed to the new curve, so restyling a hidden
        // channel does not bring it back into view.
        plot_->remove_item(m->curve);
        m->curve = nullptr;
        create_curve(*m, visible);
        rebuild_legend();
    }
    // Overlays take the curve's new colour and label.
    redraw_overlays();
}

void AnalogPlotWidget::remove_channel(const QString& channel_id) {
    auto it = std::find_if(members_.begin(), members_.end(), [&](const auto& m) { return m->id == channel_id; });
    if (it == members_.end()) return;
    // The curve leaves the canvas while the member still exists, since the member holds the
    // pointer needed to remove it.
    plot_->remove_item((*it)->curve);
    members_.erase(it);
    if (highlighted_ == channel_id) highlighted_.reset();
    offscale_.removeAll(channel_id);
    invalidate_legend_names();
    // Its overlays go, and with them what was switched on for it.
    const std::string id = channel_id.toStdString();
    overlay_renderer_->forget_signal(id);
    overlay_measurements_.erase(id);
    // Overlay items are keyed by channel first, so this drops all items of the channel and keeps
    // the others in their order.
    overlay_items_.erase(std::remove_if(overlay_items_.begin(), overlay_items_.end(),
                                        [&id](const auto& item) { return key_of(item).first == id; }),
                         overlay_items_.end());
    rebuild_legend();
    // Comes after the renderer, measurements and items have been cleared, so a redraw set off
    // through the config's callback finds nothing left of this channel there.
    overlay_config_->forget(id);
    redraw_selection(false);
}

QStringList AnalogPlotWidget::channel_ids() const {
    QStringList ids;
    for (const auto& m : members_) ids.append(m->id);
    return ids;
}

bool AnalogPlotWidget::has_member(QAnyStringView id) const {
    return std::any_of(members_.begin(), members_.end(),
                       [&](const auto& m) { return QAnyStringView::equal(m->id, id); });
}

std::optional<ViewStyle> AnalogPlotWidget::member_style(const QString& channel_id) const {
    const Member* m = find(channel_id);
    if (!m) return std::nullopt;
    return m->style;
}

bool AnalogPlotWidget::is_channel_visible(const QString& channel_id) const {
    const Member* m = find(channel_id);
    // An id that is not plotted is reported as visible.
    return m ? m->curve->is_visible() : true;
}

void AnalogPlotWidget::set_channel_visible(const QString& channel_id, bool visible) {
    Member* m = find(channel_id);
    // An unchanged state returns early and spares the legend a rebuild.
    if (!m || m->curve->is_visible() == visible) return;
    m->curve->set_visible(visible);
    // Listing visible curves only, the row goes or comes back; listing all,
    // only its swatch changes (the crossed-out eye while hidden).
    if (legend_settings_.includes_hidden()) {
        legend_->update_size();
    } else {
        rebuild_legend();
    }
}

void AnalogPlotWidget::set_order(const QStringList& channel_ids) {
    // Listed members come first, in the given order; the rest follow in their present order and
    // unknown ids are skipped. Members a, b, c, d with the order c, a, x become c, a, b, d.
    legend_order_ = channel_ids;
    std::vector<std::unique_ptr<Member>> ordered;
    for (const QString& id : channel_ids) {
        // Members already taken leave null slots behind, so the pointer is tested before its id is
        // read. A repeated id finds nothing the second time.
        auto it = std::find_if(members_.begin(), members_.end(), [&](const auto& m) { return m && m->id == id; });
        if (it != members_.end()) ordered.push_back(std::move(*it));
    }
    for (auto& m : members_) {
        if (m) ordered.push_back(std::move(m));
    }
    members_ = std::move(ordered);
    rebuild_legend();
}

// ---- time origin, boundaries, preferences ---------------------------------

void AnalogPlotWidget::set_time_origin(std::optional<double> wall_epoch) {
    wall_origin_ = wall_epoch;
    time_axis_->set_origin(wall_epoch);
    redraw_selection(false);
}

void AnalogPlotWidget::set_capture_boundaries(const std::vector<double>& times) {
    // Each call replaces the earlier lines; an empty list just clears them.
    for (auto* line : boundary_lines_) plot_->remove_item(line);
    boundary_lines_.clear();
    const QPen pen = boundary_pen();
    for (double t : times) {
        auto* line = new plot::InfiniteLine(plot::Orientation::Vertical, t);
        line->set_movable(false);
        line->set_pen(pen);
        line->set_z(5);
        plot_->add_item(line, true);
        boundary_lines_.push_back(line);
    }
}

QPen AnalogPlotWidget::boundary_pen() const {
    QPen pen(theme_color(theme_.axis_color).value_or(QColor(Qt::gray)));
    pen.setWidth(2);
    // A cosmetic pen stays 2 pixels wide at any zoom instead of scaling with the view.
    pen.setCosmetic(true);
    return pen;
}

void AnalogPlotWidget::set_zoom_factor(double factor) { view_box()->set_zoom_factor(factor); }

void AnalogPlotWidget::set_history_seconds(double seconds) {
    // Negative input becomes 0. Present buffers are changed here, and add_channel passes the
    // stored value to later ones.
    history_seconds_ = std::max(0.0, seconds);
    for (auto& m : members_) m->buffer.set_raw_seconds(history_seconds_);
}

double AnalogPlotWidget::to_display_value(double v) const {
    if (!log_y_) return v;
    // On a log scale 1000 becomes 3. Zero and negative values have no logarithm and turn into NaN.
    return v > 0.0 ? std::log10(v) : std::numeric_limits<double>::quiet_NaN();
}

// Reverses to_display_value for positive input: 3 gives 1000 on a log scale, and a linear value
// passes through unchanged.
double AnalogPlotWidget::from_display_value(double v) const { return log_y_ ? std::pow(10.0, v) : v; }

std::vector<double> AnalogPlotWidget::to_display(std::span<const double> values) const {
    // Works on a copy, so the caller's samples keep their real values.
    std::vector<double> out(values.begin(), values.end());
    if (log_y_) {
        for (double& v : out) v = to_display_value(v);  // NaN stays NaN
    }
    return out;
}

// Qt calls this on each show, for instance when a tab brings the plot back to the front, so the
// steps here must bear repeating.
void AnalogPlotWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Hidden plots skip the curve work: catch up at once.
    if (!review_) refresh();
    // A row added before the first show may otherwise stay unmeasured.
    write_time_row();
    // Measured after the time row is written, so that the row counts towards the legend's size.
    if (plot_->legend()) plot_->legend()->update_size();
    realign_timeline();
}

void AnalogPlotWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    realign_timeline();
}

}  // namespace kelvara::ui
