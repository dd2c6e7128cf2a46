#include "ui/common/section_widgets.h"

#include "ui/theme/control_style.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace kelvara::ui {

SectionRule::SectionRule(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Plain);
}

void SectionRule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(separator_color(QApplication::palette(), false), 1));
    const int y = height() / 2;
    painter.drawLine(0, y, width() - 1, y);
}

QLabel* section_heading(const QString& title, QVBoxLayout* layout) {
    auto* label = new QLabel(title);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    layout->addWidget(label);
    layout->addWidget(new SectionRule);
    return label;
}

QSize ScrollBody::minimumSizeHint() const {
    // A scroll area asks height-for-width only of a layout that has it; a
    // body of fixed-height rows keeps its minimum, or the area would squeeze
    // the rows onto each other instead of scrolling them.
    const QSize normal = QWidget::minimumSizeHint();
    const QLayout* rows = layout();
    return {normal.width(), rows && rows->hasHeightForWidth() ? 0 : normal.height()};
}

int fitted_body_width(const QScrollArea* scroll, const QWidget* dialog) {
    const QWidget* body = scroll->widget();
    if (!body) return 0;
    int extra = 2 * scroll->frameWidth() + scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    for (const QWidget* parent = scroll->parentWidget(); parent; parent = parent->parentWidget()) {
        if (const QLayout* layout = parent->layout()) {
            const QMargins m = layout->contentsMargins();
            extra += m.left() + m.right();
        }
        if (parent == dialog) break;
    }
    return body->minimumSizeHint().width() + extra;
}

}  // namespace kelvara::ui
