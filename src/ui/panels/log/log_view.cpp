/*
 * Draws a bounded log as scrollable, selectable text. Lines live in a ring: append_slot() hands
 * out or recycles a slot, and finish_appends() must follow a run of appends to measure the new
 * lines, update the totals and scroll once. Painting, hit testing and selection share one scheme:
 * a paragraph is one entry, whose first visual line holds head, level and message, with one more
 * visual line per line of detail. Selection positions number paragraphs from the last clear(),
 * dropped ones included, so they stay on their text while the ring turns.
 */
#include "ui/panels/log/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace kelvara::ui {
namespace {

constexpr int MARGIN_X = 4;
constexpr int MARGIN_Y = 2;

bool is_word_char(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

}  // namespace

// Offsets in a Position index into this text, so sub_text() and the length sums elsewhere must
// keep to its layout, with the line break before the detail counted as one character.
QString LogLine::plain_text() const {
    QString text = head + level + message;
    if (!detail.isEmpty()) text += QLatin1Char('\n') + detail;
    return text;
}

// The capacity is at least 1 because ring indices are taken modulo it.
LogView::LogView(int capacity, QWidget* parent) : QAbstractScrollArea(parent), capacity_(std::max(1, capacity)) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    // The vertical bar counts visual lines, while the horizontal one counts pixels.
    verticalScrollBar()->setSingleStep(1);
    update_fonts();
}

void LogView::set_colors(const Colors& colors) {
    colors_ = colors;
    viewport()->update();
}

// Index 0 is the oldest line and must be below count_. With capacity 5 and first_ 3, index 4 lands
// in slot 7 % 5 = 2.
LogLine& LogView::at(int index) { return ring_[static_cast<std::size_t>((first_ + index) % capacity_)]; }
const LogLine& LogView::at(int index) const {
    return ring_[static_cast<std::size_t>((first_ + index) % capacity_)];
}
const LogLine& LogView::line(int index) const { return at(index); }

// Head, message and detail come back empty, but level keeps its old text in a reused slot, so the
// caller must assign it.
LogLine& LogView::append_slot() {
    // Sampled once per run, while the scroll range still matches the lines; after the first append
    // the range is out of date until finish_appends().
    if (appended_ == 0 && dropped_lines_ == 0) {
        const QScrollBar* bar = verticalScrollBar();
        was_at_end_ = bar->value() >= bar->maximum();
    }
    LogLine* slot = nullptr;
    if (count_ < capacity_) {
        const auto index = static_cast<std::size_t>((first_ + count_) % capacity_);
        // The ring grows slot by slot. After clear() the slots still exist and are reused, so a
        // new one is made only past the end.
        if (index == ring_.size()) ring_.emplace_back();
        slot = &ring_[index];
        ++count_;
    } else {
        // The oldest goes; its slot becomes the newest.
        slot = &ring_[static_cast<std::size_t>(first_)];
        // Only lines from before this run are in the totals. With capacity 3 and a full ring, a
        // run of four appends drops three old lines, and the fourth drops the run's own first
        // line, which was never measured, so only its count is taken back.
        if (appended_ < count_) {
            dropped_lines_ += 1 + slot->detail_lines;
            detail_total_ -= slot->detail_lines;
        } else {
            --appended_;  // appended in this run and never counted
        }
        first_ = (first_ + 1) % capacity_;
        // dropped_ is also the number of the oldest paragraph kept, which turns a Position into a
        // ring index.
        ++dropped_;
    }
    // resize(0) keeps the allocated storage for the next text, which clear() would release.
    slot->head.resize(0);
    slot->message.resize(0);
    slot->detail.resize(0);
    slot->role = 0;
    slot->detail_lines = 0;
    slot->width_chars = 0;
    ++appended_;
    return *slot;
}

void LogView::finish_appends() {
    for (int i = count_ - appended_; i < count_; ++i) {
        LogLine& line = at(i);
        int widest = static_cast<int>(line.head.size() + line.level.size() + line.message.size());
        if (!line.detail.isEmpty()) {
            int start = 0;
            // "a\nbcd" gives two detail lines and a width of at least 3. A trailing line break
            // counts as one more, empty line.
            for (;;) {
                const auto end = line.detail.indexOf(QLatin1Char('\n'), start);
                ++line.detail_lines;
                widest = std::max(widest, static_cast<int>((end < 0 ? line.detail.size() : end) - start));
                if (end < 0) break;
                start = static_cast<int>(end) + 1;
            }
        }
        line.width_chars = widest;
        detail_total_ += line.detail_lines;
        // The maximum only grows until clear(), so the horizontal range does not shrink when the
        // widest line is dropped.
        widest_chars_ = std::max(widest_chars_, widest);
    }
    const bool at_end = was_at_end_;
    // Read before the range changes, since a new range can clamp the value. At value 40 with 3
    // visual lines dropped, 37 keeps the same text at the top; a view that was at the end follows
    // the new lines instead.
    const int keep = std::max(0, verticalScrollBar()->value() - dropped_lines_);
    appended_ = 0;
    dropped_lines_ = 0;
    update_scroll_range();
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(at_end ? bar->maximum() : keep);
    viewport()->update();
}

// The slots stay in ring_ for reuse. Paragraph numbers restart at 0, so the selection has to be
// reset along with dropped_.
void LogView::clear() {
    first_ = 0;
    count_ = 0;
    detail_total_ = 0;
    appended_ = 0;
    dropped_lines_ = 0;
    widest_chars_ = 0;
    dropped_ = 0;
    anchor_ = cursor_ = Position{};
    selecting_ = false;
    update_scroll_range();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    was_at_end_ = true;
    viewport()->update();
}

// Gives the colours and weights that draw_line() uses for unselected text, so the two must change
// together. A role beyond the table takes its last colour.
std::vector<LogView::Segment> LogView::segments(int index) const {
    const LogLine& l = at(index);
    const QColor role = colors_.roles[std::min<std::size_t>(l.role, colors_.roles.size() - 1)];
    std::vector<Segment> out{{l.head, colors_.secondary, QFont::Normal},
                             {l.level, role, QFont::Medium},
                             {l.message, role, QFont::Normal}};
    if (!l.detail.isEmpty()) out.push_back({l.detail, colors_.detail, QFont::Normal});
    return out;
}

QString LogView::to_plain_text() const {
    QString text;
    for (int i = 0; i < count_; ++i) {
        if (i) text += QLatin1Char('\n');
        text += at(i).plain_text();
    }
    return text;
}

// Counts whole lines only, and at least one, so the page step is never zero.
int LogView::visible_lines() const { return std::max(1, (viewport()->height() - MARGIN_Y) / line_height_); }

LogView::VisualLine LogView::visual_line(int number) const {
    if (detail_total_ == 0) return {std::min(number, count_), 0};
    for (int i = 0; i < count_; ++i) {
        const int lines = 1 + at(i).detail_lines;
        if (number < lines) return {i, number};
        number -= lines;
    }
    return {count_, 0};
}

// The width is the character count times the width of "M", which fits a fixed-width font without
// measuring each text.
void LogView::update_scroll_range() {
    QScrollBar* v = verticalScrollBar();
    const int page = visible_lines();
    v->setRange(0, std::max(0, total_lines() - page));
    v->setPageStep(page);
    QScrollBar* h = horizontalScrollBar();
    const int width = static_cast<int>(std::ceil(widest_chars_ * char_width_)) + 2 * MARGIN_X;
    h->setRange(0, std::max(0, width - viewport()->width()));
    h->setPageStep(viewport()->width());
    h->setSingleStep(static_cast<int>(std::ceil(char_width_)));
}

// Line height and character width are kept at 1 or more, because the line height is a divisor in
// visible_lines() and position_at().
void LogView::update_fonts() {
    const QFontMetricsF metrics(font());
    char_width_ = std::max(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
    line_height_ = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
    ascent_ = static_cast<int>(std::ceil(metrics.ascent()));
    bold_font_ = font();
    bold_font_.setWeight(QFont::Medium);
    update_scroll_range();
    viewport()->update();
}

QStringView LogView::sub_text(const LogLine& line, int sub, int* offset_in_paragraph) const {
    const int first_length = static_cast<int>(line.head.size() + line.level.size() + line.message.size());
    if (sub == 0) {
        if (offset_in_paragraph) *offset_in_paragraph = 0;
        return {};
    }
    int start = 0;
    for (int k = 1; k < sub; ++k) start = static_cast<int>(line.detail.indexOf(QLatin1Char('\n'), start)) + 1;
    auto end = line.detail.indexOf(QLatin1Char('\n'), start);
    if (end < 0) end = line.detail.size();
    if (offset_in_paragraph) *offset_in_paragraph = first_length + 1 + start;
    return QStringView(line.detail).mid(start, end - start);
}

// The x of a column of a visual line, from the start of the text.
qreal LogView::x_of(const LogLine& line, int sub, int column) const {
    const QFontMetricsF normal(font());
    if (sub > 0) return normal.horizontalAdvance(sub_text(line, sub, nullptr).left(column).toString());
    qreal x = 0;
    const QFontMetricsF bold(bold_font_);
    struct Run {
        const QString& text;
        const QFontMetricsF& metrics;
    };
    // The runs are measured separately because the level has a heavier font. With a head of 10 and
    // a level of 4 characters, column 12 is the head's width plus two level characters; a column
    // past the end gives the full width.
    for (const Run& run : {Run{line.head, normal}, Run{line.level, bold}, Run{line.message, normal}}) {
        const int n = static_cast<int>(run.text.size());
        if (column <= n) return x + run.metrics.horizontalAdvance(run.text, column);
        x += run.metrics.horizontalAdvance(run.text);
        column -= n;
    }
    return x;
}

// A binary search, which relies on x_of() not decreasing as the column grows.
int LogView::column_at(const LogLine& line, int sub, qreal x) const {
    const int length = sub == 0 ? static_cast<int>(line.head.size() + line.level.size() + line.message.size())
                                : static_cast<int>(sub_text(line, sub, nullptr).size());
    int lo = 0;
    int hi = length;
    while (lo < hi) {  // the first column whose x reaches x
        const int mid = (lo + hi) / 2;
        if (x_of(line, sub, mid) < x) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // Picks the nearer of the two neighbouring columns. With 8 pixel characters, x = 19 first
    // finds column 3 at 24, then steps back to column 2 at 16, as 3 is less than 5.
    if (lo > 0 && x - x_of(line, sub, lo - 1) < x_of(line, sub, lo) - x) --lo;
    return lo;
}

// A point above the text counts as the top visible line, and one below the last line as the end of
// the last paragraph.
LogView::Position LogView::position_at(const QPoint& point) const {
    if (count_ == 0) return {};
    const int number = verticalScrollBar()->value() + std::max(0, point.y() - MARGIN_Y) / line_height_;
    const VisualLine v = visual_line(number);
    if (v.paragraph >= count_) {
        return {dropped_ + count_ - 1, static_cast<int>(at(count_ - 1).plain_text().size())};
    }
    const LogLine& l = at(v.paragraph);
    int offset = 0;
    sub_text(l, v.sub, &offset);
    const qreal x = point.x() - MARGIN_X + horizontalScrollBar()->value();
    return {dropped_ + v.paragraph, offset + column_at(l, v.sub, x)};
}

// A position whose paragraph has left the ring moves to the start of the oldest one kept.
LogView::Position LogView::clamp(Position p) const {
    if (p.paragraph < dropped_) return {dropped_, 0};
    return p;
}

// Ordering the two ends first makes a backward drag work like a forward one. Only the first and
// last paragraphs are cut, and the end offset is exclusive.
QString LogView::selected_text() const {
    if (!has_selection() || count_ == 0) return {};
    const Position a = clamp(std::min(anchor_, cursor_));
    const Position b = clamp(std::max(anchor_, cursor_));
    QString out;
    for (std::int64_t p = a.paragraph; p <= b.paragraph && p < dropped_ + count_; ++p) {
        const QString text = at(static_cast<int>(p - dropped_)).plain_text();
        const int from = p == a.paragraph ? std::min(a.offset, static_cast<int>(text.size())) : 0;
        const int to = p == b.paragraph ? std::min(b.offset, static_cast<int>(text.size())) : static_cast<int>(text.size());
        if (p != a.paragraph) out += QLatin1Char('\n');
        out += QStringView(text).mid(from, std::max(0, to - from));
    }
    return out;
}

void LogView::select_all() {
    if (count_ == 0) return;
    anchor_ = {dropped_, 0};
    cursor_ = {dropped_ + count_ - 1, static_cast<int>(at(count_ - 1).plain_text().size())};
    viewport()->update();
}

// An empty selection leaves the clipboard as it was.
void LogView::copy() const {
    const QString text = selected_text();
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

// The line is drawn in its normal colours first; a selected part is then covered by the highlight
// band and drawn again, clipped to it, so both passes must place the glyphs alike.
void LogView::draw_line(QPainter& painter, const LogLine& line, int sub, qreal y, int paragraph_index) {
    const qreal x0 = MARGIN_X - horizontalScrollBar()->value();
    const qreal baseline = y + ascent_;
    const QColor role = colors_.roles[std::min<std::size_t>(line.role, colors_.roles.size() - 1)];
    const auto draw_text = [&](const QColor* override) {
        if (sub > 0) {
            painter.setFont(font());
            painter.setPen(override ? *override : colors_.detail);
            painter.drawText(QPointF(x0, baseline), sub_text(line, sub, nullptr).toString());
            return;
        }
        qreal x = x0;
        struct Run {
            const QString& text;
            const QFont& font;
            const QColor& color;
        };
        const QFont normal = font();
        for (const Run& run : {Run{line.head, normal, colors_.secondary}, Run{line.level, bold_font_, role},
                               Run{line.message, normal, role}}) {
            painter.setFont(run.font);
            painter.setPen(override ? *override : run.color);
            painter.drawText(QPointF(x, baseline), run.text);
            x += QFontMetricsF(run.font).horizontalAdvance(run.text);
        }
    };
    draw_text(nullptr);

    if (!has_selection()) return;
    const Position a = clamp(std::min(anchor_, cursor_));
    const Position b = clamp(std::max(anchor_, cursor_));
    const std::int64_t paragraph = dropped_ + paragraph_index;
    if (paragraph < a.paragraph || paragraph > b.paragraph) return;
    int start = 0;
    sub_text(line, sub, &start);
    const int length = sub == 0 ? static_cast<int>(line.head.size() + line.level.size() + line.message.size())
                                : static_cast<int>(sub_text(line, sub, nullptr).size());
    const int from = paragraph == a.paragraph ? a.offset - start : 0;
    const int to = paragraph == b.paragraph ? b.offset - start : length + 1;  // + the line break
    // Offsets of the paragraph become columns of this visual line, with column length standing for
    // the line break. For a first line of 20 and detail "ab", a selection from 5 to 23 covers
    // columns 5 to 21 here, break included, and 0 to 2 on the detail line.
    const int c0 = std::clamp(from, 0, length + 1);
    const int c1 = std::clamp(to, 0, length + 1);
    if (c1 <= c0) return;
    const qreal left = x0 + x_of(line, sub, std::min(c0, length));
    qreal right = x0 + x_of(line, sub, std::min(c1, length));
    if (c1 > length) right += char_width_ / 2;  // the line break is selected
    const QRectF band(left, y, right - left, line_height_);
    const QPalette& pal = palette();
    painter.fillRect(band, pal.color(QPalette::Highlight));
    painter.save();
    painter.setClipRect(band);
    const QColor on = pal.color(QPalette::HighlightedText);
    draw_text(&on);
    painter.restore();
}

// The ring is searched once for the top line; from there the loop steps line by line and stops at
// the bottom edge, so details below the view cost nothing.
void LogView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int height = viewport()->height();
    VisualLine v = visual_line(verticalScrollBar()->value());
    for (qreal y = MARGIN_Y; v.paragraph < count_ && y < height; y += line_height_) {
        const LogLine& l = at(v.paragraph);
        draw_line(painter, l, v.sub, y, v.paragraph);
        if (v.sub < l.detail_lines) {
            ++v.sub;
        } else {
            ++v.paragraph;
            v.sub = 0;
        }
    }
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    QScrollBar* bar = verticalScrollBar();
    // Read before the range is updated, because a smaller viewport raises the maximum and the old
    // value would no longer count as the end.
    const bool at_end = bar->value() >= bar->maximum();
    update_scroll_range();
    if (at_end) bar->setValue(bar->maximum());
}

void LogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const Position p = position_at(event->position().toPoint());
    // With Shift the anchor stays where it was, so the click extends the selection.
    if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = p;
    cursor_ = p;
    selecting_ = true;
    viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint point = event->position().toPoint();
    QScrollBar* bar = verticalScrollBar();
    // Outside the viewport each move event scrolls one line, and the cursor position is taken
    // after that, from the new scroll value.
    if (point.y() < 0) bar->setValue(bar->value() - 1);
    if (point.y() > viewport()->height()) bar->setValue(bar->value() + 1);
    cursor_ = position_at(point);
    viewport()->update();
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) selecting_ = false;
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || count_ == 0) return;
    const Position p = clamp(position_at(event->position().toPoint()));
    const QString text = at(static_cast<int>(p.paragraph - dropped_)).plain_text();
    // The search runs both ways from the offset, so a click just behind a word still takes it;
    // with no word character on either side the selection is empty.
    int from = std::min(p.offset, static_cast<int>(text.size()));
    int to = from;
    while (from > 0 && is_word_char(text[from - 1])) --from;
    while (to < text.size() && is_word_char(text[to])) ++to;
    anchor_ = {p.paragraph, from};
    cursor_ = {p.paragraph, to};
    selecting_ = false;
    viewport()->update();
}

void LogView::keyPressEvent(QKeyEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        select_all();
    } else if (event == QKeySequence::MoveToStartOfDocument) {
        bar->setValue(bar->minimum());
    } else if (event == QKeySequence::MoveToEndOfDocument) {
        bar->setValue(bar->maximum());
    } else {
        // Other keys go to the base class, which scrolls on the arrow and page keys.
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy_action = menu.addAction(QStringLiteral("Copy"), this, &LogView::copy);
    // These shortcuts belong to a menu that exists only while it is open; at other times
    // keyPressEvent() handles the keys.
    copy_action->setShortcut(QKeySequence::Copy);
    copy_action->setEnabled(has_selection());
    menu.addAction(QStringLiteral("Select All"), this, &LogView::select_all)->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // A font set after construction arrives here; without the update, drawing and hit testing
    // would go on using the old line height.
    if (event->type() == QEvent::FontChange) update_fonts();
}

}  // namespace kelvara::ui
