#pragma once
// Shared building blocks of windows with sections and scrolling bodies: the painted
// section rule and heading, the scroll body that is sized by height-for-width
// alone, and the width a window needs so its scroll body never scrolls
// sideways.
#include <QFrame>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kelvara::ui {

// A horizontal rule with a plain line frame's geometry that paints one 1 px
// line across its width at its vertical centre, in the toolbar separator
// colour of the application palette read at paint time.
class SectionRule : public QFrame {
    Q_OBJECT
public:
    explicit SectionRule(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Appends a bold label with `title` and a SectionRule to `layout`; returns the label.
QLabel* section_heading(const QString& title, QVBoxLayout* layout);

// The widget inside a scroll area: when its content wraps, its minimum
// height is 0, so the scroll area sizes it by height-for-width alone; content
// of fixed height keeps its minimum, so the area scrolls it.
class ScrollBody : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override;
};

// The width a window must open at so that the scroll area's body needs no
// horizontal scroll bar: the body's minimum width plus the scroll area's
// frames, a vertical scroll bar and the left and right margins of every
// layout between the scroll area and `dialog`. 0 without a body.
int fitted_body_width(const QScrollArea* scroll, const QWidget* dialog);

}  // namespace kelvara::ui
