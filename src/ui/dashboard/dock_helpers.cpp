/*
 * Holds the small tools that docks are dressed, looked up and torn down with. The dressing
 * functions wrap a dock's content in a border or a scroll area and check for their own earlier
 * work, so a repeated call changes nothing. Deferred deletion and the mouse-button probe each keep
 * their state in a function-local static shared by the whole program. TitlePassTimer asks that
 * probe before each pass and waits while a button is down.
 */
#include "ui/dashboard/dock_helpers.h"

#include "ui/dashboard/dock_tabs.h"
#include "ui/dashboard/view_area.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {

BorderFrame::BorderFrame(QWidget* content, QWidget* parent) : QWidget(parent) {
    setObjectName(BORDER_FRAME_NAME);
    auto* layout = new QVBoxLayout(this);
    // The margin leaves a ring of 2 pixels around the content uncovered; paintEvent fills the
    // whole rectangle and only that ring stays visible around an opaque child.
    layout->setContentsMargins(BORDER_WIDTH_PX, BORDER_WIDTH_PX, BORDER_WIDTH_PX, BORDER_WIDTH_PX);
    layout->setSpacing(0);
    if (content) layout->addWidget(content);
}

void BorderFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
}

void BorderFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

namespace {

std::vector<PendingDeletion>& pending_list() {
    static std::vector<PendingDeletion> list;
    return list;
}

MouseButtonsProbe& probe_slot() {
    static MouseButtonsProbe probe;
    return probe;
}

}  // namespace

// The entry is listed and the destroyed signal connected before deletion is requested. A serial
// finds the entry again, because positions in the list shift as other entries leave and the
// object's pointer is null by then. Two requests for one object make two entries, each removed by
// its own serial.
void delete_later(QObject* object, std::vector<QObject*> retained) {
    if (!object) return;
    static quint64 next_serial = 0;
    PendingDeletion entry;
    entry.serial = ++next_serial;
    entry.object = object;
    for (QObject* r : retained) entry.retained.emplace_back(r);
    const quint64 serial = entry.serial;
    pending_list().push_back(std::move(entry));
    QObject::connect(object, &QObject::destroyed, qApp, [serial] {
        QTimer::singleShot(0, qApp, [serial] {
            auto& list = pending_list();
            const auto it = std::find_if(list.begin(), list.end(),
                                         [serial](const PendingDeletion& e) { return e.serial == serial; });
            if (it == list.end()) return;
            const PendingDeletion done = std::move(*it);
            list.erase(it);
            for (const auto& r : done.retained) {
                if (r && !r->parent()) r->deleteLater();
            }
        });
    });
    object->deleteLater();
}

const std::vector<PendingDeletion>& pending_deletions() {
    return pending_list();
}

// A tab text of "Press…" has the stem "Press" and matches "Pressure log", but also "Press room",
// so a match need not be unique. A text made only of dots or ellipses has an empty stem and
// matches only an identical title.
bool title_matches(const QString& full_title, const QString& tab_text) {
    if (full_title == tab_text) return true;
    static const QChar ellipsis(0x2026);
    if (!tab_text.endsWith(ellipsis) && !tab_text.endsWith(QLatin1Char('.'))) return false;
    QString stem = tab_text;
    while (stem.endsWith(ellipsis)) stem.chop(1);
    while (stem.endsWith(QLatin1Char('.'))) stem.chop(1);
    return !stem.isEmpty() && full_title.startsWith(stem);
}

QWidget* dock_content(const QDockWidget* dock) {
    if (!dock || !dock->widget()) return nullptr;
    QLayout* layout = dock->widget()->layout();
    if (!layout || layout->count() == 0) return nullptr;
    return layout->itemAt(0)->widget();
}

ViewArea* find_view_area(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<ViewArea*>(w)) return area;
    }
    return nullptr;
}

// Call this before make_shrinkable to get the border inside the scroll area; on a scroll area with
// plain content it would wrap the scroll area itself.
void apply_dock_border(QDockWidget* dock) {
    if (!dock || !dock->widget() || qobject_cast<BorderFrame*>(dock->widget())) return;
    // Already bordered inside the shrinkable scroll area.
    if (auto* scroll = qobject_cast<QScrollArea*>(dock->widget()); scroll && qobject_cast<BorderFrame*>(scroll->widget())) {
        return;
    }
    QWidget* content = dock->widget();
    auto* frame = new BorderFrame(nullptr, dock);
    frame->layout()->addWidget(content);
    dock->setWidget(frame);
}

void make_shrinkable(QDockWidget* dock) {
    if (!dock || !dock->widget() || qobject_cast<QScrollArea*>(dock->widget())) return;
    QWidget* content = dock->widget();
    auto* scroll = new QScrollArea(dock);
    scroll->setObjectName(PANEL_SCROLL_NAME);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The scroll area's floor of 60 by 40 now limits the panel instead of the content's own
    // minimum size, which scrolling absorbs.
    scroll->setMinimumSize(PANEL_FLOOR);
    dock->setWidget(scroll);
    scroll->setWidget(content);
    dock->setMinimumSize(0, 0);
}

void apply_dock_tab_title(QDockWidget* dock, std::function<void(QDockWidget*)> on_minimize) {
    if (!dock || tab_title_of(dock)) return;
    // Read before on_minimize is moved into the controller, since a moved-from function no longer
    // tells whether it was set.
    const bool can_minimize = bool(on_minimize);
    auto drag_out = [dock, can_minimize](const QPoint&) {
        // Looked up when the drag starts, so a dock that has changed parents since it was dressed
        // finds the area it is in now.
        ViewArea* area = find_view_area(dock);
        if (area && can_minimize) area->start_panel_drag(dock);
    };
    auto* controller = new TabTitleController(dock, drag_out, {}, std::move(on_minimize));
    controller->sync();
}

// The three lists share one index. The docks are held as plain pointers and must stay alive until
// apply.
void DockSizes::add(QDockWidget* dock, QSize size) {
    docks_.append(dock);
    widths_.append(size.width());
    heights_.append(size.height());
}

void DockSizes::apply(QMainWindow& window) const {
    if (docks_.isEmpty()) return;
    // The rebuilt layout needs its geometry before it can be resized.
    if (QLayout* layout = window.layout()) layout->activate();
    window.resizeDocks(docks_, widths_, Qt::Horizontal);
    window.resizeDocks(docks_, heights_, Qt::Vertical);
}

void set_mouse_buttons_probe(MouseButtonsProbe probe) {
    probe_slot() = std::move(probe);
}

Qt::MouseButtons held_mouse_buttons() {
    const auto& probe = probe_slot();
    return probe ? probe() : QGuiApplication::mouseButtons();
}

TitlePassTimer::TitlePassTimer(std::function<void()> pass, QObject* parent)
    : QObject(parent), pass_(std::move(pass)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TitlePassTimer::fire);
}

// Starting a running timer restarts it, so requests merge. A request during the 50 ms wait brings
// the next attempt forward, but fire() still checks the buttons before running the pass.
void TitlePassTimer::schedule() {
    timer_.start(0);
}

void TitlePassTimer::fire() {
    if (held_mouse_buttons() != Qt::NoButton) {
        timer_.start(TITLE_PASS_RETRY_MS);
        return;
    }
    if (pass_) pass_();
}

}  // namespace kelvara::ui
