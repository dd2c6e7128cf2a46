/*
 * Keeps a fractional scroll offset and a scrollbar in step. User scrolling and wheel go through
 * the bar, whose valueChanged updates offset_ and calls on_scroll; place goes the other way,
 * clamping offset_ and writing it to the bar. strip_width reflects the overflow last given to
 * reserve, so reserve has to run before it.
 */
#include "ui/dashboard/widgets/digital_plot/digital_plot_row_scroll.h"

#include <QApplication>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ui/dashboard/digital_config.h"

namespace kelvara::ui {

DigitalRowScrollBar::DigitalRowScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

void DigitalRowScrollBar::wheelEvent(QWheelEvent* event) {
    QScrollBar::wheelEvent(event);
    event->accept();
}

DigitalRowScroller::DigitalRowScroller(QWidget* plot, std::function<void()> on_scroll)
    : bar_(new DigitalRowScrollBar(plot)) {
    bar_->setObjectName(QStringLiteral("digital_row_scrollbar"));
    bar_->hide();
    scrolled_ =
        QObject::connect(bar_, &QScrollBar::valueChanged, bar_, [this, on_scroll = std::move(on_scroll)](int value) {
            offset_ = value;
            on_scroll();
        });
}

// The slot captures this, and the bar belongs to the plot and may outlive this object.
DigitalRowScroller::~DigitalRowScroller() { QObject::disconnect(scrolled_); }

int DigitalRowScroller::strip_width() const { return reserved_ ? bar_->sizeHint().width() : 0; }

bool DigitalRowScroller::reserve(double content, double viewport) {
    const bool overflow = std::max(0.0, content - viewport) > 0;
    if (overflow == reserved_) return false;
    reserved_ = overflow;
    return true;
}

double DigitalRowScroller::place(double content, double viewport, int right) {
    const double max_scroll = std::max(0.0, content - viewport);
    if (!(max_scroll > 0)) {
        offset_ = 0.0;
        bar_->hide();
        return 0.0;
    }
    offset_ = std::clamp(offset_, 0.0, max_scroll);
    const int width = bar_->sizeHint().width();
    bar_->setGeometry(right - width, 0, width, static_cast<int>(std::lround(viewport)));
    {
        // Unblocked, setRange and setValue could emit valueChanged, replacing offset_ with a
        // rounded value and calling on_scroll in the middle of placing.
        const QSignalBlocker block(bar_);
        bar_->setRange(0, static_cast<int>(std::lround(max_scroll)));
        bar_->setPageStep(std::max(1, static_cast<int>(std::lround(viewport))));
        bar_->setSingleStep(DEFAULT_ROW_HEIGHT);
        bar_->setValue(static_cast<int>(std::lround(offset_)));
    }
    bar_->show();
    bar_->raise();
    return offset_;
}

void DigitalRowScroller::hide() { bar_->hide(); }

bool DigitalRowScroller::wheel(double delta) {
    if (bar_->isHidden()) return false;
    const double notches = delta / 120.0;
    const double step = static_cast<double>(bar_->singleStep()) * QApplication::wheelScrollLines();
    // With 3 wheel lines, a delta of -120 moves the bar three single steps down; setValue clamps
    // at the ends and its signal updates offset_.
    bar_->setValue(static_cast<int>(std::lround(bar_->value() - notches * step)));
    return true;
}

}  // namespace kelvara::ui
