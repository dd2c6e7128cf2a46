// The XY plot: construction, membership and the X source, live intake,
// review and pairing.
#include "ui/dashboard/widgets/xy_plot/xy_plot.h"

#include "core/workspace/workspace.h"
#include "shared/program/log.h"
#include "ui/app/app_settings.h"
#include "ui/dashboard/widgets/common/analog_curve_style.h"
#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/common/channel_buffer.h"
#include "ui/dashboard/widgets/common/compact_legend.h"
#include "ui/dashboard/widgets/common/live_view_box.h"
#include "ui/dashboard/widgets/common/plot_axes.h"
#include "ui/dashboard/widgets/workspace_view_records.h"
#include "ui/dashboard/widgets/xy_plot/xy_plot_fits.h"
#include "ui/dialogs/common/themed_file_dialog.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/theme/theme_manager.h"

#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {

namespace {

// The static is built on the first call, so no logger is created during program start-up.
const log::Logger& xy_log() {
    static const log::Logger logger = log::get_logger("ui.widgets.xy_plot");
    return logger;
}

// False both for a key missing from MARKERS and for a listed key whose symbol is empty.
bool drawable_marker(const std::string& marker) {
    for (const auto& [key, symbol] : MARKERS)
        if (key == marker) return !symbol.empty();
    return false;
}

}  // namespace

XYPlotWidget::Member::Member(QString id, QString label, ViewStyle style)
    : id(std::move(id)), label(std::move(label)), style(std::move(style)) {}

// Defined here, where ChannelBuffer is a complete type, as the unique_ptr in live needs in order
// to delete it.
XYPlotWidget::Member::~Member() = default;

XYPlotWidget::XYPlotWidget(QWidget* parent)
    : InstrumentBase(parent), regressions_([this] { emit regressions_changed(); }) {
    use_members(curves_);
    setAcceptDrops(true);
    choose_file_ = [](QWidget* owner, const QString& title, const QString& proposed, const QString& filter) {
        return themed_save_file_name(owner, title, proposed, filter);
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build_canvas();
    layout->addWidget(plot_, 1);
    build_legend();
    apply_theme(current_theme().plot_theme());
    rebuild_legend();
    update_axis_title();
    // Started only after the canvas, legend and theme are in place, so a refresh finds them ready.
    start_refresh(UPDATE_INTERVAL_MS);
    announce_as_settings_change(this, &XYPlotWidget::legend_changed, &XYPlotWidget::xy_config_changed,
                                &XYPlotWidget::regressions_changed);
}

// The child widgets are deleted by the base destructor, after this class's own members are gone.
// Stopping the timer, removing the event filter and cutting the children's connections first keeps
// a late signal or event from reaching a half-destroyed plot.
XYPlotWidget::~XYPlotWidget() {
    refresh_timer().stop();
    if (view_) view_->removeEventFilter(this);
    for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

// ---- lookups -------------------------------------------------------------------

std::optional<ViewStyle> XYPlotWidget::member_style(const QString& channel_id) const {
    const Member* m = members_.find(channel_id);
    if (!m) return std::nullopt;
    return m->style;
}

QString XYPlotWidget::channel_label(const QString& channel_id) const {
    const Member* m = members_.find(channel_id);
    return m ? m->label : QString();
}

plot::CurveItem* XYPlotWidget::curve_item(const QString& channel_id) const {
    const Curve* c = curves_.find(channel_id);
    return c ? c->item : nullptr;
}

// An id without a curve counts as visible, which covers the X source.
bool XYPlotWidget::is_channel_visible(const QString& channel_id) const {
    const Curve* c = curves_.find(channel_id);
    return !c || c->visible;
}

ViewStyle XYPlotWidget::default_style() const {
    ViewStyle style;
    style.line_style = DEFAULT_XY_LINE_STYLE;
    style.marker = DEFAULT_XY_MARKER;
    style.marker_size = DEFAULT_XY_MARKER_SIZE;
    return style;
}

// ---- styles ----------------------------------------------------------------------

QString XYPlotWidget::next_color() {
    const QStringList& palette = current_theme().curve_palette;
    // Also keeps the modulo below from dividing by zero.
    if (palette.isEmpty()) return QStringLiteral("#ffffff");
    // Wraps around the palette: with 8 colours, index 9 takes entry 1. The index is not wound back
    // when a channel leaves, so a new channel moves on to the next colour.
    const QString color = palette.at(color_index_ % palette.size());
    ++color_index_;
    return QColor(color).name();
}

// Fills in what a style leaves open. An empty colour uses up a palette entry, so a caller that
// wants to keep a member's colour must put it in first, as update_channel does.
ViewStyle XYPlotWidget::resolve_style(ViewStyle style) {
    if (style.color.empty()) style.color = next_color().toStdString();
    // A curve never draws nothing: no line wants a marker.
    if (style.line_style == "none" && !drawable_marker(style.marker)) style.marker = DEFAULT_XY_MARKER;
    return style;
}

// Adds the member without any data; the caller then gives it a live buffer or recorded samples.
XYPlotWidget::Member& XYPlotWidget::add_member(const QString& id, const QString& label, const ViewStyle& style) {
    return members_.add(std::make_unique<Member>(id, label, resolve_style(style)));
}

// ---- membership ------------------------------------------------------------------

void XYPlotWidget::add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    // Adding a known id only restyles it, so the samples it has gathered are kept.
    if (members_.contains(channel_id)) {
        update_channel(channel_id, label, style);
        return;
    }
    add_member(channel_id, label, style).live = std::make_unique<ChannelBuffer>();
    forget_legend_names();
    // The first member becomes the X source and gets no curve. load_record can name the source
    // before its member exists; when that id then arrives, neither branch applies and only the
    // axis title changes.
    if (x_channel_.isEmpty()) {
        x_channel_ = channel_id;
        xy_log().debug("XY plot: {} ({}) became the X source", channel_id.toStdString(), label.toStdString());
    } else if (channel_id != x_channel_) {
        create_curve(channel_id);
        rebuild_legend();
    }
    update_axis_title();
}

void XYPlotWidget::update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    Member* m = members_.find(channel_id);
    if (!m) return;
    ViewStyle next = style;
    // Keeps the present colour; otherwise resolve_style would move the channel on to the next
    // palette colour with each update.
    if (next.color.empty()) next.color = m->style.color;
    next = resolve_style(next);
    const QString next_label = label.isEmpty() ? m->label : label;
    // Compared after the gaps are filled, since a style with an empty colour would otherwise look
    // like a change.
    if (next == m->style && next_label == m->label) return;
    m->style = next;
    m->label = next_label;
    forget_legend_names();
    // The X source has no curve, so for it only the axis title needs refreshing.
    if (Curve* c = curves_.find(channel_id)) {
        rebuild_curve(*c);
        draw_curve(*c);
        rebuild_legend();
    }
    update_axis_title();
}

void XYPlotWidget::remove_channel(const QString& channel_id) {
    if (!members_.contains(channel_id)) return;
    drop_curve(channel_id);
    members_.remove(channel_id);
    // Extra pairings are keyed by (X, Y), so the channel may be on either side.
    std::erase_if(aux_pairers_, [&](const auto& item) {
        return item.first.first == channel_id || item.first.second == channel_id;
    });
    forget_legend_names();
    regressions_.forget_channel(channel_id.toStdString());
    if (highlighted_ == channel_id) highlighted_.reset();
    // Losing the source passes the role to the first remaining member, whose own curve is dropped
    // because the source is not drawn. With no members left the id stays empty, and the next
    // add_channel fills it.
    if (channel_id == x_channel_) {
        x_channel_.clear();
        if (!members_.empty()) {
            x_channel_ = members_.front().id;
            drop_curve(x_channel_);
        }
        // The remaining curves were paired against the old source, so those pairs no longer apply.
        reset_pairings();
        emit xy_config_changed();
    }
    rebuild_legend();
    update_axis_title();
    draw_all();
}

// The id is not checked for membership, because a stored workspace names its source before the
// members are added.
void XYPlotWidget::set_x_channel(const QString& channel_id) {
    if (channel_id == x_channel_) return;
    const QString old = x_channel_;
    x_channel_ = channel_id;
    drop_curve(channel_id);
    // Works only because x_channel_ has already changed: create_curve refuses the current source.
    // The former source becomes an ordinary curve, provided it is still a member.
    if (!old.isEmpty() && members_.contains(old)) create_curve(old);
    reset_pairings();
    rebuild_legend();
    update_axis_title();
    draw_all();
    emit xy_config_changed();
}

void XYPlotWidget::set_render_mode(const QString& mode) {
    const QString next = QString::fromStdString(normalize_mode(mode.toStdString()));
    if (next == render_mode_) return;
    render_mode_ = next;
    // Forgets what each curve has drawn, so that draw_all does not take the old mode's points as
    // current.
    for (Curve& c : curves_) rebuild_curve(c);
    draw_all();
    emit xy_config_changed();
}

void XYPlotWidget::set_channel_visible(const QString& channel_id, bool visible) {
    Curve* c = curves_.find(channel_id);
    if (!c || c->visible == visible) return;
    // The flag lives on the curve, not on the member, so it is lost when the channel becomes the X
    // source and its curve is dropped.
    c->visible = visible;
    c->item->set_visible(visible);
    update_axis_title();
    // A legend that leaves out hidden curves gains or loses a row, which takes a full rebuild.
    if (!legend_settings().includes_hidden()) rebuild_legend();
    else view_->update();  // the swatch shows the crossed-out eye
}

// Also lays the legend out again when no curve moved.
void XYPlotWidget::members_reordered(const QStringList& asked, bool /*moved*/) {
    legend_order_ = asked;
    rebuild_legend();
    update_axis_title();
}

// ---- curves ----------------------------------------------------------------------

void XYPlotWidget::create_curve(const QString& id) {
    // Refuses duplicates, the X source and unknown ids, so callers need not check for them first.
    if (curves_.contains(id) || id == x_channel_ || !members_.contains(id)) return;
    auto c = std::make_unique<Curve>();
    c->id = id;
    c->item = new plot::CurveItem();
    Curve& made = curves_.add(std::move(c));
    style_curve(made);
    plot_->add_item(made.item);
}

// Does nothing for an id without a curve, so it can be called for the X source too. The Curve,
// with its pairer and visibility, is destroyed on return.
void XYPlotWidget::drop_curve(const QString& id) {
    const std::unique_ptr<Curve> gone = curves_.take(id);
    if (!gone) return;
    // Taken off the legend first, so the legend never lists an item the plot has already let go.
    if (legend_) legend_->box()->remove_item(gone->item);
    plot_->remove_item(gone->item);
}

void XYPlotWidget::style_curve(Curve& c) {
    const Member* m = members_.find(c.id);
    if (!m) return;
    // A copy, so the highlight's extra size and width never reach the stored style, and clearing
    // the highlight needs only another style_curve.
    ViewStyle style = m->style;
    if (highlighted_ == c.id) {
        style.marker_size += HIGHLIGHT_SIZE_EXTRA;
        style.width += HIGHLIGHT_WIDTH_EXTRA;
    }
    QPen pen(QColor(QString::fromStdString(style.color)));
    pen.setWidth(std::max(1, style.width));
    pen.setCosmetic(true);
    if (style.line_style == "none") {
        pen = QPen(Qt::NoPen);
    } else {
        set_pen_style(pen, pen_style_for(style.line_style));
    }
    c.item->set_pen(pen);
    // Stays empty for an unlisted marker.
    QString symbol;
    for (const auto& [key, sym] : MARKERS)
        if (key == style.marker) symbol = QString::fromUtf8(sym.data(), static_cast<int>(sym.size()));
    const QColor color(QString::fromStdString(style.color));
    c.item->set_symbol(symbol, style.marker_size);
    c.item->set_symbol_pen(QPen(Qt::NoPen));
    c.item->set_symbol_brush(QBrush(color));
    c.item->set_opacity(std::clamp(style.opacity, 0, 100) / 100.0);
    c.item->set_downsampling(false);
    c.item->set_antialias(false);
    c.item->set_name(legend_name(c.id));
    c.item->set_visible(c.visible);
}

// For a change of look only. The pairer and sampler are kept, since the samples and the X source
// are the same; reset_pairings drops those as well.
void XYPlotWidget::rebuild_curve(Curve& c) {
    style_curve(c);
    c.drawn.reset();
    c.refined = false;
}

// For a change of X source or of the samples behind the pairs. It redraws nothing itself, so
// callers that need the result at once follow it with draw_all.
void XYPlotWidget::reset_pairings() {
    for (Curve& c : curves_) {
        c.pairer.reset();
        c.sampler.reset();
        c.drawn.reset();
        c.refined = false;
    }
    aux_pairers_.clear();
}

// ---- live intake ------------------------------------------------------------------

void XYPlotWidget::on_samples(const QString& channel_id, const Samples& timestamps, const Samples& values) {
    Member* m = members_.find(channel_id);
    // Live samples that arrive during a review are dropped, not queued.
    if (!m || !m->live || reviewing_ || !timestamps || !values) return;
    // If the arrays differ in length, the surplus of the longer one is ignored.
    const std::size_t n = std::min(timestamps->size(), values->size());
    if (n == 0) return;
    // The first sample to arrive on any channel sets the base for all. Sharing it matters because
    // pairing looks for identical timestamps: separate bases would shift channels against each
    // other.
    if (!time_base_) time_base_ = (*timestamps)[0];
    m->live->extend(std::span<const double>(timestamps->data(), n), std::span<const double>(values->data(), n),
                    *time_base_);
}

std::optional<ChannelHistory> XYPlotWidget::channel_history(const QString& channel_id) const {
    const Member* m = members_.find(channel_id);
    if (!m || !m->live || !time_base_ || m->live->size() == 0) return std::nullopt;
    const auto [t, v] = m->live->arrays();
    std::vector<double> times(t.begin(), t.end());
    // Buffered times are relative to the base, so it is added back: 0.5 with a base of 1000 is
    // returned as 1000.5.
    for (double& x : times) x += *time_base_;
    return ChannelHistory{make_shared_array(std::move(times)), make_shared_array(std::vector<double>(v.begin(), v.end())),
                          {}};
}

void XYPlotWidget::backfill_history(const QString& channel_id, const ChannelHistory& history) {
    if (reviewing_) return;
    Member* m = members_.find(channel_id);
    if (!m || !m->live || !history.timestamps || history.timestamps->empty()) return;
    // Goes through the normal intake, so the same null, length and time base rules apply.
    on_samples(channel_id, history.timestamps, history.values);
    // Makes the next pairing start over from the whole buffer, the added history included.
    reset_pairings();
}

// Empties the live samples but keeps members, styles and curves. During a review it does nothing,
// so the recorded series stay.
void XYPlotWidget::clear_data() {
    if (reviewing_) return;
    for (Member& m : members_)
        if (m.live) m.live->clear();
    // The next sample sets a new base; the buffers are empty by now, so no stored time depends on
    // the old one.
    time_base_.reset();
    reset_pairings();
    for (Curve& c : curves_) {
        c.item->clear();
        c.points = 0;
    }
}

// Removes members, curves and fits but leaves x_channel_ set, so the same source applies again
// once a member with that id is added, as when a review opens.
void XYPlotWidget::clear_all() {
    for (Curve& c : curves_) {
        if (legend_) legend_->box()->remove_item(c.item);
        // The items must leave the plot before curves_.clear(), which discards the pointers to
        // them.
        plot_->remove_item(c.item);
    }
    curves_.clear();
    fits_->clear();
    members_.clear();
    aux_pairers_.clear();
    highlighted_.reset();
    rebuild_legend();
    update_axis_title();
}

// ---- review --------------------------------------------------------------------

void XYPlotWidget::show_static(const QString& channel_id, const QString& label, const ViewStyle& style,
                               const Samples& times, const Samples& values,
                               const std::optional<review::ReviewSeriesMeta>&) {
    if (!reviewing_) {
        reviewing_ = true;
        // The first recorded series clears out the live members; those that follow join the same
        // review.
        clear_all();
    }
    Member* m = members_.find(channel_id);
    if (m) {
        m->style = resolve_style(style);
        m->label = label;
    } else {
        m = &add_member(channel_id, label, style);
    }
    // A member kept from an earlier call is refilled here; in a review its data comes from the
    // recorded arrays alone.
    m->live.reset();
    const std::size_t n = times && values ? std::min(times->size(), values->size()) : 0;
    // A missing array gives a null pair of pointers, which assigns an empty series.
    m->rec_times.assign(times ? times->data() : nullptr, times ? times->data() + n : nullptr);
    m->rec_values.assign(values ? values->data() : nullptr, values ? values->data() + n : nullptr);
    m->recorded = true;
    forget_legend_names();
    if (x_channel_.isEmpty()) x_channel_ = channel_id;
    else if (channel_id != x_channel_) create_curve(channel_id);
    // The same id may be shown again with other samples, so pairs made from the earlier ones must
    // go.
    reset_pairings();
    rebuild_legend();
    update_axis_title();
    draw_all();
    // Turned on after draw_all, so the view fits the points just drawn even if the user had zoomed
    // before.
    view_->enable_auto_range(plot::Axis::X, true);
    view_->enable_auto_range(plot::Axis::Y, true);
    view_->update_auto_range();
}

std::vector<std::pair<QString, ViewStyle>> XYPlotWidget::review_styles() const {
    std::vector<std::pair<QString, ViewStyle>> out;
    for (const Member& m : members_)
        if (m.recorded) out.emplace_back(m.id, m.style);
    return out;
}

QString XYPlotWidget::review_label(const QString& channel_id) const {
    const Member* m = members_.find(channel_id);
    // Falls back to the id for an unknown channel or an empty label.
    return m && !m->label.isEmpty() ? m->label : channel_id;
}

void XYPlotWidget::exit_review() {
    if (!reviewing_) return;
    reviewing_ = false;
    // Takes the recorded members away too. The live channels dropped when the review opened do not
    // return by themselves; they have to be added again.
    clear_all();
    time_base_.reset();
}

// ---- pairing ---------------------------------------------------------------------

std::optional<std::pair<std::span<const double>, std::span<const double>>> XYPlotWidget::series(
    const Member& m) const {
    // Picks the data source by mode, so recorded and live samples are never paired with each
    // other. The spans view the member's own storage and last only until it changes.
    if (reviewing_) {
        if (!m.recorded) return std::nullopt;
        return std::make_pair(std::span<const double>(m.rec_times), std::span<const double>(m.rec_values));
    }
    if (!m.live) return std::nullopt;
    return m.live->arrays();
}

std::optional<PairedSpans> XYPlotWidget::pair_series(const QString& x_id, const QString& y_id) {
    const Member* mx = members_.find(x_id);
    const Member* my = members_.find(y_id);
    if (!mx || !my) return std::nullopt;
    const auto sx = series(*mx);
    const auto sy = series(*my);
    if (!sx || !sy) return std::nullopt;
    // A pair against the X source uses the drawn curve's own pairer, so an analysis and the plot
    // share one pairing. Any other combination gets a pairer in aux_pairers_, created on first use
    // and kept for the next call.
    Curve* c = x_id == x_channel_ ? curves_.find(y_id) : nullptr;
    SamplePairer& pairer = c ? c->pairer : aux_pairers_[{x_id, y_id}];
    const PairedSpans out = pairer.pair(sx->first, sx->second, sy->first, sy->second);
    // Two members without a common timestamp count as having no pairs, the same as a missing
    // member.
    if (out.empty()) return std::nullopt;
    return out;
}

// ---- workspace record ------------------------------------------------------------

void XYPlotWidget::save_record(WorkspaceView& out) const {
    out.legend = stored_legend(legend_settings());
    out.render_mode = render_mode().toStdString();
    out.regressions = regressions_record();
    out.x_channel = x_channel().toStdString();
    out.equal_scale = equal_scale();
}

// Runs once per stage. The X source is set before the members arrive, so that add_channel gives a
// curve to the others and not to the source.
void XYPlotWidget::load_record(const WorkspaceView& stored, RecordStage stage) {
    if (stage == RecordStage::BeforeMembers) {
        load_legend_settings(legend_record(stored.legend));
        set_render_mode(QString::fromStdString(stored.render_mode));
        set_x_channel(QString::fromStdString(stored.x_channel));
        set_equal_scale(stored.equal_scale);
    } else {
        // Fit definitions refer to channels, so they wait until the members exist.
        load_regression_config(JsonValue(stored.regressions));
    }
}

}  // namespace kelvara::ui
