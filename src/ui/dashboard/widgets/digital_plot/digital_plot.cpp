// The Digital Plot's state: membership, samples live and in review, row
// configuration, bus grouping, look and the repaint tick.
#include "ui/dashboard/widgets/digital_plot/digital_plot.h"

#include <algorithm>

#include "core/workspace/workspace.h"
#include "ui/app/app_settings.h"
#include "ui/dashboard/timeline_alignment.h"
#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/common/time_origin.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_constants.h"
#include "ui/dashboard/widgets/workspace_view_records.h"
#include "ui/theme/theme_manager.h"

namespace kelvara::ui {

namespace {

// Linear search through the short fixed list; apply_theme uses it to keep an unlisted format out
// of time_format_.
bool known_format(const std::string& format) {
    return std::find(TIME_FORMATS.begin(), TIME_FORMATS.end(), format) != TIME_FORMATS.end();
}

}  // namespace

// The navigator holds no samples: it asks data_extent through the first callback whenever it needs
// the span, and reports a new range through the second. The scroller and the selection get only a
// way to request a repaint.
DigitalPlotWidget::DigitalPlotWidget(QWidget* parent)
    : InstrumentBase(parent),
      nav_([this] { return data_extent(); },
           [this](const TimeRange& range) {
               // Repaint and signal go together here, so a range change reported by the navigator
               // reaches this plot's next tick and the listeners of x_range_changed alike.
               mark_dirty();
               emit x_range_changed(range.first, range.second);
           }),
      scroller_(this, [this] { mark_dirty(); }),
      selection_(this, [this] { mark_dirty(); }) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(true);
    setAcceptDrops(true);
    nav_.set_zoom_factor(app_settings::wheel_zoom_factor());
    use_members(members_);
    // Integer division truncates to whole milliseconds: 30 ticks per second would give 33 ms, not
    // 33.3.
    start_refresh(1000 / UPDATE_FPS);
    announce_as_settings_change(this, &DigitalPlotWidget::legend_changed, &DigitalPlotWidget::time_format_changed);
}

DigitalPlotWidget::~DigitalPlotWidget() = default;

// Only discards; plan_ and the texts are made again when next read. Where the left edge of the
// time area should follow at once, callers run realign after this, so that it measures the new
// rows and not the old plan. Callers that leave realign out rely on tick, which compares the
// natural edge before the next repaint.
void DigitalPlotWidget::layout_changed() {
    plan_.reset();
    for (const DigitalMember& m : members_) m.drop_caches();
    texts_.drop();
    mark_dirty();
}

void DigitalPlotWidget::set_plain_painting(bool plain) {
    plain_painting_ = plain;
    mark_dirty();
}

void DigitalPlotWidget::realign() { realign_dashboard(this); }

void DigitalPlotWidget::refresh_tick() { tick(); }

// The navigator goes first: a range it reports during its tick sets dirty_ and is painted in this
// same pass instead of one tick later. When nothing is dirty, neither the column measurement nor
// the repaint is paid for.
void DigitalPlotWidget::tick() {
    nav_.tick(review_);
    if (dirty_) {
        // The value column widens with the first values, and the names with
        // the rows: the dashboard's linked plots align to the new edge.
        if (const int natural = natural_timeline_left(); natural != aligned_left_) {
            // Stored before realign, so the edge counts as handled once announced. The initial -1
            // makes the first dirty tick align the dashboard for any real edge.
            aligned_left_ = natural;
            realign();
        }
        // Cleared after realign, so a mark made while aligning is covered by the update below and
        // costs no second repaint.
        dirty_ = false;
        ++repaint_requests_;
        update();
    }
}

// ---- membership ----------------------------------------------------------------

QString DigitalPlotWidget::next_color() {
    const QStringList& palette = current_theme().curve_palette;
    const int size = palette.isEmpty() ? static_cast<int>(FALLBACK_COLORS.size()) : static_cast<int>(palette.size());
    // Wraps around the list: with six colours, index 5 gives the last one and index 6 gives the
    // first again. The size comes from whichever list is in use, as the theme's palette may be
    // empty.
    const int at = color_idx_ % size;
    ++color_idx_;
    if (!palette.isEmpty()) return palette[at];
    const auto text = FALLBACK_COLORS[static_cast<std::size_t>(at)];
    // The length is passed along because the text is not assumed to end in a null character.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The colour is settled in order: the one given, then the one the member already has, then the
// next of the palette. Only the last step advances the colour index, so updating a coloured member
// without naming a colour neither recolours it nor uses one up.
ViewStyle DigitalPlotWidget::resolved_style(const ViewStyle& style, const DigitalMember* previous) {
    ViewStyle out = style;
    if (out.color.empty() && previous) out.color = previous->style.color;
    if (out.color.empty()) out.color = next_color().toStdString();
    return out;
}

void DigitalPlotWidget::add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    // A second add of the same id becomes an update, so the member keeps its place and its
    // samples.
    if (members_.contains(channel_id)) {
        update_channel(channel_id, label, style);
        return;
    }
    DigitalMember m;
    m.id = channel_id.toStdString();
    m.style = resolved_style(style, nullptr);
    m.label = label;
    members_.add(std::move(m));
    layout_changed();
    realign();
}

void DigitalPlotWidget::update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    DigitalMember* m = members_.find(channel_id);
    if (!m) return;
    m->style = resolved_style(style, m);
    m->label = label;
    layout_changed();
    realign();
}

// An unknown id leaves everything untouched. Otherwise the id must also leave the selection, the
// drag and the row setup, which refer to members by id and would still name the lost row.
void DigitalPlotWidget::remove_channel(const QString& channel_id) {
    if (!members_.remove(channel_id)) return;
    const std::string id = channel_id.toStdString();
    selection_.forget(id);
    // A drag of another row goes on; only a press on the removed row is ended.
    if (drag_.pressed() && drag_.dragged() == id) end_row_drag();
    setup_.forget(id);
    layout_changed();
    realign();
}

// The row setup is kept, so the same ids find their configuration when they are added again. The
// row plan still lists the old members afterwards, so each caller goes on to layout_changed.
void DigitalPlotWidget::drop_members() {
    members_.clear();
    selection_.reset();
    end_row_drag();
}

// Goes further than the member drop on entering or leaving review, because the row setup is
// forgotten too. The review flag, the legend settings and the colour index stay.
void DigitalPlotWidget::clear_all() {
    drop_members();
    setup_.forget_all();
    hover_x_.reset();
    scroller_.reset();
    capture_boundaries_.clear();
    layout_changed();
    realign();
}

void DigitalPlotWidget::members_reordered(const QStringList& /*asked*/, bool /*moved*/) {
    // The order is read from members_ and not from the arguments, so the members must already be
    // in their new order when this runs.
    setup_.sort_buses(member_order());
    layout_changed();
}

std::vector<std::string> DigitalPlotWidget::member_order() const {
    std::vector<std::string> out;
    out.reserve(members_.size());
    for (const DigitalMember& m : members_) out.push_back(m.id);
    return out;
}

std::optional<ViewStyle> DigitalPlotWidget::member_style(const QString& channel_id) const {
    const DigitalMember* m = members_.find(channel_id);
    return m ? std::optional<ViewStyle>(m->style) : std::nullopt;
}

QString DigitalPlotWidget::label_of(const QString& channel_id) const {
    const DigitalMember* m = members_.find(channel_id);
    return m ? m->label : QString();
}

// ---- samples ---------------------------------------------------------------------

void DigitalPlotWidget::on_samples(const QString& channel_id, const Samples& timestamps, const Samples& values) {
    DigitalMember* m = members_.find(channel_id);
    if (!m || !timestamps || !values) return;
    m->buffer.append(*timestamps, *values);
    // New values change texts but not the rows, so the plan survives. If wider values push the
    // time area to the right, tick notices and realigns.
    texts_.values_changed();
    mark_dirty();
}

void DigitalPlotWidget::on_sample(const QString& channel_id, double timestamp, double value) {
    DigitalMember* m = members_.find(channel_id);
    if (!m) return;
    m->buffer.append(timestamp, value);
    texts_.values_changed();
    mark_dirty();
}

void DigitalPlotWidget::clear_data() {
    // In review the buffers hold the recorded series, which a reset of live data must not wipe.
    if (review_) return;
    for (DigitalMember& m : members_) m.buffer.clear();
    texts_.values_changed();
    mark_dirty();
}

std::optional<ChannelHistory> DigitalPlotWidget::channel_history(const QString& channel_id) const {
    const DigitalMember* m = members_.find(channel_id);
    if (!m || m->buffer.empty()) return std::nullopt;
    const auto times = m->buffer.times();
    const auto values = m->buffer.values();
    // The arrays are copies, so later appends to the buffer do not change a history already handed
    // out.
    return ChannelHistory{make_shared_array(std::vector<double>(times.begin(), times.end())),
                          make_shared_array(std::vector<double>(values.begin(), values.end())),
                          {}};
}

void DigitalPlotWidget::backfill_history(const QString& channel_id, const ChannelHistory& history) {
    if (review_ || !history.timestamps || history.timestamps->empty() || !history.values) return;
    // Takes the path of live samples, which drops ids that are not members and requests the
    // repaint.
    on_samples(channel_id, history.timestamps, history.values);
}

const DigitalRunBuffer* DigitalPlotWidget::buffer(const QString& channel_id) const {
    const DigitalMember* m = members_.find(channel_id);
    return m ? &m->buffer : nullptr;
}

// The union of the members' spans: 2 to 5 and 4 to 9 give 2 to 9. Reading just the first and last
// time of each buffer relies on times being in ascending order. Members without samples do not
// count, and with none left the result is absent.
std::optional<TimeRange> DigitalPlotWidget::data_extent() const {
    std::optional<TimeRange> out;
    for (const DigitalMember& m : members_) {
        if (m.buffer.empty()) continue;
        const double first = m.buffer.times().front();
        const double last = m.buffer.times().back();
        if (!out) {
            out = {first, last};
        } else {
            out->first = std::min(out->first, first);
            out->second = std::max(out->second, last);
        }
    }
    return out;
}

// ---- review -----------------------------------------------------------------------

// Row configuration, aliases, fold state and buses stay: nothing in review
// supplies them again.
void DigitalPlotWidget::enter_review() {
    review_ = true;
    drop_members();
    layout_changed();
}

void DigitalPlotWidget::show_static(const QString& channel_id, const QString& label, const ViewStyle& style,
                                    const Samples& times, const Samples& values,
                                    const std::optional<review::ReviewSeriesMeta>&) {
    // Only the first series of a review clears the live members; the following ones join it.
    if (!review_) enter_review();
    add_channel(channel_id, label, style);
    DigitalMember* m = members_.find(channel_id);
    if (!m) return;
    // Showing a channel again replaces its series instead of appending to it.
    m->buffer.clear();
    if (times && values) m->buffer.append(*times, *values);
    texts_.values_changed();
    // Runs after the append, so that data_extent already includes the new samples. A synchronized
    // plot keeps its range, as that is shared with others.
    if (!nav_.synchronized()) nav_.fit();
    mark_dirty();
    // add_channel aligned before the samples were there; the values may have widened their column
    // since.
    realign();
}

// The live samples went when review began, so the plot comes back without members and has to be
// given them again. The row setup is still in place for them.
void DigitalPlotWidget::exit_review() {
    if (!review_) return;
    review_ = false;
    drop_members();
    capture_boundaries_.clear();
    nav_.resume_follow();
    layout_changed();
}

std::vector<std::pair<QString, ViewStyle>> DigitalPlotWidget::review_styles() const {
    std::vector<std::pair<QString, ViewStyle>> out;
    for (const DigitalMember& m : members_) out.emplace_back(QString::fromStdString(m.id), m.style);
    return out;
}

QString DigitalPlotWidget::review_label(const QString& channel_id) const {
    const DigitalMember* m = members_.find(channel_id);
    // Falls back to the id, unlike label_of, which returns an empty string for a channel that is
    // not a member.
    return m ? m->label : channel_id;
}

void DigitalPlotWidget::set_time_origin(std::optional<double> wall_epoch) {
    wall_origin_ = wall_epoch;
    mark_dirty();
}

std::optional<double> DigitalPlotWidget::time_origin() const {
    // The origin supplied for review counts only while reviewing and may be absent. Live, it is
    // the wall time of second zero on the acquisition clock.
    if (review_) return wall_origin_;
    return wall_time_of(0.0);
}

void DigitalPlotWidget::set_capture_boundaries(const std::vector<double>& times) {
    capture_boundaries_ = times;
    mark_dirty();
}

// ---- row configuration and buses ----------------------------------------------------

DigitalMemberConfig DigitalPlotWidget::digital_config_for(const QString& channel_id) const {
    return setup_.config_for(channel_id.toStdString());
}

void DigitalPlotWidget::set_digital_config(const QString& channel_id, const DigitalMemberConfig& config) {
    if (!members_.contains(channel_id)) return;
    setup_.set_config(channel_id.toStdString(), config);
    layout_changed();
    realign();
}

void DigitalPlotWidget::start_digital_row(const QString& channel_id, const DigitalMemberConfig& config) {
    if (!members_.contains(channel_id)) return;
    setup_.start_row(channel_id.toStdString(), config);
    layout_changed();
    realign();
}

JsonValue::Object DigitalPlotWidget::digital_settings() const { return setup_.settings(member_order()); }

void DigitalPlotWidget::load_digital_settings(const JsonValue& data) {
    // Ids are not checked against the members, because load_record calls this before they are
    // added.
    setup_.load(data);
    layout_changed();
}

void DigitalPlotWidget::set_bus_groups(const std::vector<DigitalBusGroup>& groups) {
    setup_.set_buses(groups);
    layout_changed();
    realign();
}

void DigitalPlotWidget::set_value_aliases(const QString& channel_id,
                                          const std::map<std::int64_t, std::string>& aliases) {
    if (!members_.contains(channel_id)) return;
    setup_.set_aliases(channel_id.toStdString(), aliases);
    layout_changed();
}

// ---- look ---------------------------------------------------------------------------

PlotTheme DigitalPlotWidget::theme() const {
    // Only the time format is this plot's own; the other fields keep their defaults.
    PlotTheme out;
    out.time_format = time_format_;
    return out;
}

void DigitalPlotWidget::apply_theme(const PlotTheme& theme) {
    time_format_ = known_format(theme.time_format) ? theme.time_format : std::string(TIME_SECONDS);
    mark_dirty();
}

void DigitalPlotWidget::set_legend_settings(const LegendSettings& settings) {
    // Equal settings stop here, which spares a new layout and a dashboard alignment. No
    // legend_changed is emitted on either path, so loading a record is not announced as a settings
    // change from here.
    if (settings == legend_settings_) return;
    legend_settings_ = settings;
    layout_changed();
    realign();
}

void DigitalPlotWidget::load_legend_settings(const JsonValue& data) {
    set_legend_settings(LegendSettings::from_dict(data));
}

// ---- workspace record -------------------------------------------------------------------

void DigitalPlotWidget::save_record(WorkspaceView& out) const {
    out.legend = stored_legend(legend_settings());
    out.digital = digital_settings();
}

void DigitalPlotWidget::load_record(const WorkspaceView& stored, RecordStage stage) {
    // The settings go in ahead of the members, so rows are laid out with their stored
    // configuration from the start. Later stages are ignored and cannot overwrite it.
    if (stage != RecordStage::BeforeMembers) return;
    load_legend_settings(legend_record(stored.legend));
    // An empty record leaves the current row setup as it is, while the legend is loaded either
    // way.
    if (!stored.digital.empty()) load_digital_settings(JsonValue(stored.digital));
}

void DigitalPlotWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    realign();
}

void DigitalPlotWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Column widths and kept texts were measured in the old font.
        layout_changed();
        realign();
    }
}

void DigitalPlotWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new size needs a repaint and an alignment, but the row plan and the texts stay valid.
    mark_dirty();
    realign();
}

}  // namespace kelvara::ui
