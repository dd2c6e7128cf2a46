// The Log panel's text view: selection by mouse and keyboard, copy as plain
// text, what stays in view while the oldest lines go, detail lines, and the
// horizontal range of long lines.
#include "support/isolated_settings.h"
#include "ui/panels/log/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvara::ui {
namespace {

// Both insets must match the ones the view draws with, because at() turns text positions into
// mouse positions with them. With other values the clicks would land beside the intended
// character.
constexpr int MARGIN_X = 4;  // the view's text inset
constexpr int MARGIN_Y = 2;

class LogViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFont mono(QStringLiteral("Monospace"), 9);
        mono.setStyleHint(QFont::Monospace);
        view.setFont(mono);
        view.resize(400, 6 * line_height() + 2 * MARGIN_Y + view.horizontalScrollBar()->sizeHint().height());
        // The inner list is indexed by a line's role. add() sets role 1, so the lines of these
        // tests are drawn in blue, with their heads in dark grey.
        view.set_colors({Qt::darkGray, Qt::red, {Qt::darkGray, Qt::blue, Qt::darkYellow, Qt::red}});
        view.show();
        // Mouse and grab tests need a window that is really on screen with its final geometry.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Fills the slot in place and leaves finish_appends to the caller, so that several lines can
    // be added as one batch.
    void add(const QString& head, const QString& message, const QString& detail = {}) {
        LogLine& line = view.append_slot();
        line.head = head;
        line.level = QStringLiteral("INFO");
        line.message = message;
        line.detail = detail;
        line.role = 1;
    }
    // The upper bound is not included: from 0 to 20 adds l0 to l19. All of them go in before the
    // one call of finish_appends.
    void add_numbered(int from, int to) {
        for (int i = from; i < to; ++i) add(QStringLiteral("h "), QStringLiteral(" l%1").arg(i));
        view.finish_appends();
    }
    // Rounded up to whole pixels. For a spacing of 14.2 this gives 15, and at() multiplies it by
    // the line index, so a deviation from the view's own height would grow with each line.
    int line_height() const { return static_cast<int>(std::ceil(QFontMetricsF(view.font()).lineSpacing())); }
    // The point of a column of a visual line of the viewport (line 0 = top).
    QPoint at(int visual_line, const QString& text_before) const {
        const qreal x = MARGIN_X + QFontMetricsF(view.font()).horizontalAdvance(text_before);
        // Aims at the middle of the line's height, which keeps a rounding error of a pixel from
        // hitting the line above or below.
        return QPoint(static_cast<int>(std::lround(x)), MARGIN_Y + visual_line * line_height() + line_height() / 2);
    }
    QString first_visible() const {
        // Uses the scroll position as a paragraph index. That holds only while no line has detail
        // text, since detail adds visual lines to a paragraph.
        return view.line(view.verticalScrollBar()->value()).plain_text();
    }

    kelvara::testing::IsolatedSettings settings;
    // A capacity of 8 lets a few appended lines push out the oldest ones.
    LogView view{8};
};

TEST_F(LogViewTest, ADragSelectsAcrossLinesAndCopyGivesPlainText) {
    add(QStringLiteral("t1 [a] "), QStringLiteral(" first <b>"));
    add(QStringLiteral("t2 [b] "), QStringLiteral(" second & more"));
    view.finish_appends();
    QWidget* port = view.viewport();
    // The drag starts after "t1 " and ends after "t2 [b", so the selection drops the start of the
    // first line and the rest of the second.
    QTest::mousePress(port, Qt::LeftButton, {}, at(0, QStringLiteral("t1 ")));
    QTest::mouseMove(port, at(1, QStringLiteral("t2 [b")));
    QTest::mouseRelease(port, Qt::LeftButton, {}, at(1, QStringLiteral("t2 [b")));
    // The two paragraphs are joined by a line break, and <b> is copied as typed.
    EXPECT_EQ(view.selected_text(), QStringLiteral("[a] INFO first <b>\nt2 [b"));

    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("[a] INFO first <b>\nt2 [b"));
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selected_text(), view.to_plain_text());
    EXPECT_EQ(view.to_plain_text(), QStringLiteral("t1 [a] INFO first <b>\nt2 [b] INFO second & more"));
}

TEST_F(LogViewTest, DetailLinesAreVisualLinesOfTheirParagraph) {
    add(QStringLiteral("t1 "), QStringLiteral(" boom"), QStringLiteral("Traceback:\n  frame_one\n  frame_two"));
    add(QStringLiteral("t2 "), QStringLiteral(" after"));
    view.finish_appends();
    EXPECT_EQ(view.line_count(), 2);
    // The third visual line is the detail's second line; the fifth the next paragraph.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at(2, QStringLiteral("  fra")));
    // The whole word around the pointer is taken: the underscore belongs to it, the two spaces of
    // indentation do not.
    EXPECT_EQ(view.selected_text(), QStringLiteral("frame_one"));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at(4, QStringLiteral("t2 INFO af")));
    EXPECT_EQ(view.selected_text(), QStringLiteral("after"));
}

TEST_F(LogViewTest, TheEndIsFollowedAndAScrolledViewKeepsItsLines) {
    // Room for fewer lines than the view holds, whether or not the
    // horizontal bar shows (it takes a line's height where fonts are small).
    view.resize(400, 4 * line_height() + 2 * MARGIN_Y + view.horizontalScrollBar()->sizeHint().height());
    add_numbered(0, 20);  // capacity 8: l12..l19
    EXPECT_EQ(view.line_count(), 8);
    QScrollBar* bar = view.verticalScrollBar();
    // At least two steps are needed so that one step above the end is still not the top. Otherwise
    // the line watched below would be the very one that is dropped.
    ASSERT_GE(bar->maximum(), 2) << "fewer lines fit than the view holds";
    EXPECT_EQ(bar->value(), bar->maximum()) << "the newest line in view";
    add_numbered(20, 21);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(view.line(view.line_count() - 1).plain_text().endsWith(QStringLiteral("l20")));

    // Leaving the end by a single step must be enough to stop the view from following new lines.
    bar->setValue(bar->maximum() - 1);
    const QString shown = first_visible();
    add_numbered(21, 22);  // one goes from the front
    // The append drops l13 from the front, so the watched line moves down by one index and the
    // scroll position has to move with it.
    EXPECT_EQ(first_visible(), shown) << "the lines in view stay while older ones go";
    EXPECT_LT(bar->value(), bar->maximum());
}

TEST_F(LogViewTest, ASelectionStaysOnItsTextWhileOlderLinesGo) {
    add_numbered(0, 8);
    view.verticalScrollBar()->setValue(0);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at(3, QStringLiteral("h INFO  l")));
    ASSERT_EQ(view.selected_text(), QStringLiteral("l3"));
    // Adding l8 and l9 pushes out l0 and l1, so l3 moves from index 3 to index 1. A selection
    // stored as a plain index would now cover l5.
    add_numbered(8, 10);
    EXPECT_EQ(view.selected_text(), QStringLiteral("l3"));
    add_numbered(10, 20);  // l3 is gone: nothing of it is left to copy
    // An empty selection and one that has moved to other text are both accepted, as long as the
    // dropped text cannot be copied.
    EXPECT_TRUE(view.selected_text().isEmpty() || !view.selected_text().contains(QStringLiteral("l3")));
    view.clear();
    EXPECT_FALSE(view.has_selection());
    EXPECT_EQ(view.line_count(), 0);
}

TEST_F(LogViewTest, LongLinesScrollSidewaysInsteadOfWrapping) {
    add_numbered(0, 1);
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
    // Three hundred letters are far wider than the 400 px view, so the line must extend the
    // horizontal range.
    add(QStringLiteral("h "), QStringLiteral(" ") + QString(300, QLatin1Char('x')));
    view.finish_appends();
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(view.line_count(), 2) << "one paragraph, one line";
}

TEST_F(LogViewTest, LinesAreDrawnInTheirColours) {
    add(QStringLiteral("MMMMMMMM "), QStringLiteral(" MMMMMMMMMMMMMMMM"));
    view.finish_appends();
    const QImage image = view.viewport()->grab().toImage();
    int blue = 0;
    int grey = 0;
    // Scans just the pixel rows of the first line, over the full width of the image.
    for (int y = MARGIN_Y; y < MARGIN_Y + line_height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Counts exact matches. Antialiased edges are blended with the background and do not
            // count, which is why the line consists of many broad letters.
            if (c == QColor(Qt::blue)) ++blue;
            if (c == QColor(Qt::darkGray)) ++grey;
        }
    }
    EXPECT_GT(blue, 0) << "message in the line's role colour";
    EXPECT_GT(grey, 0) << "head in the secondary colour";
}

}  // namespace
}  // namespace kelvara::ui
