#include "ui/dashboard/dashboard_area.h"

#include "shared/log.h"
#include "ui/dashboard/dock_helpers.h"
#include "ui/dashboard/dock_tabs.h"
#include "ui/dashboard/instrument_payload.h"
#include "ui/dashboard/view_area.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QRubberBand>
#include <QTabBar>

#include <algorithm>

namespace kelvara::ui {

namespace {
const auto log = kelvara::log::get_logger("ui.view_area");
}

DashboardArea::DashboardArea(QWidget* parent)
    : QMainWindow(parent), tab_drag_out_([this](QTabBar* bar, int index) {
          // A tab dragged off the strip starts the relocation drag of its instrument.
          InstrumentDock* dock = dock_for_tab(bar, index);
          ViewArea* view = find_view_area(this);
          if (dock && view) {
              view->request_instrument_drag(bar, dock->instrument_id(), dock->windowTitle(), dock->kind(), dock);
          }
      }) {
    auto* central = new QWidget(this);
    central->hide();
    setCentralWidget(central);
    setDockNestingEnabled(true);
    setDockOptions(AnimatedDocks | AllowTabbedDocks | AllowNestedDocks);
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::North);
    setAcceptDrops(true);
    title_pass_ = new TitlePassTimer([this] { run_title_pass(); }, this);
}

InstrumentDock* DashboardArea::add_instrument(const QString& id, const QString& title, const QString& kind,
                                              QWidget* widget, bool tabify) {
    auto* dock = new InstrumentDock(id, title, kind, widget, this);
    connect(dock, &InstrumentDock::activated, this, &DashboardArea::set_active);
    connect(dock, &InstrumentDock::pressed, this, &DashboardArea::press);
    connect(dock->tab_title()->tab_bar(), &DockTabBar::instrument_drag_over, dock,
            [this, dock](const QString& t, const QString& k) {
                show_tab_drop_feedback(dock->tab_title()->tab_bar(), 0, t, k);
            });
    connect(dock->tab_title()->tab_bar(), &DockTabBar::instrument_drag_left, this,
            &DashboardArea::clear_drag_feedback);
    if (widget) widget->installEventFilter(this);
    InstrumentDock* anchor = (tabify && active_id_) ? this->dock(*active_id_) : nullptr;
    addDockWidget(Qt::RightDockWidgetArea, dock);
    if (anchor) {
        tabifyDockWidget(anchor, dock);
        dock->show();
        dock->raise();
    }
    docks_.emplace_back(id, dock);
    set_active(id);
    return dock;
}

InstrumentDock* DashboardArea::take_dock(const QString& id) {
    const auto it = std::find_if(docks_.begin(), docks_.end(), [&](const auto& e) { return e.first == id; });
    if (it == docks_.end()) return nullptr;
    InstrumentDock* dock = it->second;
    docks_.erase(it);
    return dock;
}

void DashboardArea::reactivate_after_leave(const QString& id) {
    schedule_tab_title_sync();
    if (active_id_ != id) return;
    active_id_.reset();
    if (!docks_.empty()) set_active(docks_.front().first);
}

QWidget* DashboardArea::take_instrument_widget(const QString& id) {
    InstrumentDock* dock = take_dock(id);
    if (!dock) return nullptr;
    QWidget* widget = nullptr;
    if (QLayout* layout = dock->widget() ? dock->widget()->layout() : nullptr; layout && layout->count() > 0) {
        QLayoutItem* item = layout->takeAt(0);
        widget = item->widget();
        delete item;
    }
    if (widget) {
        widget->removeEventFilter(this);
        widget->setParent(nullptr);
    }
    removeDockWidget(dock);
    delete_later(dock);
    reactivate_after_leave(id);
    return widget;
}

void DashboardArea::remove_instrument(const QString& id) {
    InstrumentDock* dock = take_dock(id);
    if (!dock) return;
    QWidget* content = dock->content_widget();
    removeDockWidget(dock);
    delete_later(dock, {content});
    reactivate_after_leave(id);
}

InstrumentDock* DashboardArea::dock(const QString& id) const {
    for (const auto& [key, dock] : docks_) {
        if (key == id) return dock;
    }
    return nullptr;
}

std::vector<InstrumentDock*> DashboardArea::docks() const {
    std::vector<InstrumentDock*> out;
    for (const auto& entry : docks_) {
        if (entry.second) out.push_back(entry.second);
    }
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
    const bool ok = restoreState(state, 0);
    schedule_tab_title_sync();
    return ok;
}

void DashboardArea::schedule_tab_title_sync() {
    title_pass_->schedule();
}

bool DashboardArea::tab_title_sync_pending() const {
    return title_pass_->is_pending();
}

void DashboardArea::run_title_pass() {
    for (InstrumentDock* dock : docks()) dock->sync_tab_title();
}

void DashboardArea::set_active(const QString& id) {
    if (!dock(id) || active_id_ == id) return;
    active_id_ = id;
    emit instrument_activated(id);
}

void DashboardArea::press(const QString& id) {
    if (!dock(id)) return;
    active_id_ = id;
    emit instrument_pressed(id);
}

void DashboardArea::addDockWidget(Qt::DockWidgetArea area, QDockWidget* dock) {
    QMainWindow::addDockWidget(area, dock);
    watch_dock(dock);
}

void DashboardArea::addDockWidget(Qt::DockWidgetArea area, QDockWidget* dock, Qt::Orientation orientation) {
    QMainWindow::addDockWidget(area, dock, orientation);
    watch_dock(dock);
}

void DashboardArea::watch_dock(QDockWidget* dock) {
    watch_dock_changes(this, dock);
}

InstrumentDock* DashboardArea::dock_for_tab(const QTabBar* bar, int index) const {
    if (!bar || index < 0 || index >= bar->count()) return nullptr;
    const QString text = bar->tabText(index);
    InstrumentDock* first = nullptr;
    for (InstrumentDock* dock : docks()) {
        if (!title_matches(dock->windowTitle(), text)) continue;
        if (is_dock_shown(dock) && !dock->isFloating()) return dock;
        if (!first) first = dock;
    }
    return first;
}

int DashboardArea::tab_index_of(const QTabBar* bar, const QString& instrument_id) const {
    for (int i = 0; bar && i < bar->count(); ++i) {
        const InstrumentDock* dock = dock_for_tab(bar, i);
        if (dock && dock->instrument_id() == instrument_id) return i;
    }
    return -1;
}

bool DashboardArea::event(QEvent* event) {
    if (event->type() == QEvent::ChildPolished) {
        if (auto* bar = qobject_cast<QTabBar*>(static_cast<QChildEvent*>(event)->child())) prepare_tab_bar(bar);
    }
    return QMainWindow::event(event);
}

void DashboardArea::prepare_tab_bar(QTabBar* bar) {
    if (!claim_dock_tab_bar(bar, INSTRUMENT_TAB_BAR_PROPERTY, this)) return;
    connect(bar, &QTabBar::tabCloseRequested, this, [this, bar](int index) {
        if (InstrumentDock* dock = dock_for_tab(bar, index)) dock->close();
    });
    connect(bar, &QTabBar::tabMoved, this, &DashboardArea::layout_changed);
    connect(bar, &QTabBar::currentChanged, this, &DashboardArea::tab_raised);
    connect(bar, &QTabBar::tabBarClicked, this, [this, bar](int index) {
        if (InstrumentDock* dock = dock_for_tab(bar, index)) press(dock->instrument_id());
    });
}

bool DashboardArea::eventFilter(QObject* watched, QEvent* event) {
    if (auto* bar = qobject_cast<QTabBar*>(watched); bar && bar->property(INSTRUMENT_TAB_BAR_PROPERTY).toBool()) {
        if (filter_tab_bar(bar, event)) return true;
    }
    if (auto* dock = qobject_cast<QDockWidget*>(watched); dock && dock->parentWidget() == this) {
        if (event->type() == QEvent::Resize || (event->type() == QEvent::Move && dock->isFloating())) {
            emit layout_changed();
        }
    }
    // Instrument docks and widgets: an instrument drag over them is a drag
    // over the body; channel and symbol drags are the widget's own.
    if (event->type() == QEvent::DragLeave) clear_drag_feedback();
    if (filter_widget_drag(watched, event)) return true;
    return QMainWindow::eventFilter(watched, event);
}

bool DashboardArea::filter_tab_bar(QTabBar* bar, QEvent* event) {
    if (tab_drag_out_.handle(bar, event)) return true;
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const InstrumentPayload payload = read_instrument_payload(drop->mimeData());
    if (!payload.id.isEmpty()) {
        // A drop anywhere on the strip appends to the group: the anchor is the
        // last tab whose instrument is not the dragged one.
        int anchor_index = -1;
        InstrumentDock* anchor = nullptr;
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
    const QStringList channels = read_line_list(drop->mimeData(), CHANNEL_MIME_TYPE);
    const QStringList symbols = channels.isEmpty() ? read_line_list(drop->mimeData(), SYMBOL_MIME_TYPE) : QStringList();
    if (channels.isEmpty() && symbols.isEmpty()) return false;
    const int index = bar->tabAt(drop->position().toPoint());
    InstrumentDock* target = dock_for_tab(bar, index);
    if (!target) return false;
    drop->acceptProposedAction();
    if (type != QEvent::Drop) {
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
    if (tab.isEmpty()) tab = QRect(0, 0, 0, bar->height());
    const int height = tab.height() > 0 ? tab.height() : bar->height();
    const QString text = title.isEmpty() ? QStringLiteral("Instrument") : title;
    const int width =
        std::clamp(QFontMetrics(bar->font()).horizontalAdvance(text) + TAB_SLOT_PADDING, TAB_SLOT_MIN_W, TAB_SLOT_MAX_W);
    const QPoint top_left = bar->mapTo(this, QPoint(tab.right() + 1, tab.top()));
    return {top_left, QSize(width, height)};
}

void DashboardArea::show_tab_drop_feedback(QTabBar* bar, int index, const QString& title, const QString&) {
    if (!bar) return;
    if (!preview_) preview_ = new QRubberBand(QRubberBand::Rectangle, this);
    preview_->setGeometry(tab_slot_rect(bar, index, title));
    preview_->show();
    preview_->raise();
}

void DashboardArea::clear_drag_feedback() {
    if (preview_) preview_->hide();
}

void DashboardArea::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (QLayout* l = layout()) {
        l->invalidate();
        l->activate();
    }
}

}  // namespace kelvara::ui
