/*
 * Small picture labels that act as buttons: show_state() sets what is displayed, and a left press
 * reports that state through pressed(). The button does not flip itself, so the display changes
 * only when show_state() is called again.
 */
#include "ui/panels/explorer/explorer_buttons.h"

#include <QMouseEvent>

namespace kelvara::ui {

ExplorerButton::ExplorerButton(Role role, QString node_type, QString id, QWidget* parent)
    : QLabel(parent), role_(role), node_type_(std::move(node_type)), id_(std::move(id)) {
    setObjectName(role == Role::State ? QStringLiteral("explorer_state_button")
                                      : QStringLiteral("explorer_link_button"));
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
}

void ExplorerButton::show_state(bool on, const QPixmap& picture) {
    shown_ = on;
    setPixmap(picture);
    if (role_ == Role::State) {
        setToolTip(on ? QStringLiteral("Active") : QStringLiteral("Inactive"));
    } else {
        setToolTip(on ? QStringLiteral("X-axis synchronized \u2014 click to unlink")
                      : QStringLiteral("Link X-axis to other linked plots"));
    }
}

void ExplorerButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    event->accept();
    // The state sent is the one shown before the press, not the one wanted.
    emit pressed(node_type_, id_, shown_);
}

void ExplorerButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) event->accept();
    else QLabel::mouseReleaseEvent(event);
}

void ExplorerButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the second press of a double-click as this event, and the default handler
    // forwards it to mousePressEvent(), which would emit pressed() again.
    if (event->button() == Qt::LeftButton) event->accept();
    else QLabel::mouseDoubleClickEvent(event);
}

}  // namespace kelvara::ui
