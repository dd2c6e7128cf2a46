/*
 * Lets docks be minimised to buttons on edge toolbars and peeked at in an overlay. The controller
 * keeps two lists, docks minimised by the user and docks hidden by focus mode, and refresh()
 * rebuilds the rails from both. Rail and flyout widgets just emit requests; the controller acts on
 * them. Opening a flyout moves the dock's content widget into the overlay, so close_flyout() must
 * give it back before the dock is shown again. Area and size are remembered before a dock is
 * hidden and later choose its rail, the flyout's size and the restored size.
 */
#include "ui/dashboard/panel_rails.h"

#include "ui/dashboard/view_area.h"
#include "ui/theme/theme_manager.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {

QString rail_edge_name(RailEdge edge) {
    switch (edge) {
        case RailEdge::Right: return QStringLiteral("right");
        case RailEdge::Bottom: return QStringLiteral("bottom");
        // Left shares the final return with values outside the enum, so the function has a result
        // on every path.
        case RailEdge::Left: break;
    }
    return QStringLiteral("left");
}

RailEdge rail_edge_for_area(Qt::DockWidgetArea area) {
    if (area == Qt::RightDockWidgetArea) return RailEdge::Right;
    if (area == Qt::BottomDockWidgetArea) return RailEdge::Bottom;
    // The top area and "no area" also end up on the left, so a dock whose place is unknown still
    // gets a button.
    return RailEdge::Left;
}

// ---- RailButton -----------------------------------------------------------------

RailButton::RailButton(const QString& key, RailEdge edge, const QString& text, QWidget* parent)
    : QAbstractButton(parent), key_(key), edge_(edge) {
    setText(text);
    // A click toggles the checked state before clicked() is emitted; set_checked_key() afterwards
    // brings it in line with the open flyout.
    setCheckable(true);
    // Clicking a rail must not take the keyboard focus from the widget that has it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(text + QStringLiteral(" \u2014 click to show, right-click to restore"));
    setAttribute(Qt::WA_Hover);
}

QSize RailButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int along = metrics.horizontalAdvance(text()) + 2 * PAD + 6;
    const int across = metrics.height() + 2 * PAD;
    // Side rails swap the two lengths because the text is drawn rotated. A text 80 px long and 16
    // px high needs 86 by 16 px, plus twice PAD each way, on the bottom rail and the reverse on
    // the sides.
    return edge_ == RailEdge::Bottom ? QSize(along, across) : QSize(across, along);
}

void RailButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Theme& theme = current_theme();
    QColor text_color = palette().color(QPalette::WindowText);
    if (isChecked() || hovered_) {
        QColor fill(theme.instrument_header);
        // Hovering uses the same colour as the checked state but translucent, so the open panel's
        // button stays distinguishable.
        if (!isChecked()) fill.setAlpha(150);
        painter.fillRect(rect(), fill);
        text_color = QColor(theme.instrument_header_text);
    }
    painter.setPen(text_color);
    painter.setFont(font());
    if (edge_ == RailEdge::Bottom) {
        painter.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    // The text runs along the rail: bottom to top on the left, top to bottom on the right.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(edge_ == RailEdge::Left ? -90 : 90);
    // After the rotation about the centre, width and height trade places. A 24 x 100 button is
    // drawn in a rectangle from (-50, -12) sized 100 x 24, which covers it exactly.
    const QRectF turned(-height() / 2.0, -width() / 2.0, height(), width());
    painter.drawText(turned, Qt::AlignCenter, text());
}

void RailButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RailButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void RailButton::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* restore = menu.addAction(tr("Restore"));
    // exec() returns null when the menu is dismissed. The signal ends in PanelRail::rebuild(),
    // which retires this very button while this function is still running.
    if (menu.exec(event->globalPos()) == restore) emit restore_requested();
}

// ---- PanelRail ------------------------------------------------------------------

PanelRail::PanelRail(RailEdge edge, QWidget* parent) : QToolBar(parent), edge_(edge) {
    const QString name = rail_edge_name(edge);
    // QMainWindow::saveState() identifies toolbars by object name, so each edge needs a distinct
    // and stable one.
    setObjectName(QStringLiteral("panel_rail_") + name);
    setWindowTitle(name.left(1).toUpper() + name.mid(1) + QStringLiteral(" panel rail"));
    setMovable(false);
    setFloatable(false);
    setAllowedAreas(area());
    setOrientation(edge == RailEdge::Bottom ? Qt::Horizontal : Qt::Vertical);
    // Keeps a right click on the bar from bringing up the main window's own menu, and the hidden
    // toggle action keeps the rail out of that menu; its visibility belongs to rebuild().
    setContextMenuPolicy(Qt::PreventContextMenu);
    toggleViewAction()->setVisible(false);
}

Qt::ToolBarArea PanelRail::area() const {
    switch (edge_) {
        case RailEdge::Right: return Qt::RightToolBarArea;
        case RailEdge::Bottom: return Qt::BottomToolBarArea;
        case RailEdge::Left: break;
    }
    return Qt::LeftToolBarArea;
}

// Replaces the buttons with one per entry, in the given order, and checks the one for open_key.
// The rail shows only when it is enabled and has entries, so an empty bar takes no space.
void PanelRail::rebuild(const std::vector<Entry>& entries, bool enabled, const QString& open_key) {
    // A button may be answering its own right-click menu right now: the old
    // ones go on a later turn.
    for (QAction* old : actions()) {
        removeAction(old);
        // The action made by addWidget() owns its button, so deleting the action later deletes the
        // button too.
        old->deleteLater();
    }
    buttons_.clear();
    for (const Entry& entry : entries) {
        auto* button = new RailButton(entry.key, edge_, entry.title, this);
        // The key is captured by value because the entries belong to the caller and are gone when
        // the click comes.
        connect(button, &QAbstractButton::clicked, this, [this, key = entry.key] { emit open_requested(key); });
        connect(button, &RailButton::restore_requested, this, [this, key = entry.key] { emit restore_requested(key); });
        addWidget(button);
        buttons_.push_back(button);
    }
    set_checked_key(open_key);
    setVisible(enabled && !entries.empty());
}

void PanelRail::set_checked_key(const QString& key) {
    // setChecked() emits toggled() but not clicked(), so marking a button cannot open or close a
    // flyout. An empty key unchecks the whole rail.
    for (RailButton* button : buttons_) button->setChecked(!key.isEmpty() && button->key() == key);
}

RailButton* PanelRail::button(const QString& key) const {
    const auto it = std::find_if(buttons_.begin(), buttons_.end(), [&](const RailButton* b) { return b->key() == key; });
    return it == buttons_.end() ? nullptr : *it;
}

QStringList PanelRail::keys() const {
    QStringList out;
    for (const RailButton* button : buttons_) out.append(button->key());
    return out;
}

// ---- PanelFlyout ----------------------------------------------------------------

namespace {
QToolButton* make_header_button(const QString& glyph, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(glyph);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
}  // namespace

PanelFlyout::PanelFlyout(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("panel_flyout"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("panel_flyout_header"));
    header->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 2, 2, 2);
    title_ = new QLabel(header);
    row->addWidget(title_);
    row->addStretch(1);
    restore_ = make_header_button(QString(QChar(0x2750)), tr("Restore to its dock"), header);
    hide_ = make_header_button(QString(QChar(0x2014)), tr("Hide"), header);
    row->addWidget(restore_);
    row->addWidget(hide_);
    connect(restore_, &QToolButton::clicked, this, &PanelFlyout::restore_requested);
    connect(hide_, &QToolButton::clicked, this, &PanelFlyout::dismiss_requested);
    column->addWidget(header);

    body_ = new QVBoxLayout();
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    column->addLayout(body_, 1);
    // Without this, a child created before its parent is shown would appear along with it.
    hide();
}

// Puts the content into the body, letting go of earlier content first. The layout makes the flyout
// its parent, so the flyout would destroy it if it were never handed back. A null content leaves
// an empty body under the new title.
void PanelFlyout::take(QWidget* content, const QString& title) {
    release();
    content_ = content;
    title_->setText(title);
    if (!content) return;
    body_->addWidget(content);
    // Changing a widget's parent hides it, so it has to be shown explicitly.
    content->show();
}

// Takes the content out of the layout but leaves the flyout as its parent; the caller must give it
// a new one, as close_flyout() does with setWidget(). Returns null when nothing was held or the
// content was destroyed meanwhile.
QWidget* PanelFlyout::release() {
    QWidget* content = content_.data();
    content_.clear();
    if (content) body_->removeWidget(content);
    return content;
}

QRect flyout_geometry(RailEdge edge, QSize wanted, QRect host) {
    const int min = PanelFlyout::MIN_EXTENT;
    // At most three fifths of the host, but the minimum wins even over that cap. Wanting 900 px in
    // a host 1000 px wide gives 600, unless MIN_EXTENT is larger.
    const int w = std::max(min, std::min(wanted.width(), host.width() * 3 / 5));
    const int h = std::max(min, std::min(wanted.height(), host.height() * 3 / 5));
    switch (edge) {
        // The flyout spans the full edge and only its depth varies. For a host of 700 rows from 0
        // and a depth of 300, the top is 699 + 1 - 300 = 400.
        case RailEdge::Bottom: return {host.left(), host.bottom() + 1 - h, host.width(), h};
        case RailEdge::Right: return {host.right() + 1 - w, host.top(), w, host.height()};
        case RailEdge::Left: break;
    }
    return {host.left(), host.top(), w, host.height()};
}

// ---- PanelLayoutController --------------------------------------------------------

PanelLayoutController::PanelLayoutController(QMainWindow* window, ViewArea* host, QList<QDockWidget*> docks,
                                             LoadNames load, SaveNames save)
    : QObject(window), window_(window), host_(host), docks_(std::move(docks)), load_(std::move(load)),
      save_(std::move(save)) {
    for (RailEdge edge : {RailEdge::Left, RailEdge::Right, RailEdge::Bottom}) {
        auto* rail = new PanelRail(edge, window);
        window->addToolBar(rail->area(), rail);
        rail->hide();
        connect(rail, &PanelRail::open_requested, this, [this](const QString& key) {
            QDockWidget* dock = dock_for(key);
            if (!dock) return;
            // A second click on the open panel's button closes it, which works because
            // eventFilter() leaves presses on a rail alone.
            if (open_ == dock) close_flyout();
            else open_flyout(dock);
        });
        connect(rail, &PanelRail::restore_requested, this, [this](const QString& key) { restore(dock_for(key)); });
        rails_[edge] = rail;
    }
    flyout_ = new PanelFlyout(host);
    // restore() receives a plain pointer copy, so it keeps the dock after close_flyout() has
    // cleared open_.
    connect(flyout_, &PanelFlyout::restore_requested, this, [this] { restore(open_); });
    connect(flyout_, &PanelFlyout::dismiss_requested, this, &PanelLayoutController::close_flyout);
    host->installEventFilter(this);
    for (QDockWidget* dock : docks_) {
        // triggered() comes from activating the action, not from show() or hide() in code, so this
        // reacts to the user showing a minimised dock from a menu and takes it off the rail.
        connect(dock->toggleViewAction(), &QAction::triggered, this, [this, dock](bool checked) {
            if (checked) forget(dock);
        });
    }
}

PanelLayoutController::~PanelLayoutController() {
    // The application-wide filter is installed only while a flyout is open, and the flag records
    // that.
    if (filtering_app_) qApp->removeEventFilter(this);
}

bool PanelLayoutController::is_panel(const QDockWidget* dock) const {
    return dock && std::find(docks_.begin(), docks_.end(), dock) != docks_.end();
}

bool PanelLayoutController::is_minimized(const QDockWidget* dock) const {
    return dock && (user_.contains(dock) || focus_.contains(dock));
}

QList<QDockWidget*> PanelLayoutController::minimized() const {
    // Docks minimised by the user come first, then those of focus mode, without duplicates; rail
    // buttons follow this order.
    QList<QDockWidget*> out = user_;
    for (QDockWidget* dock : focus_) {
        if (!out.contains(dock)) out.append(dock);
    }
    return out;
}

QDockWidget* PanelLayoutController::dock_for(const QString& object_name) const {
    const auto it = std::find_if(docks_.begin(), docks_.end(),
                                 [&](const QDockWidget* d) { return d->objectName() == object_name; });
    return it == docks_.end() ? nullptr : *it;
}

// Must run while the dock still has its place, before it is hidden. With a parent that is no main
// window the area is "none", which later means the left rail and no resizing on return.
void PanelLayoutController::remember_placement(QDockWidget* dock) {
    auto* parent = qobject_cast<QMainWindow*>(dock->parentWidget());
    areas_[dock] = parent ? parent->dockWidgetArea(dock) : Qt::NoDockWidgetArea;
    sizes_[dock] = dock->size();
}

bool PanelLayoutController::minimize(QDockWidget* dock) {
    // Refuses foreign, already minimised, floating and hidden docks, so a dock cannot enter user_
    // twice and its remembered size is not overwritten by a later one.
    if (!is_panel(dock) || is_minimized(dock) || dock->isFloating() || dock->isHidden()) return false;
    remember_placement(dock);
    dock->hide();
    user_.append(dock);
    persist();
    refresh();
    return true;
}

void PanelLayoutController::restore(QDockWidget* dock) {
    if (!is_minimized(dock)) return;
    // Returns the content to the dock before it is shown; otherwise the dock would come back
    // empty.
    if (open_ == dock) close_flyout();
    // Leaves the lists before show(), so the button is already gone when the dock reappears.
    forget(dock);
    dock->show();
    dock->raise();
    resize_to_remembered({dock});
}

// A dock area that was emptied gives its docks only their least size back
// when they are shown again: each goes back to the size it had when it left.
void PanelLayoutController::resize_to_remembered(const QList<QDockWidget*>& docks) {
    // resizeDocks() handles one direction per call and pairs docks with sizes by index, so side
    // docks go with widths and top or bottom docks with heights, in parallel lists.
    QList<QDockWidget*> across;
    QList<int> widths;
    QList<QDockWidget*> down;
    QList<int> heights;
    for (QDockWidget* dock : docks) {
        if (!sizes_.contains(dock) || dock->isHidden() || dock->isFloating()) continue;
        const Qt::DockWidgetArea area = areas_.value(dock, Qt::NoDockWidgetArea);
        if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea) {
            across.append(dock);
            widths.append(sizes_.value(dock).width());
        } else if (area == Qt::BottomDockWidgetArea || area == Qt::TopDockWidgetArea) {
            down.append(dock);
            heights.append(sizes_.value(dock).height());
        }
    }
    if (across.isEmpty() && down.isEmpty()) return;
    // Once the docking layout has placed the shown docks.
    QTimer::singleShot(0, this, [this, across, widths, down, heights] {
        if (!across.isEmpty()) host_->resizeDocks(across, widths, Qt::Horizontal);
        if (!down.isEmpty()) host_->resizeDocks(down, heights, Qt::Vertical);
    });
}

void PanelLayoutController::restore_all() {
    // minimized() returns a copy, so restore() can shorten the real lists during the loop.
    for (QDockWidget* dock : minimized()) restore(dock);
}

// Takes the dock off both lists without showing it. Saving happens only if the user list changed,
// and the rails are rebuilt only if the dock had been minimised.
void PanelLayoutController::forget(QDockWidget* dock) {
    const bool was_minimized = is_minimized(dock);
    if (open_ == dock) close_flyout();
    if (user_.removeAll(dock) > 0) persist();
    focus_.removeAll(dock);
    if (focus_.isEmpty()) raised_.clear();
    if (was_minimized) refresh();
}

void PanelLayoutController::persist() {
    QStringList names;
    // Docks hidden by focus mode are left out, so they do not come back minimised from the saved
    // names.
    for (const QDockWidget* dock : user_) names.append(dock->objectName());
    if (save_) save_(names);
}

void PanelLayoutController::set_focus_mode(bool on) {
    if (on == focus_active()) return;
    if (on) {
        raised_.clear();
        // The front tabs are collected in a separate pass first, because hiding one tab can bring
        // another of its group forward and spoil the record.
        for (QDockWidget* dock : docks_) {
            // The docking layout moves a group's other tabs out of sight.
            const bool in_sight = dock->parentWidget() && dock->parentWidget()->rect().intersects(dock->geometry());
            if (dock->isVisible() && !dock->isFloating() && in_sight) raised_.append(dock);
        }
        for (QDockWidget* dock : docks_) {
            // Docks the user had already minimised are skipped, so leaving focus mode does not
            // bring them back.
            if (is_minimized(dock) || dock->isFloating() || dock->isHidden()) continue;
            remember_placement(dock);
            dock->hide();
            focus_.append(dock);
        }
        if (focus_.isEmpty()) raised_.clear();
    } else {
        close_flyout();
        // Emptied before the docks are shown, so from then on they no longer count as minimised.
        const QList<QDockWidget*> hidden = std::exchange(focus_, {});
        for (QDockWidget* dock : hidden) dock->show();
        // A tab is raised through its group's bar, which the docking layout
        // makes only when it lays the shown docks out.
        if (host_->layout()) host_->layout()->activate();
        for (QDockWidget* dock : raised_) {
            // A dock restored on its own during focus mode is no longer in hidden and is not
            // raised again.
            if (hidden.contains(dock)) dock->raise();
        }
        resize_to_remembered(hidden);
        raised_.clear();
    }
    refresh();
}

void PanelLayoutController::set_rails_enabled(bool enabled) {
    if (enabled == rails_enabled_) return;
    rails_enabled_ = enabled;
    // Without rails there is no button for the open panel. The docks stay minimised and get their
    // buttons back when rails are enabled.
    if (!enabled) close_flyout();
    refresh();
}

void PanelLayoutController::apply_persisted() {
    if (!load_) return;
    // Read once up front, because each minimize() saves the list built so far. With A and B
    // stored, the first call saves just A and the second saves both.
    const QStringList names = load_();
    for (QDockWidget* dock : docks_) {
        if (names.contains(dock->objectName())) minimize(dock);
    }
}

// Brings the lists in line with docks whose visibility was changed from outside. If user_ holds A
// and B, A is now shown, and the saved names are A, B and C with C hidden, the result is B and C.
// Focus mode is forgotten without showing its docks.
void PanelLayoutController::reconcile() {
    close_flyout();
    focus_.clear();
    raised_.clear();
    user_.erase(std::remove_if(user_.begin(), user_.end(), [](const QDockWidget* d) { return !d->isHidden(); }),
                user_.end());
    // Has to be loaded before persist() below overwrites the saved names.
    const QStringList names = load_ ? load_() : QStringList();
    for (QDockWidget* dock : docks_) {
        if (!names.contains(dock->objectName()) || !dock->isHidden() || user_.contains(dock)) continue;
        remember_placement(dock);
        user_.append(dock);
    }
    persist();
    refresh();
}

RailEdge PanelLayoutController::edge_of(const QDockWidget* dock) const {
    return rail_edge_for_area(areas_.value(dock, Qt::NoDockWidgetArea));
}

void PanelLayoutController::refresh() {
    std::map<RailEdge, std::vector<PanelRail::Entry>> lists;
    for (const QDockWidget* dock : minimized()) lists[edge_of(dock)].push_back({dock->objectName(), dock->windowTitle()});
    const QString open_key = open_ ? open_->objectName() : QString();
    // Indexing the map creates an empty list for an edge without docks, so that rail is cleared
    // and hidden as well.
    for (auto& [edge, rail] : rails_) rail->rebuild(lists[edge], rails_enabled_, open_key);
    host_->schedule_tab_title_sync();
    emit changed();
}

void PanelLayoutController::open_flyout(QDockWidget* dock) {
    if (!is_minimized(dock)) return;
    // Gives the previous panel its content back first, since the flyout holds one at a time. If
    // the new dock has no content, the flyout simply stays closed.
    close_flyout();
    QWidget* content = dock->widget();
    if (!content) return;
    // Set before place_flyout(), which does nothing while no dock is open.
    open_ = dock;
    flyout_->take(content, dock->windowTitle());
    place_flyout();
    flyout_->show();
    flyout_->raise();
    // Puts the focus inside the flyout, which Escape handling in eventFilter() requires.
    content->setFocus();
    if (!filtering_app_) {
        qApp->installEventFilter(this);
        filtering_app_ = true;
    }
    for (auto& [edge, rail] : rails_) rail->set_checked_key(dock->objectName());
}

void PanelLayoutController::close_flyout() {
    if (!open_) return;
    QDockWidget* dock = open_;
    // Cleared before anything moves, so events caused by the steps below find no open flyout and a
    // nested call returns at once.
    open_.clear();
    if (filtering_app_) {
        qApp->removeEventFilter(this);
        filtering_app_ = false;
    }
    QWidget* content = flyout_->release();
    flyout_->hide();
    // setWidget() makes the dock the content's parent again, completing the hand-over begun by
    // release().
    if (content) dock->setWidget(content);
    for (auto& [edge, rail] : rails_) rail->set_checked_key(QString());
}

void PanelLayoutController::place_flyout() {
    if (!open_) return;
    // Uses the size the dock had before it was hidden, or the default when none is remembered.
    const QSize wanted = sizes_.value(open_, DEFAULT_FLYOUT_SIZE);
    flyout_->setGeometry(flyout_geometry(edge_of(open_), wanted, host_->rect()));
}

bool PanelLayoutController::on_visible_rail(const QPoint& global) const {
    return std::any_of(rails_.begin(), rails_.end(), [&](const auto& entry) {
        const PanelRail* rail = entry.second;
        // The visibility check is needed because a hidden toolbar keeps its old rectangle and
        // would otherwise swallow clicks there.
        return rail->isVisible() && rail->rect().contains(rail->mapFromGlobal(global));
    });
}

// Serves two installations: on the host for as long as both exist, to keep the flyout fitted, and
// on the application while a flyout is open, to dismiss it on an outside click or Escape.
bool PanelLayoutController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize) {
        place_flyout();
        return false;
    }
    if (!open_) return false;
    if (event->type() == QEvent::MouseButtonPress) {
        // A menu or dialog opened from the panel lies outside the flyout's rectangle; clicking in
        // it must not close the panel underneath.
        if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return false;
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // Presses on a rail are left to its button. Closing here would clear open_, and the click
        // that follows would open the same panel again instead of closing it.
        if (flyout_->rect().contains(flyout_->mapFromGlobal(global)) || on_visible_rail(global)) return false;
        close_flyout();
        return false;  // the click also reaches what was clicked
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        QWidget* focus = QApplication::focusWidget();
        // Escape is consumed only when the focus is in the flyout; elsewhere it keeps its usual
        // meaning.
        if (focus && (focus == flyout_ || flyout_->isAncestorOf(focus))) {
            close_flyout();
            return true;
        }
    }
    return false;
}

}  // namespace kelvara::ui
