#pragma once
// The Log panel's text view: a ring of pre-formatted lines, of which only
// the visible ones are painted. Appending a line reuses the storage of the
// line it replaces, so a steady stream of entries costs the formatting of
// each line and one repaint per burst, whatever the view holds. Lines are
// read-only; the mouse selects text, which Ctrl+C (or the context menu)
// copies as plain text.
#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace kelvara::ui {

// One entry's paragraph: the head (time and source), the level name, the
// message (with its leading blank) on the first visual line, then the
// lines of the detail text (an exception), if any.
struct LogLine {
    QString head;
    QString level;
    QString message;
    QString detail;        // lines separated by '\n'; empty when none
    std::uint8_t role = 0; // colour of the level name and the message: an index into LogView::Colors::roles
    int detail_lines = 0;  // visual lines the detail adds
    int width_chars = 0;   // characters of the longest visual line

    // The paragraph as plain text: the first line, then "\n" and the detail.
    QString plain_text() const;
};

class LogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Colors {
        QColor secondary;              // head
        QColor detail;                 // detail text
        std::array<QColor, 4> roles;   // level name and message, by the line's role
    };
    // A run of a paragraph as drawn: its text, colour and font weight.
    struct Segment {
        QString text;
        QColor color;
        int weight = QFont::Normal;
    };

    LogView(int capacity, QWidget* parent = nullptr);

    void set_colors(const Colors& colors);

    // The line to fill for the next paragraph, its strings emptied with
    // their storage kept. When the view is full the oldest paragraph goes.
    LogLine& append_slot();
    // Ends a run of appends: scroll range, the end kept in view when it was,
    // otherwise the lines shown stay put while older ones go; one repaint.
    void finish_appends();
    void clear();

    int capacity() const { return capacity_; }
    int line_count() const { return count_; }  // paragraphs
    const LogLine& line(int index) const;       // 0 = oldest
    std::vector<Segment> segments(int index) const;
    QString to_plain_text() const;

    // Selection, as plain text, paragraphs separated by "\n".
    QString selected_text() const;
    bool has_selection() const { return anchor_ != cursor_; }
    void select_all();
    void copy() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A place in the text: a paragraph by its number since the view began
    // (numbers survive the oldest paragraphs going) and an offset into its
    // plain text.
    struct Position {
        std::int64_t paragraph = 0;
        int offset = 0;
        auto operator<=>(const Position&) const = default;
    };
    struct VisualLine {
        int paragraph = 0;  // index, 0 = oldest
        int sub = 0;        // 0 = first line, k = k-th detail line
    };

    LogLine& at(int index);
    const LogLine& at(int index) const;
    int total_lines() const { return count_ + detail_total_; }
    int visible_lines() const;
    VisualLine visual_line(int number) const;
    void update_scroll_range();
    void update_fonts();

    // Texts and x positions of a visual line.
    QStringView sub_text(const LogLine& line, int sub, int* offset_in_paragraph) const;
    qreal x_of(const LogLine& line, int sub, int column) const;
    int column_at(const LogLine& line, int sub, qreal x) const;
    Position position_at(const QPoint& point) const;
    Position clamp(Position p) const;
    void draw_line(class QPainter& painter, const LogLine& line, int sub, qreal y, int paragraph_index);

    int capacity_;
    std::vector<LogLine> ring_;
    int first_ = 0;  // ring index of the oldest paragraph
    int count_ = 0;
    std::int64_t dropped_ = 0;     // paragraphs gone from the front since the view began
    int detail_total_ = 0;         // detail lines of every paragraph held
    int appended_ = 0;             // paragraphs appended since the last finish_appends()
    int dropped_lines_ = 0;        // visual lines gone from the front since then
    bool was_at_end_ = true;
    int widest_chars_ = 0;

    Colors colors_;
    QFont bold_font_;
    qreal char_width_ = 7.0;
    int line_height_ = 14;
    int ascent_ = 11;

    Position anchor_;
    Position cursor_;
    bool selecting_ = false;
};

}  // namespace kelvara::ui
