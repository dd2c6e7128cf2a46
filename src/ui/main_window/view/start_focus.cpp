#include "ui/main_window/view/start_focus.h"

#include <QEvent>
#include <QWidget>

namespace kelvara::ui {

StartFocus::StartFocus(QWidget& window, std::function<QWidget*()> choose)
    : QObject(&window), window_(window), choose_(std::move(choose)) {
    window_.installEventFilter(this);
}

bool StartFocus::eventFilter(QObject* watched, QEvent* event) {
    // The toolkit picks a focus widget only after the activation event, and
    // only when the window names none: naming one here decides it. The
    // window names none at its first activation, and again when the widget
    // that held its focus went away while another window was active (a
    // workspace opened or started anew after a question rebuilds the
    // instruments and panels' contents).
    if (watched == &window_ && event->type() == QEvent::WindowActivate) {
        const QWidget* held = window_.focusWidget();
        if (!held || !held->isVisible()) {
            if (QWidget* target = choose_ ? choose_() : nullptr) target->setFocus(Qt::ActiveWindowFocusReason);
        }
    }
    return false;
}

QWidget* start_focus_target(QWidget* symbol_filter, QWidget* instrument) {
    // A tabbed-away panel keeps its widgets "visible" but out of its area:
    // only a filter that is really on screen takes the keys.
    if (symbol_filter && symbol_filter->isVisible() && !symbol_filter->visibleRegion().isEmpty()) {
        return symbol_filter;
    }
    if (instrument && instrument->isVisible()) return instrument;
    return nullptr;
}

}  // namespace kelvara::ui
