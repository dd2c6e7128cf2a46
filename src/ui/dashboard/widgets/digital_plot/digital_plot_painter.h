#pragma once
// How a Digital Plot paints a frame of its rows: each row's name and value
// columns (the selection highlighted, a bus header with its fold triangle),
// its waveform (boolean step lines with markers, value segments, a bus's
// combined segments), the capture boundaries, the time axis, the hover
// cursor and the look of a row being dragged. The widget gathers what a
// frame shows into a DigitalFrame; the painter keeps the pens and buffers
// that stay from frame to frame.
#include <QFont>
#include <QLineF>
#include <QPalette>
#include <QPen>
#include <QVector>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ui/dashboard/widgets/digital_plot/digital_plot_layout.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_member.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_navigation.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_reduce.h"

class QPainter;

namespace kelvara::ui {

class DigitalRowSetup;
class DigitalRowTexts;

// A row being dragged: its id, the pointer's widget y and where it would
// land (row id, after it).
struct DigitalDragLook {
    const std::string& id;
    double y;
    const std::optional<std::pair<std::string, bool>>& place;
};

struct DigitalFrame {
    const DigitalMembers& members;
    const DigitalRowSetup& setup;
    DigitalRowTexts& texts;
    const std::vector<RowPlacement>& rows;
    // The time range on the timeline's pixels; the timeline ends at `width`.
    TimelineMap timeline;
    int width;
    int name_width;
    // The row scrollbar's strip left of the timeline (0 without one).
    double scrollbar_width;
    // Rows scrolled up by this many pixels; their whole height; the top of
    // the time axis strip under them.
    double scroll;
    double content;
    double axis_top;
    std::optional<double> hover;
    const std::vector<double>& boundaries;
    const std::set<std::string>& selected;
    const std::vector<AxisTick>& ticks;
    const std::string& time_format;
    std::optional<DigitalDragLook> drag;
    const QPalette& palette;
    const QFont& font;
    bool active_window;
    // Every row under its own clip and every step line segment by segment.
    bool plain;
};

class DigitalPlotPainter {
public:
    // Paints the frame over a background already filled.
    void paint(QPainter& p, const DigitalFrame& f);
    // What a plot without members shows.
    void paint_empty(QPainter& p, const QRect& area, const QPalette& palette);

private:
    // Paint-time buffers, reused from frame to frame.
    struct Scratch {
        StepSeries reduced;
        StepSeries raw;
        std::vector<double> xs;
        std::vector<double> levels;
        std::vector<LineSegment> segments;
        QVector<QLineF> lines;
        std::vector<std::size_t> stride;
        std::vector<MemberSeries> bus_series;
        std::vector<StepSeries> bus_reduced;
        std::vector<std::pair<int, int>> bits;
        BusMergeScratch merge;
        StepSeries merged;
        std::vector<LineSegment> collapsed;
        StepCollapseScratch collapse;
        std::string parent;
        std::string unit;
    };
    // Where a value segment's text comes from: a member's or a bus's values.
    struct SegmentTexts {
        const DigitalMember* member = nullptr;
        const std::string* bus = nullptr;
    };

    void paint_row(QPainter& p, const DigitalFrame& f, const RowPlacement& row);
    void paint_bus_name(QPainter& p, const DigitalFrame& f, const RowPlacement& row, const QPen& text_pen);
    void paint_member_waveform(QPainter& p, const DigitalFrame& f, const DigitalMember& m, double top, double bottom);
    void paint_step_texts(QPainter& p, const DigitalFrame& f, const DigitalMember& m, double left, double right,
                          double top, double bottom);
    void paint_bus_waveform(QPainter& p, const DigitalFrame& f, const std::string& parent, double top, double bottom);
    void paint_segments(QPainter& p, const DigitalFrame& f, std::span<const double> xs, std::span<const double> values,
                        double left, double right, double top, double bottom, const DigitalRowInk& ink,
                        SegmentTexts texts);
    void paint_boundaries(QPainter& p, const DigitalFrame& f, double y0, double y1);
    void paint_time_axis(QPainter& p, const DigitalFrame& f);
    void paint_drag(QPainter& p, const DigitalFrame& f);
    bool row_needs_clip(const DigitalFrame& f, const RowPlacement& row) const;
    // The pixels [left, right] of the timeline samples from `first` to
    // `last` are drawn over, or none.
    static std::optional<std::pair<double, double>> drawn_span(const DigitalFrame& f, double first, double last);
    // A pen in `slot`, made again only when its colour, style or width changed.
    static const QPen& palette_pen(QPen& slot, const QColor& color, Qt::PenStyle style = Qt::SolidLine,
                                   double width = 1.0);
    const QPen& text_pen(const DigitalFrame& f);

    Scratch scratch_;
    QPen text_pen_;
    QPen mid_pen_;
    QPen highlight_pen_;
    QPen boundary_pen_;
    QPen hover_pen_;
    QBrush text_brush_;
    std::optional<DigitalRowInk> bus_ink_;
};

}  // namespace kelvara::ui
