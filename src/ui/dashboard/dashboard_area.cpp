/*
 * Holds a dashboard's instrument docks and turns drags over their tabs into previews and signals.
 * Docks are registered through the base class's keep_dock and leave through release_dock followed
 * by discard_released. Drops are only announced by signal here; the tab handlers move no dock and
 * assign no channel or symbol themselves. Raising a tab is deferred: pending_raise_ carries the
 * wanted id from raise_instrument to raise_pending, and while it is set, activations of other
 * instruments are ignored.
 */
#include "ui/dashboard/dashboard_area.h"

#include "shared/program/log.h"
#include "ui/dashboard/dock_helpers.h"
#include "ui/dashboard/dock_tabs.h"
#include "ui/common/dnd.h"
#include "ui/dashboard/view_area.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QRubberBand>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.view_area");
}

DashboardArea::DashboardArea(QWidget* parent)
    : DockArea(INSTRUMENT_TAB_BAR_PROPERTY, parent),
      tab_drag_out_([this](QTabBar* bar, int index) -> QDockWidget* { return dock_for_tab(bar, index); },
                    [this](QTabBar* bar, QDockWidget* pressed) {
                        // A tab dragged off the strip starts the relocation drag of
                        // the instrument whose tab was pressed.
                        auto* dock = static_cast<InstrumentDock*>(pressed);
                        // The view is looked up for each drag; without one, dragging the tab off
                        // the strip requests nothing.
                        ViewArea* view = find_view_area(this);
                        if (view) {
                            view->request_instrument_drag(bar, dock->instrument_id(), dock->windowTitle(),
                                                          dock->kind(), dock);
                        }
                    }) {}

InstrumentDock* DashboardArea::add_instrument(const QString& id, const QString& title, const QString& kind,
                                              QWidget* widget, bool tabify) {
    auto* dock = new InstrumentDock(id, title, kind, widget, this);
    // A tab the toolkit shows while laying out does not take over from an
    // instrument waiting to be raised.
    connect(dock, &InstrumentDock::activated, this, [this](const QString& shown) {
        if (pending_raise_.isEmpty() || pending_raise_ == shown) set_active(shown);
    });
    connect(dock, &InstrumentDock::pressed, this, &DashboardArea::press);
    // The instrument's own bar has a single tab, so the preview goes after index 0. The dock is
    // the context object, which ends the connection when the dock is destroyed.
    connect(dock->tab_title()->tab_bar(), &DockTabBar::instrument_drag_over, dock,
            [this, dock](const QString& t, const QString& k) {
                show_tab_drop_feedback(dock->tab_title()->tab_bar(), 0, t, k);
            });
    connect(dock->tab_title()->tab_bar(), &DockTabBar::instrument_drag_left, this,
            &DashboardArea::clear_drag_feedback);
    // Lets eventFilter see drags over the content, which would otherwise go to the widget alone.
    if (widget) widget->installEventFilter(this);
    keep_dock(id, dock, tabify, Qt::RightDockWidgetArea);
    return dock;
}

QWidget* DashboardArea::take_instrument_widget(const QString& id) {
    auto* dock = static_cast<InstrumentDock*>(release_dock(id));
    if (!dock) return nullptr;
    QWidget* widget = nullptr;
    if (QLayout* layout = dock->widget() ? dock->widget()->layout() : nullptr; layout && layout->count() > 0) {
        // takeAt passes ownership of the layout item to the caller; deleting the item leaves its
        // widget alive.
        QLayoutItem* item = layout->takeAt(0);
        widget = item->widget();
        delete item;
    }
    if (widget) {
        widget->removeEventFilter(this);
        // The widget must lose its parent before the dock is discarded, or it would be destroyed
        // along with it. From here on the caller owns it.
        widget->setParent(nullptr);
    }
    discard_released(id, dock);
    return widget;
}

void DashboardArea::remove_instrument(const QString& id) {
    auto* dock = static_cast<InstrumentDock*>(release_dock(id));
    if (!dock) return;
    // Unlike take_instrument_widget, this hands the content widget over to be discarded with the
    // dock.
    discard_released(id, dock, {dock->content_widget()});
}

InstrumentDock* DashboardArea::dock(const QString& id) const {
    return static_cast<InstrumentDock*>(kept_dock(id));
}

void DashboardArea::raise_instrument(const QString& id) {
    if (!dock(id)) return;
    set_active(id);
    // The toolkit lists a new tab in its bar only once the area was laid out
    // on a later turn, and then shows the last one added: the raise waits for
    // that turn, or for the area to be shown.
    pending_raise_ = id;
    if (isVisible()) QTimer::singleShot(0, this, [this] { raise_pending(); });
}

void DashboardArea::raise_pending() {
    if (pending_raise_.isEmpty() || !isVisible()) return;
    // The id is cleared before raising, so activations caused by the raise are no longer filtered
    // against it. The dock is looked up again because it may have been removed since the request.
    const QString id = std::exchange(pending_raise_, QString());
    if (InstrumentDock* target = dock(id)) {
        // Forces any outstanding layout to finish, so that the dock is in its tab bar when it is
        // raised.
        layout()->activate();
        target->raise();
        set_active(id);
    }
}

void DashboardArea::showEvent(QShowEvent* event) {
    DockArea::showEvent(event);
    // Covers requests made while the area was hidden, for which raise_instrument started no timer.
    if (!pending_raise_.isEmpty()) QTimer::singleShot(0, this, [this] { raise_pending(); });
}

std::vector<InstrumentDock*> DashboardArea::docks() const {
    std::vector<InstrumentDock*> out;
    for (QDockWidget* dock : kept_docks()) out.push_back(static_cast<InstrumentDock*>(dock));
    return out;
}

QList<QAction*> DashboardArea::toggle_actions() const {
    QList<QAction*> actions;
    for (InstrumentDock* dock : docks()) actions.append(dock->toggleViewAction());
    return actions;
}

QByteArray DashboardArea::save_state() const {
    return saveState(0);
}

bool DashboardArea::restore_state(const QByteArray& state) {
    // The version must equal the one in save_state, since Qt rejects a state with another. Docks
    // are matched by object name, so they should exist before this call.
    const bool ok = restoreState(state, 0);
    // Runs even when the restore failed.
    schedule_tab_title_sync();
    return ok;
}

void DashboardArea::run_title_pass() {
    for (InstrumentDock* dock : docks()) dock->sync_tab_title();
}

void DashboardArea::announce_active(const QString& id, bool pressed) {
    if (pressed) {
        emit instrument_pressed(id);
    } else {
        emit instrument_activated(id);
    }
}

InstrumentDock* DashboardArea::dock_for_tab(const QTabBar* bar, int index) const {
    return static_cast<InstrumentDock*>(kept_dock_for_tab(bar, index));
}

int DashboardArea::tab_index_of(const QTabBar* bar, const QString& instrument_id) const {
    // A null bar ends the loop at once and gives -1, the same result as an instrument that has no
    // tab here.
    for (int i = 0; bar && i < bar->count(); ++i) {
        const InstrumentDock* dock = dock_for_tab(bar, i);
        if (dock && dock->instrument_id() == instrument_id) return i;
    }
    return -1;
}

bool DashboardArea::eventFilter(QObject* watched, QEvent* event) {
    if (DockArea::eventFilter(watched, event)) return true;
    // Instrument docks and widgets: an instrument drag over them is a drag
    // over the body; channel and symbol drags are the widget's own.
    if (event->type() == QEvent::DragLeave) clear_drag_feedback();
    return filter_widget_drag(watched, event);
}

// Tries a drag out of the strip first, then an instrument payload, then channels, then symbols.
// Returning false leaves the event to the bar.
bool DashboardArea::filter_tab_bar(QTabBar* bar, QEvent* event) {
    if (tab_drag_out_.handle(bar, event)) return true;
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    // Drag-enter and drag-move events derive from QDropEvent, so one cast serves all three types.
    auto* drop = static_cast<QDropEvent*>(event);
    const InstrumentPayload payload = decode_instrument(drop->mimeData());
    if (!payload.id.isEmpty()) {
        // A drop anywhere on the strip appends to the group: the anchor is the
        // last tab whose instrument is not the dragged one.
        int anchor_index = -1;
        InstrumentDock* anchor = nullptr;
        // With tabs A, B and C and C being dragged, index 2 is skipped and B at index 1 becomes
        // the anchor. If the dragged instrument is the only one on the strip, there is no anchor
        // and the event is declined.
        for (int i = bar->count() - 1; i >= 0 && !anchor; --i) {
            InstrumentDock* d = dock_for_tab(bar, i);
            if (d && d->instrument_id() != payload.id) {
                anchor = d;
                anchor_index = i;
            }
        }
        if (!anchor) return false;
        drop->acceptProposedAction();
        if (type == QEvent::Drop) {
            clear_drag_feedback();
            log.debug("instrument dropped on instrument tab: id={} anchor={}", payload.id.toStdString(),
                      anchor->instrument_id().toStdString());
            emit instrument_move_dropped(payload.id, QStringLiteral("tab"), anchor->instrument_id());
        } else {
            show_tab_drop_feedback(bar, anchor_index, payload.title, payload.kind);
        }
        return true;
    }
    const QStringList channels = decode_channel_ids(drop->mimeData());
    // Channels take precedence: symbols are decoded only when the data holds no channels.
    const QStringList symbols = channels.isEmpty() ? decode_symbol_names(drop->mimeData()) : QStringList();
    if (channels.isEmpty() && symbols.isEmpty()) return false;
    // Channels and symbols go to the instrument whose tab is under the pointer, unlike an
    // instrument drop, which counts anywhere on the strip.
    const int index = bar->tabAt(drop->position().toPoint());
    InstrumentDock* target = dock_for_tab(bar, index);
    if (!target) return false;
    drop->acceptProposedAction();
    if (type != QEvent::Drop) {
        // Hovering switches to the tab, bringing its instrument forward while the drag goes on.
        bar->setCurrentIndex(index);
    } else if (!channels.isEmpty()) {
        log.debug("channels dropped on instrument tab: instrument={} ids={}", target->instrument_id().toStdString(),
                  channels.join(QLatin1Char(',')).toStdString());
        emit tab_channels_dropped(target->instrument_id(), channels);
    } else {
        log.debug("symbols dropped on instrument tab: instrument={} names={}", target->instrument_id().toStdString(),
                  symbols.join(QLatin1Char(',')).toStdString());
        emit tab_symbols_dropped(target->instrument_id(), symbols);
    }
    return true;
}

QRect DashboardArea::tab_slot_rect(const QTabBar* bar, int index, const QString& title) const {
    QRect tab = bar->count() > 0 ? bar->tabRect(std::max(index, 0)) : QRect();
    // This zero-width rectangle has right() = -1, so the slot of an empty bar starts at x = 0. A
    // real tab at 0 with width 80 has right() = 79 and puts the slot at 80.
    if (tab.isEmpty()) tab = QRect(0, 0, 0, bar->height());
    const int height = tab.height() > 0 ? tab.height() : bar->height();
    const QString text = title.isEmpty() ? QStringLiteral("Instrument") : title;
    // A text 100 pixels wide gives 128; one of 10 is raised from 38 to 48, and one of 300 is cut
    // from 328 to 220.
    const int width =
        std::clamp(QFontMetrics(bar->font()).horizontalAdvance(text) + TAB_SLOT_PADDING, TAB_SLOT_MIN_W, TAB_SLOT_MAX_W);
    // mapTo requires the bar to be a descendant of this area.
    const QPoint top_left = bar->mapTo(this, QPoint(tab.right() + 1, tab.top()));
    return {top_left, QSize(width, height)};
}

void DashboardArea::show_tab_drop_feedback(QTabBar* bar, int index, const QString& title, const QString&) {
    if (bar) show_preview(tab_slot_rect(bar, index, title));
}

void DashboardArea::clear_drag_feedback() {
    // The rubber band is hidden rather than deleted, so drop_preview() keeps returning it.
    if (preview_) preview_->hide();
}

}  // namespace kelvara::ui
