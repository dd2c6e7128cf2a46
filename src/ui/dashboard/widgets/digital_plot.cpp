// The Digital Plot's state: membership, samples live and in review, row
// configuration, bus grouping, look and the repaint tick.
#include "ui/dashboard/widgets/digital_plot.h"

#include "core/workspace.h"
#include "ui/app_settings.h"
#include "ui/dashboard/timeline_alignment.h"
#include "ui/dashboard/widgets/analog_plot_constants.h"
#include "ui/dashboard/widgets/digital_plot_constants.h"
#include "ui/dashboard/widgets/outside_press_guard.h"
#include "ui/dashboard/widgets/workspace_view_records.h"
#include "ui/theme_manager.h"

#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kelvara::ui {

namespace {

std::string key(const QString& id) { return id.toStdString(); }

bool known_format(const std::string& format) {
    return std::find(TIME_FORMATS.begin(), TIME_FORMATS.end(), format) != TIME_FORMATS.end();
}

}  // namespace

DigitalRowScrollBar::DigitalRowScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

void DigitalRowScrollBar::wheelEvent(QWheelEvent* event) {
    QScrollBar::wheelEvent(event);
    // Must follow the base call, which can leave the event ignored when the bar cannot move
    // further; an ignored wheel event goes on to the parent widget.
    event->accept();
}

DigitalPlotWidget::DigitalPlotWidget(QWidget* parent) : InstrumentBase(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(true);
    setAcceptDrops(true);
    // The floor keeps a zero or negative setting from becoming the zoom factor.
    zoom_factor_ = std::max(0.1, app_settings::wheel_zoom_factor());
    row_scrollbar_ = new DigitalRowScrollBar(this);
    row_scrollbar_->setObjectName(QStringLiteral("digital_row_scrollbar"));
    row_scrollbar_->hide();
    // The scrollbar is the source of the row offset here: its value is taken directly as pixels,
    // and the next tick repaints.
    connect(row_scrollbar_, &QScrollBar::valueChanged, this, [this](int value) {
        row_scroll_px_ = value;
        mark_dirty();
    });
    select_guard_ = new OutsidePressGuard(this, [this] { clear_selection(); });
    start_refresh(1000 / UPDATE_FPS);
    announce_as_settings_change(this, &DigitalPlotWidget::legend_changed, &DigitalPlotWidget::time_format_changed);
}

DigitalPlotWidget::~DigitalPlotWidget() = default;

// Null for an unknown id. The pointer leads into the map, so it survives later insertions but not
// the removal of that member.
DigitalPlotWidget::Member* DigitalPlotWidget::member(const std::string& id) {
    const auto it = members_.find(id);
    return it == members_.end() ? nullptr : &it->second;
}

const DigitalPlotWidget::Member* DigitalPlotWidget::member(const std::string& id) const {
    const auto it = members_.find(id);
    return it == members_.end() ? nullptr : &it->second;
}

void DigitalPlotWidget::mark_dirty() { dirty_ = true; }

// For changes that can alter rows or column widths. It drops the row plan, both widths and the
// prepared texts, but not the axis ticks: a caller that affects those clears ticks_valid_ itself.
// It does not realign the dashboard either, so callers whose change can move the timeline's left
// edge call realign() afterwards.
void DigitalPlotWidget::layout_changed() {
    plan_valid_ = false;
    for (auto& [id, m] : members_) m.legend.reset();
    name_width_.reset();
    value_width_.reset();
    drop_text_caches();
    mark_dirty();
}

// The ink goes along with the texts because a member's style may have changed; without this a new
// colour would keep painting with the old pens.
void DigitalPlotWidget::drop_text_caches() {
    for (auto& [id, m] : members_) {
        m.elided.reset();
        m.value_texts.clear();
        m.ink.reset();
    }
    bus_texts_.clear();
    bus_labels_.clear();
    axis_texts_.clear();
}

void DigitalPlotWidget::set_plain_painting(bool plain) {
    plain_painting_ = plain;
    mark_dirty();
}

void DigitalPlotWidget::realign() { realign_dashboard(this); }

void DigitalPlotWidget::refresh_tick() { tick(); }

void DigitalPlotWidget::tick() {
    // Runs before the dirty test, so a range change that marks the widget dirty is requested for
    // painting in this same tick. A synchronized or reviewing plot does not advance by itself.
    if (following_ && !synchronized_ && !review_) advance_follow();
    if (dirty_) {
        // Cleared before update(), which only schedules the paint, so a change arriving between
        // the two still counts for the next tick.
        dirty_ = false;
        ++repaint_requests_;
        update();
    }
}

// ---- membership ----------------------------------------------------------------

QString DigitalPlotWidget::next_color() {
    const QStringList& palette = current_theme().curve_palette;
    const int size = palette.isEmpty() ? static_cast<int>(FALLBACK_COLORS.size()) : static_cast<int>(palette.size());
    // The counter runs on and wraps by the current palette's size: with eight colours the ninth
    // request gets the first one again. A theme with another palette size simply changes the wrap.
    const int at = color_idx_ % size;
    ++color_idx_;
    if (!palette.isEmpty()) return palette[at];
    const auto text = FALLBACK_COLORS[static_cast<std::size_t>(at)];
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Colour is settled in order: the one given, then the one the member already has, then the next of
// the palette. The palette advances only in the last case, so updating a member without naming a
// colour neither changes its look nor uses one up.
ViewStyle DigitalPlotWidget::resolved_style(const ViewStyle& style, const Member* previous) {
    ViewStyle out = style;
    if (out.color.empty() && previous) out.color = previous->style.color;
    if (out.color.empty()) out.color = next_color().toStdString();
    return out;
}

void DigitalPlotWidget::add_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    const std::string id = key(channel_id);
    // A channel already present keeps its samples and its place in the order; only style and label
    // are renewed.
    if (member(id)) {
        update_channel(channel_id, label, style);
        return;
    }
    Member m;
    m.style = resolved_style(style, nullptr);
    m.label = label;
    members_.emplace(id, std::move(m));
    order_.push_back(id);
    layout_changed();
    realign();
}

void DigitalPlotWidget::update_channel(const QString& channel_id, const QString& label, const ViewStyle& style) {
    Member* m = member(key(channel_id));
    if (!m) return;
    m->style = resolved_style(style, m);
    m->label = label;
    layout_changed();
    realign();
}

// Every trace of the row that is held by id is cleared, except in the bus groups, which may go on
// naming a channel that is no longer a member; resort_bus_members copes with that.
void DigitalPlotWidget::remove_channel(const QString& channel_id) {
    const std::string id = key(channel_id);
    if (!member(id)) return;
    members_.erase(id);
    aliases_.erase(id);
    order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
    if (selected_.contains(id)) {
        // Works on a copy, so that set_selected still sees the old selection as the current one.
        std::set<std::string> rest = selected_;
        rest.erase(id);
        set_selected(std::move(rest));
    }
    if (select_anchor_ == id) select_anchor_.reset();
    // A drag of a row that is gone would otherwise keep naming a missing id.
    if (row_drag_ && row_drag_->first == id) end_row_drag();
    digital_.remove(id);
    layout_changed();
    realign();
}

// Unlike entering or leaving review, this also forgets aliases and row configuration. The bus
// groups, the time range and the follow state are left as they are.
void DigitalPlotWidget::clear_all() {
    members_.clear();
    aliases_.clear();
    order_.clear();
    set_selected({});
    select_anchor_.reset();
    end_row_drag();
    digital_.clear();
    hover_x_.reset();
    row_scroll_px_ = 0.0;
    capture_boundaries_.clear();
    layout_changed();
    realign();
}

// Unknown and repeated ids are skipped, and members not named follow in their former order. With
// a, b, c, d in place, a request of c, x, a, c gives c, a, b, d. No member can be lost by a
// partial list.
void DigitalPlotWidget::set_order(const QStringList& ordered_ids) {
    std::vector<std::string> order;
    std::unordered_set<std::string> placed;
    for (const QString& q : ordered_ids) {
        const std::string id = key(q);
        if (member(id) && placed.insert(id).second) order.push_back(id);
    }
    for (const std::string& id : order_) {
        if (!placed.contains(id)) order.push_back(id);
    }
    order_ = std::move(order);
    resort_bus_members();
    layout_changed();
}

QStringList DigitalPlotWidget::channel_ids() const {
    QStringList out;
    out.reserve(static_cast<qsizetype>(order_.size()));
    for (const std::string& id : order_) out << QString::fromStdString(id);
    return out;
}

std::optional<ViewStyle> DigitalPlotWidget::member_style(const QString& channel_id) const {
    const Member* m = member(key(channel_id));
    return m ? std::optional<ViewStyle>(m->style) : std::nullopt;
}

QString DigitalPlotWidget::label_of(const QString& channel_id) const {
    const Member* m = member(key(channel_id));
    return m ? m->label : QString();
}

// Each bus lists its members in instrument order, with their bit places.
void DigitalPlotWidget::resort_bus_members() {
    std::unordered_map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < order_.size(); ++i) place.emplace(order_[i], i);
    for (auto& [parent, group] : bus_groups_) {
        const std::size_t n = group.member_ids.size();
        std::vector<std::size_t> idx(n);
        // Sorts positions instead of the ids, so the bit places can be put in the same order. With
        // instrument order a, b, c, a bus listing c, a with bits (4,7), (0,3) becomes a, c with
        // (0,3), (4,7).
        for (std::size_t i = 0; i < n; ++i) idx[i] = i;
        std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
            const auto pa = place.find(group.member_ids[a]);
            const auto pb = place.find(group.member_ids[b]);
            // Ids that left sort after every member, keeping their relative place.
            if (pa == place.end() || pb == place.end()) return pa != place.end() && pb == place.end();
            return pa->second < pb->second;
        });
        std::vector<std::string> ids;
        ids.reserve(n);
        for (std::size_t i : idx) ids.push_back(group.member_ids[i]);
        // The pairs can follow their ids only when there is exactly one for each.
        if (group.member_bits && group.member_bits->size() == n) {
            std::vector<std::pair<int, int>> bits;
            bits.reserve(n);
            for (std::size_t i : idx) bits.push_back((*group.member_bits)[i]);
            group.member_bits = std::move(bits);
        }
        group.member_ids = std::move(ids);
    }
}

// ---- samples ---------------------------------------------------------------------

// The member id of a channel id, converted into a kept buffer: batches
// arrive many times a second, and an id of plain ASCII needs no heap then.
const std::string& DigitalPlotWidget::lookup_key(const QString& channel_id) const {
    // The result refers to one shared buffer and holds only until the next call; use it at once or
    // copy it.
    std::string& out = lookup_;
    out.clear();
    for (const QChar c : channel_id) {
        if (c.unicode() >= 0x80) {
            // Starts over with the full UTF-8 conversion, replacing the characters copied so far,
            // so the result equals key() for the same id.
            out = channel_id.toStdString();
            return out;
        }
        out.push_back(static_cast<char>(c.unicode()));
    }
    return out;
}

// Samples for channels that are not members are dropped. New values can widen the value column, so
// its width is measured again, while the row plan and the name column stay valid.
void DigitalPlotWidget::on_samples(const QString& channel_id, const Samples& timestamps, const Samples& values) {
    Member* m = member(lookup_key(channel_id));
    if (!m || !timestamps || !values) return;
    m->buffer.append(*timestamps, *values);
    value_width_.reset();
    mark_dirty();
}

void DigitalPlotWidget::on_sample(const QString& channel_id, double timestamp, double value) {
    Member* m = member(lookup_key(channel_id));
    if (!m) return;
    m->buffer.append(timestamp, value);
    value_width_.reset();
    mark_dirty();
}

void DigitalPlotWidget::clear_data() {
    // In review the buffers hold the recorded series, which a clearing of live data must not
    // empty.
    if (review_) return;
    for (auto& [id, m] : members_) m.buffer.clear();
    value_width_.reset();
    mark_dirty();
}

std::optional<ChannelHistory> DigitalPlotWidget::channel_history(const QString& channel_id) const {
    const Member* m = member(key(channel_id));
    if (!m || m->buffer.empty()) return std::nullopt;
    const auto times = m->buffer.times();
    const auto values = m->buffer.values();
    // Copied out, because the buffer goes on changing with each new batch. The result holds the
    // kept runs, not every sample that arrived.
    return ChannelHistory{make_shared_array(std::vector<double>(times.begin(), times.end())),
                          make_shared_array(std::vector<double>(values.begin(), values.end())),
                          {}};
}

void DigitalPlotWidget::backfill_history(const QString& channel_id, const ChannelHistory& history) {
    // Live history must not mix into the recorded series on display.
    if (review_ || !history.timestamps || history.timestamps->empty() || !history.values) return;
    on_samples(channel_id, history.timestamps, history.values);
}

const DigitalRunBuffer* DigitalPlotWidget::buffer(const QString& channel_id) const {
    const Member* m = member(key(channel_id));
    return m ? &m->buffer : nullptr;
}

// The span from the earliest first sample to the latest last one, absent when no member has
// samples: members covering 2 to 5 and 1 to 4 give 1 to 5. It reads only the ends of each buffer,
// so it relies on times being in ascending order.
std::optional<std::pair<double, double>> DigitalPlotWidget::data_extent() const {
    std::optional<std::pair<double, double>> out;
    for (const auto& [id, m] : members_) {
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
    // The live samples go with their members; they are not set aside for the return from review.
    members_.clear();
    order_.clear();
    set_selected({});
    select_anchor_.reset();
    end_row_drag();
    layout_changed();
}

void DigitalPlotWidget::show_static(const QString& channel_id, const QString& label, const ViewStyle& style,
                                    const Samples& times, const Samples& values,
                                    const std::optional<review::ReviewSeriesMeta>&) {
    // The first series shown switches the widget over and empties it; later ones join the rows
    // already there.
    if (!review_) enter_review();
    add_channel(channel_id, label, style);
    Member* m = member(key(channel_id));
    if (!m) return;
    // add_channel keeps the buffer of a channel already shown, so without this a second call would
    // append the series to the earlier one.
    m->buffer.clear();
    if (times && values) m->buffer.append(*times, *values);
    value_width_.reset();
    // Fitted again with each series, as each may extend the recorded span; a synchronized plot
    // leaves its range alone.
    if (!synchronized_) fit_review_range();
    mark_dirty();
    realign();
}

// Leaves the plot empty: live channels have to be added again. Following resumes without a fixed
// window, while aliases, row configuration and buses are kept.
void DigitalPlotWidget::exit_review() {
    if (!review_) return;
    review_ = false;
    members_.clear();
    order_.clear();
    capture_boundaries_.clear();
    set_selected({});
    select_anchor_.reset();
    end_row_drag();
    following_ = true;
    follow_window_.reset();
    layout_changed();
}

std::vector<std::pair<QString, ViewStyle>> DigitalPlotWidget::review_styles() const {
    std::vector<std::pair<QString, ViewStyle>> out;
    // at() relies on order_ and members_ holding the same ids; an id in order_ alone would make it
    // throw.
    for (const std::string& id : order_) out.emplace_back(QString::fromStdString(id), members_.at(id).style);
    return out;
}

QString DigitalPlotWidget::review_label(const QString& channel_id) const {
    const Member* m = member(key(channel_id));
    // Falls back to the id, where label_of gives an empty text.
    return m ? m->label : channel_id;
}

void DigitalPlotWidget::set_time_origin(std::optional<double> wall_epoch) {
    wall_origin_ = wall_epoch;
    // The tick texts may be wall-clock times counted from this origin, so the kept ones no longer
    // apply.
    ticks_valid_ = false;
    mark_dirty();
}

void DigitalPlotWidget::set_capture_boundaries(const std::vector<double>& times) {
    capture_boundaries_ = times;
    mark_dirty();
}

// ---- row configuration and buses ----------------------------------------------------

DigitalMemberConfig DigitalPlotWidget::digital_config_for(const QString& channel_id) const {
    return digital_.config_for(key(channel_id));
}

void DigitalPlotWidget::set_digital_config(const QString& channel_id, const DigitalMemberConfig& config) {
    const std::string id = key(channel_id);
    // A configuration is accepted only for a present member, in contrast to load_digital_settings,
    // which takes a stored record whole.
    if (!member(id)) return;
    digital_.set_config(id, config);
    layout_changed();
    realign();
}

JsonValue::Object DigitalPlotWidget::digital_settings() const { return digital_.to_dict(); }

void DigitalPlotWidget::load_digital_settings(const JsonValue& data) {
    digital_.load(data);
    layout_changed();
}

// Replaces the whole grouping. If two groups name the same member, or share a parent name, the
// later one wins in the lookup.
void DigitalPlotWidget::set_bus_groups(const std::vector<DigitalBusGroup>& groups) {
    bus_groups_.clear();
    member_bus_.clear();
    std::vector<std::string> parents;
    for (const DigitalBusGroup& group : groups) {
        for (const std::string& id : group.member_ids) member_bus_[id] = group.parent_name;
        parents.push_back(group.parent_name);
        bus_groups_[group.parent_name] = group;
    }
    // Drops what the presentation holds for buses that are not in the new set.
    digital_.prune_buses(parents);
    layout_changed();
    realign();
}

void DigitalPlotWidget::set_value_aliases(const QString& channel_id,
                                          const std::map<std::int64_t, std::string>& aliases) {
    const std::string id = key(channel_id);
    if (!member(id)) return;
    // The new table replaces the old one entirely, so a value missing from it loses its earlier
    // alias.
    aliases_[id] = aliases;
    layout_changed();
}

// ---- look ---------------------------------------------------------------------------

PlotTheme DigitalPlotWidget::theme() const {
    PlotTheme out;
    out.time_format = time_format_;
    return out;
}

// Only the time format is taken from the theme, with an unknown one falling back to seconds. Rows
// and columns do not depend on it, so the ticks alone are rebuilt.
void DigitalPlotWidget::apply_theme(const PlotTheme& theme) {
    time_format_ = known_format(theme.time_format) ? theme.time_format : std::string(TIME_SECONDS);
    ticks_valid_ = false;
    mark_dirty();
}

void DigitalPlotWidget::set_legend_settings(const LegendSettings& settings) {
    // Equal settings return early, which saves rebuilding the layout and realigning the dashboard
    // for nothing.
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
    // Acts at this one stage, so legend and row configuration are already in place when the
    // members are added.
    if (stage != RecordStage::BeforeMembers) return;
    load_legend_settings(legend_record(stored.legend));
    // An empty record leaves the present row configuration untouched instead of loading nothing
    // over it.
    if (!stored.digital.empty()) load_digital_settings(JsonValue(stored.digital));
}

void DigitalPlotWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    realign();
}

void DigitalPlotWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Cleared here as well because layout_changed leaves the ticks alone, and the room their
        // texts need changes with the font.
        ticks_valid_ = false;
        layout_changed();
        realign();
    }
}

void DigitalPlotWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The ticks depend on the timeline's width; the row plan and the column widths are kept
    // through a resize.
    ticks_valid_ = false;
    mark_dirty();
    realign();
}

}  // namespace kelvara::ui
