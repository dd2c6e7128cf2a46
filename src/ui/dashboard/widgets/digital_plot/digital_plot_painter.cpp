/*
 * Paints one frame of the Digital Plot from a DigitalFrame. paint draws the scrolled rows first,
 * then returns to widget coordinates for the separators, the time axis and the hover line. A row's
 * name and value come before its waveform, which is a stepped line for a boolean member and a band
 * of outlined segments for other members and for buses. Sample windows, pixel columns and segments
 * go through the shared scratch_, so a step must use its results before the next one overwrites
 * them. Pens, brushes and member inks are kept between frames.
 */
#include "ui/dashboard/widgets/digital_plot/digital_plot_painter.h"

#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

#include "ui/common/row_drag.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/common/analog_curve_style.h"
#include "ui/dashboard/widgets/common/time_format.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_constants.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_row_setup.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_shapes.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_texts.h"

namespace kelvara::ui {

namespace {

QColor pen_color(const ViewStyle& style) {
    // An empty colour and one that cannot be parsed both end as the first fallback colour. Seven
    // is the length of a "#RRGGBB" text, passed because a string_view does not promise a
    // terminator.
    QColor color(style.color.empty() ? QString::fromLatin1(FALLBACK_COLORS[0].data(), 7) : qtext(style.color));
    if (!color.isValid()) color = QColor(QString::fromLatin1(FALLBACK_COLORS[0].data(), 7));
    // Opacity is a percentage: 50 becomes 0.5, and values outside 0 to 100 are clamped first.
    color.setAlphaF(std::clamp(style.opacity, 0, 100) / 100.0);
    return color;
}

QPen row_pen(const ViewStyle& style) {
    QPen pen(pen_color(style));
    // A width below 1 is raised to 1, because Qt gives a pen of width 0 a special cosmetic
    // meaning.
    pen.setWidthF(std::max(1, style.width));
    const auto listed = listed_pen_style(style.line_style);
    set_pen_style(pen, listed.value_or(Qt::SolidLine));
    return pen;
}

// Fills the slot at the first call and returns it as it is afterwards, without looking at the
// style again. A changed style therefore shows only after the slot is reset, as
// DigitalMember::drop_caches does.
const DigitalRowInk& ink_for(const ViewStyle& style, std::optional<DigitalRowInk>& slot) {
    if (!slot) {
        DigitalRowInk ink;
        ink.line = row_pen(style);
        const QColor color = pen_color(style);
        ink.marker_pen = QPen(color, 1);
        ink.marker_brush = QBrush(color);
        QColor fill = ink.line.color();
        // The busy fill scales the line's own alpha: a line at 50 percent opacity gets a fill at
        // 0.5 x 0.3 = 0.15.
        fill.setAlphaF(fill.alphaF() * BUSY_FILL_ALPHA);
        ink.busy_fill = QBrush(fill);
        slot = std::move(ink);
    }
    return *slot;
}

bool draws_marker(const std::string& marker) {
    return std::find(MARKER_SHAPES.begin(), MARKER_SHAPES.end(), marker) != MARKER_SHAPES.end();
}

const ViewStyle& default_view_style() {
    static const ViewStyle style;
    return style;
}

// Whether lines the painter draws with `pen` cover whole pixels, each pixel
// once or many times alike: an opaque solid pen one pixel wide without
// antialiasing, on the raster engine, shifted by whole pixels only.
bool draws_whole_pixels(QPainter& p, const QPen& pen) {
    // The device transform includes the painter's own translation, such as the scroll offset. Any
    // scaling or rotation fails the type test below, and a fractional horizontal shift fails the
    // floor test.
    const QTransform& t = p.deviceTransform();
    return p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster && pen.style() == Qt::SolidLine &&
           pen.widthF() <= 1.0 && pen.brush().style() == Qt::SolidPattern && pen.color().alpha() == 255 &&
           p.opacity() == 1.0 && !p.testRenderHint(QPainter::Antialiasing) &&
           p.compositionMode() == QPainter::CompositionMode_SourceOver && t.type() <= QTransform::TxTranslate &&
           t.dx() == std::floor(t.dx());
}

// Draws a prepared text as drawText(rect, flags, text) does: one that does
// not fit is clipped to the rectangle by drawText itself, where drawing it
// prepared would not clip it.
void draw_text(QPainter& p, const QRectF& rect, int flags, const PreparedText& text) {
    if (text.empty()) return;
    if (text.width <= rect.width() && text.height <= rect.height()) {
        draw_prepared(p, rect, flags, text);
    } else {
        p.drawText(rect, flags, text.text.text());
    }
}

// The level of each value of a boolean row: the band's top for a set
// value, its bottom for a clear one, none for a break.
void boolean_levels(std::span<const double> values, double top, double bottom, std::vector<double>& out) {
    // The output keeps one entry per value so that indexes still match the times. With top 4 and
    // bottom 26, the values 0, 2 and NaN become 26, 4 and NaN.
    out.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        out[i] = !std::isfinite(values[i]) ? std::nan("") : (values[i] != 0.0 ? top : bottom);
    }
}

}  // namespace

// Rebuilds the pen in the slot only when colour, style or width differ from what is wanted. The
// reference is to the slot itself, so a later call on the same slot with another look changes the
// pen behind it; pens needed at the same time need separate slots.
const QPen& DigitalPlotPainter::palette_pen(QPen& slot, const QColor& color, Qt::PenStyle style, double width) {
    if (slot.color() != color || slot.style() != style || slot.widthF() != width) {
        slot = QPen(QBrush(color), width, style);
    }
    return slot;
}

const QPen& DigitalPlotPainter::text_pen(const DigitalFrame& f) {
    return palette_pen(text_pen_, f.palette.color(QPalette::Text));
}

void DigitalPlotPainter::paint_empty(QPainter& p, const QRect& area, const QPalette& palette) {
    p.setPen(palette_pen(mid_pen_, palette.color(QPalette::Mid)));
    p.drawText(area, Qt::AlignCenter, QStringLiteral("No variables on this Digital Plot"));
}

void DigitalPlotPainter::paint(QPainter& p, const DigitalFrame& f) {
    const double top = f.axis_top;
    const double s = f.scroll;
    const double L = f.timeline.left;
    // Rows that all show unscrolled draw inside their own rectangles; rows
    // that scroll, or a dragged row's ghost, need the clip of the viewport.
    const bool clip = f.plain || f.content > top || s != 0.0 || f.drag;
    // From here to the restore, y is a content coordinate, which is why rows, boundaries and the
    // drag can use RowPlacement::top unchanged.
    if (clip) {
        p.save();
        p.setClipRect(QRectF(0, 0, f.width, top));
        p.translate(0, -s);
    }
    // Boundaries go first so that the rows are drawn over them; the part across the axis strip is
    // drawn separately after the restore.
    paint_boundaries(p, f, 0, f.content);
    for (const RowPlacement& row : f.rows) {
        // Skips rows wholly outside the viewport. With scroll 100 and an axis top of 200, a row
        // ending at 99 or starting at 301 is left out.
        if (row.top + row.height < s || row.top > s + top) continue;
        paint_row(p, f, row);
    }
    paint_drag(p, f);
    // The axis and separators below are in widget coordinates, so the scroll shift has to be
    // undone first.
    if (clip) p.restore();

    p.setPen(palette_pen(mid_pen_, f.palette.color(QPalette::Mid)));
    const double bottom = top + TIME_AXIS_HEIGHT;
    // When the name column reaches the timeline there is nothing between them, and the line at the
    // timeline's edge serves for both.
    if (f.name_width < L) p.drawLine(QLineF(f.name_width, 0, f.name_width, bottom));
    p.drawLine(QLineF(L, 0, L, bottom));
    paint_boundaries(p, f, top, bottom);
    paint_time_axis(p, f);
    // Drawn last, so the hover line lies over rows and axis, and only where its time falls inside
    // the timeline.
    if (f.hover) {
        const double x = f.timeline.x_to_pixel(*f.hover);
        if (x >= L && x <= f.width) {
            p.setPen(palette_pen(hover_pen_, f.palette.color(QPalette::Text), Qt::DashLine));
            p.drawLine(QLineF(x, 0, x, bottom));
        }
    }
}

void DigitalPlotPainter::paint_boundaries(QPainter& p, const DigitalFrame& f, double y0, double y1) {
    if (f.boundaries.empty()) return;
    p.setPen(palette_pen(boundary_pen_, f.palette.color(QPalette::Text), Qt::SolidLine, 2.0));
    for (double t : f.boundaries) {
        const double x = f.timeline.x_to_pixel(t);
        // A boundary outside the visible range would otherwise cross the name and value columns.
        if (x < f.timeline.left || x > f.width) continue;
        p.drawLine(QLineF(x, y0, x, y1));
    }
}

// Whether a row's drawing can leave its rectangle right of the timeline's
// left edge, so that it needs a clip of its own: wide pens and markers reach
// past the edge and past the band, and a band squeezed to the whole row
// height draws on the next row's first line. Texts stay inside their band
// (one that does not fit is clipped to it).
bool DigitalPlotPainter::row_needs_clip(const DigitalFrame& f, const RowPlacement& row) const {
    if (f.plain) return true;
    // At a height of 8 or less the padding of 4 on both sides leaves no band, and paint_row uses
    // the full height instead.
    if (row.height <= 2 * ROW_PADDING) return true;
    if (is_bus_row(row.id)) return false;
    const DigitalMember* m = f.members.find(row.id);
    // An id without a member draws no waveform and so needs no clip.
    return m && (m->style.width > 1 || draws_marker(m->style.marker));
}

// Paints one row at the placement given, which need not be one of the frame's rows: paint_drag
// passes a moved copy for the ghost.
void DigitalPlotPainter::paint_row(QPainter& p, const DigitalFrame& f, const RowPlacement& row) {
    const double top = row.top;
    const double h = row.height;
    const bool header = is_bus_row(row.id);
    const double L = f.timeline.left;
    const int name_w = f.name_width;
    const QPalette::ColorGroup group = f.active_window ? QPalette::Active : QPalette::Inactive;
    const QPen* pen = &text_pen(f);
    // Bus headers are never highlighted. The fill runs to the timeline's left edge, so it covers
    // the value column and scrollbar strip but not the waveform.
    if (!header && f.selected.contains(row.id)) {
        p.fillRect(QRectF(0, top, L, h), f.palette.color(group, QPalette::Highlight));
        pen = &palette_pen(highlight_pen_, f.palette.color(group, QPalette::HighlightedText));
    }
    p.setPen(*pen);
    const DigitalMember* m = header ? nullptr : f.members.find(row.id);
    if (header) {
        // Both paint_bus_name and paint_bus_waveform read the bus name from scratch_.parent, so it
        // must be set before either runs.
        scratch_.parent.assign(bus_of_row(row.id));
        paint_bus_name(p, f, row, *pen);
    } else if (m) {
        const double indent = f.setup.bus_of(row.id) ? NAME_AREA_INDENT : 0.0;
        // Leaves 5 px on each side of the name. In a column of 120 px, a bus member's name starts
        // at 19 and may be 96 px wide; a column that is too narrow gives 0.
        const double w = std::max(0.0, name_w - 10 - indent);
        draw_text(p, QRectF(5 + indent, top, w, h), Qt::AlignLeft | Qt::AlignVCenter,
                  f.texts.elided_name(*m, w, f.font));
    }
    if (L > name_w && f.hover) {
        if (const PreparedText* value = f.texts.row_value(row.id, *f.hover, f.font); value && !value->empty()) {
            p.setPen(*pen);
            // The scrollbar strip lies between the value column and the timeline, so its width is
            // taken off the room for the text.
            draw_text(p, QRectF(name_w + 5, top, std::max(0.0, L - name_w - 10 - f.scrollbar_width), h),
                      Qt::AlignLeft | Qt::AlignVCenter, *value);
        }
    }
    double band_top = top + ROW_PADDING;
    double band_bottom = top + h - ROW_PADDING;
    // A row 30 px high at 0 has its band from 4 to 26. At a height of 8 the band would be empty,
    // so the row's full height is used.
    if (!(band_bottom > band_top)) {
        band_top = top;
        band_bottom = top + h;
    }
    const bool clip = row_needs_clip(f, row);
    if (clip) {
        p.save();
        // Intersecting keeps the outer clip of the viewport or of the drag ghost in force;
        // replacing it would let a half-scrolled row draw over the time axis.
        p.setClipRect(QRectF(L, top, std::max(0.0, f.width - L), h), Qt::IntersectClip);
    }
    if (header) {
        paint_bus_waveform(p, f, scratch_.parent, band_top, band_bottom);
    } else if (m) {
        paint_member_waveform(p, f, *m, band_top, band_bottom);
    }
    if (clip) p.restore();
}

// A bus header's name column: the fold triangle and the bus label in bold.
void DigitalPlotPainter::paint_bus_name(QPainter& p, const DigitalFrame& f, const RowPlacement& row, const QPen& pen) {
    const double m = row.top + row.height / 2.0;
    const double x = 5.0;
    p.setPen(Qt::NoPen);
    const QColor& fill = f.palette.color(QPalette::Text);
    if (text_brush_.style() != Qt::SolidPattern || text_brush_.color() != fill) text_brush_ = QBrush(fill);
    p.setBrush(text_brush_);
    // A folded bus gets a triangle pointing right, an unfolded one a triangle pointing down.
    if (f.setup.folded(scratch_.parent)) {
        const QPointF tri[3] = {QPointF(x, m - 4), QPointF(x, m + 4), QPointF(x + 4.8, m)};
        p.drawPolygon(tri, 3);
    } else {
        const QPointF tri[3] = {QPointF(x, m - 2.4), QPointF(x + 8, m - 2.4), QPointF(x + 4, m + 3.2)};
        p.drawPolygon(tri, 3);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(pen);
    QFont bold = f.font;
    bold.setBold(true);
    const PreparedText& label = f.texts.bus_label(scratch_.parent, bold);
    // The painter's font must match the one the label was measured with. The frame's font is set
    // again below, because later texts are drawn without setting one.
    p.setFont(bold);
    // The label starts right of the triangle, which ends at 13 at most, and leaves 5 px free at
    // the column's right edge.
    draw_text(p, QRectF(17, row.top, std::max(0, f.name_width - 22), row.height), Qt::AlignLeft | Qt::AlignVCenter,
              label);
    p.setFont(f.font);
}

std::optional<std::pair<double, double>> DigitalPlotPainter::drawn_span(const DigitalFrame& f, double first,
                                                                        double last) {
    // The waveform is limited to where samples exist as well as to the timeline. With the timeline
    // from 200 to 1000 and samples from pixel 150 to 500, the span is 200 to 500. A single sample
    // has no width and gives no span.
    const double left = std::max(f.timeline.left, f.timeline.x_to_pixel(first));
    const double right = std::min<double>(f.width, f.timeline.x_to_pixel(last));
    if (!(right > left)) return std::nullopt;
    return std::pair{left, right};
}

// Reduces the visible samples, maps them to pixel columns and draws them by representation. On
// return from the boolean path, scratch_.xs again belongs to scratch_.reduced, which
// paint_step_texts relies on.
void DigitalPlotPainter::paint_member_waveform(QPainter& p, const DigitalFrame& f, const DigitalMember& m, double top,
                                               double bottom) {
    Scratch& sc = scratch_;
    const auto [x_min, x_max] = f.timeline.range;
    m.buffer.reduce_window(x_min, x_max, sc.reduced);
    if (sc.reduced.times.empty()) return;
    // The span comes from the whole buffer, not the visible window, so the line stops at the
    // member's last sample instead of running on to the right edge.
    const auto span = drawn_span(f, m.buffer.times().front(), m.buffer.times().back());
    if (!span) return;
    const auto [left, right] = *span;
    f.timeline.to_pixels(sc.reduced.times, sc.xs);
    const DigitalMemberConfig config = f.setup.config_for(m.id);
    const DigitalRowInk& ink = ink_for(m.style, m.ink);
    if (config.representation != DigitalRepresentation::BOOLEAN) {
        paint_segments(p, f, sc.xs, sc.reduced.values, left, right, top, bottom, ink, {&m, nullptr});
        return;
    }
    boolean_levels(sc.reduced.values, top, bottom, sc.levels);
    step_line_segments(sc.xs, sc.levels, left, right, sc.segments);
    // More segments than pixel columns: most of them land on pixels others
    // already cover, so draw each column's pixels once.
    const std::vector<LineSegment>* drawn = &sc.segments;
    // Collapsing is tried only where overlapping lines look the same as a single one; with a
    // translucent or dashed pen they would not. For example, 1500 segments on an 800 px timeline
    // qualify with an opaque pen one pixel wide. If the collapse returns false, the full list is
    // drawn.
    if (!f.plain && sc.segments.size() > static_cast<std::size_t>(f.timeline.width) &&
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

    if (draws_marker(m.style.marker)) {
        // Markers are taken from a separate sampling of the buffer, capped at MAX_DIGITAL_MARKERS,
        // rather than from the reduced steps that shape the line.
        m.buffer.sample_window(x_min, x_max, MAX_DIGITAL_MARKERS, sc.raw, sc.stride);
        // This is the same vector as sc.xs, so the columns of the reduced steps are overwritten
        // here.
        std::vector<double>& mx = sc.xs;
        f.timeline.to_pixels(sc.raw.times, mx);
        boolean_levels(sc.raw.values, top, bottom, sc.levels);
        p.setPen(ink.marker_pen);
        p.setBrush(ink.marker_brush);
        for (std::size_t i = 0; i < mx.size(); ++i) {
            // Breaks have no level to mark. The half pixel of tolerance keeps a marker whose
            // column falls just past the end of the span.
            if (!std::isfinite(sc.levels[i]) || mx[i] < left - 0.5 || mx[i] > right + 0.5) continue;
            draw_marker_shape(p, m.style.marker, mx[i], sc.levels[i], m.style.marker_size);
        }
        p.setBrush(Qt::NoBrush);
        // Recomputes the columns of the reduced steps, since the texts below pair sc.xs with
        // sc.reduced by index.
        f.timeline.to_pixels(sc.reduced.times, sc.xs);
    }
    if (config.display_mode != DigitalDisplayMode::NONE) paint_step_texts(p, f, m, left, right, top, bottom);
}

// The value texts over a boolean row's steps, each centred on its step
// where it fits with room to spare.
void DigitalPlotPainter::paint_step_texts(QPainter& p, const DigitalFrame& f, const DigitalMember& m, double left,
                                          double right, double top, double bottom) {
    const Scratch& sc = scratch_;
    p.setPen(text_pen(f));
    const std::size_t n = sc.xs.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double seg_left = std::max(left, sc.xs[i]);
        // A step lasts until the next one begins; the last has no successor and runs to the end of
        // the span.
        const double seg_right = i + 1 < n ? std::clamp(sc.xs[i + 1], seg_left, right) : right;
        const double w = seg_right - seg_left;
        if (w <= 0 || !std::isfinite(sc.reduced.values[i])) continue;
        // No text can fit below 12 px, so the text lookup is spared for narrow steps.
        if (w < 2 * TEXT_PADDING_PX) continue;
        const PreparedText& text = f.texts.member_value(m, sc.reduced.values[i], f.font);
        // A text 20 px wide needs a step of at least 32 px.
        if (text.empty() || text.width + 2 * TEXT_PADDING_PX > w) continue;
        draw_text(p, QRectF(seg_left, top, w, bottom - top), Qt::AlignCenter, text);
    }
}

// Draws values as outlined segments with their text, collecting narrow neighbours into one busy
// stretch. At most one of the two sources in texts is used: the member if set, otherwise the bus.
void DigitalPlotPainter::paint_segments(QPainter& p, const DigitalFrame& f, std::span<const double> xs,
                                        std::span<const double> values, double left, double right, double top,
                                        double bottom, const DigitalRowInk& ink, SegmentTexts texts) {
    const QPen& pen = text_pen(f);
    std::optional<std::pair<double, double>> run;
    // Draws the pending stretch, if there is one, and clears it. The fill goes first so that the
    // top and bottom lines stay fully visible, and a stretch thinner than a pixel is widened to 1
    // so it does not vanish.
    const auto close_run = [&] {
        if (!run) return;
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
        // The outer maximum keeps the width at 0 for a segment that ends before the visible part
        // begins.
        const double seg_right = i + 1 < n ? std::max(seg_left, std::min(xs[i + 1], right)) : right;
        const double w = seg_right - seg_left;
        const double v = values[i];
        if (!std::isfinite(v)) {
            // A break ends the stretch, so the missing part stays visible as a gap.
            close_run();
            continue;
        }
        // Segments too narrow to outline merge into one filled busy stretch.
        if (w < MIN_BUS_SEGMENT_PX) {
            // A segment without width does not open a stretch, though it leaves an open one
            // running. Neighbours of 1, 2 and 2 px become one stretch of 5 px, whatever their
            // values; a segment of exactly 3 px is outlined by itself.
            if (w <= 0 && !run) continue;
            if (!run) run = std::pair{seg_left, seg_right};
            run->second = std::max(run->second, seg_right);
            continue;
        }
        close_run();
        // A side is pointed only where the value changes to another finite one. Next to a break,
        // an equal value or the end of the data it stays flat.
        const bool left_pointed = i > 0 && std::isfinite(values[i - 1]) && values[i - 1] != v;
        const bool right_pointed = i + 1 < n && std::isfinite(values[i + 1]) && values[i + 1] != v;
        p.setPen(ink.line);
        p.setBrush(Qt::NoBrush);
        std::array<QPointF, BUS_OUTLINE_POINTS> outline;
        const int corners = bus_segment_outline(seg_left, seg_right, top, bottom, left_pointed, right_pointed, outline);
        p.drawPolygon(outline.data(), corners);
        const PreparedText* text = texts.member ? &f.texts.member_value(*texts.member, v, f.font)
                                   : texts.bus  ? &f.texts.bus_value(*texts.bus, v, f.font)
                                                : nullptr;
        if (!text || text->empty()) continue;
        // Limiting the point to half the width keeps the two points from crossing. A 40 px segment
        // pointed on both sides leaves 28 px between them, so its text may be 16 px wide.
        const double chevron = std::min(BUS_CHEVRON_WIDTH_PX, w / 2.0);
        const double text_left = seg_left + (left_pointed ? chevron : 0.0);
        const double text_right = seg_right - (right_pointed ? chevron : 0.0);
        const double area = text_right - text_left;
        if (text->width + 2 * TEXT_PADDING_PX > area) continue;
        p.setPen(pen);
        draw_text(p, QRectF(text_left, top, area, bottom - top), Qt::AlignCenter, *text);
    }
    // A stretch that reaches the last segment has nothing after it to close it.
    close_run();
}

// Merges the reduced samples of the bus members into one series of bus values and draws it with
// paint_segments. Without a group or its member bits nothing is drawn.
void DigitalPlotPainter::paint_bus_waveform(QPainter& p, const DigitalFrame& f, const std::string& parent, double top,
                                            double bottom) {
    const auto found = f.setup.buses().find(parent);
    if (found == f.setup.buses().end() || !found->second.member_bits) return;
    const DigitalBusGroup& group = found->second;
    const auto& bits = *group.member_bits;
    Scratch& sc = scratch_;
    // The list only grows, so the buffers of a larger bus remain available for reuse.
    if (sc.bus_reduced.size() < group.member_ids.size()) sc.bus_reduced.resize(group.member_ids.size());
    sc.bus_series.clear();
    sc.bits.clear();
    double first = 0.0;
    double last = 0.0;
    bool any = false;
    // Member and bit share an index, so a skipped member does not shift the bits of those after
    // it.
    for (std::size_t i = 0; i < group.member_ids.size() && i < bits.size(); ++i) {
        const DigitalMember* m = f.members.find(group.member_ids[i]);
        if (!m) continue;
        m->buffer.reduce_window(f.timeline.range.first, f.timeline.range.second, sc.bus_reduced[i]);
        sc.bus_series.push_back({sc.bus_reduced[i].times, sc.bus_reduced[i].values});
        sc.bits.push_back(bits[i]);
        if (m->buffer.empty()) continue;
        const double first_time = m->buffer.times().front();
        const double last_time = m->buffer.times().back();
        // The bus spans the union of its members' times: samples from 0 to 5 and from 3 to 9 give
        // 0 to 9.
        first = any ? std::min(first, first_time) : first_time;
        last = any ? std::max(last, last_time) : last_time;
        any = true;
    }
    if (!any) return;
    merge_bus_samples(sc.bus_series, sc.bits, sc.merged, sc.merge);
    if (sc.merged.times.empty()) return;
    const auto span = drawn_span(f, first, last);
    if (!span) return;
    // Buses have no style of their own here, so they share one ink made from a default ViewStyle
    // and kept in bus_ink_.
    f.timeline.to_pixels(sc.merged.times, sc.xs);
    paint_segments(p, f, sc.xs, sc.merged.values, span->first, span->second, top, bottom,
                   ink_for(default_view_style(), bus_ink_), {nullptr, &parent});
}

void DigitalPlotPainter::paint_time_axis(QPainter& p, const DigitalFrame& f) {
    const double top = f.axis_top;
    const double L = f.timeline.left;
    const double right = f.width;
    const QPen& mid_pen = palette_pen(mid_pen_, f.palette.color(QPalette::Mid));
    const QPen& pen = text_pen(f);
    p.setPen(mid_pen);
    p.drawLine(QLineF(L, top, right, top));
    if (right <= L) return;
    // Marks and labels stay inside the strip: no clip but in plain painting.
    if (f.plain) {
        p.save();
        p.setClipRect(QRectF(L, top, right - L, TIME_AXIS_HEIGHT));
    }
    const double label_top = top + TICK_MARK_LENGTH;
    const double label_h = TIME_AXIS_HEIGHT - TICK_MARK_LENGTH;
    // Starts at the right edge, meaning no room is reserved; it moves left only when a unit is
    // drawn.
    double reserved_left = right;
    if (f.time_format == "seconds") {
        std::string& unit = scratch_.unit;
        unit.assign(si_time_scale(f.timeline.range.second - f.timeline.range.first).second);
        unit += 's';
        const PreparedText& text = f.texts.axis_label(unit, f.font);
        // A unit text 10 px wide reserves 18 px: 4 on its left and 4 between it and the right
        // edge.
        const double uw = text.width + 2 * TICK_MARK_LENGTH;
        reserved_left = right - uw;
        p.setPen(pen);
        draw_text(p, QRectF(reserved_left, label_top, uw - TICK_MARK_LENGTH, label_h), Qt::AlignRight | Qt::AlignTop,
                  text);
    }
    const bool unit = reserved_left < right;
    for (const AxisTick& tick : f.ticks) {
        const double x = f.timeline.x_to_pixel(tick.time);
        const PreparedText& label = f.texts.axis_label(tick.label, f.font);
        const double half = std::max(30.0, label.width / 2.0 + 4.0);
        // A tick whose label could run into the unit is dropped together with its mark. With the
        // reserve starting at 982 and a label 40 px wide, half is 30, so ticks beyond 952 are left
        // out.
        if (unit && x + half > reserved_left) continue;
        if (x >= L) {
            p.setPen(mid_pen);
            p.drawLine(QLineF(x, top, x, top + TICK_MARK_LENGTH));
        }
        p.setPen(pen);
        // A label at either end moves inward so it shows whole.
        const double text_left = std::clamp(x - label.width / 2.0, L, std::max(L, right - label.width));
        draw_text(p, QRectF(text_left, label_top, label.width, label_h), Qt::AlignLeft | Qt::AlignTop, label);
    }
    if (f.plain) p.restore();
}

// In the rows' scrolled coordinates (the painter is shifted by the scroll
// offset): the line where the row would land, the row dimmed where it sits
// and its copy following the pointer.
void DigitalPlotPainter::paint_drag(QPainter& p, const DigitalFrame& f) {
    if (!f.drag) return;
    const DigitalDragLook& drag = *f.drag;
    const int L = static_cast<int>(f.timeline.left);
    // Without a landing place there is no drop line, but the ghost is still drawn.
    if (drag.place) {
        const auto& [target, after] = *drag.place;
        double y = 0.0;
        bool found = false;
        for (const RowPlacement& row : f.rows) {
            // A drop after a bus header starts at the header's bottom and moves down with each
            // member row found later. For a folded bus no member rows follow, so the line stays
            // under the header.
            const DigitalBusGroup* bus = is_bus_row(row.id) ? nullptr : f.setup.bus_of(row.id);
            const bool same_bus = is_bus_row(target) && bus && bus_row_id(bus->parent_name) == target;
            if (row.id == target) {
                y = after ? row.top + row.height : row.top;
                found = true;
            } else if (same_bus && after && found) {
                // After a whole unfolded bus: below its last member.
                y = row.top + row.height;
            }
        }
        if (found) draw_drop_line(p, f.palette, 0, L, static_cast<int>(std::lround(y)));
    }
    const auto dragged =
        std::find_if(f.rows.begin(), f.rows.end(), [&](const RowPlacement& r) { return r.id == drag.id; });
    // The dragged row may have no place in the current plan, for instance when its bus is folded;
    // then there is nothing to dim or copy.
    if (dragged == f.rows.end()) return;
    dim_rect(p, f.palette, QRect(0, dragged->top, f.width, dragged->height));
    // The pointer's y is in widget coordinates, so the scroll is added to cancel the painter's
    // shift, and half the height centres the ghost. At y 90, scroll 40 and height 30 the ghost's
    // top is 115.
    const double ghost_top = drag.y + f.scroll - dragged->height / 2.0;
    const QRect ghost(0, static_cast<int>(std::lround(ghost_top)), L, dragged->height);
    p.save();
    // Filled before the opacity is lowered, so the rows underneath do not show through the ghost.
    p.fillRect(ghost, f.palette.color(QPalette::Base));
    p.setClipRect(ghost, Qt::IntersectClip);
    p.setOpacity(GHOST_OPACITY);
    // The ghost ends at the timeline's left edge and is clipped to that, so just the name and
    // value columns of the copy appear.
    paint_row(p, f, RowPlacement{dragged->id, ghost.top(), dragged->height});
    p.restore();
    // Drawn after the restore, so the outline has full opacity and is not cut by the ghost's clip.
    outline_rect(p, f.palette, ghost);
}

}  // namespace kelvara::ui
