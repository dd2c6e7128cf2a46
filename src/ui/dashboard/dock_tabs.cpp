/*
 * Gives a dock a one-tab title bar, turns drags that leave a tab bar into drag-outs, and runs the
 * drag of an instrument. A TabTitleController belongs to each dressed dock and swaps its title bar
 * between a DockTabBar and a bar of no height, depending on whether a shared tab already names the
 * dock. DockTabBar detects a drag-out from its own mouse events, while TabDragOutTracker does so
 * for other bars from events handed to it. Both end the press with a synthetic release before they
 * report the drag.
 */
#include "ui/dashboard/dock_tabs.h"

#include "shared/program/log.h"
#include "ui/common/dnd.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"
#include "ui/theme/control_style.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QDockWidget>
#include <QDropEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace kelvara::ui {

// The property goes on first and the bar is then polished again, because a style that reads it
// while polishing would otherwise miss it. An already marked bar is left alone, which avoids
// needless restyling.
void mark_slim_tabs(QTabBar* bar) {
    if (!bar || bar->property(SLIM_TAB_PROPERTY).toBool()) return;
    bar->setProperty(SLIM_TAB_PROPERTY, true);
    bar->style()->unpolish(bar);
    bar->style()->polish(bar);
    bar->updateGeometry();
}

// The mark is per property name, not per bar, so owners using different names can each claim the
// same bar once. Callers rely on false to skip connecting their signals again.
bool claim_dock_tab_bar(QTabBar* bar, const char* property, QObject* filter) {
    if (!bar || bar->property(property).toBool()) return false;
    bar->setProperty(property, true);
    bar->setAcceptDrops(true);
    bar->installEventFilter(filter);
    mark_slim_tabs(bar);
    bar->setTabsClosable(true);
    return true;
}

NullTitleBar::NullTitleBar(QWidget* parent) : QWidget(parent) {
    // A dock without a title bar widget falls back to the toolkit's own title bar, so hiding the
    // title takes a real widget with no height.
    setFixedHeight(0);
}

DockTabBar::DockTabBar(const QString& title, QWidget* parent) : QTabBar(parent) {
    mark_slim_tabs(this);
    addTab(title);
    setTabsClosable(true);
    setAcceptDrops(true);
    setExpanding(false);
    setDrawBase(true);
    setUsesScrollButtons(false);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QTabBar::tabCloseRequested, this, [this](int) { emit close_requested(); });
}

void DockTabBar::set_title(const QString& text) {
    setTabText(0, text);
}

void DockTabBar::enable_minimize() {
    if (minimize_button_) return;
    minimize_button_ = new QToolButton(this);
    minimize_button_->setText(QString(QChar(0x2014)));
    minimize_button_->setToolTip(tr("Minimize to the window edge"));
    minimize_button_->setAutoRaise(true);
    minimize_button_->setFocusPolicy(Qt::NoFocus);
    connect(minimize_button_, &QToolButton::clicked, this, &DockTabBar::minimize_requested);
    place_minimize_button();
    // A child created after its parent became visible stays hidden until it is shown.
    minimize_button_->show();
}

void DockTabBar::place_minimize_button() {
    if (!minimize_button_) return;
    // On a bar 200 wide and 28 high the side is 24, placed at x 174 and y 2. Below a height of 20
    // the side stays at 16, so on a bar 14 high y becomes -1 and the button overhangs slightly.
    const int side = std::max(16, height() - 4);
    minimize_button_->setGeometry(width() - side - 2, (height() - side) / 2, side, side);
    minimize_button_->raise();
}

namespace {

const auto log = kelvara::log::get_logger("ui.dashboard.dock_tabs");

PointerProbe& pointer_slot() {
    static PointerProbe probe;
    return probe;
}

// Ends the press the drag takes over, so the bar is not left with a tab held down.
void send_synthetic_release(QTabBar* bar, QPoint pos) {
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), QPointF(bar->mapToGlobal(pos)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &release);
}

}  // namespace

// Both tests must hold, so moves inside the bar remain ordinary tab handling. With a drag distance
// of 10, a press at (40, 12) on a bar 28 high counts once the pointer reaches (42, 30): it is
// outside and 2 + 18 = 20 away.
bool has_left_bar(const QTabBar* bar, QPoint press, QPoint pos) {
    if (bar->rect().contains(pos)) return false;
    return (pos - press).manhattanLength() >= QApplication::startDragDistance();
}

bool on_close_button(const QTabBar* bar, int index, QPoint pos) {
    // The style decides which side carries the close button, so both are checked.
    for (auto side : {QTabBar::RightSide, QTabBar::LeftSide}) {
        const QWidget* button = bar->tabButton(index, side);
        if (button && !button->isHidden() && button->geometry().contains(pos)) return true;
    }
    return false;
}

void DockTabBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        auto* dock = qobject_cast<QDockWidget*>(parentWidget());
        // Ignoring the press passes it up to the dock, and since press_pos_ is not set, no
        // drag-out can start from it.
        if (dock && dock->isFloating()) {
            event->ignore();  // the floating window moves by its tab
            return;
        }
        press_pos_ = event->position().toPoint();
    }
    QTabBar::mousePressEvent(event);
}

void DockTabBar::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (press_pos_ && (event->buttons() & Qt::LeftButton) && has_left_bar(this, *press_pos_, pos)) {
        press_pos_.reset();
        send_synthetic_release(this, pos);
        event->accept();
        // Emitted last, with the press already forgotten and released, because a handler may run a
        // whole drag before it returns.
        emit drag_out(event->globalPosition().toPoint());
        return;
    }
    QTabBar::mouseMoveEvent(event);
}

void DockTabBar::mouseReleaseEvent(QMouseEvent* event) {
    press_pos_.reset();
    QTabBar::mouseReleaseEvent(event);
}

void DockTabBar::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only a double click on the tab itself counts; the empty part of the bar keeps the toolkit's
    // behaviour.
    if (event->button() == Qt::LeftButton && tabAt(event->position().toPoint()) >= 0) {
        event->accept();
        emit double_clicked();
        return;
    }
    QTabBar::mouseDoubleClickEvent(event);
}

void DockTabBar::resizeEvent(QResizeEvent* event) {
    // The minimize button is in no layout, so it has to be placed again whenever the bar changes
    // size.
    QTabBar::resizeEvent(event);
    place_minimize_button();
}

void DockTabBar::contextMenuEvent(QContextMenuEvent* event) {
    if (!minimize_button_) {
        QTabBar::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    connect(menu.addAction(tr("Minimize")), &QAction::triggered, this, &DockTabBar::minimize_requested);
    connect(menu.addAction(tr("Close")), &QAction::triggered, this, &DockTabBar::close_requested);
    menu.exec(event->globalPos());
    event->accept();
}

// Returns an empty id for the dock's own instrument, and the drag handlers below then leave the
// event to QTabBar. With owner "a", a drag of "a" gives nothing and a drag of "b" gives "b".
QString DockTabBar::counting_instrument(const QDropEvent* event) const {
    const InstrumentPayload payload = decode_instrument(event->mimeData());
    return payload.id == owner_instrument_id_ ? QString() : payload.id;
}

void DockTabBar::dragEnterEvent(QDragEnterEvent* event) {
    if (counting_instrument(event).isEmpty()) {
        QTabBar::dragEnterEvent(event);
        return;
    }
    const InstrumentPayload payload = decode_instrument(event->mimeData());
    event->acceptProposedAction();
    emit instrument_drag_over(payload.title, payload.kind);
}

void DockTabBar::dragMoveEvent(QDragMoveEvent* event) {
    if (counting_instrument(event).isEmpty()) {
        QTabBar::dragMoveEvent(event);
        return;
    }
    event->acceptProposedAction();
}

void DockTabBar::dragLeaveEvent(QDragLeaveEvent* event) {
    // Sent even if the drag that leaves was never announced by instrument_drag_over, so listeners
    // must accept it without a matching start.
    emit instrument_drag_left();
    QTabBar::dragLeaveEvent(event);
}

void DockTabBar::dropEvent(QDropEvent* event) {
    const QString id = counting_instrument(event);
    if (id.isEmpty()) {
        QTabBar::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    // A drop is not followed by a leave event, so the end of the hover is reported here, before
    // the drop is acted on.
    emit instrument_drag_left();
    emit instrument_dropped(id);
}

TabTitleController::TabTitleController(QDockWidget* dock, DragOut on_drag_out, WantsBar wants_bar,
                                       Minimize on_minimize)
    : QObject(dock),
      dock_(dock),
      on_drag_out_(std::move(on_drag_out)),
      wants_bar_(std::move(wants_bar)),
      on_minimize_(std::move(on_minimize)) {
    null_bar_ = new NullTitleBar(dock);
    tab_bar_ = new DockTabBar(dock->windowTitle(), dock);
    connect(tab_bar_, &DockTabBar::close_requested, dock, &QDockWidget::close);
    connect(tab_bar_, &DockTabBar::double_clicked, this, [this] {
        if (dock_ && dock_->features().testFlag(QDockWidget::DockWidgetFloatable)) {
            dock_->setFloating(!dock_->isFloating());
        }
    });
    connect(tab_bar_, &DockTabBar::drag_out, this, [this](const QPoint& p) {
        if (on_drag_out_) on_drag_out_(p);
    });
    // Tests the member, because the parameter has already been moved from. Without a handler there
    // is no button, and so no context menu entry either.
    if (on_minimize_) {
        tab_bar_->enable_minimize();
        connect(tab_bar_, &DockTabBar::minimize_requested, this, [this] {
            if (dock_ && on_minimize_) on_minimize_(dock_);
        });
    }
    tab_bar_->hide();
    dock->setTitleBarWidget(null_bar_);
}

void TabTitleController::set_title(const QString& text) {
    tab_bar_->set_title(text);
}

bool TabTitleController::is_tabbed(const QDockWidget* dock) {
    if (!dock || dock->isFloating()) return false;
    auto* window = qobject_cast<QMainWindow*>(dock->parentWidget());
    if (!window) return false;
    const auto siblings = window->tabifiedDockWidgets(const_cast<QDockWidget*>(dock));
    // A closed sibling does not count, but a dock of a window not shown yet
    // (a workspace being restored) is not closed: the test is explicit hiding.
    return std::any_of(siblings.begin(), siblings.end(),
                       [](const QDockWidget* d) { return !is_dock_hidden_on_purpose(d); });
}

void TabTitleController::sync() {
    if (!dock_) return;
    // A tabbed dock is already named by its shared tab, so its own bar would show the title twice.
    // A missing wants_bar_ counts as yes.
    const bool wants = !is_tabbed(dock_) && (!wants_bar_ || wants_bar_());
    if (wants == bar_installed_) return;
    QWidget* old_widget = bar_installed_ ? static_cast<QWidget*>(tab_bar_) : null_bar_;
    QWidget* new_widget = wants ? static_cast<QWidget*>(tab_bar_) : null_bar_;
    // Both widgets remain children of the dock and serve again at the next swap, so the outgoing
    // one is hidden, not deleted.
    old_widget->hide();
    dock_->setTitleBarWidget(new_widget);
    new_widget->show();
    bar_installed_ = wants;
}

TabDragOutTracker::TabDragOutTracker(Resolve resolve, DragOut on_drag_out, Accepts accepts)
    : resolve_(std::move(resolve)), on_drag_out_(std::move(on_drag_out)), accepts_(std::move(accepts)) {}

void TabDragOutTracker::forget_press() {
    press_pos_.reset();
    pressed_dock_.clear();
}

// Remembers a left press on an accepted tab and waits for the pointer to leave the bar. Presses,
// releases and moves within the bar return false, so switching and reordering tabs still work;
// true is returned just for the move that becomes a drag-out.
bool TabDragOutTracker::handle(QTabBar* bar, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress) {
        forget_press();
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        const int index = bar->tabAt(pos);
        if (mouse->button() != Qt::LeftButton || index < 0 || on_close_button(bar, index, pos)) return false;
        QDockWidget* dock = resolve_ ? resolve_(bar, index) : nullptr;
        if (dock && (!accepts_ || accepts_(dock))) {
            press_pos_ = pos;
            pressed_dock_ = dock;
        }
        return false;
    }
    if (type == QEvent::MouseButtonRelease) {
        forget_press();
        return false;
    }
    if (type != QEvent::MouseMove || !press_pos_) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // The button is up although no release arrived here, so the remembered press is stale.
    if (!(mouse->buttons() & Qt::LeftButton)) {
        forget_press();
        return false;
    }
    const QPoint pos = mouse->position().toPoint();
    if (!has_left_bar(bar, *press_pos_, pos)) return false;
    // Copied because forget_press clears the member, which happens before the synthetic release
    // since that event may come back into handle() through the event filter. The guarded pointer
    // notices if the dock is destroyed while the release is handled.
    const QPointer<QDockWidget> dock = pressed_dock_;
    forget_press();
    send_synthetic_release(bar, pos);
    if (dock && on_drag_out_) on_drag_out_(bar, dock);
    return true;
}

TabTitleController* tab_title_of(const QDockWidget* dock) {
    // Only direct children are searched, so the controller of a dock nested deeper in the content
    // is not mistaken for this dock's own.
    return dock ? dock->findChild<TabTitleController*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void sync_dock_tab_title(QDockWidget* dock) {
    if (auto* controller = tab_title_of(dock)) controller->sync();
}

void set_pointer_probe(PointerProbe probe) {
    pointer_slot() = std::move(probe);
}

QPoint pointer_position() {
    const auto& probe = pointer_slot();
    return probe ? probe() : QCursor::pos();
}

void start_instrument_drag(QWidget* source, ViewArea* view, const QString& instrument_id, const QString& title,
                           const QString& kind, QDockWidget* dock) {
    log.debug("instrument drag started: id={} kind={} title='{}'", instrument_id.toStdString(), kind.toStdString(),
              title.toStdString());
    QObject* owner = view ? static_cast<QObject*>(view) : static_cast<QObject*>(source);
    // Guarded because the drag is a child of its owner and may be gone by the time the runner
    // returns.
    QPointer<QDrag> drag = new QDrag(owner);
    drag->setMimeData(encode_instrument(instrument_id, title, kind));
    const QPixmap ghost = make_instrument_ghost(title, kind);
    drag->setPixmap(ghost);
    drag->setHotSpot(ghost_hotspot(ghost));
    drag->setDragCursor(ghost, Qt::MoveAction);
    set_drag_actions(*drag, Qt::MoveAction);
    const QPointer<QDockWidget> dragged(dock);
    const Qt::DropAction result = drag_runner()(*drag);
    if (drag) drag->deleteLater();
    if (!view) return;
    // A relocation waiting in the view counts as taken even when the drag reports no action. This
    // is read before the flush queued below can run.
    const bool taken = result != Qt::IgnoreAction || view->has_pending_relocation();
    view->clear_all_drag_feedback();
    const QPointer<ViewArea> guarded_view(view);
    QTimer::singleShot(0, view, [guarded_view] {
        if (guarded_view) guarded_view->flush_pending_relocation();
    });
    if (taken || !dragged) return;
    const QWidget* window = view->window();
    // A window whose content starts at (100, 100) and measures 800 by 600 spans x 100 to 899: a
    // release at (950, 300) floats the dock, one at (500, 300) does not. A native title bar lies
    // outside this rectangle.
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QPoint at = pointer_position();
    if (frame.contains(at)) return;
    // Floating re-lays-out the area the drag ran over: on the next turn too.
    QTimer::singleShot(0, view, [dragged, instrument_id, at] {
        // The dock may have been destroyed or lost its floatable feature since the drag ended, so
        // both are checked again. The position was captured earlier and does not follow later
        // pointer movement.
        if (!dragged || !dragged->features().testFlag(QDockWidget::DockWidgetFloatable)) return;
        log.debug("instrument floated by drag-out: id={}", instrument_id.toStdString());
        dragged->setFloating(true);
        dragged->move(at);
    });
}

}  // namespace kelvara::ui
