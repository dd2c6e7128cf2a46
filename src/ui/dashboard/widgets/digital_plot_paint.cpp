// How the Digital Plot lays out and paints its surface: the name column, the
// value column, the row scrollbar strip, the timeline with one row per
// displayed member or bus header, the time axis and the hover cursor.
#include "ui/dashboard/widgets/digital_plot.h"

#include "shared/number_format.h"
#include "shared/value_base.h"
#include "ui/dashboard/timeline_alignment.h"
#include "ui/dashboard/widgets/analog_curve_style.h"
#include "ui/dashboard/widgets/digital_plot_constants.h"
#include "ui/dashboard/widgets/digital_plot_shapes.h"
#include "ui/dashboard/widgets/time_format.h"
#include "ui/row_drag.h"
#include "ui/text_convert.h"

#include <QPainter>
#include <QPaintEngine>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvara::ui {

namespace {

// An empty or unparsable colour falls back to the first seven characters of the first fallback
// entry. Opacity is a percentage, clamped before it becomes alpha, so 50 gives 0.5 and 130 gives
// 1.0.
QColor pen_color(const ViewStyle& style) {
    QColor color(style.color.empty() ? QString::fromLatin1(FALLBACK_COLORS[0].data(), 7) : qtext(style.color));
    if (!color.isValid()) color = QColor(QString::fromLatin1(FALLBACK_COLORS[0].data(), 7));
    color.setAlphaF(std::clamp(style.opacity, 0, 100) / 100.0);
    return color;
}

// The width is raised to at least 1, and a line style that is not listed draws solid.
QPen row_pen(const ViewStyle& style) {
    QPen pen(pen_color(style));
    pen.setWidthF(std::max(1, style.width));
    const auto listed = listed_pen_style(style.line_style);
    set_pen_style(pen, listed.value_or(Qt::SolidLine));
    return pen;
}

// A marker name missing from the list means no marker at all. The clip decision in row_needs_clip
// and the marker pass of the waveform both ask here, so they agree on which rows have markers.
bool draws_marker(const std::string& marker) {
    return std::find(MARKER_SHAPES.begin(), MARKER_SHAPES.end(), marker) != MARKER_SHAPES.end();
}

// Bus headers have no member style of their own, so their waveform takes its ink from this one
// shared default.
const ViewStyle& default_view_style() {
    static const ViewStyle style;
    return style;
}

// Whether lines the painter draws with `pen` cover whole pixels, each pixel
// once or many times alike: an opaque solid pen one pixel wide without
// antialiasing, on the raster engine, shifted by whole pixels only.
bool draws_whole_pixels(QPainter& p, const QPen& pen) {
    const QTransform& t = p.deviceTransform();
    return p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster && pen.style() == Qt::SolidLine &&
           pen.widthF() <= 1.0 && pen.brush().style() == Qt::SolidPattern && pen.color().alpha() == 255 &&
           p.opacity() == 1.0 && !p.testRenderHint(QPainter::Antialiasing) &&
           p.compositionMode() == QPainter::CompositionMode_SourceOver && t.type() <= QTransform::TxTranslate &&
           t.dx() == std::floor(t.dx());
}

// Whether a prepared text fits its rectangle, where QPainter::drawText would
// not clip it.
bool fits(const PreparedText& text, const QRectF& rect) {
    return text.width <= rect.width() && text.height <= rect.height();
}

// Draws a prepared text as drawText(rect, flags, text) does: one that does
// not fit is clipped to the rectangle by drawText itself.
void draw_text(QPainter& p, const QRectF& rect, int flags, const PreparedText& text) {
    if (text.empty()) return;
    if (fits(text, rect)) {
        draw_prepared(p, rect, flags, text);
    } else {
        p.drawText(rect, flags, text.text.text());
    }
}

}  // namespace

// ---- layout ------------------------------------------------------------------------------

const std::vector<RowPlacement>& DigitalPlotWidget::row_geometry() const {
    // The plan is rebuilt lazily. Whatever changes the row order, the bus membership, the groups
    // or the digital settings has to clear plan_valid_, or painting and column measuring go on
    // with the old rows.
    if (!plan_valid_) {
        plan_ = digital_row_plan(order_, member_bus_, bus_groups_, digital_);
        plan_valid_ = true;
    }
    return plan_;
}

QString DigitalPlotWidget::legend_label(const std::string& id) const {
    const Member* m = member(id);
    if (!m) return {};
    // The converted name is stored in the member on first use, so a change of label or legend
    // settings shows up only once m->legend is reset.
    if (!m->legend) m->legend = qtext(legend_settings_.legend_name(m->label.toStdString()));
    return *m->legend;
}

// Null both for a member that is in no bus and for one whose bus has no group entry, so callers
// such as the indent logic treat the two alike.
const DigitalBusGroup* DigitalPlotWidget::bus_of(const std::string& id) const {
    const auto bus = member_bus_.find(id);
    if (bus == member_bus_.end()) return nullptr;
    const auto group = bus_groups_.find(bus->second);
    return group == bus_groups_.end() ? nullptr : &group->second;
}

// Measures every planned row once and caches the result in name_width_. The cache has to be reset
// when the font, a label or the set of rows changes. An empty plot returns the minimum without
// filling the cache.
int DigitalPlotWidget::name_area_width() const {
    if (order_.empty()) return NAME_AREA_MIN_WIDTH;
    if (name_width_) return *name_width_;
    const QFontMetricsF metrics(font());
    QFont bold = font();
    bold.setBold(true);
    const QFontMetricsF bold_metrics(bold);
    double widest = 0.0;
    const std::string_view prefix = BUS_ROW_PREFIX;
    for (const RowPlacement& row : row_geometry()) {
        if (row.id.starts_with(prefix)) {
            const std::string parent = row.id.substr(prefix.size());
            const auto group = bus_groups_.find(parent);
            const QString label = qtext(group == bus_groups_.end() ? parent : group->second.label);
            // Headers are painted bold behind a fold triangle, so they are measured with the bold
            // metrics plus the triangle's width; the plain metrics would come out too narrow.
            widest = std::max(widest, bold_metrics.horizontalAdvance(label) + BUS_TRIANGLE_WIDTH);
        } else {
            const double indent = bus_of(row.id) ? NAME_AREA_INDENT : 0.0;
            widest = std::max(widest, metrics.horizontalAdvance(legend_label(row.id)) + indent);
        }
    }
    // Rounding up before adding the margins keeps a fractional width from cutting the label: 80.3
    // px counts as 81, plus one margin on each side, and then the bounds apply.
    const int width = std::clamp(static_cast<int>(std::ceil(widest)) + 2 * NAME_AREA_MARGIN, NAME_AREA_MIN_WIDTH,
                                 NAME_AREA_MAX_WIDTH);
    name_width_ = width;
    return width;
}

// The width follows the newest values rather than the hovered ones, so moving the cursor does not
// shift the timeline. It stays as cached until value_width_ is reset.
int DigitalPlotWidget::value_area_width() const {
    if (order_.empty()) return 0;
    if (value_width_) return *value_width_;
    double widest = 0.0;
    for (const RowPlacement& row : row_geometry()) widest = std::max(widest, sizing_width(row.id));
    // Zero is kept as zero instead of being raised to the minimum: when no row has a value text,
    // the column takes no room.
    const int width = widest <= 0.0 ? 0
                                    : std::clamp(static_cast<int>(std::ceil(widest)) + 2 * VALUE_AREA_MARGIN,
                                                 VALUE_AREA_MIN_WIDTH, VALUE_AREA_MAX_WIDTH);
    value_width_ = width;
    return width;
}

// The scrollbar's width counts only while its strip is reserved, so the timeline's left edge moves
// when row overflow starts or ends. update_row_scrollbar handles that change.
int DigitalPlotWidget::natural_timeline_left() const {
    return name_area_width() + value_area_width() + (sb_reserved_ ? row_scrollbar_->sizeHint().width() : 0);
}

// A negative origin counts as 0. The cached ticks are dropped because a moved left edge changes
// the timeline's width, on which they depend.
void DigitalPlotWidget::set_timeline_origin(int origin_px) {
    timeline_origin_ = std::max(0, origin_px);
    ticks_valid_ = false;
    mark_dirty();
}

// The shared origin can push the timeline to the right but cannot pull it over the columns: with a
// natural left of 150, an origin of 120 gives 150 and one of 200 gives 200.
int DigitalPlotWidget::timeline_left() const { return std::max(natural_timeline_left(), timeline_origin_); }

int DigitalPlotWidget::timeline_width() const { return std::max(0, width() - timeline_left()); }

// Linear and not clamped: for a range of 10 to 20 on a timeline 400 px wide starting at 100, t =
// 15 gives 300 and t = 25 gives 700. Callers compare the result with the edges themselves. An
// empty range or a timeline without width maps everything to the left edge.
double DigitalPlotWidget::x_to_pixel(double t) const {
    const auto [x_min, x_max] = x_range_;
    const double left = timeline_left();
    const double w = timeline_width();
    if (!(x_max > x_min) || w <= 0) return left;
    return left + (t - x_min) / (x_max - x_min) * w;
}

// The mapping of x_to_pixel for a whole series, with the geometry and the scale worked out once.
// The two must stay in step, since drawn_span takes its limits from x_to_pixel while the segments
// come from here.
void DigitalPlotWidget::map_pixels(std::span<const double> times, std::vector<double>& xs) const {
    xs.resize(times.size());
    const auto [x_min, x_max] = x_range_;
    const double left = timeline_left();
    const double w = timeline_width();
    if (!(x_max > x_min) || w <= 0) {
        std::fill(xs.begin(), xs.end(), left);
        return;
    }
    const double k = w / (x_max - x_min);
    for (std::size_t i = 0; i < times.size(); ++i) xs[i] = left + (times[i] - x_min) * k;
}

const std::vector<AxisTick>& DigitalPlotWidget::time_axis_ticks() const {
    // These names are references into ticks_key_, so the assignments below store the new key.
    auto& [x_min, x_max, w, format, origin] = ticks_key_;
    const double width_now = timeline_width();
    // The key is compared as well as the flag because the timeline's width follows the widget's
    // size and the column widths, which can change without anyone clearing ticks_valid_.
    if (!ticks_valid_ || x_min != x_range_.first || x_max != x_range_.second || w != width_now ||
        format != time_format_ || origin != wall_origin_) {
        kelvara::ui::time_axis_ticks(x_range_.first, x_range_.second, width_now, time_format_, wall_origin_,
                                     MIN_TICK_SPACING_PX, ticks_);
        x_min = x_range_.first;
        x_max = x_range_.second;
        w = width_now;
        format = time_format_;
        origin = wall_origin_;
        ticks_valid_ = true;
    }
    return ticks_;
}

// Only the seconds format has a unit. Its SI prefix follows the visible span, so a prefix of "m"
// reads "ms".
QString DigitalPlotWidget::time_axis_unit() const {
    if (time_format_ != "seconds") return {};
    return qtext(si_time_scale(x_range_.second - x_range_.first).second + "s");
}

// The axis sits right below the last row until the rows outgrow the widget, then stays at the
// bottom. With a height of 300 and an axis strip of 30, rows ending at 120 give 120 and rows
// ending at 500 give 270. paintEvent works out its own top by the same formula, so change both
// together.
double DigitalPlotWidget::axis_top() const {
    const auto& rows = row_geometry();
    const double content = rows.empty() ? 0.0 : rows.back().top + rows.back().height;
    return std::min(content, std::max(0.0, height() - TIME_AXIS_HEIGHT));
}

// ---- samples to draw ----------------------------------------------------------------------

void DigitalPlotWidget::visible_into(const std::string& id, StepSeries& out) const {
    // Cleared before the lookup, so an unknown id leaves an empty series and not the samples of
    // the row painted before it in the same scratch.
    out.clear();
    const Member* m = member(id);
    if (!m) return;
    const auto times = m->buffer.times();
    const auto [lo, hi] = window_slice(times, x_range_.first, x_range_.second);
    m->buffer.reduce(lo, hi, out);
}

void DigitalPlotWidget::visible_raw_into(const std::string& id, StepSeries& out,
                                         std::vector<std::size_t>& stride) const {
    out.clear();
    const Member* m = member(id);
    if (!m) return;
    const auto times = m->buffer.times();
    const auto values = m->buffer.values();
    const auto [lo, hi] = window_slice(times, x_range_.first, x_range_.second);
    // The stride holds offsets from lo, not buffer indices, hence the lo + i below. The cap bounds
    // the number of markers a row can draw.
    cap_stride(hi - lo, MAX_DIGITAL_MARKERS, stride);
    out.times.reserve(stride.size());
    out.values.reserve(stride.size());
    for (std::size_t i : stride) {
        out.times.push_back(times[lo + i]);
        out.values.push_back(values[lo + i]);
    }
}

StepSeries DigitalPlotWidget::visible_samples(const QString& channel_id) const {
    StepSeries out;
    visible_into(channel_id.toStdString(), out);
    return out;
}

StepSeries DigitalPlotWidget::visible_samples_raw(const QString& channel_id) const {
    StepSeries out;
    std::vector<std::size_t> stride;
    visible_raw_into(channel_id.toStdString(), out, stride);
    return out;
}

// The horizontal extent a row may paint: from its first to its last sample, cut to the timeline.
// It uses the ends of the whole buffer, so a value held since before the window still starts at
// the left edge. With a timeline from 100 to 500 and samples from 60 to 300 px, the span is 100 to
// 300. Absent when the samples lie off screen or cover no width, as a single sample does.
std::optional<std::pair<double, double>> DigitalPlotWidget::drawn_span(const DigitalRunBuffer& buffer) const {
    if (buffer.empty()) return std::nullopt;
    const double left = std::max<double>(timeline_left(), x_to_pixel(buffer.times().front()));
    const double right = std::min<double>(width(), x_to_pixel(buffer.times().back()));
    if (!(right > left)) return std::nullopt;
    return std::pair{left, right};
}

// ---- texts -------------------------------------------------------------------------------------

QString DigitalPlotWidget::number_text(const std::string& id, double value) const {
    const Member* m = member(id);
    return qtext(format_value(value, m ? m->style.base : std::string(DEFAULT_BASE)));
}

// For the value 3 with the alias Run, NUMERIC gives "3", TEXT gives "Run" and the remaining mode
// "3 (Run)", assuming a base that prints 3 as 3. Without an alias, or with an empty one, the modes
// that would show it fall back to the number.
QString DigitalPlotWidget::segment_text(const std::string& id, double value) const {
    const DigitalDisplayMode mode = digital_.config_for(id).display_mode;
    if (mode == DigitalDisplayMode::NONE) return {};
    const QString number = number_text(id, value);
    if (mode == DigitalDisplayMode::NUMERIC) return number;
    std::string alias;
    if (const auto k = alias_key(value)) {
        if (const auto found = aliases_.find(id); found != aliases_.end()) {
            if (const auto a = found->second.find(*k); a != found->second.end()) alias = a->second;
        }
    }
    if (alias.empty()) return number;
    if (mode == DigitalDisplayMode::TEXT) return qtext(alias);
    return number + QStringLiteral(" (") + qtext(alias) + QLatin1Char(')');
}

QString DigitalPlotWidget::member_value_text(const std::string& id, std::optional<double> value) const {
    if (!value) return {};
    // NONE hides the texts inside the waveform, but the value column still shows the plain number.
    if (digital_.config_for(id).display_mode == DigitalDisplayMode::NONE) return number_text(id, *value);
    return segment_text(id, *value);
}

// The value the row draws at t: the sample held then (the last one at or
// before t), so the readout agrees with the step drawing right up to a
// transition.
std::optional<double> DigitalPlotWidget::value_at(const std::string& id, double t) const {
    const Member* m = member(id);
    if (!m || m->buffer.empty()) return std::nullopt;
    const auto times = m->buffer.times();
    if (t < times.front() || t > times.back()) return std::nullopt;
    const auto it = std::upper_bound(times.begin(), times.end(), t);
    return m->buffer.values()[static_cast<std::size_t>(it - times.begin()) - 1];
}

namespace {
std::optional<double> latest(const DigitalRunBuffer* buffer) {
    if (!buffer || buffer->empty()) return std::nullopt;
    return buffer->values().back();
}
}  // namespace

// The width of a row's text in the value column sized to its newest value.
double DigitalPlotWidget::sizing_width(const std::string& row_id) const {
    const std::string_view prefix = BUS_ROW_PREFIX;
    if (!row_id.starts_with(prefix)) {
        const Member* m = member(row_id);
        const auto v = latest(m ? &m->buffer : nullptr);
        return v ? member_text(row_id, *v).width : 0.0;
    }
    // This form of assign copies row_id from the given position to its end, which leaves the bus
    // name, and reuses the scratch string's storage.
    scratch_.key.assign(row_id, prefix.size());
    const auto group = bus_groups_.find(scratch_.key);
    if (group == bus_groups_.end() || !group->second.member_bits) return 0.0;
    const auto& bits = *group->second.member_bits;
    double sum = 0.0;
    bool any = false;
    for (std::size_t i = 0; i < group->second.member_ids.size() && i < bits.size(); ++i) {
        const Member* m = member(group->second.member_ids[i]);
        if (const auto v = latest(m ? &m->buffer : nullptr)) {
            // Each member is shifted to its lowest bit in the bus word: values 3 and 1 at bits 0
            // and 4 give 3 + 1 * 16 = 19. ids and bits are paired by index, so the loop stops at
            // the shorter list.
            sum += *v * std::ldexp(1.0, bits[i].first);
            any = true;
        }
    }
    return any ? bus_text(scratch_.key, sum).width : 0.0;
}

std::optional<double> DigitalPlotWidget::bus_value_at(const std::string& parent, double t) const {
    const auto group = bus_groups_.find(parent);
    if (group == bus_groups_.end() || !group->second.member_bits) return std::nullopt;
    const auto& bits = *group->second.member_bits;
    double sum = 0.0;
    bool any = false;
    for (std::size_t i = 0; i < group->second.member_ids.size() && i < bits.size(); ++i) {
        // A member without a value at t is left out of the sum, which amounts to counting it as 0.
        // The result is absent only when no member has a value there.
        if (const auto v = value_at(group->second.member_ids[i], t)) {
            sum += *v * std::ldexp(1.0, bits[i].first);
            any = true;
        }
    }
    return any ? std::optional<double>(sum) : std::nullopt;
}

// Builds the text that painted_value takes from the caches. Both have to pick the same value and
// the same formatting for a row, so a change to one belongs in the other.
QString DigitalPlotWidget::painted_value_text(const std::string& row_id) const {
    if (!hover_x_) return {};
    const std::string_view prefix = BUS_ROW_PREFIX;
    if (!row_id.starts_with(prefix)) return member_value_text(row_id, value_at(row_id, *hover_x_));
    const auto sum = bus_value_at(row_id.substr(prefix.size()), *hover_x_);
    return sum ? qtext(format_number(*sum)) : QString();
}

const PreparedText& DigitalPlotWidget::member_text(const std::string& id, double value) const {
    static const PreparedText none;
    const Member* m = member(id);
    if (!m) return none;
    // Entries are looked up by value and font only. Anything else the text depends on, such as
    // display mode, base or aliases, has to empty value_texts when it changes, or old texts stay
    // on screen.
    return m->value_texts.get(value_key(value), font(), [&] { return member_value_text(id, value); });
}

const PreparedText& DigitalPlotWidget::bus_text(const std::string& parent, double value) const {
    // The subscript creates the cache of a bus on its first lookup. Bus totals use the general
    // number format, since a bus has no base setting here.
    return bus_texts_[parent].get(value_key(value), font(), [&] { return qtext(format_number(value)); });
}

// Null while nothing is hovered or the row has no value at the cursor. The pointer refers to an
// entry of a text cache, so the caller does not own it.
const PreparedText* DigitalPlotWidget::painted_value(const std::string& row_id) const {
    if (!hover_x_) return nullptr;
    const std::string_view prefix = BUS_ROW_PREFIX;
    if (!row_id.starts_with(prefix)) {
        const auto v = value_at(row_id, *hover_x_);
        return v ? &member_text(row_id, *v) : nullptr;
    }
    scratch_.key.assign(row_id, prefix.size());
    const auto sum = bus_value_at(scratch_.key, *hover_x_);
    return sum ? &bus_text(scratch_.key, *sum) : nullptr;
}

const QPen& DigitalPlotWidget::palette_pen(QPen& slot, const QColor& color, Qt::PenStyle style, double width) const {
    // The slot is rebuilt only when its look changes, which saves making pens on every paint. The
    // returned reference is the slot itself, so asking the same slot for another look also changes
    // the pen that earlier callers still hold.
    if (slot.color() != color || slot.style() != style || slot.widthF() != width) {
        slot = QPen(QBrush(color), width, style);
    }
    return slot;
}

const DigitalPlotWidget::RowInk& DigitalPlotWidget::ink_for(const ViewStyle& style, std::optional<RowInk>& slot) const {
    // The ink is built once per slot, so a style change has to reset the slot. Markers keep a one
    // pixel outline however wide the line is.
    if (!slot) {
        RowInk ink;
        ink.line = row_pen(style);
        const QColor color = pen_color(style);
        ink.marker_pen = QPen(color, 1);
        ink.marker_brush = QBrush(color);
        QColor fill = ink.line.color();
        // The fill's alpha is multiplied with that of the line, so a half transparent row gets a
        // busy block at half of BUSY_FILL_ALPHA.
        fill.setAlphaF(fill.alphaF() * BUSY_FILL_ALPHA);
        ink.busy_fill = QBrush(fill);
        slot = std::move(ink);
    }
    return *slot;
}

// ---- frame ---------------------------------------------------------------------------------------

double DigitalPlotWidget::update_row_scrollbar(double content_height, double viewport_height) {
    // Content of 500 in a viewport of 300 leaves 200 to scroll, which becomes the scrollbar's
    // range further down; content that fits gives 0 and hides the bar.
    const double max_scroll = std::max(0.0, content_height - viewport_height);
    const bool overflow = max_scroll > 0;
    // Reserving or freeing the strip moves the timeline's left edge, so the ticks are dropped and
    // a repaint is requested. It happens only on the change itself; doing it on each paint would
    // keep the widget repainting.
    if (overflow != sb_reserved_) {
        sb_reserved_ = overflow;
        ticks_valid_ = false;
        mark_dirty();
        // This runs in the middle of a paint, so realigning the dashboard waits for the event
        // loop. With the widget as context object, the call is dropped if the widget is destroyed
        // first.
        QTimer::singleShot(0, this, [this] { realign_dashboard(this); });
    }
    if (!overflow) {
        row_scroll_px_ = 0.0;
        row_scrollbar_->hide();
        return 0.0;
    }
    // Folding a bus, removing rows or enlarging the widget can leave the old offset beyond the
    // end, so it is brought back into range before use.
    row_scroll_px_ = std::clamp(row_scroll_px_, 0.0, max_scroll);
    const int sb_width = row_scrollbar_->sizeHint().width();
    row_scrollbar_->setGeometry(timeline_left() - sb_width, 0, sb_width,
                                static_cast<int>(std::lround(viewport_height)));
    {
        // Without the blocker, setRange and setValue could emit valueChanged from within the paint
        // and feed the rounded position back as if the user had scrolled.
        const QSignalBlocker block(row_scrollbar_);
        row_scrollbar_->setRange(0, static_cast<int>(std::lround(max_scroll)));
        row_scrollbar_->setPageStep(std::max(1, static_cast<int>(std::lround(viewport_height))));
        row_scrollbar_->setSingleStep(DEFAULT_ROW_HEIGHT);
        row_scrollbar_->setValue(static_cast<int>(std::lround(row_scroll_px_)));
    }
    row_scrollbar_->show();
    row_scrollbar_->raise();
    return row_scroll_px_;
}

// Paints back to front: background, capture boundaries, rows, a dragged row, then the column
// lines, the time axis and the hover cursor. The first part works in content coordinates shifted
// by the scroll offset, the rest in widget coordinates. An empty plot shows only its hint and
// skips the layout.
void DigitalPlotWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    const QPen& text_pen = palette_pen(text_pen_, palette().color(QPalette::Text));
    const QPen& mid_pen = palette_pen(mid_pen_, palette().color(QPalette::Mid));
    if (order_.empty()) {
        row_scrollbar_->hide();
        p.setPen(mid_pen);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("No variables on this Digital Plot"));
        return;
    }
    const auto& rows = row_geometry();
    const double content = rows.empty() ? 0.0 : rows.back().top + rows.back().height;
    const double viewport = std::max(0.0, height() - TIME_AXIS_HEIGHT);
    const double top = std::min(content, viewport);
    // Must come before the timeline's left edge is read: it may reserve or free the scrollbar
    // strip, and everything below has to use the edge that results.
    const double s = update_row_scrollbar(content, viewport);
    const double L = timeline_left();

    // Rows that all show unscrolled draw inside their own rectangles; rows
    // that scroll, or a dragged row's ghost, need the clip of the viewport.
    const bool clip = plain_painting_ || content > top || s != 0.0 || row_drag_active_;
    if (clip) {
        p.save();
        p.setClipRect(QRectF(0, 0, width(), top));
        p.translate(0, -s);
    }
    paint_boundaries(p, 0, content);
    for (const RowPlacement& row : rows) {
        // Rows outside the scrolled viewport are skipped. With an offset of 40 and a top of 200
        // the visible content is 40 to 240: a row from 0 to 30 is skipped, while one ending
        // exactly at 40 is still painted.
        if (row.top + row.height < s || row.top > s + top) continue;
        paint_row(p, row);
    }
    paint_drag(p);
    if (clip) p.restore();

    p.setPen(mid_pen);
    const double bottom = top + TIME_AXIS_HEIGHT;
    // Drawn only when something separates the names from the timeline; otherwise it would fall on
    // the timeline's own edge line.
    if (name_area_width() < L) p.drawLine(QLineF(name_area_width(), 0, name_area_width(), bottom));
    p.drawLine(QLineF(L, 0, L, bottom));
    // The boundaries are continued through the axis strip in a second call, because the first one
    // was scrolled and clipped together with the rows.
    paint_boundaries(p, top, bottom);
    paint_time_axis(p, top);
    if (hover_x_) {
        const double x = x_to_pixel(*hover_x_);
        if (x >= L && x <= width()) {
            p.setPen(palette_pen(hover_pen_, text_pen.color(), Qt::DashLine));
            p.drawLine(QLineF(x, 0, x, bottom));
        }
    }
}

void DigitalPlotWidget::paint_boundaries(QPainter& p, double y0, double y1) {
    if (capture_boundaries_.empty()) return;
    p.setPen(palette_pen(boundary_pen_, palette().color(QPalette::Text), Qt::SolidLine, 2.0));
    const double L = timeline_left();
    for (double t : capture_boundaries_) {
        const double x = x_to_pixel(t);
        // A boundary outside the visible range maps past the edges, and without this check its
        // line would run through the name and value columns.
        if (x < L || x > width()) continue;
        p.drawLine(QLineF(x, y0, x, y1));
    }
}

// Whether a row's drawing can leave its rectangle right of the timeline's
// left edge, so that it needs a clip of its own: wide pens and markers reach
// past the edge and past the band, and a band squeezed to the whole row
// height draws on the next row's first line. Texts stay inside their band
// (one that does not fit is clipped to it).
bool DigitalPlotWidget::row_needs_clip(const RowPlacement& row) const {
    if (plain_painting_) return true;
    // Here the band takes the whole row, as paint_row does when the padding leaves no height, so
    // the bottom line lands on the next row.
    if (row.height <= 2 * ROW_PADDING) return true;
    const std::string_view prefix = BUS_ROW_PREFIX;
    if (row.id.starts_with(prefix)) return false;
    const Member* m = member(row.id);
    return m && (m->style.width > 1 || draws_marker(m->style.marker));
}

// Paints one row in content coordinates: the selection background, the name or bus header, the
// hovered value and last the waveform. The columns come before the waveform's clip, which would
// cut them off.
void DigitalPlotWidget::paint_row(QPainter& p, const RowPlacement& row) {
    const double top = row.top;
    const double h = row.height;
    const std::string_view prefix = BUS_ROW_PREFIX;
    const bool header = row.id.starts_with(prefix);
    const double L = timeline_left();
    const int name_w = name_area_width();
    const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    const QPen* text_pen = &palette_pen(text_pen_, palette().color(QPalette::Text));
    if (!header && selected_.contains(row.id)) {
        p.fillRect(QRectF(0, top, L, h), palette().color(group, QPalette::Highlight));
        text_pen = &palette_pen(highlight_pen_, palette().color(group, QPalette::HighlightedText));
    }
    p.setPen(*text_pen);
    if (header) {
        // An alias for the shared scratch string, valid only up to the painted_value call below,
        // which overwrites it for headers.
        std::string& parent = scratch_.key;
        parent.assign(row.id, prefix.size());
        const double m = top + h / 2.0;
        const double x = 5.0;
        p.setPen(Qt::NoPen);
        const QColor& fill = palette().color(QPalette::Text);
        if (text_brush_.style() != Qt::SolidPattern || text_brush_.color() != fill) text_brush_ = QBrush(fill);
        p.setBrush(text_brush_);
        // A folded bus gets a triangle pointing right, an open one a triangle pointing down, both
        // centred on the row's middle.
        if (digital_.bus_folded(parent)) {
            const QPointF tri[3] = {QPointF(x, m - 4), QPointF(x, m + 4), QPointF(x + 4.8, m)};
            p.drawPolygon(tri, 3);
        } else {
            const QPointF tri[3] = {QPointF(x, m - 2.4), QPointF(x + 8, m - 2.4), QPointF(x + 4, m + 3.2)};
            p.drawPolygon(tri, 3);
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(*text_pen);
        QFont bold = font();
        bold.setBold(true);
        auto label = bus_labels_.find(parent);
        // The label is prepared once per bus in the bold font, so a change of font or bus label
        // has to drop its entry in bus_labels_.
        if (label == bus_labels_.end()) {
            const auto found = bus_groups_.find(parent);
            const QString text = qtext(found == bus_groups_.end() ? parent : found->second.label);
            label = bus_labels_.emplace(parent, prepare_text(text, bold)).first;
        }
        p.setFont(bold);
        // The label starts at 17, to the right of the triangle, and ends 5 px before the column's
        // edge, the same right margin that member names have.
        draw_text(p, QRectF(17, top, std::max(0, name_w - 22), h), Qt::AlignLeft | Qt::AlignVCenter, label->second);
        p.setFont(font());
    } else if (const Member* m = member(row.id)) {
        const double indent = bus_of(row.id) ? NAME_AREA_INDENT : 0.0;
        const double w = std::max(0.0, name_w - 10 - indent);
        // The elided name is stored with the width it was cut for, so it is redone when the name
        // column or the indent changes. A new name or font needs the cache reset.
        if (!m->elided || m->elided->first != w) {
            const QFontMetricsF metrics(font());
            m->elided.emplace(w, prepare_text(metrics.elidedText(legend_label(row.id), Qt::ElideMiddle, w), font()));
        }
        draw_text(p, QRectF(5 + indent, top, w, h), Qt::AlignLeft | Qt::AlignVCenter, m->elided->second);
    }
    if (L > name_w) {
        if (const PreparedText* value = painted_value(row.id); value && !value->empty()) {
            // The scrollbar lies directly left of the timeline, so its width is taken off. With a
            // name column of 120, a left edge of 200 and a strip of 14, the text box runs from 125
            // to 181, 5 px short of the bar at 186.
            const double strip = sb_reserved_ ? row_scrollbar_->sizeHint().width() : 0;
            p.setPen(*text_pen);
            draw_text(p, QRectF(name_w + 5, top, std::max(0.0, L - name_w - 10 - strip), h),
                      Qt::AlignLeft | Qt::AlignVCenter, *value);
        }
    }
    double band_top = top + ROW_PADDING;
    double band_bottom = top + h - ROW_PADDING;
    // A row no higher than its two paddings would leave an empty or inverted band, so the waveform
    // then uses the full row height.
    if (!(band_bottom > band_top)) {
        band_top = top;
        band_bottom = top + h;
    }
    const bool clip = row_needs_clip(row);
    if (clip) {
        p.save();
        // Intersecting keeps the viewport clip that paintEvent may have set; replacing it would
        // let a half scrolled row paint over the time axis.
        p.setClipRect(QRectF(L, top, std::max(0.0, width() - L), h), Qt::IntersectClip);
    }
    if (header) {
        // Taken afresh because the scratch string is shared. paint_bus_waveform receives it by
        // reference, so nothing it calls may write to scratch_.key while the bus is being painted.
        scratch_.key.assign(row.id, prefix.size());
        paint_bus_waveform(p, scratch_.key, band_top, band_bottom);
    } else {
        paint_member_waveform(p, row.id, band_top, band_bottom);
    }
    if (clip) p.restore();
}

// Boolean members become a two-level step line with optional markers and texts; other
// representations go to paint_bus_segments. The steps share the buffers in scratch_, so their
// order matters: xs and levels belong to whichever series was mapped last.
void DigitalPlotWidget::paint_member_waveform(QPainter& p, const std::string& id, double top, double bottom) {
    const Member* m = member(id);
    if (!m) return;
    PaintScratch& sc = scratch_;
    visible_into(id, sc.reduced);
    if (sc.reduced.times.empty()) return;
    const auto span = drawn_span(m->buffer);
    if (!span) return;
    const auto [left, right] = *span;
    map_pixels(sc.reduced.times, sc.xs);
    const DigitalMemberConfig config = digital_.config_for(id);
    const RowInk& ink = ink_for(m->style, m->ink);
    if (config.representation != DigitalRepresentation::BOOLEAN) {
        paint_bus_segments(p, sc.xs, sc.reduced.values, left, right, top, bottom, ink, &id, nullptr);
        return;
    }
    const auto levels_of = [&](std::span<const double> values, std::vector<double>& out) {
        out.resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Any non-zero finite value counts as high and is drawn at the band's top, so 5 looks
            // like 1. Non-finite values become NaN levels, which mark the breaks for the line and
            // are skipped by the markers.
            out[i] = !std::isfinite(values[i]) ? std::nan("") : (values[i] != 0.0 ? top : bottom);
        }
    };
    levels_of(sc.reduced.values, sc.levels);
    step_line_segments(sc.xs, sc.levels, left, right, sc.segments);
    // More segments than pixel columns: most of them land on pixels others
    // already cover, so draw each column's pixels once.
    const std::vector<LineSegment>* drawn = &sc.segments;
    if (!plain_painting_ && sc.segments.size() > static_cast<std::size_t>(timeline_width()) &&
        draws_whole_pixels(p, ink.line) &&
        collapse_step_lines(sc.segments, top, bottom, p.deviceTransform().dx(), sc.collapsed, sc.collapse)) {
        drawn = &sc.collapsed;
    }
    sc.lines.resize(static_cast<qsizetype>(drawn->size()));
    for (std::size_t i = 0; i < drawn->size(); ++i) {
        const LineSegment& s = (*drawn)[i];
        sc.lines[static_cast<qsizetype>(i)] = QLineF(s.x1, s.y1, s.x2, s.y2);
    }
    p.setPen(ink.line);
    p.setBrush(Qt::NoBrush);
    if (!sc.lines.isEmpty()) p.drawLines(sc.lines);

    if (draws_marker(m->style.marker)) {
        // Markers stand on the kept samples before step reduction, under a cap of their own.
        // Mapping them overwrites xs and levels, which the line no longer needs by now.
        visible_raw_into(id, sc.raw, sc.stride);
        std::vector<double>& mx = sc.xs;
        map_pixels(sc.raw.times, mx);
        levels_of(sc.raw.values, sc.levels);
        p.setPen(ink.marker_pen);
        p.setBrush(ink.marker_brush);
        for (std::size_t i = 0; i < mx.size(); ++i) {
            // The half pixel of tolerance keeps a marker that sits on the first or last sample
            // from being lost to rounding.
            if (!std::isfinite(sc.levels[i]) || mx[i] < left - 0.5 || mx[i] > right + 0.5) continue;
            draw_marker_shape(p, m->style.marker, mx[i], sc.levels[i], m->style.marker_size);
        }
        p.setBrush(Qt::NoBrush);
        // The text loop below pairs xs with the reduced values by index, so the reduced positions
        // have to be restored after the marker pass.
        map_pixels(sc.reduced.times, sc.xs);
    }
    if (config.display_mode == DigitalDisplayMode::NONE) return;
    p.setPen(palette_pen(text_pen_, palette().color(QPalette::Text)));
    const std::size_t n = sc.xs.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double seg_left = std::max(left, sc.xs[i]);
        const double seg_right = i + 1 < n ? std::clamp(sc.xs[i + 1], seg_left, right) : right;
        const double w = seg_right - seg_left;
        if (w <= 0 || !std::isfinite(sc.reduced.values[i])) continue;
        // A segment narrower than the two paddings cannot hold a text, so it is skipped before one
        // is looked up or prepared.
        if (w < 2 * TEXT_PADDING_PX) continue;
        const PreparedText& text = member_text(id, sc.reduced.values[i]);
        if (text.empty() || text.width + 2 * TEXT_PADDING_PX > w) continue;
        draw_text(p, QRectF(seg_left, top, w, bottom - top), Qt::AlignCenter, text);
    }
}

// Draws each finite value as an outlined segment with its text, and joins neighbouring segments
// too narrow for an outline into one filled block. Exactly one of member_id and bus_parent is
// passed by the callers here and selects the text cache.
void DigitalPlotWidget::paint_bus_segments(QPainter& p, std::span<const double> xs, std::span<const double> values,
                                           double left, double right, double top, double bottom, const RowInk& ink,
                                           const std::string* member_id, const std::string* bus_parent) {
    const QPen& text_pen = palette_pen(text_pen_, palette().color(QPalette::Text));
    std::optional<std::pair<double, double>> run;
    const auto close_run = [&] {
        if (!run) return;
        // At least one pixel wide, so a burst of changes that falls within a single column still
        // shows.
        const double w = std::max(1.0, run->second - run->first);
        p.setPen(Qt::NoPen);
        p.setBrush(ink.busy_fill);
        p.drawRect(QRectF(run->first, top, w, bottom - top));
        p.setBrush(Qt::NoBrush);
        p.setPen(ink.line);
        p.drawLine(QLineF(run->first, top, run->first + w, top));
        p.drawLine(QLineF(run->first, bottom, run->first + w, bottom));
        run.reset();
    };
    const std::size_t n = xs.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double seg_left = std::max(left, xs[i]);
        // A segment lasts until the next sample, and the last one until the right limit. Taking
        // the maximum with seg_left keeps a next sample left of the visible part from giving a
        // negative width.
        const double seg_right = i + 1 < n ? std::max(seg_left, std::min(xs[i + 1], right)) : right;
        const double w = seg_right - seg_left;
        const double v = values[i];
        if (!std::isfinite(v)) {
            // A break ends the block as well, so the gap stays visible instead of being filled
            // over.
            close_run();
            continue;
        }
        const bool narrow = w < MIN_BUS_SEGMENT_PX;
        if (narrow) {
            // A segment without width does not start a block, but inside one it changes nothing.
            // Otherwise neighbours join: if segments at 10 to 11, 11 to 12 and 12 to 13 are all
            // below the minimum, they become one block from 10 to 13.
            if (w <= 0 && !run) continue;
            if (!run) run = std::pair{seg_left, seg_right};
            run->second = std::max(run->second, seg_right);
            continue;
        }
        close_run();
        // An end is pointed only where the neighbouring value is finite and different, that is at
        // a real transition. At breaks, at the ends of the series and between equal values it
        // stays straight.
        const bool left_pointed = i > 0 && std::isfinite(values[i - 1]) && values[i - 1] != v;
        const bool right_pointed = i + 1 < n && std::isfinite(values[i + 1]) && values[i + 1] != v;
        p.setPen(ink.line);
        p.setBrush(Qt::NoBrush);
        std::array<QPointF, BUS_OUTLINE_POINTS> outline;
        const int corners = bus_segment_outline(seg_left, seg_right, top, bottom, left_pointed, right_pointed, outline);
        p.drawPolygon(outline.data(), corners);
        const PreparedText* text = member_id    ? &member_text(*member_id, v)
                                   : bus_parent ? &bus_text(*bus_parent, v)
                                                : nullptr;
        if (!text || text->empty()) continue;
        // Two chevrons can take up no more than the whole segment: at 10 px wide each is at most
        // 5. The text is centred in what lies between them and is dropped when it does not fit
        // with its padding.
        const double chevron = std::min(BUS_CHEVRON_WIDTH_PX, w / 2.0);
        const double text_left = seg_left + (left_pointed ? chevron : 0.0);
        const double text_right = seg_right - (right_pointed ? chevron : 0.0);
        const double area = text_right - text_left;
        if (text->width + 2 * TEXT_PADDING_PX > area) continue;
        p.setPen(text_pen);
        draw_text(p, QRectF(text_left, top, area, bottom - top), Qt::AlignCenter, *text);
    }
    // A block that reaches the end of the series has no later segment to close it, so it is drawn
    // here.
    close_run();
}

void DigitalPlotWidget::paint_bus_waveform(QPainter& p, const std::string& parent, double top, double bottom) {
    const auto found = bus_groups_.find(parent);
    if (found == bus_groups_.end() || !found->second.member_bits) return;
    const DigitalBusGroup& group = found->second;
    const auto& bits = *group.member_bits;
    PaintScratch& sc = scratch_;
    // Grown when a larger bus comes along and not shrunk here, so the per-member series keep their
    // storage from one paint to the next.
    if (sc.bus_reduced.size() < group.member_ids.size()) sc.bus_reduced.resize(group.member_ids.size());
    sc.bus_series.clear();
    std::vector<std::pair<int, int>>& used_bits = sc.bits;
    used_bits.clear();
    double first = 0.0;
    double last = 0.0;
    bool any = false;
    for (std::size_t i = 0; i < group.member_ids.size() && i < bits.size(); ++i) {
        const Member* m = member(group.member_ids[i]);
        if (!m) continue;
        visible_into(group.member_ids[i], sc.bus_reduced[i]);
        sc.bus_series.push_back({sc.bus_reduced[i].times, sc.bus_reduced[i].values});
        // Pushed together with the series, so the two lists stay matched by index even when a
        // listed member does not exist and is skipped.
        used_bits.push_back(bits[i]);
        if (m->buffer.empty()) continue;
        const double f = m->buffer.times().front();
        const double l = m->buffer.times().back();
        // The bus extends from the earliest first sample to the latest last sample of its members:
        // members covering 2 to 8 and 5 to 12 give 2 to 12. Empty buffers have no ends to
        // contribute and are passed over above.
        first = any ? std::min(first, f) : f;
        last = any ? std::max(last, l) : l;
        any = true;
    }
    if (!any) return;
    merge_bus_samples(sc.bus_series, used_bits, sc.merged, sc.merge);
    if (sc.merged.times.empty()) return;
    // The same cut to the timeline as in drawn_span, applied to the extent of the whole group.
    const double left = std::max<double>(timeline_left(), x_to_pixel(first));
    const double right = std::min<double>(width(), x_to_pixel(last));
    if (!(right > left)) return;
    map_pixels(sc.merged.times, sc.xs);
    // Member styles do not affect the bus row: its ink comes from the default style and is cached
    // in bus_ink_.
    paint_bus_segments(p, sc.xs, sc.merged.values, left, right, top, bottom, ink_for(default_view_style(), bus_ink_),
                       nullptr, &parent);
}

void DigitalPlotWidget::paint_time_axis(QPainter& p, double top) {
    const double L = timeline_left();
    const double right = width();
    const QPen& mid_pen = palette_pen(mid_pen_, palette().color(QPalette::Mid));
    const QPen& text_pen = palette_pen(text_pen_, palette().color(QPalette::Text));
    p.setPen(mid_pen);
    p.drawLine(QLineF(L, top, right, top));
    if (right <= L) return;
    // Marks and labels stay inside the strip: no clip but in plain painting.
    if (plain_painting_) {
        p.save();
        p.setClipRect(QRectF(L, top, right - L, TIME_AXIS_HEIGHT));
    }
    const double label_top = top + TICK_MARK_LENGTH;
    const double label_h = TIME_AXIS_HEIGHT - TICK_MARK_LENGTH;
    double reserved_left = right;
    if (time_format_ == "seconds") {
        std::string& unit = scratch_.key;
        unit.assign(si_time_scale(x_range_.second - x_range_.first).second);
        unit += 's';
        const PreparedText& text = axis_texts_.get(unit, font(), [&] { return qtext(unit); });
        // One mark length is left free on each side of the unit. With right at 500, a text of 14
        // and a mark length of 4, uw is 22, the reserved area starts at 478 and the text ends at
        // 496.
        const double uw = text.width + 2 * TICK_MARK_LENGTH;
        reserved_left = right - uw;
        p.setPen(text_pen);
        draw_text(p, QRectF(reserved_left, label_top, uw - TICK_MARK_LENGTH, label_h), Qt::AlignRight | Qt::AlignTop,
                  text);
    }
    const bool unit = reserved_left < right;
    // Called for its effect: it refreshes ticks_ if the range, width or format has changed, and
    // the loop reads ticks_ directly.
    time_axis_ticks();
    for (const AxisTick& tick : ticks_) {
        const double x = x_to_pixel(tick.time);
        const PreparedText& label = axis_texts_.get(tick.label, font(), [&] { return qtext(tick.label); });
        // Each tick claims at least 30 px on either side, and one that would reach the unit is
        // dropped with both its mark and its label. A 40 px label at 450 claims up to 480, so it
        // is skipped if the unit's area starts at 478.
        const double half = std::max(30.0, label.width / 2.0 + 4.0);
        if (unit && x + half > reserved_left) continue;
        // A tick left of the timeline gets no mark, but its label is still drawn, moved in to the
        // edge.
        if (x >= L) {
            p.setPen(mid_pen);
            p.drawLine(QLineF(x, top, x, top + TICK_MARK_LENGTH));
        }
        p.setPen(text_pen);
        // A label at either end moves inward so it shows whole.
        const double text_left = std::clamp(x - label.width / 2.0, L, std::max(L, right - label.width));
        draw_text(p, QRectF(text_left, label_top, label.width, label_h), Qt::AlignLeft | Qt::AlignTop, label);
    }
    if (plain_painting_) p.restore();
}

}  // namespace kelvara::ui
