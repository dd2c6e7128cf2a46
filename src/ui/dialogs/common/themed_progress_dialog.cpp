/*
 * Puts the application's frame around the toolkit's progress dialog and keeps the label clear of
 * the title bar. Both constructors install the frame and then resize once. After that, a resize, a
 * style change or a show lets the toolkit place its children first and corrects the label
 * afterwards.
 */
#include "ui/dialogs/common/themed_progress_dialog.h"

#include "ui/chrome/window_chrome.h"
#include "ui/dialogs/common/themed_message_box.h"

#include <QEvent>
#include <QLabel>

namespace kelvara::ui {

ThemedProgressDialog::ThemedProgressDialog(QWidget* parent) : QProgressDialog(parent) {
    wear_frame();
}

ThemedProgressDialog::ThemedProgressDialog(const QString& label_text, const QString& cancel_text, int minimum,
                                           int maximum, QWidget* parent)
    : QProgressDialog(label_text, cancel_text, minimum, maximum, parent) {
    wear_frame();
}

void ThemedProgressDialog::wear_frame() {
    wear_dialog_chrome(this);
    // The toolkit sized the dialog while it was still being built, without
    // the frame.
    resize(sizeHint().expandedTo(minimumSize()));
}

QSize ThemedProgressDialog::sizeHint() const {
    return QProgressDialog::sizeHint() + QSize(0, DIALOG_FRAME_HEIGHT);
}

void ThemedProgressDialog::resizeEvent(QResizeEvent* event) {
    QProgressDialog::resizeEvent(event);
    clear_title_bar();
}

void ThemedProgressDialog::changeEvent(QEvent* event) {
    QProgressDialog::changeEvent(event);
    if (event->type() == QEvent::StyleChange) clear_title_bar();
}

void ThemedProgressDialog::showEvent(QShowEvent* event) {
    QProgressDialog::showEvent(event);
    clear_title_bar();
}

void ThemedProgressDialog::clear_title_bar() {
    const int top = 1 + DialogTitleBar::HEIGHT;
    // Only the toolkit's own children: the frame lies under them.
    for (QLabel* label : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect place = label->geometry();
        // A label already at or below the line is left alone, so repeated calls change nothing.
        if (place.top() >= top) continue;
        // bottom() is the last row inside the rectangle, hence the + 1: with top 30, a label over
        // rows 0 to 49 becomes 20 high and still ends at 49.
        label->setGeometry(place.left(), top, place.width(), std::max(0, place.bottom() + 1 - top));
    }
}

}  // namespace kelvara::ui
