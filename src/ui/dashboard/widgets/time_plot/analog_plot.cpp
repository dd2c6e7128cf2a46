// The time plot's assembly (canvas, parts, their wiring and their colours),
// membership and styling, and the workspace record.
#include "ui/dashboard/widgets/time_plot/analog_plot.h"

#include "core/workspace/workspace.h"
#include "processing/analysis/context.h"
#include "shared/program/log.h"
#include "ui/app/app_settings.h"
#include "ui/dashboard/widgets/common/analog_curve_style.h"
#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/common/compact_legend.h"
#include "ui/dashboard/widgets/common/plot_axes.h"
#include "ui/dashboard/widgets/common/plot_theme_colors.h"
#include "ui/dashboard/widgets/common/time_axis.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_cursors.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_hover.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_legend.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_marks.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_overlays.h"
#include "ui/dashboard/widgets/time_plot/statistics_overlay.h"
#include "ui/dashboard/widgets/workspace_view_records.h"
#include "ui/dialogs/common/themed_file_dialog.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/legend_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"
#include "ui/theme/theme_manager.h"

#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {

namespace {

const auto& logger() {
    // Created on first use and then shared by all plots.
    static const auto log = kelvara::log::get_logger("ui.dashboard.widgets.analog_plot");
    return log;
}

// Tells the plot's own listener apart from others on the context.
const char kSelectionListener = 0;

// Gray stands in when the theme's colour text gives no colour, so callers always get one to draw
// with.
QColor axis_color(const PlotTheme& theme) { return theme_color(theme.axis_color).value_or(QColor(Qt::gray)); }
// The legend's plate, which the letter plates of levels and cursors take.
QColor plate_color(const PlotTheme& theme) { return theme_color(theme.legend_bg).value_or(QColor(Qt::black)); }

}  // namespace

// The build order matters: the parts take references to the canvas and its value axis, and the
// wiring needs the legend's menu. Only then can the legend write its first rows.
AnalogPlotWidget::AnalogPlotWidget(QWidget* parent, analysis::AnalysisContext* context)
    : InstrumentBase(parent), context_(context ? context : &analysis::analysis_context()) {
    setAcceptDrops(true);
    use_members(members_);
    // A negative setting counts as 0, the same rule as in set_history_seconds.
    history_seconds_ = std::max(0.0, app_settings::history_seconds());
    build_canvas();
    build_parts();
    connect_canvas();
    legend_->rebuild();
    // The default way to ask for a file name; set_file_chooser can put another in its place.
    choose_file_ = [](QWidget* owner, const QString& title, const QString& proposed, const QString& filter) {
        return themed_save_file_name(owner, title, proposed, filter);
    };
    start_refresh(UPDATE_INTERVAL_MS);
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
        // Undoes both links made in connect_canvas: the event filter and the signal connections to
        // this plot.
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
    x_limits.min_span = MIN_ZOOM_SPAN_S;
    x_limits.max_span = MAX_ZOOM_SPAN_S;
    view->set_limits(plot::Axis::X, x_limits);
    // The plot sets both ranges itself when it follows and fits, so the canvas starts with its own
    // auto range off.
    view->enable_auto_range(plot::Axis::X, false);
    view->enable_auto_range(plot::Axis::Y, false);
    time_axis_ = new TimeAxis(plot::Edge::Bottom);
    value_axis_ = new ValueAxis(plot::Edge::Left);
    plot_ = new plot::PlotWidget(this, view, time_axis_, value_axis_);
    time_axis_->set_mode(QString::fromStdString(theme_.time_format), wall_origin_);
    plot_->set_legend(std::make_unique<CompactLegend>(QPointF(10, 10)));
    apply_plot_theme_colors(*plot_, theme_);
    // The plot widget takes the drops. If the canvas accepted them, Qt would deliver them to the
    // child and they would not reach this widget.
    plot_->setAcceptDrops(false);
    layout->addWidget(plot_);
}

// Builds the parts in dependency order: the legend refers to the overlays, so it comes after them.
// The header declares the parts in the same order, so the legend is also destroyed before the
// overlays it refers to. The callbacks capture this and read the plot's state when they run, not
// when they are made.
void AnalogPlotWidget::build_parts() {
    const QColor plate = plate_color(theme_);
    overlays_ = std::make_unique<AnalogOverlays>(*plot_, plate, [this] {
        redraw_overlays();
        emit overlays_changed();
    });
    hover_ = std::make_unique<AnalogHoverReadout>(*plot_, axis_color(theme_));
    cursors_ = std::make_unique<AnalogCursorTools>(*this, *plot_, plate, [this] { on_cursors_changed(); });

    AnalogAxisControls::Hooks axis_hooks;
    axis_hooks.time_range = [this](double lo, double hi) {
        // A typed window is a manual zoom: following and the value fit stop.
        follow_.stop();
        follow_.take_over();
        view_box()->enable_auto_range(plot::Axis::X, false);
        view_box()->enable_auto_range(plot::Axis::Y, false);
        set_x_range(lo, hi);
    };
    axis_hooks.value_range = [this](double lo, double hi) {
        // Only the value fit stops; the time axis goes on following. log_y_ is read at the time of
        // the call, so the limits are applied for the scale then in use.
        follow_.stop_value_fit();
        apply_range(*plot_, 'y', lo, hi, log_y_);
    };
    axis_hooks.time_format = [this](const std::string& format) {
        // The new format is in place before the signal goes out, so a listener that saves the
        // settings reads the new value.
        set_time_format(format);
        emit time_format_changed();
    };
    axis_hooks.y_scale = [this](const std::string& scale) {
        set_y_scale(scale);
        emit y_scale_changed();
    };
    axes_ = std::make_unique<AnalogAxisControls>(*this, *plot_, *value_axis_, theme_, std::move(axis_hooks));
    marks_ = std::make_unique<AnalogTimeMarks>(*plot_, axis_color(theme_));
    AnalogLegend::Inputs inputs;
    inputs.time_text = [this] { return time_row_text(); };
    // The legend pulls values, time text and highlight through these functions whenever it writes
    // rows, so it needs no copies that could go stale.
    inputs.value = [this](const QString& id) { return hover_->value(id); };
    inputs.highlighted = [this] { return highlighted_; };
    inputs.choose = [this](const LegendSettings& settings) { set_legend_settings(settings); };
    legend_ = std::make_unique<AnalogLegend>(*plot_, *this, members_, *overlays_, theme_, std::move(inputs));
    time_axis_->on_context_menu = weak_method(this, &AnalogPlotWidget::show_time_axis_menu);
    value_axis_->on_context_menu = weak_method(this, &AnalogPlotWidget::show_value_axis_menu);
}

void AnalogPlotWidget::connect_canvas() {
    LiveViewBox* view = view_box();
    connect(view, &plot::ViewBox::x_range_changed, this, &AnalogPlotWidget::x_range_changed);
    connect(view, &LiveViewBox::interacted, this, &AnalogPlotWidget::on_interacted);
    connect(view, &LiveViewBox::left_clicked, this, &AnalogPlotWidget::on_canvas_click);
    connect(view, &LiveViewBox::left_double_clicked, this, &AnalogPlotWidget::on_canvas_double_click);
    relock_timer_.setSingleShot(true);
    connect(&relock_timer_, &QTimer::timeout, this, &AnalogPlotWidget::relock);
    // Legend presses are taken before the canvas navigates.
    view->installEventFilter(this);
    connect(view, &plot::ViewBox::mouse_moved, this, &AnalogPlotWidget::on_pointer_moved);
    // Leaving the canvas hides the read-out here and sends an absent time, which tells listeners
    // that the pointer no longer marks one.
    connect(view, &plot::ViewBox::mouse_left, this, [this] {
        clear_hover();
        emit cursor_time_changed(std::nullopt);
    });
    // The menu is the receiver, so Qt drops this connection when the menu is deleted and the
    // captured pointer is not used after that.
    connect(this, &AnalogPlotWidget::legend_menu_requested, legend_->menu(),
            [menu = legend_->menu()](QPoint at) { menu->popup(at); });
    detail_timer_.setSingleShot(true);
    detail_timer_.setInterval(DETAIL_DEBOUNCE_MS);
    connect(&detail_timer_, &QTimer::timeout, this, &AnalogPlotWidget::decide_review_detail);
    // The second connection to this signal. Qt calls them in the order they were made, so the
    // plot's own x_range_changed goes out before the review handling runs.
    connect(view, &plot::ViewBox::x_range_changed, this, &AnalogPlotWidget::on_view_x_range_changed);
}

// Restyles every part in the theme's colours.
void AnalogPlotWidget::apply_theme(const PlotTheme& theme) {
    // Stored first, because the steps below read theme_ instead of the argument.
    theme_ = theme;
    time_axis_->set_mode(QString::fromStdString(theme_.time_format), wall_origin_);
    // Comes after set_mode, since the time row is to show the time in the new format.
    legend_->write_time_row();
    // Any scale other than Y_LOG is applied as linear.
    apply_y_scale(theme_.y_scale == Y_LOG);
    apply_plot_theme_colors(*plot_, theme_);
    const QColor axis = axis_color(theme_);
    // Set after the general colours, so the axis colour is the one that stays on the legend's
    // frame.
    if (plot::LegendItem* box = legend()) box->set_pen(QPen(axis));
    legend_->write_member_rows();
    hover_->set_axis_color(axis);
    marks_->set_axis_color(axis);
    const QColor plate = plate_color(theme_);
    cursors_->set_plate(plate);
    overlays_->renderer().apply_theme(plate);
    // Written last, once the renderer has the new plate colour.
    legend_->write_overlay_rows();
}

// The cast is unchecked and holds because build_canvas gives the canvas a LiveViewBox. Another
// view type there would break every caller.
LiveViewBox* AnalogPlotWidget::view_box() const { return static_cast<LiveViewBox*>(plot_->view_box()); }

plot::CurveItem* AnalogPlotWidget::curve(const QString& channel_id) const {
    const AnalogMember* m = members_.find(channel_id);
    return m ? m->curve : nullptr;
}

// ---- membership and styling -----------------------------------------------

void AnalogPlotWidget::create_curve(AnalogMember& m, bool visible) {
    // The curve starts without data and takes its legend name now; a later change of label needs a
    // new curve, as update_channel shows.
    m.curve = plot_->plot({}, {}, curve_pen(m.style), legend_->name_of(m));
    apply_curve_style(*m.curve, m.style);
    // Must follow the plain style, which would otherwise replace the highlight pen. This is how a
    // recreated curve keeps its highlight.
    if (highlighted_ == m.id) apply_highlight_pen(m);
    m.curve->set_visible(visible);
}

void AnalogPlotWidget::add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    // Adding a member again updates it in place, so its buffered samples survive and no second
    // curve appears.
    if (members_.contains(channel_id)) {
        update_channel(channel_id, label, style);
        return;
    }
    ViewStyle resolved = style;
    resolved.color = palette_.or_next(style.color);
    AnalogMember& m = members_.add(std::make_unique<AnalogMember>(channel_id, label, resolved, history_seconds_));
    // Drops the stored names before create_curve asks for one, so the name is formed with the new
    // member in the list.
    legend_->forget_names();
    create_curve(m, true);
    legend_->rebuild();
    // The shared selection may already name this channel, so its marker is redrawn; false leaves
    // the view where it is.
    redraw_selection(false);
    logger().debug("Added channel to plot: {} ({})", channel_id.toStdString(), label.toStdString());
}

void AnalogPlotWidget::update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    AnalogMember* m = members_.find(channel_id);
    if (!m) return;
    ViewStyle resolved = style;
    // An update without a colour starts from the member's present one, so a caller may leave it
    // out.
    if (resolved.color.empty()) resolved.color = palette_.or_next(m->style.color);
    const QString new_label = label.isEmpty() ? m->label : label;
    // Compared after the gaps are filled in: an empty label on a member labelled "Speed" becomes
    // "Speed" and counts as no change. Returning here spares the curve and the legend a rebuild.
    if (resolved == m->style && new_label == m->label) return;
    m->style = resolved;
    m->label = new_label;
    legend_->forget_names();
    // A member showing a review series is redrawn from that series; only a live one has its curve
    // replaced.
    if (m->review.active()) {
        draw_review_curve(*m);
    } else {
        // The legend keeps the name a curve was created with: recreate it.
        const bool visible = m->curve->is_visible();
        // Visibility is read before this, as it goes with the old curve and the new one must take
        // it over.
        plot_->remove_item(m->curve);
        m->curve = nullptr;
        create_curve(*m, visible);
        legend_->rebuild();
    }
    // Overlays take the curve's new colour and label.
    redraw_overlays();
}

void AnalogPlotWidget::remove_channel(const QString& channel_id) {
    AnalogMember* m = members_.find(channel_id);
    if (!m) return;
    // The curve leaves the canvas while the member that holds its pointer still exists. After
    // members_.remove below, m must not be used, so the later steps go by id.
    plot_->remove_item(m->curve);
    members_.remove(channel_id);
    // Without this, adding the same channel again would bring its highlight back through
    // create_curve.
    if (highlighted_ == channel_id) highlighted_.reset();
    legend_->forget_offscale(channel_id);
    legend_->forget_names();
    // Its overlays go, and with them what was switched on for it.
    const std::string id = channel_id.toStdString();
    overlays_->forget_member(id);
    legend_->rebuild();
    // Left until the member, its drawings and its rows are gone, because editing the configuration
    // redraws the overlays and emits overlays_changed.
    overlays_->config().forget(id);
    redraw_selection(false);
}

std::optional<ViewStyle> AnalogPlotWidget::member_style(const QString& channel_id) const {
    const AnalogMember* m = members_.find(channel_id);
    if (!m) return std::nullopt;
    return m->style;
}

bool AnalogPlotWidget::is_channel_visible(const QString& channel_id) const {
    const AnalogMember* m = members_.find(channel_id);
    // A non-member counts as visible, so true does not prove membership.
    return m ? m->curve->is_visible() : true;
}

void AnalogPlotWidget::set_channel_visible(const QString& channel_id, bool visible) {
    AnalogMember* m = members_.find(channel_id);
    // An unchanged state returns early and spares the legend a rebuild.
    if (!m || m->curve->is_visible() == visible) return;
    m->curve->set_visible(visible);
    // Listing visible curves only, the row goes or comes back; listing all,
    // only its swatch changes (the crossed-out eye while hidden).
    if (legend_->settings().includes_hidden()) {
        legend()->update_size();
    } else {
        legend_->rebuild();
    }
}

void AnalogPlotWidget::members_reordered(const QStringList& asked, bool /*moved*/) {
    // Kept as given, without checking the ids against the members; ordered_ids returns this same
    // list.
    legend_order_ = asked;
    legend_->rebuild();
}

// ---- time origin, boundaries, preferences ---------------------------------

void AnalogPlotWidget::set_time_origin(std::optional<double> wall_epoch) {
    // Kept here as well as on the axis, because apply_theme passes it to set_mode again. An absent
    // value clears the origin in both places.
    wall_origin_ = wall_epoch;
    time_axis_->set_origin(wall_epoch);
    // Redraws the selection marker for the new origin without moving the view.
    redraw_selection(false);
}

void AnalogPlotWidget::set_capture_boundaries(const std::vector<double>& times) { marks_->set_boundaries(times); }

void AnalogPlotWidget::set_history_seconds(double seconds) {
    // Negative values become 0, so -5 is stored as 0. The stored value also serves members added
    // later, while the loop updates the present ones.
    history_seconds_ = std::max(0.0, seconds);
    for (AnalogMember& m : members_) m.live.set_history_seconds(history_seconds_);
}

void AnalogPlotWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Hidden plots skip the curve work: catch up at once.
    if (!review_) refresh();
    // A row added before the first show may otherwise stay unmeasured.
    legend_->write_time_row();
    if (legend()) legend()->update_size();
    realign_timeline();
}

void AnalogPlotWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new size shifts the plot's pixel positions, so the alignment with other timelines is
    // worked out again.
    realign_timeline();
}

// ---- workspace record --------------------------------------------------------

void AnalogPlotWidget::save_record(WorkspaceView& out) const {
    // Fills only these two fields and leaves the rest of the record as the caller set it.
    out.legend = stored_legend(legend_settings());
    out.overlays = overlays_->record();
}

void AnalogPlotWidget::load_record(const WorkspaceView& stored, RecordStage stage) {
    // Loading takes two calls. The legend settings come first, so rows and names are already
    // formed by them as members are added; any other stage loads the overlays. An empty overlay
    // record leaves the present configuration as it is.
    if (stage == RecordStage::BeforeMembers) {
        load_legend_settings(legend_record(stored.legend));
        return;
    }
    // The overlays name members: they come once the members are in.
    if (!stored.overlays.empty()) overlays_->load_config(JsonValue(stored.overlays));
}

}  // namespace kelvara::ui
