#include "ui/dashboard/widgets/common/outside_press_guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace kelvara::ui {

OutsidePressGuard::OutsidePressGuard(QWidget* guarded, std::function<void()> on_outside_press)
    : QObject(guarded), guarded_(guarded), callback_(std::move(on_outside_press)) {}

OutsidePressGuard::~OutsidePressGuard() { disarm(); }

void OutsidePressGuard::arm() {
    if (armed_ || QCoreApplication::instance() == nullptr) return;
    QCoreApplication::instance()->installEventFilter(this);
    armed_ = true;
}

void OutsidePressGuard::disarm() {
    if (!armed_) return;
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
    armed_ = false;
}

bool OutsidePressGuard::is_inside(const QWidget* receiver) const {
    // parentWidget() also leads from a popup (a menu) to the widget it was
    // opened for, so the owner's own menus count as inside.
    for (const QWidget* w = receiver; w != nullptr; w = w->parentWidget()) {
        if (w == guarded_) return true;
    }
    return false;
}

bool OutsidePressGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress) return false;
    if (!watched->isWidgetType()) return false;
    if (!is_inside(static_cast<const QWidget*>(watched)) && callback_) callback_();
    return false;
}

}  // namespace kelvara::ui
