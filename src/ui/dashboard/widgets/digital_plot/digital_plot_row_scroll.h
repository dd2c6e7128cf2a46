#pragma once
// The scrollbar of a Digital Plot's rows when they overflow the height above
// the time axis. It takes a strip of its own left of the timeline while
// shown, and the wheel over the name columns scrolls it.
#include <QMetaObject>
#include <QScrollBar>
#include <functional>

class QWidget;

namespace kelvara::ui {

// The row scrollbar: a wheel event it handled is always consumed, so a notch
// at either end never reaches the plot's zoom.
class DigitalRowScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit DigitalRowScrollBar(QWidget* parent);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

class DigitalRowScroller {
public:
    // A hidden bar on `plot`; `on_scroll` runs when the user scrolls it.
    DigitalRowScroller(QWidget* plot, std::function<void()> on_scroll);
    ~DigitalRowScroller();
    DigitalRowScroller(const DigitalRowScroller&) = delete;
    DigitalRowScroller& operator=(const DigitalRowScroller&) = delete;

    QScrollBar* bar() const { return bar_; }
    // The pixels the rows are scrolled up by.
    double offset() const { return offset_; }
    // The strip the bar takes left of the timeline: its width while the
    // rows overflow, else 0.
    int strip_width() const;

    // Takes the strip or gives it back as rows `content` pixels high
    // overflow a `viewport` (true when that changed: the timeline moves).
    bool reserve(double content, double viewport);
    // Shows the bar over the viewport with its right edge at `right`, or
    // hides it while the rows fit; returns the scroll offset.
    double place(double content, double viewport, int right);
    // Hides the bar (nothing to scroll).
    void hide();
    // Back to the top.
    void reset() { offset_ = 0.0; }
    // A wheel delta (eighths of a degree) over the names; false while the
    // bar is hidden.
    bool wheel(double delta);

private:
    DigitalRowScrollBar* bar_;
    QMetaObject::Connection scrolled_;
    double offset_ = 0.0;
    bool reserved_ = false;
};

}  // namespace kelvara::ui
