/*
 * Turns pointer positions near a window's border into resize cursors and platform resizes. An
 * event filter maps each relevant mouse event to window coordinates, resize_edges() names the
 * edges there, and edge_cursor_shape() picks the cursor for a move, while a left press passes the
 * edges on to the platform. The filter keeps at most one application override cursor, tracked by a
 * flag, and drops it whenever the border no longer applies.
 */
#include "ui/chrome/edge_resizer.h"

#include "ui/common/modal_seams.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace kelvara::ui {

Qt::Edges resize_edges(QPoint pos, QSize size, int margin) {
    Qt::Edges edges;
    const int x = pos.x();
    const int y = pos.y();
    if (x < 0 || y < 0 || x > size.width() || y > size.height()) return edges;
    // Left is tested before right, so a window narrower than two margins still gets one horizontal
    // edge. With width 800 and margin 6, x = 794 is the right edge and x = 793 is none.
    if (x <= margin) {
        edges |= Qt::LeftEdge;
    } else if (x >= size.width() - margin) {
        edges |= Qt::RightEdge;
    }
    if (y <= margin) {
        edges |= Qt::TopEdge;
    } else if (y >= size.height() - margin) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

std::optional<Qt::CursorShape> edge_cursor_shape(Qt::Edges edges) {
    const bool left = edges & Qt::LeftEdge;
    const bool right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge;
    const bool bottom = edges & Qt::BottomEdge;
    // Corners go first, because a corner also carries the single-edge flags tested below.
    if ((top && left) || (bottom && right)) return Qt::SizeFDiagCursor;
    if ((top && right) || (bottom && left)) return Qt::SizeBDiagCursor;
    if (left || right) return Qt::SizeHorCursor;
    if (top || bottom) return Qt::SizeVerCursor;
    return std::nullopt;
}

EdgeResizer::EdgeResizer(QWidget* window) : QObject(window), window_(window) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) qApp->installEventFilter(this);
}

EdgeResizer::~EdgeResizer() {
    show_cursor(std::nullopt);
}

void EdgeResizer::show_cursor(std::optional<Qt::CursorShape> shape) {
    if (!shape) {
        if (override_set_) QGuiApplication::restoreOverrideCursor();
        override_set_ = false;
        return;
    }
    // Override cursors form a stack in Qt. Replacing the top one instead of pushing another means
    // a single restore is enough to undo it.
    if (override_set_) {
        QGuiApplication::changeOverrideCursor(QCursor(*shape));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(*shape));
        override_set_ = true;
    }
}

bool EdgeResizer::eventFilter(QObject* watched, QEvent* event) {
    QWidget* window = window_.data();
    if (!window) return false;
    const auto type = event->type();
    if (!window->isVisible() || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        show_cursor(std::nullopt);
        return false;
    }
    if (type == QEvent::Leave && watched == window) {
        show_cursor(std::nullopt);
        return false;
    }
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress) return QObject::eventFilter(watched, event);
    // Only the pointer over this window counts: a press in another window
    // that happens to lie over this one's border must not resize this one,
    // and over another window this one's resize cursor goes away.
    const auto* target = qobject_cast<QWidget*>(watched);
    // An application filter also sees events sent to objects that are not widgets, such as the
    // QWindow; those pass through.
    if (!target) return false;
    if (target->window() != window) {
        if (type == QEvent::MouseMove) show_cursor(std::nullopt);
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // The event's own position is relative to the child under the pointer, so the global one is
    // mapped instead.
    const QPoint local = window->mapFromGlobal(mouse->globalPosition().toPoint());
    const Qt::Edges edges = resize_edges(local, window->size());
    if (type == QEvent::MouseMove) {
        // While the left button is held, the cursor stays as it was, so a drag that crosses the
        // border does not change it.
        if (!(mouse->buttons() & Qt::LeftButton)) show_cursor(edge_cursor_shape(edges));
        return false;
    }
    QWindow* handle = window->windowHandle();
    if (mouse->button() != Qt::LeftButton || !edges || !handle) return false;
    show_cursor(std::nullopt);
    modal_hooks().start_system_resize(*handle, edges);
    // Consuming the press keeps the child widget under the border from reacting to it as a click.
    return true;
}

}  // namespace kelvara::ui
